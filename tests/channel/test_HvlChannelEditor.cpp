#include "core/database/DbSqlite3.h"
#include "core/database/OscMultiData.h"
#include "core/output/ProjectorPreview.h"
#include "core/output/RemoteProjectorFactory.h"
#include "core/project/HvlChannel.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/channel/ChannelEditorFixture.h"
#include "tests/common/TestUtil.h"
#include "tests/output/RecordingProjector.h"
#include "tests/output/RenderClientStandIn.h"
#include "tests/output/ScopedCreator.h"
#include "ui/channel/widgets/HvlChannelEditor.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace {

using OutputClass = RemoteProjectorFactory::OutputClass;

// Every output class builds a recording output and notes which class it was.
class RecordedClasses
{
public:
    // The creators keep a pointer to this object and append to its list, so it has to stay in
    // place for as long as they are installed.
    RecordedClasses()
    {
        // Relies on the output classes being numbered from 0 to outputClassCount - 1 without gaps.
        for (int i = 0; i < RemoteProjectorFactory::outputClassCount; ++i)
            creators.push_back(std::make_unique<ScopedCreator>(
                OutputClass(i), [this, i](const RemoteProjectorFactory::Resolution&) {
                    created.push_back(OutputClass(i));
                    return std::make_shared<RecordingProjector>(1920, 1080, i);
                }));
    }
    // In build order, with repeats. Tests clear it right before the call they want to measure.
    // Declared before the creators, it is destroyed after them.
    std::vector<OutputClass> created;

private:
    // Held by pointer, so that growing the vector does not move a ScopedCreator.
    std::vector<std::unique_ptr<ScopedCreator>> creators;
};

// Bit i of the mask stands for tab i. 169 is 128 + 32 + 8 + 1, which shows tabs 7, 5, 3 and 0,
// while 256 sets a bit beyond the eight tabs and shows none.
TEST_F(ChannelEditorTest, TabMaskShowsExactlyItsTabs)
{
    struct Case
    {
        int mask;
        std::vector<int> shown;
    };
    const Case cases[]
        = { { 5, { 0, 2 } }, { 169, { 0, 3, 5, 7 } }, { 255, { 0, 1, 2, 3, 4, 5, 6, 7 } }, { 256, {} } };
    auto* tabs = child<QTabWidget>("tw_channelSettings");
    ASSERT_TRUE(tabs);
    ASSERT_EQ(tabs->count(), 8);
    // The order is what gives the mask bits their meaning, so moving a tab in the form changes the
    // masks callers must pass.
    const char* pages[] = { "tab_projector", "tab_device", "tab_calibration", "tab_cutting", "tab_view",
        "tab_shading", "tab_topology", "tab_adjust" };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(tabs->widget(i)->objectName(), QLatin1String(pages[i]));
    for (const Case& c : cases) {
        // The cases run on one editor, so a mask also has to hide what the one before it showed,
        // such as tab 2 between 5 and 169.
        editor->setTabsVisible(c.mask);
        std::vector<int> shown;
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->isTabVisible(i))
                shown.push_back(i);
        EXPECT_EQ(shown, c.shown) << c.mask;
    }
}

// Uses text set from code as a marker: it is not stored, and a refresh replaces it with the
// channel's name. Whether the marker survives tells whether the editor refreshed.
TEST_F(ChannelEditorTest, TheSameProjectAgainNeitherRefreshesNorConnectsTwice)
{
    editor->setChannels({ channel(0) });
    auto* name = child<QLineEdit>("le_name");
    ASSERT_EQ(name->text(), QStringLiteral("Projector 0"));
    name->setText(QStringLiteral("unsaved"));
    editor->setProject(project.get());
    EXPECT_EQ(name->text(), QStringLiteral("unsaved")) << "refreshed again";

    // Detached once: a second connection would still refresh on the project's signal.
    SorelProjectKestrel other;
    editor->setProject(&other);
    name->setText(QStringLiteral("unsaved"));
    // Emitted by hand on the project the editor has left. The marker would be lost if the old
    // connection were still there.
    emit project->settingsChanged();
    EXPECT_EQ(name->text(), QStringLiteral("unsaved"));

    // Going back refreshes at once, with the channel selected earlier and without another
    // setChannels().
    editor->setProject(project.get());
    EXPECT_EQ(name->text(), QStringLiteral("Projector 0"));
    name->setText(QStringLiteral("unsaved"));
    emit project->settingsChanged();
    EXPECT_EQ(name->text(), QStringLiteral("Projector 0"));
}

// The tabs are enabled only while there is a living channel to edit. The editor is not told about
// the removals here and has to notice them in updateUI().
TEST_F(ChannelEditorTest, NothingToEditDisablesTheTabs)
{
    auto* tabs = child<QTabWidget>("tw_channelSettings");
    EXPECT_FALSE(tabs->isEnabled()) << "no channel yet";
    editor->setChannels({ channel(1) });
    EXPECT_TRUE(tabs->isEnabled());

    ProjectorData removed = project->getProjectorDataByNum(1);
    project->delProjector(&removed);
    // Objects released with deleteLater() are destroyed by the event loop, which is not running
    // here, so the pending deletions are carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    editor->updateUI();
    EXPECT_FALSE(tabs->isEnabled()) << "channel destroyed";

    editor->setChannels({ channel(0) });
    EXPECT_TRUE(tabs->isEnabled());
    // Destroys the project while the editor still has it set, so updateUI() must not follow an
    // outdated pointer.
    project.reset();
    editor->updateUI();
    EXPECT_FALSE(tabs->isEnabled()) << "project destroyed";
}

// With several channels selected, the first in the list is shown and the operations meant for one
// channel are disabled.
TEST_F(ChannelEditorTest, SingleChannelButtonsFollowTheSelection)
{
    const char* buttons[] = { "pb_editClippingProjector", "pb_editTouches", "pb_calculateBrightness",
        "pb_calculateContrast", "pb_dotPattern", "pb_dotRecognition", "pb_editOSC" };
    // Channel 2 is put first, to tell "first in the list" apart from "lowest number".
    editor->setChannels({ channel(2), channel(0) });
    for (const char* name : buttons)
        EXPECT_FALSE(child<QPushButton>(name)->isEnabled()) << name;
    EXPECT_EQ(child<QLineEdit>("le_name")->text(), QStringLiteral("Projector 2")) << "the first one shown";

    editor->setChannels({ channel(0) });
    // The single-channel operations of this build; the others come with their dialogs.
    EXPECT_TRUE(child<QPushButton>("pb_dotRecognition")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("pb_editClippingProjector")->isEnabled());
    QSignalSpy recognition(editor.get(), &HvlChannelEditor::editRecognitionClicked);
    // Brings up the calibration tab, index 2, before the mouse click is sent to the button.
    child<QTabWidget>("tw_channelSettings")->setCurrentIndex(2);
    QTest::mouseClick(child<QPushButton>("pb_dotRecognition"), Qt::LeftButton);
    EXPECT_EQ(recognition.count(), 1);
}

// The dot grid and radius are read from the object getBaseProjector() returns. The test assigns
// them there directly, so it calls updateUI() to have them shown.
TEST_F(ChannelEditorTest, DotFieldsComeFromTheCaptureObject)
{
    editor->setChannels({ channel(1) });
    EXPECT_EQ(child<QSpinBox>("sb_dotColumns")->value(), 25);
    EXPECT_EQ(child<QSpinBox>("sb_dotRows")->value(), 15);
    EXPECT_EQ(child<QSpinBox>("sb_dotRadius")->value(), 20);
    project->getBaseProjector(1)->dotCount = { 31, 17 };
    project->getBaseProjector(1)->dotRadius = 9;
    editor->updateUI();
    EXPECT_EQ(child<QSpinBox>("sb_dotColumns")->value(), 31);
    EXPECT_EQ(child<QSpinBox>("sb_dotRows")->value(), 17);
    EXPECT_EQ(child<QSpinBox>("sb_dotRadius")->value(), 9);
}

TEST_F(ChannelEditorTest, EachTypeChosenByKeyboardIsStoredShownAndBuilt)
{
    // Fields: IP, Port, TCP Port, Binary Port, Channel, Slices.
    struct Case
    {
        const char* id;
        const char* text;
        OutputClass built;
        // One flag for each entry of rows below, in the same order.
        std::vector<bool> fields;
    };
    // Listed in combo box order, since the position in this table is also used as the index of the
    // entry to select.
    const Case cases[] = {
        { "osc_single", "OSC Single", OutputClass::OscSingle, { true, true, true, true, true, false } },
        { "osc_multi", "OSC Multi", OutputClass::OscMulti, { false, false, false, false, false, true } },
        { "osc_legacy", "OSC Legacy", OutputClass::OscLegacy, { true, true, false, false, true, false } },
        { "ndi", "NDI", OutputClass::NDI, { false, false, false, false, false, false } },
        { "norxe_unify", "Norxe Unify", OutputClass::NorxeUnifyImage,
            { true, false, false, false, false, false } },
        { "barco_pulse", "Barco Pulse", OutputClass::BarcoPulse,
            { true, false, false, false, false, false } },
        { "tarn", "Tarn", OutputClass::OrvantaTarn, { true, false, false, false, false, false } },
    };
    // A label and its input belong together and must be shown or hidden as a pair.
    const std::vector<std::vector<const char*>> rows = { { "label_ip", "le_ip" }, { "label_port", "ed_port" },
        { "label_tcp_port", "ed_tcp_port" }, { "label_binary_port", "ed_binary_port" },
        { "label_channel", "ed_channel" }, { "label_slices", "pb_editOSC" } };
    // An OSC Multi channel needs a slice to be one.
    auto slice = std::make_shared<OscMultiData>();
    slice->projector = 1;
    project->database->insertOscMultiData(slice);

    // Installed before the channel is selected, so outputs are built by the recording creators
    // from then on.
    RecordedClasses classes;
    editor->setChannels({ channel(1) });
    auto* type = child<QComboBox>("cb_type");
    ASSERT_EQ(type->count(), 7);
    // The channel starts as OSC Single, so that one comes last.
    for (int index : { 1, 2, 3, 4, 5, 6, 0 }) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.id);
        EXPECT_EQ(type->itemText(index), QLatin1String(c.text));
        type->setFocus();
        // Reaches an entry from the top of the list: index 3, NDI, takes Home and three times Down
        // and passes the three OSC types on the way.
        QTest::keyClick(type, Qt::Key_Home);
        for (int step = 0; step < index; ++step)
            QTest::keyClick(type, Qt::Key_Down);
        EXPECT_EQ(type->currentIndex(), index);
        EXPECT_EQ(storedType(1), c.id);
        // The project's own record has to agree with the stored type, as the output is asked for
        // through the channel further down.
        EXPECT_EQ(project->getProjectorDataByNum(1).type, c.id);
        // isHidden() reflects whether the field itself was hidden. isVisible() would also be false
        // for a field on a tab that is not current.
        for (size_t row = 0; row < rows.size(); ++row)
            for (const char* name : rows[row])
                EXPECT_EQ(!child<QWidget>(name)->isHidden(), bool(c.fields[row])) << name;
        // Passing through other types may have built outputs. After clearing, the list must hold
        // exactly the one built by the next call.
        classes.created.clear();
        ASSERT_TRUE(channel(1)->getRemoteProjector());
        EXPECT_EQ(classes.created, std::vector<OutputClass>({ c.built }));
    }
    // Changing channel 1 must not spill over to its neighbours.
    EXPECT_EQ(storedType(0), "osc_single");
    EXPECT_EQ(storedType(2), "osc_single");

    // A type the panel does not offer leaves the combo box and the fields of the channel before.
    QTest::keyClick(type, Qt::Key_End);
    ASSERT_EQ(storedType(1), "tarn");
    ProjectorData warper = project->getProjectorDataByNum(0);
    warper.type = "warper4k";
    project->updateProjectorData(warper);
    editor->setChannels({ channel(0) });
    // Index 6 is still Tarn from channel 1, although the name field below already belongs to
    // channel 0.
    EXPECT_EQ(type->currentIndex(), 6);
    for (size_t row = 0; row < rows.size(); ++row)
        for (const char* name : rows[row])
            EXPECT_EQ(!child<QWidget>(name)->isHidden(), bool(cases[6].fields[row])) << name;
    EXPECT_EQ(child<QLineEdit>("le_name")->text(), QStringLiteral("Projector 0"));
    // The leftover Tarn entry must not be written back over the type the panel does not know.
    EXPECT_EQ(storedType(0), "warper4k");
}

// The TCP and binary ports live in osc_single, a table of their own, where a row is created by the
// first edit and updated by later ones.
TEST_F(ChannelEditorTest, PortEditsWriteTheOscSingleRowAndRebuildTheOutput)
{
    RecordedClasses classes;
    editor->setChannels({ channel(2) });
    // Defaults, shown although the channel has no row yet.
    EXPECT_EQ(child<QSpinBox>("ed_tcp_port")->value(), 11001);
    EXPECT_EQ(child<QSpinBox>("ed_binary_port")->value(), 11002);
    // The column order sets the order of the expected strings: the binary port comes third and the
    // TCP port, stored as binary_tcp_port, last.
    const std::string ports = "SELECT projector, port, binary_port, binary_tcp_port FROM osc_single";
    ASSERT_TRUE(storedRows(ports).empty());
    const auto before = channel(2)->getRemoteProjector();
    QSignalSpy changed(project.get(), &SorelProjectBase::settingsChanged);
    // Clears the flag, so the check further down sees what the port edits did and nothing earlier.
    project->setModified(false);

    typeInto<QSpinBox>("ed_tcp_port", QStringLiteral("12345"));
    EXPECT_EQ(
        storedRows(ports), (std::vector<std::vector<std::string>> { { "2", "11000", "11002", "12345" } }));
    typeInto<QSpinBox>("ed_tcp_port", QStringLiteral("12346"));
    typeInto<QSpinBox>("ed_binary_port", QStringLiteral("12347"));
    EXPECT_EQ(
        storedRows(ports), (std::vector<std::vector<std::string>> { { "2", "11000", "12347", "12346" } }));
    // Unlike edits to the name, port or channel, which emit settingsChanged in the next test,
    // these port edits stay silent.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(project->isModified());
    classes.created.clear();
    const auto after = channel(2)->getRemoteProjector();
    EXPECT_NE(after, before);
    // The list was cleared after the edits, so this one output was built when getRemoteProjector()
    // was called.
    EXPECT_EQ(classes.created.size(), 1u);

    // The binary port of a projector without a row makes one with the TCP port's default.
    editor->setChannels({ channel(0) });
    typeInto<QSpinBox>("ed_binary_port", QStringLiteral("13000"));
    EXPECT_EQ(storedRows(ports + " WHERE projector = 0"),
        (std::vector<std::vector<std::string>> { { "0", "11000", "13000", "11001" } }));
}

// Name, port and channel go straight to the database. The project file stays as it was, and the
// project does not count as modified.
TEST_F(ChannelEditorTest, RecordEditsAreStoredAtOnceAndLeaveNothingUnsaved)
{
    const QString file = project->projectFileName;
    ASSERT_TRUE(project->save(file));
    // Reads the file inside a lambda, so it is closed again before the edits start. A failed open
    // gives an empty array, which the assertion below catches.
    const QByteArray savedFile = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(savedFile.isEmpty());
    editor->setChannels({ channel(2) });
    QSignalSpy changed(project.get(), &SorelProjectBase::settingsChanged);

    typeInto<QLineEdit>("le_name", QStringLiteral("Dome left"));
    typeInto<QSpinBox>("ed_port", QStringLiteral("12600"));
    typeInto<QSpinBox>("ed_channel", QStringLiteral("5"));
    // One signal for each of the three edits.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(storedRows("SELECT name, port, channel FROM projector WHERE num = 2"),
        (std::vector<std::vector<std::string>> { { "Dome left", "12600", "5" } }));
    // Nothing to save and nothing a discard could take back: no close question offers it.
    EXPECT_FALSE(project->isModified());

    // The project is let go of without a save, as after a Discard, and opened again.
    editor->setProject(nullptr);
    project.reset();
    QFile again(file);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    // The file is still byte for byte the saved one, so the edited values found after loading
    // cannot have come from it.
    EXPECT_EQ(again.readAll(), savedFile);
    SorelProjectKestrel reopened;
    ASSERT_TRUE(reopened.load(file));
    const ProjectorData record = reopened.getProjectorDataByNum(2);
    EXPECT_EQ(record.name, "Dome left");
    EXPECT_EQ(record.port, 12600);
    EXPECT_EQ(record.channel, 5);
    EXPECT_FALSE(reopened.isModified());
}

TEST_F(ChannelEditorTest, TheNextPictureGoesToTheNewAddress)
{
    RenderClientStandIn standIn;
    ASSERT_TRUE(standIn.started());
    editor->setChannels({ channel(1) });
    typeInto<QLineEdit>("le_ip", standIn.host);
    typeInto<QSpinBox>("ed_port", QString::number(standIn.oscPort));
    typeInto<QSpinBox>("ed_tcp_port", QString::number(standIn.tcpPort));
    typeInto<QSpinBox>("ed_binary_port", QString::number(standIn.binaryPort));
    EXPECT_EQ(project->getProjectorDataByNum(1).port, standIn.oscPort);

    // Messages logged up to here are left out of the search below.
    const int before = standIn.fileCount("osc");
    auto* preview = editor->findChild<ProjectorPreview*>();
    ASSERT_TRUE(preview);
    preview->previewColor(1, 7, 8, 9);
    // The log is read only once the fence has succeeded.
    ASSERT_TRUE(standIn.fence("osc"));
    bool cleared = false;
    for (const QJsonValue& entry : standIn.entries("osc", before)) {
        const QJsonObject message = entry.toObject();
        // Assigned anew for each clear message, so the last one decides: it must carry the
        // projector number and the three colour values passed to previewColor().
        if (message.value("address").toString() == QLatin1String("/clearRGB"))
            cleared = message.value("args").toArray() == QJsonArray({ 1, 7, 8, 9 });
    }
    EXPECT_TRUE(cleared);
}

} // namespace
