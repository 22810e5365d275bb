#pragma once

#include "core/output/DisplaySyncReceiver.h"

#include <QGraphicsScene>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QToolButton>

#include <functional>
#include <memory>
#include <vector>

class CSorelKestrelImpl;
class CalibratedCamera;
class ClippingEditorWindow;
class Cprojector_base;
class HvlChannel;
class HvlGLWidget;
class Mapping;
class MarkerMoverDialog;
class Pipeline;
class Q_DebugStream;
class QAction;
class QItemSelectionModel;
class QLabel;
class QLineEdit;
class QAbstractItemView;
class QMenu;
class QModelIndex;
class QProgressDialog;
class QStandardItemModel;
class QStringListModel;
class QTimer;
class RecentFilesManager;
class SorelProjectKestrel;
class TransformWorld3dDialog;
struct KestrelCommand;

namespace Ui {
class MainWindowKestrel;
}

// The code-marker button of the preview tool bar: a type of its own, no behaviour of its own.
class CustomToolButton : public QToolButton
{
    Q_OBJECT
public:
    using QToolButton::QToolButton;
};

// The rows selected in the view, in the order its selection model reports them.
QList<int> getSelectedRowNumbers(const QAbstractItemView* view);

// The one main window of the main program and the controller of what the user does with a project:
// it owns the project (never null), the capture worker and the automatic run, and replaces all three
// when a load fails. A project counts as open when its database exists and is open; until then the
// project-dependent parts of the window are disabled. GUI thread only.
class MainWindowKestrel : public QMainWindow
{
    Q_OBJECT

public:
    // Exit statuses of an unattended run (the command line's run option).
    enum RunStatus { RunFinished = 0, RunFailed = 1, RunCancelled = 2, RunNotStarted = 3 };

    explicit MainWindowKestrel(QWidget* parent = nullptr);
    ~MainWindowKestrel() override;

    // False without a message when no file exists there; a file that cannot be loaded resets the
    // window to a new empty project and every panel to what it shows without one. Either form the
    // program writes is taken (a converted Tarvik project is plain XML, and stays so); the second
    // argument is no longer read.
    bool loadProject(QString file);
    // False when the user cancelled; saves (after recomputing stale results) when asked to.
    bool maybeSave();
    void setUiEnabled(bool enabled);
    void initSyncSocket();

    // An unattended window: every box takes its default answer, file dialogs cancel, the run shows
    // no progress and the program quits with a RunStatus when the run ends.
    void setUnattended(bool unattended);
    bool isUnattended() const { return unattended; }

    bool isProjectOpen() const;
    SorelProjectKestrel* currentProject() const { return project; }
    CSorelKestrelImpl* currentWorker() const { return captureWorker; }
    Pipeline* currentPipeline() const { return pipeline; }
    DisplaySyncReceiver& syncReceiver() { return displaySync; }
    QProgressDialog* currentProgressDialog() const { return progressDialog; }

    int currentPosition = 0;
    std::vector<bool> selectedProjectors;

    // The project's channels of the rows selected in the projector list, in selection order.
    std::vector<HvlChannel*> selectedChannels() const;

    // The marker mover, kept for the window's life (MainWindowKestrelMarkerMover.cpp).
    MarkerMoverDialog* markerMoverDialog() const { return markerMover.get(); }
    // The image masks' clipping editor, kept for the window's life (MainWindowKestrelMasks.cpp).
    ClippingEditorWindow* clippingEditorWindow() const { return clippingEditor.get(); }

signals:
    // The end of an unattended run, with its RunStatus.
    void unattendedRunEnded(int status);

public slots:
    // Project life cycle.
    void newProject();
    bool loadProject();
    void saveProject();
    void resetProject();
    void updateWindowTitle();
    void updateUI();

    // Display sync.
    void OnOscCmdReceived(KestrelCommand command);

    // Appearance, language, workspace, help and settings.
    void setDarkSkin();
    void setBrightSkin();
    void setLanguage(QString languageCode);
    void toggleFullScreenMode();
    void setWorkspaceDefault();
    void help();
    void about();
    void on_actionProjectSettings_triggered();
    void enterServiceMode();

    // Capture commands and the automatic run.
    void takeAndProcess();
    void takeImages();
    void processImages();
    void fastTakeAndProcess();
    void startImplThread();
    void onProcessingFinished();
    void onProgressCanceled();
    void on_actionRunPipeline_triggered();
    void pipelineFinished();
    void pipelineStopped();
    void onActionTarvik();
    void cleanDataBase();
    void clearTarvikInDatabase();

    // Tarvik project build and transfer.
    void buildTarvikProject();
    void transferTarvikProject();

    // Projector test patterns.
    void projectorLight();
    void projectorDark();
    void projectorIdentify();
    void on_actionSelectedProjectorGray_triggered();
    void on_actionSelectedProjectorsStripes_triggered();

    // The window's own exports and the camera-database import.
    void exportProjectorMesh();
    void exportCameraCalibrator();
    void exportReferencePoints();
    void on_actionImportCameraDatabase_triggered();
    void exportCollectZip();

    // Geometry tools: the camera position guess and the new reference points from the markers.
    void guessCameraPositions();
    void calculateNewPoints();
    void triangulateSelectedReferencePoints();

    // Projector list, selection and status bar.
    void updateProjectorListView();
    void lv_projector_selectionChanged();
    void updateStatusBar();
    void updateCaptureActions();

    // Masks panel: dot and image masks, capture results and recognition overrides of the current cell.
    void maskDotPatternProjector();
    void maskPosDotPattern();
    void on_pb_posDotPatternReset_clicked();
    void editMask();
    void deleteMask();
    void editPositionMask();
    void deletePositionMask();
    void onActionConfigureGlobalDotMasks();
    void showResult();
    void editRecognitionOverride();
    void resetRecognitionOverride();

    // Channel editor hand-over and the screen selector.
    void updateProjectorSettingsView();
    void updateScreenSelector();
    void on_cb_screens_currentIndexChanged(int index);
    void addScreen();
    void removeScreen();
    // Screen generation: the point-cloud editor opened on the scans (else the measured points) of every
    // projector; its accepted result replaces the current screen's shape, becomes a new screen or new
    // reference points. Reached only through the meta-object system.
    void generateScreen();
    // The screen assistant (MainWindowKestrelScreenTools.cpp).
    void on_actionScreenAssistant_triggered();
    // Screen fitting: the current screen's shape fitted to the surveyed reference points.
    void on_actionFitting_triggered();
    // Development mode: an empty point-cloud editor, run modally; its result is discarded.
    void testPCL();

    // Projector resolution change.
    void changeProjectorResolution();

    // The world-transform dialog, modeless, one more per call (MainWindowKestrelOrigin.cpp).
    void adjustOrigin();

    // The reference points between the Reference Points dock and the project database, and the 3D
    // view's rebuild.
    void updateMarkerSettings();
    void deferredUpdate3dView();
    void update3dView();
    void onMarkerSettingsChanged();
    // Tools on the points selected in the Reference Points dock (MainWindowKestrelMarkers.cpp).
    void adjustOrigin3Points();
    void adjustOrigin3PointsArbitrary();
    void trackingTest();

    // Cameras panel; its live view follows the selection.
    void onSelectedCameraChanged(CalibratedCamera* previous);
    void liveViewUpdate(const QImage& image);
    void selectCameraBackend();
    void on_cb_camera_currentIndexChanged(int index);
    void connectCamera(bool on);
    void onActionReinitCameras();
    void onActionDeinitCameras();
    void on_pb_cameraParam_clicked();
    void on_pb_cameraInfo_clicked();
    void editRecognition();
    void addCamera();
    void removeCamera();
    void replaceCamera();
    void actionCameralist();
    void findOptimizeCameraParameter();

    // Positions panel: the table, the position settings, batch commands, find position and code pages.
    void updatePositionListView();
    void updatePositionSettingsView();
    void lv_position_currentChanged(const QModelIndex& current, const QModelIndex& previous);
    void onPositionTableEdited(int row, int column);
    void onPositionEdited();
    void addPosition();
    void addCustomPosition();
    void removePosition();
    void moveTo();
    void onPositionsContextMenuRequest(const QPoint& pos);
    void on_tw_positions_doubleClicked(const QModelIndex& index);
    int currentPos();
    void positionUp();
    void positionDown();
    void onEntryBatch();
    void onExitBatch();
    void onEntryBatchPosFinder();
    void onExitBatchPosFinder();
    void onSelectEntryBatch();
    void onSelectExitBatch();
    void onSelectEntryBatchPosFinder();
    void onSelectExitBatchPosFinder();
    void pipelineCommandChanged();
    void onActionConfigureAutomaticTarvik();
    void findPosition();
    void markerGenerator();
    void on_actionCodeMarker_2_triggered();
    void on_actionCodePointCross_triggered();
    void on_actionCodePoint_triggered();

    // Triangulation: coordinates, outlier rejection, meshes and scans of every projector.
    void generate3d();
    void updateCoords();

    // The 3D tab: the view's set-up, its options menu, and the camera tab's zoom buttons beside it.
    void init3dView();
    void setView3dScreenVisible(bool checked);
    void setView3dMarkerVisible(bool checked);
    void setView3dGeometryVisible(bool checked);
    void setView3dPointsVisible(bool checked);
    void setView3dTarvikPointsVisible(bool checked);
    void setView3dDensePointsVisible(bool checked);
    void on_tb_view_fit_clicked(bool checked);
    void on_tb_view_plus_clicked();
    void on_tb_view_minus_clicked();
    void on_tb_view_norm_clicked();
    void updateValue();
    void virtualLaser();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    QMenu* createPopupMenu() override;

private:
    // Why the last loadProject(QString) failed: one line naming the file and the cause, for the box.
    QString loadFailure;
    // Where a file chooser starts that has no folder of its own: the open project's folder, else home.
    QString chooserStartFolder() const;

    // A new empty project, worker and pipeline, connected as at construction.
    void createProjectObjects();
    // The pipeline holds the worker and the worker the project, so they go in that order.
    void deleteProjectObjects();
    void connectProject();
    void deleteProjectCameras();
    // Blocks the GUI thread while a real camera settles; a simulated one needs no time.
    void letCameraSettle(int milliseconds) const;
    // Saves under the project's own file path; a failure says so in a box and returns false.
    bool saveProjectFile();
    // The projectors the preview patterns act on: the selected ones, or all when none is selected.
    bool isChosenForPreview(size_t index) const;
    // A dot or stripe picture drawn by the capture object of each chosen projector; the others are
    // switched off and blackened without a swap.
    void drawOnChosen(const std::function<void(Cprojector_base&)>& draw);
    // Shows or hides what service mode adds.
    void applyServiceMode();
    // An unattended run ends: log and quit with the status.
    void endUnattendedRun(int status, const QString& text);
    // The entries of the geometry tools.
    void connectGeometryTools();
    // After reference points were placed anew: the positions, the 3D view and the dock.
    void refreshAfterReferencePointsMoved();
    // Masks panel: its buttons and menu entry.
    void connectMaskPanel();
    // The add and remove buttons of the screen selector.
    void connectScreenPanel();
    // The triangulation entries.
    void connectTriangulation();

    // Cameras panel.
    void setupCamerasPanel();
    CalibratedCamera* currentProjectCamera() const;
    // The selected camera, or null after the warning that there is none.
    CalibratedCamera* selectedCameraOrWarn();
    // The camera handling dialog in mode 0 (add) or 1 (exchange), then the camera system switched on.
    void handleCameras(int mode);
    // After the project's cameras changed: saved, and loaded again only when the save succeeded.
    void reloadAfterCameraChange();

    // Positions panel.
    void setUpPositionsPanel();
    // The position of a table row, or -1.
    int positionAtRow(int row) const;
    // The number of the projector record a table column shows, -1 for the position and camera columns.
    int projectorAtColumn(int column) const;
    // The base folder of the automatic run's state files.
    QString runBaseFolder() const;
    // Stores an editor's text as a batch command of the current position.
    void storeBatchCommand(QLineEdit* editor, bool positionFinder,
        const std::function<void(const QString&, int, const QString&)>& setter);
    void chooseBatchCommand(QLineEdit* editor, const QString& caption, bool positionFinder,
        const std::function<void(const QString&, int, const QString&)>& setter);
    // Creates a position with the number (-1: the next one) and its state files.
    void createPosition(int number);
    void projectCodePages(bool marker, bool cross);

    // The marker mover: made once; emptied and handed the project in hand (none after a reset) with its
    // two files whenever the project is replaced; its files follow every save.
    void setUpMarkerMover();
    void resetMarkerMover();
    void exportMarkerMover();

    // The screen chosen in the screen selector; null when none is.
    Mapping* selectedScreen() const;

    // The 3D tab: its view, options menu, presets and the Develop menu's entry.
    void connect3dView();
    // The Reference Points dock and the Develop entries of its tools.
    void connectMarkerPanel();
    // Whether a code is selected in the dock, as its selection stands now; read once, so that a test per
    // point does not walk the selection again.
    std::function<bool(int code)> markerSelection() const;

    // The open world-transform dialogs work on the project in hand: closed before it is replaced.
    void closeWorldDialogs();
    std::vector<QPointer<TransformWorld3dDialog>> worldDialogs;

    std::unique_ptr<Ui::MainWindowKestrel> ui;
    // Standard output shown in the console dock; given back when the window goes.
    std::unique_ptr<Q_DebugStream> console;
    SorelProjectKestrel* project = nullptr;
    CSorelKestrelImpl* captureWorker = nullptr;
    QStringListModel* projectorListModel = nullptr;
    QStandardItemModel* cameraListModel = nullptr;
    QGraphicsScene cameraScene;
    QPixmap cameraPixmap;
    bool serviceMode = false;
    QLabel* modeLabel = nullptr;
    Pipeline* pipeline = nullptr;
    QProgressDialog* progressDialog = nullptr;
    QMenu* view3dOptionsMenu = nullptr;
    QAction* showScreenAction = nullptr;
    QAction* showMarkerAction = nullptr;
    QAction* showGeometryAction = nullptr;
    QAction* showPointsAction = nullptr;
    QAction* showTarvikPointsAction = nullptr;
    QAction* showDensePointsAction = nullptr;
    QAction* showProjectorsAction = nullptr;
    QMenu* codeMarkerMenu = nullptr;
    CustomToolButton* codeMarkerButton = nullptr;
    bool releaseMode = true;
    // Holds the sync socket and the command listener; checks the senders.
    DisplaySyncReceiver displaySync;
    QTimer* view3dTimer = nullptr;
    HvlGLWidget* view3d = nullptr;
    RecentFilesManager* recentFilesManager = nullptr;
    QMetaObject::Connection positionsCurrentConnection;
    bool unattended = false;
    // Abort was pressed during the run in progress.
    bool cancelRequested = false;
    // A top-level window of its own, without parent.
    std::unique_ptr<MarkerMoverDialog> markerMover;
    // A standalone top-level window without parent, beside the main window.
    std::unique_ptr<ClippingEditorWindow> clippingEditor;
};
