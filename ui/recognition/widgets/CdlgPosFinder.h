#pragma once

#include "core/database/TcontrolPoint.h"
#include "core/structuredlight/Marker.h"
#include "core/structuredlight/PosFinderConfig.h"
#include "ui/recognition/widgets/CposFinderGraphicsScene.h"

#include <QDateTime>
#include <QDialog>
#include <QPixmap>
#include <QStringList>

#include <opencv2/core.hpp>

#include <map>
#include <memory>
#include <set>
#include <vector>

class CalibratedCamera;
class HvlGLWidget;
class MarkerControl;
class PosFinder;
class QAction;
class QMenu;
class QStringListModel;

namespace finder {
struct Pose;
}

namespace Ui {
class CdlgPosFinder;
}

// Finds where the camera of one capture position stood from surveyed markers: pictures from the
// camera, the position folder or any file; markers found by the position finder, loaded from a marker
// file or placed by hand; the pose solved by the position finder. Works on copies of the owner's
// markers, control points and pose; the owner reads markers and pose back only after OK, the settings
// always. Writes only picture files (through the camera and the finder) and the two point lists.
class CdlgPosFinder : public QDialog
{
    Q_OBJECT

public:
    CdlgPosFinder(CalibratedCamera* camera, QString folder, MarkerControl* markerControl, int position,
        std::map<int, Marker>& markers, std::map<int, TcontrolPoint>& controlPoints, cv::Vec3d& translation,
        cv::Vec3d& rotationVector, cv::Vec3d& yawPitchRoll, QWidget* parent = nullptr);
    // Makes the camera's "graycode" settings current again.
    ~CdlgPosFinder() override;

    // The settings, shown in the threshold box and the find check boxes; before init().
    void setConfig(const PosFinderConfig& settings);
    // The threshold box as the user left it.
    int threshold() const;
    void setDevelopVisible(bool visible);
    // Fills the list and the editor, shows the stored picture (or a snapshot) and the pose.
    void init();
    // The stored picture "pos_%1.png" of the position; false, nothing changed, without one.
    bool loadImage();

private:
    std::unique_ptr<Ui::CdlgPosFinder> ui;

public:
    CposFinderGraphicsScene scene;
    HvlGLWidget* view3d = nullptr; // the form's gl_view
    QPixmap picture;
    QDateTime pictureTime; // null for snapshots and live frames
    QStringList markerIds; // one row of the list per entry, fixed by init()
    std::map<int, Marker> markers;
    std::map<int, TcontrolPoint> controlPoints;
    QString folder;
    int position;
    CalibratedCamera* camera;
    MarkerControl* markerControl;
    PosFinderConfig config;
    cv::Vec3d rotationVector;
    cv::Vec3d yawPitchRoll;
    cv::Vec3d translation;
    bool liveView = false;
    int currentMarkerType = 0; // the last type above 0 shown or chosen
    QMenu* viewOptions = nullptr;
    QAction* viewReprojection = nullptr;
    QAction* drawNames = nullptr;

public slots:
    void on_pb_snap_clicked();
    void on_pb_loadImage_clicked();
    void on_tb_liveview_clicked(bool on);
    void liveViewUpdate(const QImage& frame);
    void on_pb_marker_on_clicked();
    void on_pb_marker_off_clicked();
    void on_pb_editCameraParameters_clicked();
    void onThresholdsEdited();
    void on_cb_findCodeMarker_clicked(bool on);
    void on_cb_findLEDMarker_clicked(bool on);
    void on_cb_findLaserMarker_clicked(bool on);
    void loadTest();

    // The list and the marker editor.
    void updateMarkerList();
    void lv_passpoints_selectionChanged();
    void updateMarkerEditor();
    void onMarkersContextMenuRequest(QPoint pos);
    void onMarkerEdited();
    void onMarkerPropertiesEdited();
    void on_cb_markerType_currentIndexChanged(int type);
    void on_pb_marker_unmark_clicked();

    // Searches and the pose.
    void on_pb_findMarker_clicked();
    void on_pb_findLEDMarker_clicked();
    void on_pb_findCodeMarker_clicked();
    void on_pb_loadMarker_clicked();
    void on_pb_calcPos_clicked();
    void on_pb_findPos_clicked();

    // The picture, the reprojection and the 3D view.
    void drawMarker();
    void giveMarker(int x, int y);
    void onSceneSelectionChanged();
    void onSceneDragged();
    void updateMarkerReprojection();
    void updateCamTransformEditor();
    void onCamTransformEdited();
    void update3dView();
    void fitGraphicsView();
    void on_tb_plus_clicked();
    void on_tb_minus_clicked();
    void on_tb_100_clicked();
    void on_tb_autoFit_clicked(bool on);
    void on_tb_centerSelected_clicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The selected rows' ids, in the order the selection model reports them.
    std::vector<int> selectedMarkerIds() const;
    std::vector<int> selectedMarkedIds() const;
    std::set<int> selectedIdSet() const;
    void selectRows(const std::vector<int>& rows);
    // A finder on the dialog's camera, switch and position with the settings (thresh from the box).
    void prepareFinder(PosFinder& finder, bool optimizeFromBox);
    void stopLiveFrames();
    void showPicture(const QPixmap& pixmap, const QDateTime& time);
    void setMarkerEditorEnabled(bool enabled);
    // The camera model's picture size in pixels, 1024 x 768 without a model.
    QSizeF modelSize() const;
    finder::Pose currentPose() const;
    cv::Vec3d editorPosition() const;
    cv::Vec3d editorAngles() const;
    void showDetectionError();
    void showCalculationFailed();
    QStringListModel* listModel;
};
