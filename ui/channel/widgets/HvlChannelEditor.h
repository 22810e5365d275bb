#pragma once

#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class HvlChannel;
class ProjectorPreview;
class SorelProject;
struct ProjectorData;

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
    // The same project again changes nothing; null detaches.
    void setProject(SorelProject* project);
    // The first channel is the one shown.
    void setChannels(std::vector<HvlChannel*> channels);

    Ui::HvlChannelEditor* ui;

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

    // Slice settings and the dot-pattern mask.
    void editOSC();
    void editDotPattern();

private:
    // The ports of the projector's first osc_single row, the row made when there is none.
    void writeOscSinglePort(int projector, const ProjectorData& record, bool tcpPort);

    // Slice settings and the dot-pattern mask.
    void connectSlices();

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
};
