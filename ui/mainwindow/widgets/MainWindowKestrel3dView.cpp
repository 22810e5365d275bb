// The 3D tab: the view, its rebuild from the project, its options menu and view presets, and the zoom
// buttons of the camera tab.
#include "MainWindowKestrel.h"
#include "ui_MainWindowKestrel.h"

#include "core/database/DbSqlite3.h"
#include "core/database/TcontrolPoint.h"
#include "core/workflow/CSorelKestrelImpl.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "ui/mainwindow/View3dContent.h"
#include "ui/mainwindow/widgets/View3dScene.h"
#include "ui/view3d/widgets/HvlGLWidget.h"

#include <QMenu>
#include <QMenuBar>
#include <QTimer>

namespace {

// Compares the visible text exactly and returns the first match, or null if there is none. It
// looks only at the menu's own entries, so entries of a submenu such as Perspective need a second
// call on that submenu. connect3dView uses the Perspective, preset and Reset results directly, so
// those texts must stay the same as in the options menu.
QAction* actionNamed(const QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace

void MainWindowKestrel::connect3dView()
{
    view3d = new HvlGLWidget(ui->tab_3D);
    view3d->setObjectName(QStringLiteral("view3d"));
    ui->verticalLayout_view3d->addWidget(view3d);
    // The view can be set up only once the widget reports that it is initialized, so the ranges
    // and the first rebuild wait in init3dView.
    connect(view3d, &HvlGLWidget::initialized, this, &MainWindowKestrel::init3dView);
    view3dTimer->setObjectName(QStringLiteral("view3dTimer"));

    // Pairs each checkable entry with its slot. The slots hang on toggled, which passes the new
    // state and also fires when code changes the check mark.
    const std::pair<QAction*, void (MainWindowKestrel::*)(bool)> switches[] = {
        { showScreenAction, &MainWindowKestrel::setView3dScreenVisible },
        { showMarkerAction, &MainWindowKestrel::setView3dMarkerVisible },
        { showGeometryAction, &MainWindowKestrel::setView3dGeometryVisible },
        { showPointsAction, &MainWindowKestrel::setView3dPointsVisible },
        { showTarvikPointsAction, &MainWindowKestrel::setView3dTarvikPointsVisible },
        { showDensePointsAction, &MainWindowKestrel::setView3dDensePointsVisible },
    };
    for (const auto& entry : switches) {
        entry.first->setEnabled(true);
        connect(entry.first, &QAction::toggled, this, entry.second);
    }
    showProjectorsAction->setEnabled(true);
    connect(showProjectorsAction, &QAction::triggered, this, &MainWindowKestrel::update3dView);

    // Rotations handed to the view as heading, pitch and bank. Back is the zero rotation, Front is
    // half a turn of heading (180), and Top and Bottom tilt the pitch by -90 and 90.
    const struct
    {
        const char* text;
        double heading, pitch, bank;
    } presets[] = { { "Back", 0, 0, 0 }, { "Front", 180, 0, 0 }, { "Left", 90, 0, 0 }, { "Right", -90, 0, 0 },
        { "Top", 0, -90, 0 }, { "Bottom", 0, 90, 0 } };
    QMenu* perspective = actionNamed(view3dOptionsMenu, QStringLiteral("Perspective"))->menu();
    for (const auto& preset : presets) {
        QAction* action = actionNamed(perspective, QString::fromLatin1(preset.text));
        action->setEnabled(true);
        // Captured by value below, because the presets table is local and gone by the time an
        // entry is clicked.
        const amath::Avec3<double> rotation(preset.heading, preset.pitch, preset.bank);
        connect(action, &QAction::triggered, this, [this, rotation] {
            view3d->setRotation(rotation);
            view3d->setOrthographic(true);
        });
    }
    QAction* reset = actionNamed(perspective, QStringLiteral("Reset"));
    reset->setEnabled(true);
    connect(reset, &QAction::triggered, this, [this] {
        // Undoes a preset completely: back to the origin, no rotation, the same distance of 10000
        // that init3dView sets, and perspective instead of orthographic projection.
        view3d->setPosition(amath::Avec3<double>(0.0, 0.0, 0.0));
        view3d->setRotation(amath::Avec3<double>(0.0, 0.0, 0.0));
        view3d->setDistance(10000.0);
        view3d->setOrthographic(false);
    });

    for (QWidget* zoom : std::initializer_list<QWidget*> {
             ui->tb_view_fit, ui->tb_view_plus, ui->tb_view_minus, ui->tb_view_norm })
        zoom->setEnabled(true);

    // Entries of the menu bar without a submenu have a null menu() and are skipped. If the Develop
    // menu or its laser entry does not exist, nothing is connected.
    for (QAction* menu : menuBar()->actions())
        if (menu->menu() && menu->text() == QLatin1String("Develop"))
            if (QAction* laser = actionNamed(menu->menu(), tr("Virtual Laser"))) {
                laser->setEnabled(true);
                connect(laser, &QAction::triggered, this, &MainWindowKestrel::virtualLaser);
            }
}

// Runs when the widget reports initialized. The start distance of 10000 lies within the allowed
// 100 to 100000, and the depth range of 10 to 200000 reaches beyond that range at both ends. The
// rebuild comes last, so the content is shown with these settings in place.
void MainWindowKestrel::init3dView()
{
    view3d->setDistanceRange(100, 100000);
    view3d->setDistance(10000);
    view3d->setDepthRange(10, 200000);
    view3d->setAxesSize(1000);
    view3d->setGridSize(1000);
    update3dView();
}

void MainWindowKestrel::update3dView()
{
    // Callers need not check whether the view is ready: before the widget or the capture worker
    // exists, or while the widget is not valid, the call does nothing. init3dView calls again once
    // the widget is initialized.
    if (!view3d || !view3d->isValid() || !captureWorker)
        return;
    // Without a project the view is emptied, so nothing of a project that failed to load stays in it.
    if (!isProjectOpen()) {
        showView3dContent(*view3d, View3dContent(), View3dSwitches());
        return;
    }
    View3dSelection selection;
    for (const int row : getSelectedRowNumbers(ui->lv_projector))
        selection.projectorRows.push_back(row);
    selection.currentScreen = ui->cb_screens->currentIndex();
    const QModelIndex position = ui->tw_positions->currentIndex();
    // -1 stands for no current position.
    selection.currentPositionRow = position.isValid() ? position.row() : -1;
    selection.isMarkerSelected = markerSelection();
    View3dSwitches switches;
    // The switches are read from the menu at each rebuild, so what the user has hidden stays
    // hidden when the content is replaced.
    switches.screens = showScreenAction->isChecked();
    switches.referencePoints = showMarkerAction->isChecked();
    switches.geometry = showGeometryAction->isChecked();
    switches.measuredPoints = showPointsAction->isChecked();
    switches.tarvikPoints = showTarvikPointsAction->isChecked();
    switches.scanPoints = showDensePointsAction->isChecked();
    showView3dContent(*view3d, View3dContent::compute(*project, selection, switches), switches);
}

// Only flips the flag on objects already in the view and repaints, without computing the content
// again. A later rebuild arrives at the same state because it reads the menu entry.
void MainWindowKestrel::setView3dScreenVisible(bool checked)
{
    for (GLSceneObject& screen : view3d->mappings)
        screen.visible = checked;
    view3d->update();
}

void MainWindowKestrel::setView3dMarkerVisible(bool checked)
{
    // Selected reference points have a cloud of their own, so both slots must follow the switch.
    for (const int slot : { kReferenceSlot, kSelectedReferenceSlot })
        setView3dCloudVisible(*view3d, slot, checked);
    view3d->update();
}

void MainWindowKestrel::setView3dGeometryVisible(bool checked)
{
    // The geometry is the first object, and the list may be empty.
    if (!view3d->objects.empty())
        view3d->objects[0].visible = checked;
    view3d->update();
}

void MainWindowKestrel::setView3dPointsVisible(bool checked)
{
    setView3dCloudVisible(*view3d, kMeasuredSlot, checked);
    view3d->update();
}

void MainWindowKestrel::setView3dTarvikPointsVisible(bool checked)
{
    setView3dCloudVisible(*view3d, kTarvikSlot, checked);
    view3d->update();
}

void MainWindowKestrel::setView3dDensePointsVisible(bool)
{
    // The rebuild reads the entry's state.
    deferredUpdate3dView();
}

// Only checking the button fits the picture; unchecking leaves the scale as it is. While it stays
// checked, liveViewUpdate fits each new picture again.
void MainWindowKestrel::on_tb_view_fit_clicked(bool checked)
{
    if (checked)
        ui->graphicsView->fitInView(cameraScene.sceneRect(), Qt::KeepAspectRatio);
}

void MainWindowKestrel::on_tb_view_plus_clicked()
{
    // Otherwise the next live picture would be fitted again and undo the zoom. setChecked does not
    // emit clicked, so the fit handler above does not run.
    ui->tb_view_fit->setChecked(false);
    // m11 is the current horizontal scale. It doubles up to a limit of 4: from a fitted 0.3 the
    // steps are 0.6, 1.2 and 2.4, and as 4.8 would be too large, the next one sets exactly 4.
    if (ui->graphicsView->transform().m11() * 2.0 <= 4.0) {
        ui->graphicsView->scale(2.0, 2.0);
    } else {
        ui->graphicsView->resetTransform();
        ui->graphicsView->scale(4.0, 4.0);
    }
}

void MainWindowKestrel::on_tb_view_minus_clicked()
{
    ui->tb_view_fit->setChecked(false);
    // The mirror of zooming in, with 1/32 as the lower limit: from 0.05 half would be 0.025, below
    // 0.03125, so the scale is set to exactly 1/32.
    if (ui->graphicsView->transform().m11() * 0.5 >= 1.0 / 32.0) {
        ui->graphicsView->scale(0.5, 0.5);
    } else {
        ui->graphicsView->resetTransform();
        ui->graphicsView->scale(1.0 / 32.0, 1.0 / 32.0);
    }
}

void MainWindowKestrel::on_tb_view_norm_clicked()
{
    ui->tb_view_fit->setChecked(false);
    ui->graphicsView->resetTransform();
}

void MainWindowKestrel::updateValue()
{
    if (!isProjectOpen())
        return;
    {
        // Showing the project's value must not look like a choice by the user, so the box stays
        // silent. A value that is not in the list gives index -1 and leaves the box without a
        // selection.
        const QSignalBlocker block(ui->cb_pipelineCommand);
        ui->cb_pipelineCommand->setCurrentIndex(ui->cb_pipelineCommand->findText(
            project->PosInvokeAction, Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
    // Starting a timer that is already running begins its interval anew, so quick successive calls
    // push the timeout back instead of adding up.
    view3dTimer->start();
}

void MainWindowKestrel::virtualLaser()
{
    if (!isProjectOpen())
        return;
    // The laser that would be pointed at them is not part of this program; the positions are gathered
    // and go no further.
    std::vector<TcontrolPoint> points;
    project->database->getControlPoints(points);
    std::vector<amath::Avec3<double>> positions;
    positions.reserve(points.size());
    for (const TcontrolPoint& point : points)
        positions.emplace_back(point.x, point.y, point.z);
}
