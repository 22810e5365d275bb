/*
 * Moves two sets of three points between callers and two tables, with the cell texts as the only
 * store. Setters go through writeRows and getters through readRows, so a value comes back as its
 * text holds it, and whatever the user typed in between counts. Choosing a preset overwrites the
 * target table through the same setter and leaves the source table alone.
 */
#include "ui/screen/widgets/Transform3PointsDialog.h"

#include "ui_Transform3PointsDialog.h"

#include <QLocale>
#include <QTableWidgetItem>

#include <array>
#include <cmath>

namespace {

void writeRows(QTableWidget* table, const std::vector<amath::Avec3<double>>& points)
{
    const QLocale c = QLocale::c();
    // With fewer than three points the remaining rows keep their old texts; they are not cleared.
    for (int row = 0; row < 3 && row < static_cast<int>(points.size()); ++row) {
        const amath::Avec3<double>& p = points[static_cast<size_t>(row)];
        const std::array<double, 3> values { p.x, p.y, p.z };
        for (int column = 0; column < 3; ++column) {
            // A QTableWidget has no item for a cell that was never filled, so one is made on first
            // use; setItem hands it to the table, which deletes it.
            QTableWidgetItem* cell = table->item(row, column);
            if (!cell) {
                cell = new QTableWidgetItem;
                table->setItem(row, column, cell);
            }
            // Fixed notation in the C locale is what readRows can parse: 1234.5 becomes
            // "1234.500000" under any user locale.
            cell->setText(c.toString(values[static_cast<size_t>(column)], 'f', 6));
        }
    }
}

std::vector<amath::Avec3<double>> readRows(const QTableWidget* table)
{
    const auto cell = [table](int row, int column) {
        const QTableWidgetItem* item = table->item(row, column);
        bool ok = false;
        // The C locale's '.' whatever the user's locale, and no group separators.
        const double value = item ? item->text().toDouble(&ok) : 0.0;
        // "nan" and "inf" convert, but no point can stand there.
        return ok && std::isfinite(value) ? value : 0.0;
    };
    std::vector<amath::Avec3<double>> points;
    points.reserve(3);
    for (int row = 0; row < 3; ++row)
        points.emplace_back(cell(row, 0), cell(row, 1), cell(row, 2));
    return points;
}

} // namespace

Transform3PointsDialog::Transform3PointsDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::Transform3PointsDialog)
{
    ui->setupUi(this);
}

Transform3PointsDialog::~Transform3PointsDialog() = default;

void Transform3PointsDialog::setSourcePoints(std::vector<amath::Avec3<double>> points)
{
    writeRows(ui->tw_source, points);
}

void Transform3PointsDialog::setTargetPoints(std::vector<amath::Avec3<double>> points)
{
    writeRows(ui->tw_target, points);
}

std::vector<amath::Avec3<double>> Transform3PointsDialog::getSourcePoints() const
{
    return readRows(ui->tw_source);
}

std::vector<amath::Avec3<double>> Transform3PointsDialog::getTargetPoints() const
{
    return readRows(ui->tw_target);
}

void Transform3PointsDialog::on_cb_preset_currentIndexChanged(int index)
{
    // Second and third target point 1000 mm along the named direction: front +y, right +x, left -x, top +z.
    const amath::Avec3<double> front(0, 1000, 0), right(1000, 0, 0), left(-1000, 0, 0), top(0, 0, 1000);
    const amath::Avec3<double> origin(0, 0, 0);
    // The cases follow the order of the entries in the preset box, so reordering them there
    // changes what each one fills in. Index 1, for example, gives the rows (0, 0, 0), (0, 1000, 0)
    // and (1000, 0, 0).
    switch (index) {
    case 0:
        setTargetPoints({ origin, front, top });
        break;
    case 1:
        setTargetPoints({ origin, front, right });
        break;
    case 2:
        setTargetPoints({ origin, front, left });
        break;
    case 3:
        setTargetPoints({ origin, right, top });
        break;
    case 4:
        setTargetPoints({ origin, left, top });
        break;
    default: // "Custom" keeps what the table holds
        break;
    }
}
