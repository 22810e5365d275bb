#pragma once

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ClippingEditorWindow;
class HvlChannel;
class ProjectorInfo;
class ProjectorPreview;
class RemoteProjector;
class SorelProject;
struct PhysicalDeviceData;
struct ProjectorData;
struct ViewData;

namespace Ui {
class HvlChannelEditor;
}

// The panel that edits the projector channels selected in the host window: one channel is shown,
// every field edit is applied to each selected channel's own record and reaches the project (and its
// database) at once. Project and channels are held through guarded pointers and owned by neither;
// a destroyed one disables the tabs. Both programs use it; the dot fields are filled only for the
// main program's project. GUI thread only.
class HvlChannelEditor : public QWidget
{
    Q_OBJECT

public:
    // Tab mask: bit i shows tab i (General, Device, Calibration, Cutting, View, Shading, Topology,
    // Adjust). With computedPose the Device tab follows the pose solved from the measured points.
    explicit HvlChannelEditor(QWidget* parent = nullptr, SorelProject* project = nullptr,
        HvlChannel* channel = nullptr, int tabMask = 255, bool computedPose = true);
    ~HvlChannelEditor() override;

    void setTabsVisible(int mask);
    // The resolution only shows; it changes elsewhere.
    void lockResolution();
    // The warp mesh size (caption, labels and fields) goes.
    void hideWarpMeshSize();
    // The same project again changes nothing; null detaches.
    void setProject(SorelProject* project);
    // The first channel is the one shown.
    void setChannels(std::vector<HvlChannel*> channels);
    // The panel's own clipping window (a child, not standalone), closed whenever the channels change.
    ClippingEditorWindow* clippingEditorWindow() const { return clippingEditor; }

signals:
    void editRecognitionClicked();

public slots:
    void updateUI();
    // A type that is not offered leaves the combo box and the fields as they are.
    void adjustUIForType(std::string type);
    // Writes the value of the sending field into every edited channel's record; without a sender,
    // every record field from the widgets.
    void updateProjectorData();
    void editRecognition();

    // Automatic view: asks for the options, then replaces the views of the edited channels.
    void generateViewAutomatic();

    // Device and view pose: each slot writes the fields its widget stands for into every edited
    // channel's device or view record; the view slots need the project's database open.
    void updatePhysicalDeviceData();
    void onDeviceXEdited();
    void onDeviceYEdited();
    void onDeviceZEdited();
    void onDeviceHeadingEdited();
    void onDevicePitchEdited();
    void onDeviceBankEdited();
    void updateViewData();
    void onViewXEdited();
    void onViewYEdited();
    void onViewZEdited();
    void onViewHeadingEdited();
    void onViewPitchEdited();
    void onViewBankEdited();
    // A quarter turn of the view's picture, shown at once.
    void rotateViewLeft();
    void rotateViewRight();

    // Cutting rectangle, blanking, chip oversize and the shading values with their guesses.
    void onCuttingRectangleEdited();
    void rotateCuttingLeft();
    void rotateCuttingRight();
    void onProjectorBlankingEdited();
    void onProjectorChipOversizeEdited();
    void updateProjectorInfo();
    void guessBrightness();
    void guessContrast();

    // Slice settings and the dot-pattern mask.
    void editOSC();
    void editDotPattern();

    // Touching channels: the neighbours of the one edited channel, stored when the dialog is confirmed.
    void editTouches();

    // Uniformity, colour tweak and clipping: the grid editors store into every edited channel on Ok,
    // the preview slots cover every projector of the project.
    void editClipping();
    void editUniformity();
    void initColorUniformityPreview();
    void resetColorUniformityPreview();
    void previewColorUniformity();
    void editColorUniformity();
    void initBLCColorUniformityPreview();
    void resetBLCColorUniformityPreview();
    void previewBLCColorUniformity();
    void editBLCColorUniformity();

private:
    // The channel's project when it is one that holds poses and shading; null for a null channel.
    static SorelProject* projectOf(HvlChannel* channel);
    // Each edited channel that still exists, with its pose and shading project and projector number.
    void forEachEdited(const std::function<void(SorelProject& own, int projector)>& visit) const;

    // Device and view pose.
    void connectPose();
    void updatePoseTab();
    // The change gets each edited channel's own record and says whether to store it. False when the
    // edit did not run (no project; for the views a closed database).
    bool editDevices(const std::function<bool(PhysicalDeviceData&)>& change);
    bool editViews(const std::function<bool(ViewData&)>& change);
    // Cutting rectangle, blanking, chip oversize and the shading values with their guesses.
    void connectShading();
    void updateShadingTab();
    void rotateCutting(double step);
    // The one edited channel of a slot that needs exactly one; null (after the box titled title,
    // unless the channel was destroyed) otherwise.
    HvlChannel* singleChannelFor(const QString& title);
    void showBlack();
    void showTestSquare(int projector);
    void warnNoImageSize(const QStringList& projectors, const QString& what);

    // The ports of the projector's first osc_single row, the row made when there is none.
    void writeOscSinglePort(int projector, const ProjectorData& record, bool tcpPort);

    // Automatic view: offers and connects its button.
    void connectAutoView();

    // Slice settings and the dot-pattern mask.
    void connectSlices();

    // Touching channels.
    void connectTouches();

    // Uniformity, colour tweak and clipping.
    void connectAdjust();
    void updateAdjustTab();
    // One grid editor inside the common dialog: the outputs it previews on and how its grids are stored.
    struct GridEditor
    {
        QWidget* widget;
        std::function<void(const std::vector<std::shared_ptr<RemoteProjector>>&)> setOutputs;
        std::function<void(ProjectorInfo&)> store;
    };
    // make builds the editor with the given parent and gamma, loaded with the first channel's grids.
    void editGrids(
        const std::function<GridEditor(QWidget* parent, double gamma, const ProjectorInfo& first)>& make);
    void startTweakPreview(bool blackLevel);
    void showTweakPreview(bool blackLevel);

    std::unique_ptr<Ui::HvlChannelEditor> ui;
    QPointer<SorelProject> project;
    std::vector<QPointer<HvlChannel>> channels;
    ProjectorPreview* preview;
    bool computedPose;
    bool updating = false;

    // Type id -> text shown, and the order in which cb_type offers them.
    std::map<std::string, QString> typeNames;
    std::vector<std::string> offeredTypes;
    // The widget of each record field and how it writes its value into a record.
    std::vector<std::pair<QObject*, std::function<void(ProjectorData&)>>> recordFields;
    // Widgets whose operations this build does not have yet; they stay disabled.
    QSet<QWidget*> unavailable;
    // Edits a projector record's scene in place; the record keeps it.
    ClippingEditorWindow* clippingEditor = nullptr;
};
