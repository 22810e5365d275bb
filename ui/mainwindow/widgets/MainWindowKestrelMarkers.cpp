// The Reference Points dock: the panel's hand-over with the project database and the 3D view, and the
// three-point tools that work on the reference points selected in it.
#include "MainWindowKestrel.h"
#include "ui_MainWindowKestrel.h"

#include "core/database/DbSqlite3.h"
#include "core/database/TcontrolPoint.h"
#include "core/geometry/Mapping.h"
#include "core/project/Logging.h"
#include "core/project/UserPrompt.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "ui/mainwindow/ReferenceFrames.h"
#include "ui/screen/widgets/MarkerImportWidget.h"
#include "ui/screen/widgets/Transform3PointsDialog.h"
#include "ui/screen/widgets/TransformWorld3dDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <utility>

namespace {

// The first three points from `first` on, as the frames take them.
ReferenceTriple tripleOf(const std::vector<TcontrolPoint>& points, size_t first)
{
    ReferenceTriple triple;
    // Reads points[first] to points[first + 2] without a bounds check, so callers test the size of
    // the selection first: first = 0 needs three points, first = 3 needs six.
    for (size_t i = 0; i < 3; ++i)
        triple[i] = amath::Avec3<double>(points[first + i].x, points[first + i].y, points[first + i].z);
    return triple;
}

// The three-point dialog exchanges its points as vectors while the frame functions take triples;
// this and asTriple convert between the two.
std::vector<amath::Avec3<double>> asVectors(const ReferenceTriple& triple)
{
    return { triple.begin(), triple.end() };
}

// Takes at most three points: a fourth and later ones are ignored, and with fewer than three the
// remaining elements stay as the declaration of the triple left them.
ReferenceTriple asTriple(const std::vector<amath::Avec3<double>>& points)
{
    ReferenceTriple triple;
    for (size_t i = 0; i < 3 && i < points.size(); ++i)
        triple[i] = points[i];
    return triple;
}

// The box has a single button, so the answer carries no choice and is dropped.
void warn(QWidget* window, const QString& title, const QString& text)
{
    UserPrompt::ask(UserPrompt::Icon::Warning, title, text, UserPrompt::Ok, UserPrompt::Ok, window);
}

} // namespace

// Meant to run once per window: Qt does not merge repeated connections, so a second call would run
// each connected slot twice per signal.
void MainWindowKestrel::connectMarkerPanel()
{
    MarkerImportWidget* panel = ui->markerSettings;
    // This program places no new points: their entry, column and mode stay off.
    panel->addNewMarkersAction->setVisible(false);
    panel->newPointsEnabled = false;
    if (auto* table = panel->findChild<QTableView*>(QStringLiteral("pointsTableView")))
        table->hideColumn(5);
    // A change of the points goes to the database first and redraws from there; a change of the
    // selection alters nothing stored, so it only asks for a redraw.
    connect(panel, &MarkerImportWidget::markersChanged, this, &MainWindowKestrel::onMarkerSettingsChanged);
    connect(panel, &MarkerImportWidget::selectionChanged, this, &MainWindowKestrel::deferredUpdate3dView);
    // Shown beside the positions, the dock would get what the positions leave, a sliver: it takes half
    // the column and the width its table's columns need (at most a third of the window).
    connect(ui->dockMarker->toggleViewAction(), &QAction::triggered, this, [this](bool shown) {
        QDockWidget* dock = ui->dockMarker;
        // The sizes are set only when the user has just shown the dock and both docks sit visible
        // and docked in the right area. In any other arrangement they share no column, and
        // resizing would disturb a layout the user chose.
        if (!shown || dock->isFloating() || dockWidgetArea(dock) != Qt::RightDockWidgetArea
            || !ui->dockPositions->isVisible() || ui->dockPositions->isFloating()
            || dockWidgetArea(ui->dockPositions) != Qt::RightDockWidgetArea)
            return;
        auto* table = ui->markerSettings->findChild<QTableView*>(QStringLiteral("pointsTableView"));
        int columns = 0;
        // Hidden columns are left out, column 5 among them, since they take no room in the table.
        for (int column = 0; table && column < table->model()->columnCount(); ++column)
            if (!table->isColumnHidden(column))
                columns += table->columnWidth(column);
        // The table's frame and scroll bar, the panel's and the dock's margins.
        const int wanted = columns + dock->width() - table->viewport()->width();
        // With columns of 420 pixels in total, a dock 300 wide and a viewport 260 wide, the wanted
        // width is 420 + 300 - 260 = 460. A window 1200 wide caps that at 400.
        resizeDocks({ dock }, { std::min(wanted, width() / 3) }, Qt::Horizontal);
        // The two heights are added and split evenly, so the column keeps its total: 600 and 100
        // become 350 each.
        const int column = ui->dockPositions->height() + dock->height();
        resizeDocks({ ui->dockPositions, dock }, { column / 2, column / 2 }, Qt::Vertical);
    });

    // The Develop menu exists only in development builds.
    const std::pair<const char*, void (MainWindowKestrel::*)()> entries[] = {
        { "Adjust Origin 3Points Arbitrary...", &MainWindowKestrel::adjustOrigin3PointsArbitrary },
        { "Test Tracking...", &MainWindowKestrel::trackingTest },
    };
    // The menu and its actions are found by their visible text. An action whose text differs from
    // its entry above in a single character is neither enabled nor connected, and no message tells
    // of it.
    for (QAction* menu : menuBar()->actions()) {
        if (!menu->menu() || menu->text() != QLatin1String("Develop"))
            continue;
        for (QAction* action : menu->menu()->actions())
            for (const auto& entry : entries)
                if (action->text() == QLatin1String(entry.first)) {
                    action->setEnabled(true);
                    connect(action, &QAction::triggered, this, entry.second);
                }
    }
}

// Answers with a test on point codes, taken from the selection at the moment of the call. The set
// moves into the returned function, which therefore stays usable after this call but does not
// follow later selections; callers ask again for those. With nothing selected the test is false
// for every code.
std::function<bool(int code)> MainWindowKestrel::markerSelection() const
{
    std::set<int> codes;
    for (const TcontrolPoint& point : ui->markerSettings->getSelectedPoints())
        codes.insert(point.code);
    return [codes = std::move(codes)](int code) { return codes.count(code) > 0; };
}

// The way from the database to the panel; onMarkerSettingsChanged is the way back. It has to run
// after anything that changes the stored points behind the panel's back.
void MainWindowKestrel::updateMarkerSettings()
{
    if (!isProjectOpen())
        return;
    std::vector<TcontrolPoint> points;
    project->database->getControlPoints(points);
    // Stored in the panel, not only shown, so that its next change is made to the project's list.
    ui->markerSettings->assignControlPoints(points);
}

// Writes the panel's whole list, not just the changed point, so whatever the panel holds replaces
// what the database has. A failed write is only logged, and the 3D view is redrawn either way.
void MainWindowKestrel::onMarkerSettingsChanged()
{
    if (!isProjectOpen())
        return;
    if (!project->database->setControlPoints(ui->markerSettings->controlPoints))
        qCWarning(lcUi) << "The reference points could not be stored in the project database.";
    deferredUpdate3dView();
}

// Builds a new world frame from exactly three selected points, in the order in which the panel
// returns them, and moves the whole project into it. Nothing is changed until the dialog is
// accepted and the frame could be computed.
void MainWindowKestrel::adjustOrigin3Points()
{
    if (!isProjectOpen())
        return;
    const std::vector<TcontrolPoint> selected = ui->markerSettings->getSelectedPoints();
    if (selected.size() != 3) {
        warn(this, QStringLiteral("Adjust Origin"), QStringLiteral("Please select 3 reference points!"));
        return;
    }
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Adjust Origin"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    auto* mode = new QComboBox(&dialog);
    // The index of the chosen text is cast to OriginMode further down, so the order here has to
    // match the values of that enumeration.
    mode->addItems({ QStringLiteral("Origin/Front/Top"), QStringLiteral("Origin/Front/Right"),
        QStringLiteral("Origin/Right/Top") });
    mode->setCurrentIndex(0);
    form->addRow(tr("Mode:"), mode);
    auto* target = new QDoubleSpinBox(&dialog);
    target->setSuffix(tr(" mm"));
    target->setRange(0.0, 1000000.0);
    target->setDecimals(1);
    target->setValue(0.0);
    // A spin box shows this text in place of its minimum, so 0.0 reads as "Off" and is also the
    // value passed on to originFrame.
    target->setSpecialValueText(tr("Off"));
    target->setToolTip(
        tr("Adjust the scale so that the distance between first and second point is equal to the target "
           "length."));
    form->addRow(tr("Scale To:"), target);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    // The button box only emits signals; without these two connections neither button would close
    // the dialog.
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return;

    amath::Ctransform3D frame;
    QString error;
    // On failure the error text is filled and the project has not been touched yet.
    if (!originFrame(
            tripleOf(selected, 0), OriginMode(mode->currentIndex()), target->value(), frame, &error)) {
        warn(this, QStringLiteral("Adjust Origin"), error);
        return;
    }
    TransformWorld3dDialog::transformWorld(project, frame, true, true, true, true, true);
    updateUI();
    // The panel keeps its own copy of the points. Without reading them again, its next change
    // would write the coordinates from before the transform back to the database.
    updateMarkerSettings();
}

// Takes three selected points as the source and leaves the target to the dialog, or six, where
// points 0 to 2 are the source and 3 to 5 the target.
void MainWindowKestrel::adjustOrigin3PointsArbitrary()
{
    if (!isProjectOpen())
        return;
    const std::vector<TcontrolPoint> selected = ui->markerSettings->getSelectedPoints();
    if (selected.size() != 3 && selected.size() != 6) {
        warn(this, QStringLiteral("Adjust Origin"), QStringLiteral("Please select 3 reference points!"));
        return;
    }
    Transform3PointsDialog dialog(this);
    dialog.setSourcePoints(asVectors(tripleOf(selected, 0)));
    if (selected.size() == 6)
        dialog.setTargetPoints(asVectors(tripleOf(selected, 3)));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Looked up by object name, so renaming cb_scale in the dialog's form breaks this line without
    // a compile error.
    const bool scaling = dialog.findChild<QCheckBox*>(QStringLiteral("cb_scale"))->isChecked();
    amath::Ctransform3D transform;
    QString error;
    // Both triples are read back from the dialog and not from the selection, so values entered
    // there count.
    if (!threePointTransform(asTriple(dialog.getSourcePoints()), asTriple(dialog.getTargetPoints()), scaling,
            transform, &error)) {
        warn(this, QStringLiteral("Adjust Origin"), error);
        return;
    }
    TransformWorld3dDialog::transformWorld(project, transform, false, true, true, true, true);
    updateUI();
    updateMarkerSettings();
}

// Fits the first three selected points to the last three, with scaling switched on, and gives the
// result to the selected screen alone; the world and the other objects stay where they are.
void MainWindowKestrel::trackingTest()
{
    if (!isProjectOpen())
        return;
    const std::vector<TcontrolPoint> selected = ui->markerSettings->getSelectedPoints();
    if (selected.size() != 6) {
        warn(this, QStringLiteral("Tracking Test"),
            QStringLiteral("Please select 6 reference points! 3 source and 3 target points."));
        return;
    }
    // Without a selected screen there is nothing to place, and the test ends without a message.
    Mapping* screen = selectedScreen();
    if (!screen)
        return;
    amath::Ctransform3D transform;
    QString error;
    if (!threePointTransform(tripleOf(selected, 0), tripleOf(selected, 3), true, transform, &error)) {
        warn(this, QStringLiteral("Tracking Test"), error);
        return;
    }
    // Replaced, not combined with the previous placement; the assignment drops the cached matrices.
    screen->transform = transform;
    // A plain assignment to the member announces nothing by itself, so the signal is emitted by
    // hand.
    emit screen->settingsChanged();
    updateUI();
    updateMarkerSettings();
}
