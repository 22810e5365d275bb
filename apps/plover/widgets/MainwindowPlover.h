#pragma once

#include "core/database/ProjectorData.h"
#include "core/project/SorelProject2d.h"

#include <QColor>
#include <QItemSelection>
#include <QMainWindow>
#include <QMetaObject>
#include <QPixmap>
#include <QString>
#include <QStringListModel>

#include <functional>
#include <memory>
#include <vector>

class ClippingEditorGlobalWindow;
class HvlChannel;
class HvlGLWidget;
class MappingScene;
class ProjectorPreview;
class QAction;
class QActionGroup;
class QCloseEvent;
class QLabel;
class QMenu;
class QResizeEvent;
class QShowEvent;
class RecentFilesManager;

namespace Ui {
class MainwindowPlover;
}

// The one window of the 2D mapping program. It owns the project (loaded exactly when its database is
// open), the reference image, the 2D scene, the 3D view, the global clipping window, the projector
// preview and the recent-projects menu; every tool gets the project by pointer and runs modally.
// The slots are spread over one source per concern (shell, project life cycle, projector list, 2D view,
// 3D view, docks, exports, tools).
class MainwindowPlover : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr const char* kApplicationName = "Plover  DEMO";
    static constexpr const char* kApplicationVersion = "6.0.1 alpha";
    static constexpr int kMaximumImageSize = 8192;

    explicit MainwindowPlover(QWidget* parent = nullptr);
    ~MainwindowPlover() override;

    // True when the project's database object exists and is open.
    bool isProjectLoaded() const;
    // The projector records and channels of the selected rows of the projector list, in selection order.
    std::vector<ProjectorData> selectedProjectors();
    std::vector<HvlChannel*> selectedChannels();

    // Uniformity correction: the projector numbers of the selected rows of the projector list, in the
    // order the selection model reports them (row i is the project's record at position i).
    std::vector<int> selectedProjectorNumbers();

    SorelProject2d project;
    QPixmap referenceImage;
    MappingScene* mappingScene = nullptr;
    std::unique_ptr<ClippingEditorGlobalWindow> clippingWindow;
    HvlGLWidget* view3d = nullptr;
    QStringListModel projectorListModel;
    QLabel* labelMapping = nullptr;
    QLabel* labelReference = nullptr;
    ProjectorPreview* projectorPreview = nullptr;
    RecentFilesManager* recentFiles = nullptr;
    QMenu* menu2dViewOptions = nullptr;
    QAction* actionShowTexture = nullptr;
    QAction* actionShowFadeout = nullptr;
    QAction* actionShowUvLayout = nullptr;
    QMenu* menu3dViewOptions = nullptr;
    QAction* actionShowMapping = nullptr;
    QAction* actionMeasuredPoints = nullptr;
    QAction* actionMeasuredMesh = nullptr;
    QAction* actionFullMesh = nullptr;
    QActionGroup* projectionGroup = nullptr;

public slots:
    // Shell.
    void updateWindowTitle();
    void setUiEnabled(bool enabled);
    void setWorkspaceDefault();
    void setBrightSkin();
    void setDarkSkin();
    void toggleFullScreenMode();
    void help();
    void about();

    // Project life cycle.
    bool maybeSave();
    void loadProject();
    bool loadProject(QString file);
    void saveProject();
    void saveProjectAs();
    void openDatabase();
    void openImage();
    void onProjectChanged();

    // Projector list, selection and status bar.
    void updateProjectorListView();
    void onProjectorSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void updateProjectorSettingsView();
    void updateUI();
    void updateStatusBar();
    void onMappingChanged();

    // 2D view.
    void update2dView();
    void fit2DView();
    void on_tb_view_fit_clicked(bool checked);
    void on_tb_view_plus_clicked();
    void on_tb_view_minus_clicked();
    void on_tb_view_norm_clicked();

    // 3D view.
    void init3dView();
    void updateTexture();
    void update3dView();
    void setView3dMappingVisible(bool visible);
    void onView3dOptionsChanged(QAction* action);

    // Mapping and Settings docks.
    void on_cb_mappings_currentIndexChanged(int index);
    void useDefaultMapping();
    void duplicateCurrentMapping();
    void updateSettingsView();
    void updateValue();
    void on_cb_tarvikment_stateChanged(int state);
    void on_cb_automaticUniformity_clicked(bool on);
    void on_sb_automaticUniformityAmount_editingFinished();
    void on_pb_oversize_test_clicked();

    // Global clipping window, exporters and the image preview.
    void updateClippingEditor();
    void showClippingEditor();
    void openExporter(QString id);
    void showPreview();

    // Tools and previews whose entries wait, disabled, for their own work.
    void cutImage();
    void warpImage();
    void warpImageInverse();
    void transformImage();
    void cutCubeMap();
    void organizeCuttingRectangles();
    void exportCuttingRectangles();
    void importCuttingRectangles();
    void importReferenceGrid();
    void compensateAspectRatio();
    void mappingAssistant();
    void generateReferenceMesh();
    void generateUniformityCorrection();
    void resetUniformityCorrection();
    void previewBlack();
    void previewWhite();
    void previewClipping();
    void previewWarping();
    void previewGeneralShading();
    void previewFadeout();
    void previewUniformity();
    void previewRectangularGrid();
    void previewOutlines();
    void previewStripes();
    void previewPolarGrid();
    void previewHalfPolarGrid();
    void previewBlackLevelAdjust();

    // Projector previews: the colour, and the blend (0), black-level (1) or 3D blend mask (other types)
    // on every projector.
    void previewColor(QColor colour);
    void previewShading();
    void previewShading(int type);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<Ui::MainwindowPlover> ui;

    // Construction steps, each in the source of its concern.
    void setup2dView();
    void setup3dView();
    void setupProjectorDock();
    void setupMappingDock();
    void setupSettingsDock();
    void setupStatusBar();
    void setupPreviewMenu();
    void setupToolEntries();
    void setupViewMenu();
    void setupExportMenu();
    // Binds the mapping and shading editors to mapping `index` (drops the old mapping's connections).
    void bindMappingEditors(int index);
    // Puts the project's preview connection back after a project change.
    void connectProjectorPreview();
    // Every projector record in the project's order, which is the projector list's: record k is row k,
    // highlighted when that row is selected at the moment of the call.
    void forEachProjector(const std::function<void(int num, bool highlight)>& preview);
    // The settings the docks change directly: warps refitted on their next use; the change announced
    // and the project marked modified.
    void markWarpsStale();
    void reportSettingChanged();
    // The Export menu's entry of one exporter: its display name; disabled while it has no class.
    void addExportEntry(QMenu* menu, const QString& category, const QString& id);
    // The File, Help and form actions that reach their slots from here, and the check mark of
    // "Project Settings..." that follows the Settings dock.
    void connectFormActions();
    // Saves into the project file; a failure is reported (box and status bar) and returns false.
    bool saveProjectFile(const QString& file);
    // Puts each dock's content into a scroll area of its own.
    void scrollDockContents();
    // The docks' default widths and the split of the left area between Projectors and Mapping.
    void applyDefaultDockSizes();
    // After a failed load: the window lets go of everything the half-read project handed it.
    void showNoProject();
    // Where a chooser the Parts give no folder starts: the folder last chosen in one while this project
    // is open, else the project's folder.
    QString chooserFolder() const;
    // Takes the folder of a chosen file, or a chosen folder itself, as the next start.
    void rememberChooserFolder(const QString& chosen, bool isFolder);
    // One status-bar line saying what a tool wrote and where, or why it wrote nothing.
    void reportToolResult(
        const QString& tool, const QString& folder, const QStringList& written, const QStringList& failed);

    QString lastChooserFolder;
    QString lastChooserProject; // the project folder lastChooserFolder belongs to

    QMetaObject::Connection previewConnection;
    QMetaObject::Connection mappingChangedConnection;

    // Declared last, so destroyed first: cuts every signal of the window's widgets and of the project to
    // the window before the members go. Deleting the widgets moves the focus, and a focused field would
    // otherwise finish its edit into a half-destroyed window.
    struct FormSignalsCut
    {
        MainwindowPlover* window;
        ~FormSignalsCut();
    };
    FormSignalsCut formSignalsCut { this };
};
