/*
 * Maps a list of touching projectors onto eight combo boxes around the current one, and back. The
 * directions table ties each box to its column and row offset and drives every loop, so reading
 * and writing agree on the cells. Box entry 0 is empty and entry k + 1 stands for numbers[k].
 * setProjectors has to run before setTouches, because it fills numbers and refilling the boxes
 * drops their selection.
 */
#include "TouchesEditor.h"
#include "ui_TouchesEditor.h"

#include "core/project/Logging.h"

#include <QPalette>

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace {

struct Direction
{
    // A pointer to a member of the form class, so one constant table serves every editor; it is
    // applied to an editor's own ui.
    QComboBox* Ui::TouchesEditor::*chooser;
    int column;
    int row;
};

// The order in which the list is built.
const std::array<Direction, 8> directions = { {
    { &Ui::TouchesEditor::cb_topLeft, -1, -1 },
    { &Ui::TouchesEditor::cb_top, 0, -1 },
    { &Ui::TouchesEditor::cb_topRight, 1, -1 },
    { &Ui::TouchesEditor::cb_left, -1, 0 },
    { &Ui::TouchesEditor::cb_right, 1, 0 },
    { &Ui::TouchesEditor::cb_bottomLeft, -1, 1 },
    { &Ui::TouchesEditor::cb_bottom, 0, 1 },
    { &Ui::TouchesEditor::cb_bottomRight, 1, 1 },
} };

// The palette Qt's one-colour constructor derives from the button colour (85, 170, 255), in the
// 8-bit values a form stores, so it does not move with the Qt version.
QPalette cellPalette()
{
    const QColor button(85, 170, 255), dark(42, 85, 127);
    QPalette palette;
    // The disabled group has dark text on button-coloured bases instead of black on white; its
    // other roles equal those of the enabled groups.
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? dark : QColor(Qt::black);
        const QColor base = disabled ? button : QColor(Qt::white);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::Light, QColor(213, 234, 255));
        palette.setColor(group, QPalette::Midlight, QColor(149, 202, 255));
        palette.setColor(group, QPalette::Dark, dark);
        palette.setColor(group, QPalette::Mid, QColor(56, 113, 170));
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::BrightText, Qt::white);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::Window, button);
        palette.setColor(group, QPalette::Shadow, Qt::black);
        palette.setColor(group, QPalette::AlternateBase, disabled ? button : QColor(170, 212, 255));
        palette.setColor(group, QPalette::ToolTipBase, QColor(255, 255, 220));
        palette.setColor(group, QPalette::ToolTipText, Qt::black);
    }
    return palette;
}

} // namespace

TouchesEditor::TouchesEditor(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::TouchesEditor)
{
    ui->setupUi(this);
    const QPalette palette = cellPalette();
    ui->pb_current->setPalette(palette);
    for (const Direction& direction : directions)
        (ui.get()->*direction.chooser)->setPalette(palette);
}

TouchesEditor::~TouchesEditor() = default;

void TouchesEditor::setCurrentLabel(const QString& label)
{
    ui->pb_current->setText(label);
}

void TouchesEditor::setProjectors(QStringList names, std::vector<int> newNumbers)
{
    // Names and numbers are paired by position, so the longer list is cut to the shorter: three
    // names for two numbers keep the first two.
    if (size_t(names.size()) != newNumbers.size()) {
        qCWarning(lcUi).noquote() << QStringLiteral(
            "Touching channels: %1 projector names for %2 numbers; the surplus is left out.")
                                         .arg(names.size())
                                         .arg(newNumbers.size());
        const int count = std::min(names.size(), int(newNumbers.size()));
        names = names.mid(0, count);
        newNumbers.resize(size_t(count));
    }
    numbers = std::move(newNumbers);
    // This empty first entry shifts the box index by one against numbers. With numbers 4 and 7,
    // entry 2 is projector 7.
    names.prepend(QString());
    for (const Direction& direction : directions) {
        QComboBox* chooser = ui.get()->*direction.chooser;
        chooser->clear();
        chooser->addItems(names);
    }
}

void TouchesEditor::setTouches(std::vector<std::vector<int>> touches)
{
    // Every box is reset first, so a direction missing from the new list ends up empty.
    for (const Direction& direction : directions)
        (ui.get()->*direction.chooser)->setCurrentIndex(0);
    for (const std::vector<int>& touch : touches) {
        if (touch.size() < 3)
            continue;
        // With numbers 4 and 7, the touch [7, -1, 0] finds the left box and selects its entry 2.
        const auto direction = std::find_if(directions.begin(), directions.end(),
            [&touch](const Direction& d) { return d.column == touch[1] && d.row == touch[2]; });
        const auto number = std::find(numbers.begin(), numbers.end(), touch[0]);
        if (direction == directions.end() || number == numbers.end())
            continue;
        (ui.get()->*direction->chooser)->setCurrentIndex(int(std::distance(numbers.begin(), number)) + 1);
    }
}

std::vector<std::vector<int>> TouchesEditor::getTouches() const
{
    std::vector<std::vector<int>> touches;
    for (const Direction& direction : directions) {
        const int index = (ui.get()->*direction.chooser)->currentIndex();
        // Index 0 is the empty entry and -1 a box not yet filled; neither gives a touch. The upper
        // bound guards the lookup in numbers.
        if (index > 0 && size_t(index) <= numbers.size())
            touches.push_back({ numbers[size_t(index - 1)], direction.column, direction.row });
    }
    // The order is that of the table, so a list passed through setTouches may come back reordered.
    return touches;
}
