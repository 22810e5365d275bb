/*
 * Lets the user mark reference points in a camera picture and turns them, with the known 3D
 * control points, into the camera's pose. init() fills the marker list and loads or takes the
 * picture; the one selected row is the marker that clicks, drags and the editor panel change. The
 * searches measure marked positions, the solver computes the pose from them, and the pose then
 * feeds the transform editor, the reprojections and the 3D view. The transform editor has to be
 * brought up to date before the reprojections, which read it, and the reprojections before the
 * picture is drawn. Slots that change a marker redraw the picture and refresh the panel or the
 * list themselves, since nothing observes the marker map.
 */
#include "CdlgPosFinder.h"

#include "ui_CdlgPosFinder.h"

#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraCalibration.h"
#include "core/camera/widgets/DlgCameraSettings.h"
#include "core/project/Logging.h"
#include "core/project/UserPrompt.h"
#include "core/structuredlight/MarkerControl.h"
#include "core/structuredlight/PosFinder.h"
#include "ui/recognition/FinderReprojection.h"
#include "ui/recognition/PosFinderFiles.h"
#include "ui/recognition/widgets/PictureViewZoom.h"
#include "ui/recognition/widgets/PosFinderView.h"
#include "ui/view3d/widgets/HvlGLWidget.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsItem>
#include <QGraphicsView>
#include <QMenu>
#include <QSettings>
#include <QStringListModel>
#include <QTimer>

#include <cmath>
#include <iostream>
#include <limits>

namespace {

// Stands for a coordinate that has no measurement yet. Code that uses mx and my has to test with
// std::isnan, because NaN compares unequal to everything, itself included.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const char* const kDetectionError
    = "An error occurred during marker detection (problems with marker control?).";

// A user-placed marker is measured where it was placed; another kind gets a search window.
void setMarkerType(Marker& marker, int type)
{
    marker.type = type;
    if (type == 0) {
        marker.mx = marker.x;
        marker.my = marker.y;
    } else if (marker.sx == 0) {
        // Only a width of 0 gets the default window, so a size the user has chosen survives a
        // change of type. Type 0 leaves sx and sy alone, and they are there again when the type
        // goes back.
        marker.sx = marker.sy = 50;
    }
}

cv::Vec3d toVec(const amath::Avec3<double>& v)
{
    return cv::Vec3d(v.x, v.y, v.z);
}

} // namespace

CdlgPosFinder::CdlgPosFinder(CalibratedCamera* camera, QString folder, MarkerControl* markerControl,
    int position, std::map<int, Marker>& markers, std::map<int, TcontrolPoint>& controlPoints,
    cv::Vec3d& translation, cv::Vec3d& rotationVector, cv::Vec3d& yawPitchRoll, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::CdlgPosFinder)
    , markers(markers)
    , controlPoints(controlPoints)
    , folder(std::move(folder))
    , position(position)
    , camera(camera)
    , markerControl(markerControl)
    , rotationVector(rotationVector)
    , yawPitchRoll(yawPitchRoll)
    , translation(translation)
    , listModel(new QStringListModel(this))
{
    // Has to come first, since it creates the widgets used below. It also connects the
    // on_widget_signal slots by name, which is why those have no connect() here.
    ui->setupUi(this);
    view3d = ui->gl_view;

    // The panel opens only while exactly one marked marker is selected;
    // lv_passpoints_selectionChanged() and updateMarkerEditor() decide that together.
    ui->gb_markerSettings->setEnabled(false);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
        | Qt::WindowCloseButtonHint);

    ui->camTransform->showPoseOnly();

    setConfig(config);

    connect(&scene, &CposFinderGraphicsScene::setMarker, this, &CdlgPosFinder::giveMarker);
    connect(&scene, &CposFinderGraphicsScene::draw, this, &CdlgPosFinder::drawMarker);
    connect(&scene, &QGraphicsScene::selectionChanged, this, &CdlgPosFinder::onSceneSelectionChanged);
    connect(&scene, &CposFinderGraphicsScene::dragged, this, &CdlgPosFinder::onSceneDragged);
    // The 3D content is sent again once the view reports that it is initialized, whatever was sent
    // to it before.
    connect(view3d, &HvlGLWidget::initialized, this, &CdlgPosFinder::update3dView);

    scene.setBackgroundBrush(palette().brush(QPalette::Base));
    scene.setSceneRect(0, 0, 1024, 768);
    ui->gv_snap->setScene(&scene);
    ui->gv_snap->setCursor(Qt::CrossCursor);

    // The model goes in before the connection below: setModel() gives the view a new selection
    // model, and a connection to an earlier one would never fire.
    ui->lv_passpoints->setModel(listModel);
    connect(ui->lv_passpoints->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &CdlgPosFinder::lv_passpoints_selectionChanged);
    // Qt emits this signal only while the list's context menu policy is CustomContextMenu.
    connect(ui->lv_passpoints, &QWidget::customContextMenuRequested, this,
        &CdlgPosFinder::onMarkersContextMenuRequest);

    // removeTab() takes the page out of the tab widget without deleting it, so the widgets on it
    // stay valid through ui.
    ui->gb_markerSettings->removeTab(ui->gb_markerSettings->indexOf(ui->tab_2));
    viewOptions = new QMenu(tr("View Options"), this);
    viewReprojection = viewOptions->addAction(tr("View Marker Reprojection"));
    drawNames = viewOptions->addAction(tr("Draw Marker Names"));
    for (QAction* action : { viewReprojection, drawNames }) {
        action->setCheckable(true);
        action->setChecked(true);
        // triggered comes from the user's click and not from setChecked(), so switching both
        // options on here draws nothing yet.
        connect(action, &QAction::triggered, this, &CdlgPosFinder::drawMarker);
    }
    ui->tb_view_options->setMenu(viewOptions);

    if (!markerControl || markerControl->type == MarkerControl::None)
        ui->gb_markerControl->hide();
    // These widgets are hidden but still in use: the check boxes mirror the configuration, and the
    // type box supplies the type names for the context menu and the index that onMarkerEdited()
    // stores.
    for (QWidget* hidden : std::initializer_list<QWidget*> { ui->cb_findCodeMarker, ui->cb_findLEDMarker,
             ui->cb_findLaserMarker, ui->label_markerType, ui->cb_markerType })
        hidden->hide();
}

CdlgPosFinder::~CdlgPosFinder()
{
    // The camera goes back to its graycode configuration when the dialog ends, so the camera
    // object has to outlive the dialog. The pointer is set first because applyConfiguration() is
    // given it.
    if (camera) {
        camera->activeConfiguration = &camera->graycodeConfiguration;
        camera->applyConfiguration(camera->activeConfiguration);
    }
    // The scene goes before the form's view that shows it.
    ui->gv_snap->setScene(nullptr);
}

int CdlgPosFinder::threshold() const
{
    return ui->sp_thresh->value();
}

void CdlgPosFinder::setDevelopVisible(bool visible)
{
    ui->gb_develop->setVisible(visible);
}

void CdlgPosFinder::setConfig(const PosFinderConfig& settings)
{
    // The whole structure is stored here because setChecked() emits no clicked signal, so the
    // check box slots would not copy the flags. The optimizeCamera box is set only in init(), so a
    // configuration has to be given before init() for that box to show it.
    config = settings;
    ui->sp_thresh->setValue(config.threshold);
    ui->cb_findLaserMarker->setChecked(config.findLaserMarker);
    ui->cb_findLEDMarker->setChecked(config.findLEDMarker);
    ui->cb_findCodeMarker->setChecked(config.findCodeMarker);
}

void CdlgPosFinder::init()
{
    // Row n of the list belongs to markerIds[n], and this is the place that builds markerIds. The
    // map iterates by number, so markers 10, 2 and 5 appear as rows 2, 5, 10.
    markerIds.clear();
    for (const auto& entry : markers)
        markerIds << QString::number(entry.first);
    updateMarkerList();

    ui->sb_tarvik_marker_x->setValue(0);
    ui->sb_tarvik_marker_y->setValue(0);
    ui->sb_tarvik_marker_width->setValue(50);
    ui->sb_tarvik_marker_height->setValue(50);
    ui->sb_tarvik_marker_width->setEnabled(false);
    ui->sb_tarvik_marker_height->setEnabled(false);
    if (!markers.empty()) {
        const Marker& first = markers.begin()->second;
        // The id box is more than a display: onMarkerEdited(), the name slot, the type slot and
        // the unmark button write to the marker whose number stands in it.
        ui->sb_tarvik_marker_id->setValue(markers.begin()->first);
        {
            // Without the blocker, showing the type would run
            // on_cb_markerType_currentIndexChanged(), which for type 0 copies the whole-number x
            // and y over the measurement: an mx of 412.37 at x 412 would become 412.
            const QSignalBlocker block(ui->cb_markerType);
            ui->cb_markerType->setCurrentIndex(first.type);
        }
        if (first.type > 0)
            currentMarkerType = first.type;
        ui->sb_tarvik_marker_width->setValue(first.sx);
        ui->sb_tarvik_marker_height->setValue(first.sy);
        ui->sb_tarvik_marker_x->setValue(first.x);
        ui->sb_tarvik_marker_y->setValue(first.y);
        ui->sb_tarvik_marker_width->setEnabled(first.type > 0);
        ui->sb_tarvik_marker_height->setEnabled(first.type > 0);
    }

    config.threshold = ui->sp_thresh->value();
    // A missing camera counts as simulation, so the code below needs just this one test before it
    // uses the hardware.
    const bool simulation = !camera || camera->simulation;
    // The stored picture is tried in every case; a new one is taken only when there is none and a
    // real camera is present.
    if (!loadImage() && !simulation)
        on_pb_snap_clicked();

    // The editor gets the pose first, because updateMarkerReprojection() reads position and angles
    // back from it.
    updateCamTransformEditor();
    updateMarkerReprojection();
    update3dView();

    if (simulation)
        for (QWidget* widget :
            std::initializer_list<QWidget*> { ui->pb_editCameraParameters, ui->pb_snap, ui->tb_liveview })
            widget->setEnabled(false);
    ui->cb_optimizeCamera->setChecked(config.optimizeCamera);
}

// ---------------------------------------------------------------------------------------------------------
// Pictures

void CdlgPosFinder::stopLiveFrames()
{
    // Only detaches the dialog from the frames; the camera runs on unless the caller stops it as
    // well.
    if (camera)
        disconnect(camera, &Camera2::imageAvailable, this, &CdlgPosFinder::liveViewUpdate);
    liveView = false;
}

void CdlgPosFinder::showPicture(const QPixmap& pixmap, const QDateTime& time)
{
    picture = pixmap;
    pictureTime = time;
    drawMarker();
}

bool CdlgPosFinder::loadImage()
{
    // Live view ends even if the file cannot be read, as the next frame would replace the loaded
    // picture at once. For position 3 the file is pos_3.png in the folder. On failure the picture
    // shown so far stays.
    stopLiveFrames();
    // setChecked() emits no clicked signal, so this does not run on_tb_liveview_clicked() a second
    // time.
    ui->tb_liveview->setChecked(false);
    const QString file = QDir(folder).filePath(QStringLiteral("pos_%1.png").arg(position));
    QImage image;
    if (!image.load(file))
        return false;
    showPicture(QPixmap::fromImage(image), QFileInfo(file).lastModified());
    return true;
}

void CdlgPosFinder::on_pb_snap_clicked()
{
    if (!camera)
        return;
    if (liveView) {
        ui->tb_liveview->setChecked(false);
        camera->stop();
        stopLiveFrames();
        // Puts the stored picture, if there is one, in place of the last live frame, so that a
        // snap without an image does not leave that frame standing.
        loadImage();
    }
    camera->snap();
    if (!camera->capturedImage.isNull())
        picture = QPixmap::fromImage(camera->capturedImage);
    // A null time marks a picture that came from the camera and not from a file; showPicture()
    // stores the file's time instead.
    pictureTime = QDateTime();
    drawMarker();
}

void CdlgPosFinder::on_pb_loadImage_clicked()
{
    const QString start = QSettings().value(QStringLiteral("project/pathname"), QString()).toString();
    const QString file = UserPrompt::chooseFile(
        UserPrompt::FileMode::Open, tr("Select Image"), start, tr("Image Files (*.png *.PNG *.jpg *.JPG)"));
    if (file.isEmpty())
        return;
    QImage image;
    if (!image.load(file))
        return;
    showPicture(QPixmap::fromImage(image), QFileInfo(file).lastModified());
}

void CdlgPosFinder::on_tb_liveview_clicked(bool on)
{
    if (!camera)
        return;
    if (on) {
        pictureTime = QDateTime();
        drawMarker();
        camera->start();
        // The queued connection runs the slot from this dialog's event loop, also when the camera
        // emits from another thread. The slot makes a QPixmap and changes the scene, which Qt
        // allows only in the GUI thread.
        connect(camera, &Camera2::imageAvailable, this, &CdlgPosFinder::liveViewUpdate, Qt::QueuedConnection);
        liveView = true;
    } else {
        camera->stop();
        stopLiveFrames();
        // Leaving live view returns to the stored picture of this position.
        loadImage();
    }
}

void CdlgPosFinder::liveViewUpdate(const QImage& frame)
{
    picture = QPixmap::fromImage(frame);
    pictureTime = QDateTime();
    // The quick path for running frames: if the scene can swap the picture alone, a repaint is
    // enough. If it reports false, everything is drawn anew.
    if (scene.replacePicture(picture, modelSize()))
        ui->gv_snap->viewport()->update();
    else
        drawMarker();
}

// ---------------------------------------------------------------------------------------------------------
// Marker switch, camera settings and the finder's settings

void CdlgPosFinder::on_pb_marker_on_clicked()
{
    if (markerControl && !markerControl->switchOn())
        UserPrompt::ask(
            UserPrompt::Icon::Information, QString(), tr("Error while trying to switch marker on."));
}

void CdlgPosFinder::on_pb_marker_off_clicked()
{
    if (markerControl && !markerControl->switchOff())
        UserPrompt::ask(
            UserPrompt::Icon::Information, QString(), tr("Error while trying to switch marker off."));
}

void CdlgPosFinder::on_pb_editCameraParameters_clicked()
{
    // The same condition under which init() disables the button, tested again here for a call that
    // comes another way.
    if (!camera || camera->simulation) {
        UserPrompt::ask(UserPrompt::Icon::Information, QString(), tr("no camera connected or initlized."));
        return;
    }
    {
        // The inner block destroys the settings dialog before the pending events are processed
        // below.
        DlgCameraSettings settings(camera, this);
        settings.exec();
    }
    QCoreApplication::processEvents();
}

void CdlgPosFinder::onThresholdsEdited()
{
    config.threshold = ui->sp_thresh->value();
}

void CdlgPosFinder::on_cb_findCodeMarker_clicked(bool on)
{
    config.findCodeMarker = on;
}

void CdlgPosFinder::on_cb_findLEDMarker_clicked(bool on)
{
    config.findLEDMarker = on;
}

void CdlgPosFinder::on_cb_findLaserMarker_clicked(bool on)
{
    config.findLaserMarker = on;
}

void CdlgPosFinder::loadTest() { }

// ---------------------------------------------------------------------------------------------------------
// The marker list and editor

std::vector<int> CdlgPosFinder::selectedMarkerIds() const
{
    // Translates selected rows into marker numbers: with markerIds 2, 5, 10 the rows 0 and 2 give
    // 2 and 10. Rows outside markerIds are dropped. The result follows the selection model's
    // order, which need not be ascending.
    std::vector<int> ids;
    for (const QModelIndex& index : ui->lv_passpoints->selectionModel()->selectedRows())
        if (index.row() >= 0 && index.row() < markerIds.size())
            ids.push_back(markerIds.at(index.row()).toInt());
    return ids;
}

std::vector<int> CdlgPosFinder::selectedMarkedIds() const
{
    std::vector<int> ids;
    for (int id : selectedMarkerIds()) {
        // find() instead of the index operator, so that asking about a marker does not create an
        // entry for it.
        const auto found = markers.find(id);
        if (found != markers.end() && found->second.flag)
            ids.push_back(id);
    }
    return ids;
}

std::set<int> CdlgPosFinder::selectedIdSet() const
{
    const std::vector<int> ids = selectedMarkerIds();
    return std::set<int>(ids.begin(), ids.end());
}

void CdlgPosFinder::selectRows(const std::vector<int>& rows)
{
    QItemSelectionModel* selection = ui->lv_passpoints->selectionModel();
    // The rows are collected and selected in one call, so selectionChanged comes once with the
    // final set and not once for each row. An empty list clears the selection.
    QItemSelection chosen;
    for (int row : rows) {
        const QModelIndex index = listModel->index(row);
        chosen.select(index, index);
    }
    selection->select(chosen, QItemSelectionModel::ClearAndSelect);
}

void CdlgPosFinder::updateMarkerList()
{
    // The rows are noted first because setStringList() resets the model, and with that the
    // selection is lost. They can be used again afterwards since markerIds, and so the order of
    // the rows, does not change here.
    std::vector<int> rows;
    for (const QModelIndex& index : ui->lv_passpoints->selectionModel()->selectedRows())
        rows.push_back(index.row());
    listModel->setStringList(posfinder::listTexts(markerIds, markers));
    ui->lv_passpoints->selectionModel()->clearSelection();
    // Selecting again runs lv_passpoints_selectionChanged(), so a call of this method with a row
    // selected also refreshes the panel and the 3D view.
    selectRows(rows);
}

void CdlgPosFinder::lv_passpoints_selectionChanged()
{
    const std::vector<int> ids = selectedMarkerIds();
    ui->gb_markerSettings->setEnabled(ids.size() == 1);
    if (ids.size() == 1) {
        const int id = ids.front();
        const auto point = controlPoints.find(id);
        // A marker without a control point shows the values of a default TcontrolPoint; nothing is
        // added to controlPoints.
        const TcontrolPoint p = point != controlPoints.end() ? point->second : TcontrolPoint();
        const posfinder::Spherical s = posfinder::spherical(p);
        ui->sb_X->setValue(p.x);
        ui->sb_Y->setValue(p.y);
        ui->sb_Z->setValue(p.z);
        ui->sb_phi->setValue(s.phi);
        ui->sb_theta->setValue(s.theta);
        ui->sb_R->setValue(s.r);
        const Marker& marker = markers[id];
        ui->le_markerName->setText(posfinder::nameText(marker.name));
        const QSignalBlocker block(ui->cb_markerType);
        ui->cb_markerType->setCurrentIndex(marker.type);
        if (marker.type > 0)
            currentMarkerType = marker.type;
    }
    update3dView();
    // Has to follow the setEnabled() above: for an unmarked marker it switches the panel off
    // again.
    updateMarkerEditor();
}

void CdlgPosFinder::setMarkerEditorEnabled(bool enabled)
{
    ui->sb_tarvik_marker_width->setEnabled(enabled);
    ui->sb_tarvik_marker_height->setEnabled(enabled);
}

void CdlgPosFinder::updateMarkerEditor()
{
    // With no row or several rows selected the fields keep their last contents.
    const std::vector<int> ids = selectedMarkerIds();
    if (ids.size() != 1)
        return;
    const int id = ids.front();
    const Marker& marker = markers[id];
    ui->sb_tarvik_marker_id->setValue(id);
    if (marker.flag) {
        ui->sb_tarvik_marker_x->setValue(marker.x);
        ui->sb_tarvik_marker_y->setValue(marker.y);
        ui->sb_tarvik_marker_width->setValue(marker.sx);
        ui->sb_tarvik_marker_height->setValue(marker.sy);
        ui->le_markerName->setText(posfinder::nameText(marker.name));
        {
            const QSignalBlocker block(ui->cb_markerType);
            ui->cb_markerType->setCurrentIndex(marker.type);
        }
        if (marker.type > 0)
            currentMarkerType = marker.type;
        // Type 0 has no search window, so width and height can be edited from type 1 on.
        setMarkerEditorEnabled(ui->cb_markerType->currentIndex() >= 1);
    } else {
        ui->sb_tarvik_marker_x->setValue(0);
        ui->sb_tarvik_marker_y->setValue(0);
        ui->sb_tarvik_marker_width->setValue(50);
        ui->sb_tarvik_marker_height->setValue(50);
        // The numbers above are only fill-ins for an unmarked marker, so the panel is closed to
        // editing.
        ui->gb_markerSettings->setEnabled(false);
    }
}

void CdlgPosFinder::onMarkersContextMenuRequest(QPoint pos)
{
    QMenu menu(this);
    QAction* selectMarked = menu.addAction(tr("Select marked"));
    QAction* setType = menu.addAction(tr("Set Type..."));
    QAction* setExtent = menu.addAction(tr("Set Extent..."));
    QAction* unmark = menu.addAction(tr("Unmark"));
    QAction* centreMeasured = menu.addAction(tr("Center on measured point"));
    QAction* centreReprojected = menu.addAction(tr("Center on reprojected point"));
    // exec() blocks until the menu closes and returns null if the user dismisses it.
    QAction* chosen = menu.exec(ui->lv_passpoints->mapToGlobal(pos));
    if (!chosen)
        return;

    if (chosen == selectMarked) {
        std::cout << "select marked" << std::endl;
        // Works on the whole list and not on the current selection, which it replaces.
        std::vector<int> rows;
        for (int row = 0; row < markerIds.size(); ++row) {
            const auto found = markers.find(markerIds.at(row).toInt());
            if (found != markers.end() && found->second.flag)
                rows.push_back(row);
        }
        selectRows(rows);
        return;
    }

    // Type, extent, unmark and the measured centre apply to selected markers that are marked;
    // selected but unmarked ones are passed over. The reprojected centre uses the full selection
    // instead.
    const std::vector<int> marked = selectedMarkedIds();
    if (chosen == setType) {
        if (marked.empty())
            return;
        UserPrompt::ItemRequest request;
        request.title = tr("Marker");
        request.label = tr("Type:");
        // The form's type list holds the types in the order of their values.
        for (int type = 0; type < ui->cb_markerType->count(); ++type)
            request.items << ui->cb_markerType->itemText(type);
        // With several markers the first one supplies the suggested type; the answer then goes to
        // each of them.
        request.current = markers[marked.front()].type;
        request.editable = false;
        request.parent = this;
        const std::optional<QString> item = UserPrompt::askItem(request);
        if (!item)
            return;
        // The position of the chosen text is the type value, so the third entry gives type 2. A
        // text that is not in the list gives -1 and changes nothing.
        const int type = request.items.indexOf(*item);
        if (type < 0)
            return;
        for (int id : marked)
            setMarkerType(markers[id], type);
        drawMarker();
        updateMarkerEditor();
    } else if (chosen == setExtent) {
        if (marked.empty())
            return;
        UserPrompt::NumberRequest request;
        request.title = tr("Marker");
        request.label = tr("Extent:");
        // The width of the first marker is the suggestion. The answer is used for both sides, so
        // the windows become squares even if they were not before.
        request.value = markers[marked.front()].sx;
        request.minimum = 1;
        request.maximum = 1000;
        request.step = 1;
        request.parent = this;
        const std::optional<double> extent = UserPrompt::askNumber(request);
        if (!extent)
            return;
        for (int id : marked)
            markers[id].sx = markers[id].sy = int(*extent);
        drawMarker();
        updateMarkerEditor();
    } else if (chosen == unmark) {
        for (int id : marked)
            markers[id].flag = false;
        drawMarker();
        updateMarkerEditor();
        // Runs once control is back in the event loop, so the model is not reset while the list's
        // own context menu event is still being handled. Having this dialog as context drops the
        // call if the dialog is gone by then.
        QTimer::singleShot(0, this, &CdlgPosFinder::updateMarkerList);
    } else if (chosen == centreMeasured) {
        for (int id : marked) {
            Marker& m = markers[id];
            // NaN and 0.0 both mean that there is no measurement: the LED search sets the one,
            // on_pb_findMarker_clicked() the other. Such markers keep their place.
            if (std::isnan(m.mx) || std::isnan(m.my) || m.mx == 0.0 || m.my == 0.0)
                continue;
            // Rounds to the nearest pixel, in the default rounding mode with halves to the even
            // number: 412.6 gives 413, 412.5 gives 412 and 413.5 gives 414.
            m.x = int(std::nearbyint(m.mx));
            m.y = int(std::nearbyint(m.my));
        }
        drawMarker();
        updateMarkerEditor();
    } else if (chosen == centreReprojected) {
        // Takes unmarked markers too and marks them below, so after a first pose the remaining
        // points can be placed from their reprojections.
        for (int id : selectedMarkerIds()) {
            Marker& m = markers[id];
            // A 0.0 here means that the marker has no reprojection to move to.
            if (m.reprojectedX == 0.0 || m.reprojectedY == 0.0)
                continue;
            m.x = int(std::nearbyint(m.reprojectedX));
            m.y = int(std::nearbyint(m.reprojectedY));
            m.flag = true;
        }
        drawMarker();
        updateMarkerEditor();
        QTimer::singleShot(0, this, &CdlgPosFinder::updateMarkerList);
    }
}

void CdlgPosFinder::onMarkerEdited()
{
    qCDebug(lcUi) << "onMarkerEdited()";
    Marker& m = markers[ui->sb_tarvik_marker_id->value()];
    m.x = ui->sb_tarvik_marker_x->value();
    m.y = ui->sb_tarvik_marker_y->value();
    m.sx = ui->sb_tarvik_marker_width->value();
    m.sy = ui->sb_tarvik_marker_height->value();
    m.type = ui->cb_markerType->currentIndex();
    drawMarker();
    updateMarkerList();
}

void CdlgPosFinder::onMarkerPropertiesEdited()
{
    markers[ui->sb_tarvik_marker_id->value()].name = posfinder::nameBytes(ui->le_markerName->text());
    drawMarker();
    updateMarkerList();
}

void CdlgPosFinder::on_cb_markerType_currentIndexChanged(int type)
{
    // The program's own changes of the type box are made under a signal blocker, so this slot
    // answers the user's choice.
    Marker& m = markers[ui->sb_tarvik_marker_id->value()];
    setMarkerType(m, type);
    if (type > 0)
        currentMarkerType = type;
    drawMarker();
    // Brings width and height up to date, including the default window that setMarkerType() may
    // just have given, and enables or disables them for the new type.
    updateMarkerEditor();
}

void CdlgPosFinder::on_pb_marker_unmark_clicked()
{
    // Only the flag goes; position, type and window stay in the map. on_pb_calcPos_clicked()
    // leaves an unflagged marker out.
    markers[ui->sb_tarvik_marker_id->value()].flag = false;
    drawMarker();
    updateMarkerEditor();
    update3dView();
    updateMarkerList();
}

// ---------------------------------------------------------------------------------------------------------
// Searches and the pose

void CdlgPosFinder::prepareFinder(PosFinder& finder, bool optimizeFromBox)
{
    // Read from the box once more, so the search uses the number the user sees.
    config.threshold = ui->sp_thresh->value();
    finder.config = config;
    // The pose calculations follow the check box, while plain marker searches keep the value from
    // the configuration. Only the finder's copy changes, so the box is not written back to config.
    if (optimizeFromBox)
        finder.config.optimizeCamera = ui->cb_optimizeCamera->isChecked();
}

void CdlgPosFinder::showDetectionError()
{
    UserPrompt::ask(UserPrompt::Icon::Information, QString(), tr(kDetectionError));
}

void CdlgPosFinder::showCalculationFailed()
{
    UserPrompt::ask(UserPrompt::Icon::Warning, tr("Position Calculation Failed"),
        tr("At least six markers must be recognized.\nPlace more markers or improve marker recognition."),
        UserPrompt::Ok, UserPrompt::Ok, this);
}

void CdlgPosFinder::on_pb_findPos_clicked()
{
    // Blocks input while the camera and the searches run. Each way out has to enable the dialog
    // again: fail() does it for the early exits, the last line for the rest.
    setEnabled(false);
    if (camera && !camera->simulation)
        camera->start();
    PosFinder finder(camera, markerControl, folder, position);
    prepareFinder(finder, true);
    const std::string cameraId = camera ? camera->serialNumber.toLocal8Bit().toStdString() : std::string();
    // A search or calculation that fails leaves the markers and the pose as they were before it.
    const std::map<int, Marker> before = markers;
    // Restores the markers and reports the failure. It captures the snapshot by reference, so it
    // may only be used inside this function.
    const auto fail = [&] {
        markers = before;
        showDetectionError();
        updateMarkerList();
        drawMarker();
        setEnabled(true);
    };

    const int switchType = markerControl ? markerControl->type : MarkerControl::None;
    // Stays true unless a full LED search has just run, since that one already supplies fresh LED
    // positions.
    bool redetect = true;
    if (switchType == MarkerControl::LaserPointer && config.findLaserMarker) {
        std::map<int, Marker> found;
        if (!finder.searchLaserMarkers(found, controlPoints))
            return fail();
        // Old marks of the laser types are cleared once the search has succeeded and before its
        // results are taken over, so that a point missed this time does not keep its earlier mark.
        for (auto& entry : markers)
            if (entry.second.type == 1 || entry.second.type == 2)
                entry.second.flag = false;
        const int count = posfinder::takeLaserMarkers(markers, found, controlPoints, cameraId);
        qCDebug(lcUi).nospace() << "Found " << count << " Laser Marker";
        updateMarkerList();
        updateMarkerEditor();
    } else if (switchType == MarkerControl::LedController && config.findLEDMarker) {
        std::map<int, Marker> found;
        if (!finder.searchLEDMarkers(found))
            return fail();
        // Same rule for the LEDs: if 3 and 4 were marked and the search sees only 3, the old mark
        // of 4 must not remain.
        for (auto& entry : markers)
            if (entry.second.type == 5)
                entry.second.flag = false;
        for (int id : posfinder::takeFoundLeds(markers, found))
            qCDebug(lcUi) << id;
        redetect = false;
    }
    if (redetect) {
        bool anyLed = false;
        for (auto& entry : markers)
            if (entry.second.flag && entry.second.type == 5) {
                // The old measurement is wiped first, so that an LED the new search misses cannot
                // enter the calculation with a stale position.
                entry.second.mx = entry.second.my = kNaN;
                anyLed = true;
            }
        // The LED sequence is captured only if at least one marked marker needs it.
        if (anyLed) {
            std::map<int, Marker> found;
            if (!finder.searchLEDMarkers(found))
                return fail();
            for (int id : posfinder::redetectMarkedLeds(markers, found))
                qCDebug(lcUi) << id;
        }
    }
    updateMarkerList();
    updateMarkerEditor();

    std::map<int, Marker> search = posfinder::searchSet(markers);
    if (!finder.searchAllMarkerPositions(search, controlPoints))
        return fail();
    // The solver gets copies, so the current pose is replaced only after success.
    cv::Vec3d t = translation, r = rotationVector, ypr = yawPitchRoll;
    std::map<int, cv::Vec2d> reprojections;
    const bool solved = finder.calc3DPosition(search, controlPoints, t, r, ypr, reprojections);
    // Written back before the files are, because writeResultFiles() gets the full map and not just
    // the search set.
    for (const auto& entry : search)
        markers[entry.first] = entry.second;
    // The files are written whether or not a pose was found, and before a failure puts the old
    // markers back.
    posfinder::writeResultFiles(folder, position, markers);
    if (solved) {
        translation = t;
        rotationVector = r;
        yawPitchRoll = ypr;
    } else {
        // The solver clears the pose it could not find; the good one and its markers stay.
        markers = before;
        showCalculationFailed();
    }

    updateCamTransformEditor();
    updateMarkerReprojection();
    loadImage();
    update3dView();
    // loadImage() draws only when it finds a file, so the new markers and reprojections need a
    // draw of their own.
    drawMarker();
    updateMarkerList();
    updateMarkerEditor();
    setEnabled(true);
}

void CdlgPosFinder::on_pb_findMarker_clicked()
{
    PosFinder finder(camera, markerControl, folder, position);
    prepareFinder(finder, false);
    const std::map<int, Marker> before = markers;
    for (auto& entry : markers) {
        Marker& m = entry.second;
        // Clears the results of the last search, so that old and new measurements do not mix. The
        // centring commands read 0.0 as no value.
        m.imageX = m.imageY = m.mx = m.my = m.reprojectedX = m.reprojectedY = 0.0;
    }
    // This search works directly on the dialog's map, which is why the snapshot above is needed
    // for a failure.
    if (!finder.searchAllMarkerPositions(markers, controlPoints)) {
        markers = before;
        showDetectionError();
        drawMarker();
        return;
    }
    loadImage();
    drawMarker();
    updateMarkerReprojection();
    update3dView();
}

void CdlgPosFinder::on_pb_findLEDMarker_clicked()
{
    PosFinder finder(camera, markerControl, folder, position);
    prepareFinder(finder, false);
    // Taken before the LED marks are cleared below, so a failed capture brings those marks back as
    // well.
    const std::map<int, Marker> before = markers;
    for (auto& entry : markers)
        if (entry.second.type == 5)
            entry.second.flag = false;
    std::map<int, Marker> found;
    if (!finder.searchLEDMarkers(found)) {
        markers = before;
        UserPrompt::ask(UserPrompt::Icon::Information, QString(),
            tr("Error while capturing the LED marker sequence. \n Maybe there is a communication problem "
               "with the Camera or LED controller."));
        updateMarkerList();
        drawMarker();
        return;
    }
    for (int id : posfinder::takeFoundLeds(markers, found))
        qCDebug(lcUi) << id;
    updateMarkerList();
    updateMarkerEditor();
    drawMarker();
}

void CdlgPosFinder::on_pb_findCodeMarker_clicked()
{
    UserPrompt::ask(UserPrompt::Icon::Information, tr("Code Markers"), tr("Not implemented in this build."));
}

void CdlgPosFinder::on_pb_loadMarker_clicked()
{
    const QString file = UserPrompt::chooseFile(
        UserPrompt::FileMode::Open, tr("Load MarkerFile"), folder, tr("TXT Files (*.xml *.XML)"));
    if (file.isEmpty())
        return;
    std::vector<posfinder::MarkerFileObject> objects;
    // A file that cannot be read changes no marker; the refresh below is then without effect.
    if (posfinder::readMarkerFile(file, objects)) {
        const std::shared_ptr<CameraCalibration> model = camera ? camera->calibration : nullptr;
        const std::string cameraId
            = camera ? camera->serialNumber.toLocal8Bit().toStdString() : std::string();
        for (const posfinder::MarkerFileObject& object : objects) {
            // Codes that are not in the list are skipped, so a file can fill in known markers but
            // cannot add new ones.
            if (!markerIds.contains(QString::number(object.code)))
                continue;
            // Only the measurement and its labels are taken from the file. Flag, placed position
            // and window stay, so an unmarked marker remains outside on_pb_calcPos_clicked() in
            // spite of its new values.
            Marker& m = markers[object.code];
            m.mx = object.x;
            m.my = object.y;
            double x = object.x, y = object.y;
            // pixel2Image() converts the pair in place. Without a calibration the image
            // coordinates are simply the pixel coordinates.
            if (model)
                model->pixel2Image(x, y);
            m.imageX = x;
            m.imageY = y;
            m.camera_id = cameraId;
            m.code = object.code;
            m.name.clear();
        }
    }
    updateMarkerList();
    drawMarker();
}

void CdlgPosFinder::on_pb_calcPos_clicked()
{
    // Calculates from the measurements already present, without a new image search. Only marked
    // markers take part, as copies.
    std::map<int, Marker> local;
    for (const auto& entry : markers)
        if (entry.second.flag)
            local.insert(entry);
    PosFinder finder(camera, markerControl, QString(), position);
    prepareFinder(finder, true);
    cv::Vec3d t = translation, r = rotationVector, ypr = yawPitchRoll;
    std::map<int, cv::Vec2d> reprojections;
    const bool solved = finder.calc3DPosition(local, controlPoints, t, r, ypr, reprojections);
    // Written after a failed calculation too, and with the marked markers only, whereas
    // on_pb_findPos_clicked() writes the whole map.
    posfinder::writeResultFiles(folder, position, local);
    if (solved) {
        translation = t;
        rotationVector = r;
        yawPitchRoll = ypr;
    } else {
        showCalculationFailed();
    }
    qCDebug(lcUi).noquote() << "serial" << (camera ? camera->serialNumber : QString());
    // Puts back what the solver noted in the marked markers, also after a failure; unmarked ones
    // are not touched.
    for (const auto& entry : local)
        markers[entry.first] = entry.second;
    updateCamTransformEditor();
    updateMarkerReprojection();
    drawMarker();
    update3dView();
}

// ---------------------------------------------------------------------------------------------------------
// The picture, the reprojection and the 3D view

void CdlgPosFinder::drawMarker()
{
    CposFinderGraphicsScene::Drawing drawing;
    drawing.picture = picture;
    drawing.pictureTime = pictureTime;
    drawing.modelSize = modelSize();
    // The scene is told the zoom of the view, which is why the zoom and fit methods have to redraw
    // the markers after they change it.
    drawing.viewScale = PictureViewZoom::scale(ui->gv_snap);
    drawing.showReprojection = viewReprojection->isChecked();
    drawing.drawNames = drawNames->isChecked();
    scene.drawMarkers(markers, drawing);
    ui->gv_snap->viewport()->update();
}

void CdlgPosFinder::giveMarker(int x, int y)
{
    // A click in the picture needs a single target; with no row or several rows selected it is
    // ignored.
    const std::vector<int> ids = selectedMarkerIds();
    if (ids.size() != 1)
        return;
    Marker& m = markers[ids.front()];
    m.flag = true;
    m.x = x;
    m.y = y;
    // The clicked point counts as the measurement for now; for the types other than 0 a later
    // search can refine it.
    m.mx = x;
    m.my = y;
    // Image coordinates from an earlier position would no longer match the new pixel, so they are
    // marked as unknown.
    m.imageX = m.imageY = kNaN;
    drawMarker();
    updateMarkerEditor();
    // Needed for a marker that was unmarked until now: selecting its row again is what opens the
    // panel, which updateMarkerEditor() alone does not do.
    updateMarkerList();
}

void CdlgPosFinder::onSceneSelectionChanged()
{
    const QList<QGraphicsItem*> selected = scene.selectedItems();
    if (selected.size() != 1)
        return;
    // The picture items carry their marker number in data slot 0; as text it can be compared with
    // markerIds.
    const QString id = QString::number(selected.front()->data(0).toInt());
    std::vector<int> rows;
    for (int row = 0; row < markerIds.size(); ++row)
        if (markerIds.at(row) == id)
            rows.push_back(row);
    if (rows.empty())
        return;
    selectRows(rows);
    // Moves only the current row, so that the keyboard goes on from there; NoUpdate leaves the
    // selection just made as it is.
    ui->lv_passpoints->selectionModel()->setCurrentIndex(
        listModel->index(rows.front()), QItemSelectionModel::NoUpdate);
}

void CdlgPosFinder::onSceneDragged()
{
    const QList<QGraphicsItem*> selected = scene.selectedItems();
    if (selected.size() != 1)
        return;
    QGraphicsItem* item = selected.front();
    const int id = item->data(0).toInt();
    const QPointF at = item->pos();
    // The placed position holds whole pixels and the fraction is cut off: 412.9 gives 412.
    const int px = int(at.x());
    const int py = int(at.y());
    Marker& m = markers[id];
    if (m.flag) {
        m.x = px;
        m.y = py;
        // A type 0 marker is measured where it lies, so here the drop point is kept with its
        // fraction. Other types keep their last measurement until the next search.
        if (m.type == 0) {
            m.mx = at.x();
            m.my = at.y();
        }
    } else {
        // giveMarker() acts on the row selected in the list and not on this id. The two agree
        // because selecting the item has already selected its row in onSceneSelectionChanged().
        giveMarker(px, py);
    }
    updateMarkerEditor();
}

QSizeF CdlgPosFinder::modelSize() const
{
    const std::shared_ptr<CameraCalibration> model = camera ? camera->calibration : nullptr;
    // Without a calibration the size is that of the scene rectangle set in the constructor.
    return model ? QSizeF(model->camParam.xp_max, model->camParam.yp_max) : QSizeF(1024, 768);
}

finder::Pose CdlgPosFinder::currentPose() const
{
    finder::Pose pose;
    pose.translation = translation;
    pose.rotationVector = rotationVector;
    pose.yawPitchRoll = yawPitchRoll;
    return pose;
}

cv::Vec3d CdlgPosFinder::editorPosition() const
{
    return toVec(ui->camTransform->getPosition());
}

cv::Vec3d CdlgPosFinder::editorAngles() const
{
    return toVec(ui->camTransform->getRotation());
}

void CdlgPosFinder::updateMarkerReprojection()
{
    const std::shared_ptr<CameraCalibration> model = camera ? camera->calibration : nullptr;
    // Without a calibration nothing can be projected, and the markers keep the reprojections they
    // have.
    if (!model)
        return;
    // Both the stored pose and the editor's values go in, so the two have to describe the same
    // pose when this is called.
    finder::updateReprojections(
        markers, controlPoints, *model, currentPose(), editorPosition(), editorAngles());
}

void CdlgPosFinder::updateCamTransformEditor()
{
    // The editor shows the angles and not the rotation vector, so yawPitchRoll has to be kept in
    // step with rotationVector.
    ui->camTransform->setPose(amath::Avec3<double>(translation[0], translation[1], translation[2]),
        amath::Avec3<double>(yawPitchRoll[0], yawPitchRoll[1], yawPitchRoll[2]));
}

void CdlgPosFinder::onCamTransformEdited()
{
    // The opposite direction of updateCamTransformEditor(): the edited values become the pose.
    // Translation, rotation vector and angles are all replaced from one result, so they stay
    // consistent. The editor is not written to here, which would disturb the user's typing.
    const finder::Pose pose = finder::poseFromEditor(editorPosition(), editorAngles());
    rotationVector = pose.rotationVector;
    std::cout << "ptk" << std::endl
              << rotationVector[0] << "," << rotationVector[1] << "," << rotationVector[2] << std::endl;
    translation = pose.translation;
    yawPitchRoll = pose.yawPitchRoll;
    updateMarkerReprojection();
    update3dView();
    drawMarker();
}

void CdlgPosFinder::update3dView()
{
    finder::showControlPoints(*view3d, controlPoints, selectedIdSet(), translation, yawPitchRoll);
}

void CdlgPosFinder::fitGraphicsView()
{
    PictureViewZoom::fit(ui->gv_snap);
    drawMarker();
}

void CdlgPosFinder::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Follows the window size only while auto fit is on; a zoom set by hand is kept.
    if (ui->tb_autoFit->isChecked())
        fitGraphicsView();
}

void CdlgPosFinder::closeEvent(QCloseEvent* event)
{
    // The close button hides the dialog without reject(): exec() returns Rejected all the same.
    QWidget::closeEvent(event);
}

void CdlgPosFinder::on_tb_plus_clicked()
{
    // Without this the next resize would fit the picture again and undo the manual zoom.
    ui->tb_autoFit->setChecked(false);
    PictureViewZoom::zoomIn(ui->gv_snap);
    drawMarker();
}

void CdlgPosFinder::on_tb_minus_clicked()
{
    ui->tb_autoFit->setChecked(false);
    PictureViewZoom::zoomOut(ui->gv_snap);
    drawMarker();
}

void CdlgPosFinder::on_tb_100_clicked()
{
    PictureViewZoom::oneToOne(ui->gv_snap);
    drawMarker();
    ui->tb_autoFit->setChecked(false);
}

void CdlgPosFinder::on_tb_autoFit_clicked(bool on)
{
    // Switching auto fit off leaves the zoom where it is.
    if (on)
        fitGraphicsView();
}

void CdlgPosFinder::on_tb_centerSelected_clicked()
{
    // Never zooms out below one to one: a view at 0.4 goes to 1.0, one at 2.5 stays at 2.5.
    const float zoom = std::max(PictureViewZoom::scale(ui->gv_snap), 1.0f);
    const std::vector<int> ids = selectedMarkerIds();
    bool hasTarget = false;
    QPointF target;
    if (ids.size() == 1) {
        const Marker& m = markers[ids.front()];
        // A -1 in x or y means that the marker has no place in the picture; its control point is
        // then projected with the current pose.
        if (m.x != -1 && m.y != -1) {
            target = QPointF(m.x, m.y);
            hasTarget = true;
        } else if (camera && camera->calibration && controlPoints.count(ids.front())) {
            const TcontrolPoint& p = controlPoints.at(ids.front());
            cv::Vec2d pixel(0.0, 0.0);
            if (finder::reprojectPoint(*camera->calibration, currentPose(), editorPosition(), editorAngles(),
                    cv::Vec3d(p.x, p.y, p.z), pixel)) {
                // Half a pixel moves the target from the corner to the middle of the pixel: 100,
                // 200 becomes 100.5, 200.5.
                target = QPointF(pixel[0] + 0.5, pixel[1] + 0.5);
                hasTarget = true;
            }
        }
    }
    // Nothing about the view has changed up to here, so a refused request keeps both zoom and auto
    // fit.
    if (!hasTarget) {
        UserPrompt::ask(UserPrompt::Icon::Warning, tr("Find Position"),
            tr("Please select a marker that is marked or reprojected in the camera image."), UserPrompt::Ok,
            UserPrompt::Ok, this);
        return;
    }
    ui->tb_autoFit->setChecked(false);
    // scale() multiplies the present transform, so it is reset first; otherwise a view at 2.5
    // would end at 6.25. Centring comes last because the visible area depends on the zoom.
    ui->gv_snap->resetTransform();
    ui->gv_snap->scale(zoom, zoom);
    ui->gv_snap->centerOn(target);
    drawMarker();
}
