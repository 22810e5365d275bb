/*
 * Shows the settings of the first selected channel and writes each edit to all selected channels.
 * updateUI() fills the form from the project's record and the database; updateProjectorData() goes
 * the other way, using the signal's sender to decide which field of each record to change. Both
 * hold the updating flag, so filling the form is not taken for an edit and a settings change
 * caused by an edit does not refill the form midway. Channels are held by weak pointers and may
 * vanish between calls, so they are tested before use.
 */
#include "HvlChannelEditor.h"
#include "ui_HvlChannelEditor.h"

#include "core/database/DbSqlite3.h"
#include "core/database/OscSingleData.h"
#include "core/database/ProjectorData.h"
#include "core/geometry/widgets/Transform3dEdit.h"
#include "core/output/ProjectorPreview.h"
#include "core/project/HvlChannel.h"
#include "core/project/SorelProject.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "ui/clipping/widgets/ClippingEditorWindow.h"

#include <QLineEdit>
#include <QScopedValueRollback>

#include <algorithm>
#include <memory>

namespace {

// Which address fields of the General tab a channel type uses.
struct AddressFields
{
    bool ip, port, tcpPort, binaryPort, channel, slices;
};

// The values follow the order of the struct: ip, port, tcpPort, binaryPort, channel, slices. A
// type not named here, such as "tarn", gets the IP address alone.
AddressFields addressFieldsOf(const std::string& type)
{
    if (type == "osc_single")
        return { true, true, true, true, true, false };
    if (type == "osc_multi")
        return { false, false, false, false, false, true };
    if (type == "osc_legacy")
        return { true, true, false, false, true, false };
    if (type == "ndi")
        return { false, false, false, false, false, false };
    return { true, false, false, false, false, false };
}

} // namespace

HvlChannelEditor::HvlChannelEditor(
    QWidget* parent, SorelProject* project, HvlChannel* channel, int tabMask, bool computedPose)
    : QWidget(parent)
    , ui(new Ui::HvlChannelEditor)
    , project(project)
    , preview(new ProjectorPreview(this))
    , computedPose(computedPose)
{
    preview->setProject(project);
    ui->setupUi(this);

    typeNames = { { "osc_single", QStringLiteral("OSC Single") },
        { "osc_multi", QStringLiteral("OSC Multi") }, { "osc_legacy", QStringLiteral("OSC Legacy") },
        { "ndi", QStringLiteral("NDI") }, { "norxe_unify", QStringLiteral("Norxe Unify") },
        { "barco_pulse", QStringLiteral("Barco Pulse") }, { "tarn", QStringLiteral("Tarn") } };
    // The position in this list is the index in the type box, and both directions of the
    // conversion rely on it. Each entry also needs a name in typeNames, since at() throws for a
    // missing key.
    offeredTypes = { "osc_single", "osc_multi", "osc_legacy", "ndi", "norxe_unify", "barco_pulse", "tarn" };
    {
        // Adding the first item to an empty box makes it current and would emit a change of type.
        const QSignalBlocker block(ui->cb_type);
        ui->cb_type->clear();
        for (const std::string& type : offeredTypes)
            ui->cb_type->addItem(typeNames.at(type));
    }

    // One writer for each input widget. An edit runs only the writer of its own widget, so with
    // several channels selected the fields that were not touched keep their different values.
    recordFields = {
        { ui->le_name,
            [this](ProjectorData& r) { r.name = ui->le_name->text().toLocal8Bit().toStdString(); } },
        { ui->le_ip, [this](ProjectorData& r) { r.ip = ui->le_ip->text().toLocal8Bit().toStdString(); } },
        { ui->ed_port, [this](ProjectorData& r) { r.port = ui->ed_port->value(); } },
        { ui->ed_channel, [this](ProjectorData& r) { r.channel = ui->ed_channel->value(); } },
        { ui->ed_resX, [this](ProjectorData& r) { r.res_x = ui->ed_resX->value(); } },
        { ui->ed_resY, [this](ProjectorData& r) { r.res_y = ui->ed_resY->value(); } },
        { ui->ed_dimX, [this](ProjectorData& r) { r.dim_x = ui->ed_dimX->value(); } },
        { ui->ed_dimY, [this](ProjectorData& r) { r.dim_y = ui->ed_dimY->value(); } },
        { ui->ed_adjust_h_value,
            [this](ProjectorData& r) { r.h_adjust = float(ui->ed_adjust_h_value->value()); } },
        { ui->ed_adjust_h_factor,
            [this](ProjectorData& r) { r.h_adjust_factor = float(ui->ed_adjust_h_factor->value()); } },
        { ui->ed_adjust_v_value,
            [this](ProjectorData& r) { r.v_adjust = float(ui->ed_adjust_v_value->value()); } },
        { ui->ed_adjust_v_factor,
            [this](ProjectorData& r) { r.v_adjust_factor = float(ui->ed_adjust_v_factor->value()); } },
    };
    connect(ui->le_name, &QLineEdit::editingFinished, this, &HvlChannelEditor::updateProjectorData);
    connect(ui->le_ip, &QLineEdit::editingFinished, this, &HvlChannelEditor::updateProjectorData);
    for (QAbstractSpinBox* field : std::initializer_list<QAbstractSpinBox*> { ui->ed_port, ui->ed_tcp_port,
             ui->ed_binary_port, ui->ed_channel, ui->ed_resX, ui->ed_resY, ui->ed_dimX, ui->ed_dimY,
             ui->ed_adjust_h_factor, ui->ed_adjust_h_value, ui->ed_adjust_v_factor, ui->ed_adjust_v_value })
        connect(field, &QAbstractSpinBox::editingFinished, this, &HvlChannelEditor::updateProjectorData);
    // The same slot serves all fields and finds out through sender() which one changed.
    connect(ui->cb_type, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &HvlChannelEditor::updateProjectorData);
    connect(ui->pb_dotRecognition, &QPushButton::clicked, this, &HvlChannelEditor::editRecognition);

    ui->deviceTransform->hideScaleAndPivot();
    ui->viewTransform->hideScaleAndPivot();

    // Cutting, shading, topology, the corrections, slices and the dot mask join
    // with their own tools; until then their widgets stay disabled and unconnected.
    for (QWidget* page : { ui->tab_cutting, ui->tab_shading, ui->tab_topology })
        for (QWidget* widget : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            unavailable.insert(widget);
    for (QWidget* widget : std::initializer_list<QWidget*> { ui->gb_whiteTweak, ui->gb_blcTweak,
             ui->pb_editOSC, ui->pb_editTouches, ui->pb_calculateBrightness, ui->pb_calculateContrast })
        unavailable.insert(widget);
    // The set is kept after this, because updateUI() enables buttons again and must leave these
    // out.
    for (QWidget* widget : unavailable)
        widget->setEnabled(false);
    connectPose();
    connectAutoView();
    connectShading();
    connectSlices();
    connectTouches();
    connectAdjust();

    setTabsVisible(tabMask);
    if (channel)
        channels = { channel };
    clippingEditor->close();
    updateUI();
    if (project)
        connect(project, &SorelProjectBase::settingsChanged, this, &HvlChannelEditor::updateUI);
    ui->gb_blcTweak->hide();
    ui->gb_geometryTweak->hide();
}

HvlChannelEditor::~HvlChannelEditor() = default;

void HvlChannelEditor::lockResolution()
{
    // A field disabled by itself stays disabled when updateUI() turns the surrounding tab widget
    // off and on again.
    ui->ed_resX->setEnabled(false);
    ui->ed_resY->setEnabled(false);
}

void HvlChannelEditor::hideWarpMeshSize()
{
    for (QWidget* mesh : std::initializer_list<QWidget*> {
             ui->label_mesh, ui->label_dimX, ui->ed_dimX, ui->label_dimY, ui->ed_dimY })
        mesh->hide();
}

void HvlChannelEditor::setTabsVisible(int mask)
{
    // Bit i of the mask stands for tab i: a mask of 5, binary 101, shows tabs 0 and 2 and hides
    // the others up to tab 7. Tabs beyond the eighth are left as they are.
    for (int i = 0; i < ui->tw_channelSettings->count() && i < 8; ++i)
        ui->tw_channelSettings->setTabVisible(i, (mask >> i) & 1);
}

void HvlChannelEditor::setProject(SorelProject* newProject)
{
    if (project.data() == newProject)
        return;
    // The old project is disconnected before the pointer changes, or its later changes would still
    // refresh this editor.
    if (project)
        disconnect(project, &SorelProjectBase::settingsChanged, this, &HvlChannelEditor::updateUI);
    project = newProject;
    if (project)
        connect(project, &SorelProjectBase::settingsChanged, this, &HvlChannelEditor::updateUI);
    preview->setProject(newProject);
    updateUI();
}

SorelProject* HvlChannelEditor::projectOf(HvlChannel* channel)
{
    // Gives null for a missing channel and also for a channel whose project is of another class
    // than SorelProject.
    return channel ? qobject_cast<SorelProject*>(channel->project) : nullptr;
}

void HvlChannelEditor::forEachEdited(const std::function<void(SorelProject&, int)>& visit) const
{
    // Deleted channels and those without a SorelProject are passed over silently. Each visit gets
    // the channel's own project, which need not be the one set on the editor.
    for (const QPointer<HvlChannel>& channel : channels)
        if (SorelProject* own = projectOf(channel))
            visit(*own, channel->getNumber());
}

void HvlChannelEditor::setChannels(std::vector<HvlChannel*> newChannels)
{
    // Stored as QPointer, so a channel deleted elsewhere turns null here instead of dangling. An
    // empty list is valid and leaves the form blank and disabled.
    channels.assign(newChannels.begin(), newChannels.end());
    clippingEditor->close();
    updateUI();
}

void HvlChannelEditor::updateUI()
{
    // Only the first channel is shown; if it has been deleted the form goes blank, even when
    // others are still alive.
    HvlChannel* shown = channels.empty() ? nullptr : channels.front().data();
    if (!project || !project->database || !project->database->isOpen || !shown) {
        ui->tw_channelSettings->setEnabled(false);
        // Without a channel the fields show nothing, so the last project's records are not taken
        // for the open one; the next channel's values fill them again.
        for (QLineEdit* field : ui->tw_channelSettings->findChildren<QLineEdit*>()) {
            const QSignalBlocker block(field);
            field->clear();
        }
        return;
    }
    ui->tw_channelSettings->setEnabled(true);
    // Reached when a settings change comes back during an edit; filling now would overwrite boxes
    // whose values are still being written.
    if (updating)
        return;
    const QScopedValueRollback<bool> guard(updating, true);

    // These tools work on one channel, so a multiple selection disables them.
    const bool single = channels.size() == 1;
    for (QPushButton* button : { ui->pb_editClippingProjector, ui->pb_editTouches, ui->pb_calculateBrightness,
             ui->pb_calculateContrast, ui->pb_dotPattern, ui->pb_dotRecognition, ui->pb_editOSC })
        button->setEnabled(single && !unavailable.contains(button));

    const int n = shown->getNumber();
    SorelProjectBase* own = shown->project;
    // Read from the channel's own project; a channel without one shows the default record.
    const ProjectorData record = own ? own->getProjectorDataByNum(n) : ProjectorData();
    ui->le_name->setText(QString::fromLocal8Bit(record.name.c_str()));
    ui->le_ip->setText(QString::fromLocal8Bit(record.ip.c_str()));
    ui->ed_port->setValue(record.port);
    ui->ed_channel->setValue(record.channel);
    ui->ed_resX->setValue(record.res_x);
    ui->ed_resY->setValue(record.res_y);
    ui->ed_dimX->setValue(record.dim_x);
    ui->ed_dimY->setValue(record.dim_y);
    ui->ed_adjust_h_factor->setValue(record.h_adjust_factor);
    ui->ed_adjust_h_value->setValue(record.h_adjust);
    ui->ed_adjust_v_factor->setValue(record.v_adjust_factor);
    ui->ed_adjust_v_value->setValue(record.v_adjust);

    const OscSingleData defaults;
    const auto rows = project->database->getOscSingleData(n);
    // A projector without a stored row shows the default ports. Nothing is saved for it until one
    // of the two is edited.
    const OscSingleData* ports = !rows.empty() && rows.front() ? rows.front().get() : &defaults;
    ui->ed_tcp_port->setValue(ports->binary_tcp_port);
    ui->ed_binary_port->setValue(ports->binary_port);

    // The dot grid belongs to the main program's capture objects; other projects keep the form's values.
    if (auto* kestrel = qobject_cast<SorelProjectKestrel*>(own))
        if (const Cprojector_base* base = kestrel->getBaseProjector(n)) {
            ui->sb_dotColumns->setValue(base->dotCount[0]);
            ui->sb_dotRows->setValue(base->dotCount[1]);
            ui->sb_dotRadius->setValue(base->dotRadius);
        }

    updateShadingTab();
    updateAdjustTab();
    adjustUIForType(record.type);
    updatePoseTab();
}

void HvlChannelEditor::adjustUIForType(std::string type)
{
    const auto offered = std::find(offeredTypes.begin(), offeredTypes.end(), type);
    // An unknown type leaves the rows and the type box as they were, rather than showing a wrong
    // entry.
    if (offered == offeredTypes.end())
        return;
    const AddressFields fields = addressFieldsOf(type);
    struct Row
    {
        QWidget* label;
        QWidget* field;
        bool shown;
    };
    // A label and its field are listed together so that they appear and disappear as a pair.
    const Row rows[] = {
        { ui->label_ip, ui->le_ip, fields.ip },
        { ui->label_port, ui->ed_port, fields.port },
        { ui->label_tcp_port, ui->ed_tcp_port, fields.tcpPort },
        { ui->label_binary_port, ui->ed_binary_port, fields.binaryPort },
        { ui->label_channel, ui->ed_channel, fields.channel },
        { ui->label_slices, ui->pb_editOSC, fields.slices },
    };
    for (const Row& row : rows) {
        row.label->setVisible(row.shown);
        row.field->setVisible(row.shown);
    }
    // This can emit a change of type. Both callers hold updating, so updateProjectorData() returns
    // at once and nothing is written back.
    ui->cb_type->setCurrentIndex(int(offered - offeredTypes.begin()));
}

void HvlChannelEditor::updateProjectorData()
{
    if (updating || !project)
        return;
    const QScopedValueRollback<bool> guard(updating, true);
    // Null when the slot is called directly rather than by a signal; then no single field is known
    // and the last branch below writes them all.
    const QObject* from = sender();
    const auto field = std::find_if(recordFields.begin(), recordFields.end(),
        [from](const auto& entry) { return from && entry.first == from; });

    for (const QPointer<HvlChannel>& channel : channels) {
        if (!channel)
            continue;
        // Starts from the stored record, so one edit changes one field. With two channels
        // selected, entering port 9000 gives both that port while each keeps its own name and
        // resolution.
        ProjectorData record = channel->project
            ? channel->project->getProjectorDataByNum(channel->getNumber())
            : ProjectorData();
        if (from && from == ui->cb_type) {
            const int index = ui->cb_type->currentIndex();
            // The box index is -1 when nothing is chosen; the record then keeps its type.
            if (index >= 0 && size_t(index) < offeredTypes.size())
                record.type = offeredTypes[size_t(index)];
            adjustUIForType(record.type);
        } else if (field != recordFields.end()) {
            field->second(record);
        } else if (from && (from == ui->ed_tcp_port || from == ui->ed_binary_port)) {
            // These two ports are not part of the projector record but of a separate database row,
            // so they have no entry in recordFields.
            writeOscSinglePort(channel->getNumber(), record, from == ui->ed_tcp_port);
        } else {
            const int index = ui->cb_type->currentIndex();
            if (index >= 0 && size_t(index) < offeredTypes.size())
                record.type = offeredTypes[size_t(index)];
            for (const auto& entry : recordFields)
                entry.second(record);
        }
        // Also after a port edit that left the record as it was: the next output uses the new ports.
        channel->setProjectorData(record);
    }
}

// Called only from updateProjectorData(), which has already made sure that project is set.
void HvlChannelEditor::writeOscSinglePort(int projector, const ProjectorData& record, bool tcpPort)
{
    DbSqlite3* database = project->database;
    if (!database)
        return;
    const int value = tcpPort ? ui->ed_tcp_port->value() : ui->ed_binary_port->value();
    std::vector<std::shared_ptr<OscSingleData>> rows = database->getOscSingleData(projector);
    if (rows.empty() || !rows.front()) {
        // The first port edit creates the row, with the address and resolution copied from the
        // projector record.
        auto row = std::make_shared<OscSingleData>();
        row->projector = projector;
        row->ip = record.ip;
        row->port = record.port;
        row->channel = record.channel;
        row->res_x = record.res_x;
        row->res_y = record.res_y;
        // The port that was not edited gets its fixed starting value. Entering 12000 as TCP port
        // thus stores 12000 together with 11002 as the other port.
        row->binary_port = tcpPort ? 11002 : value;
        row->binary_tcp_port = tcpPort ? value : 11001;
        database->insertOscSingleData(row);
        return;
    }
    if (tcpPort)
        rows.front()->binary_tcp_port = value;
    else
        rows.front()->binary_port = value;
    // The whole list goes back to the database, though only its first row was changed.
    database->updateOscSingleData(rows);
}

void HvlChannelEditor::editRecognition()
{
    // The editor only passes the click on; whoever listens to the signal does the work.
    emit editRecognitionClicked();
}
