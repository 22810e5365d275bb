/*
 * Checks the panel that records which projectors touch the current one, first as a bare widget and
 * then inside its dialog in the channel editor. A touch is a projector number with a horizontal
 * and a vertical step: -1 is left or top, 1 is right or bottom, so { 7, 1, 0 } puts projector 7 on
 * the right. The dialog tests store or choose touches, close the dialog with a button and compare
 * the record, its signals and the modified flag. One test follows the choices further, into the
 * saved file, the oversize and the blend partners.
 */
#include "core/blending/ShadingGeneratorCV.h"
#include "core/database/ProjectorData.h"
#include "core/project/HvlChannel.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/UserPrompt.h"
#include "tests/channel/ChannelEditorFixture.h"
#include "tests/common/TestUtil.h"
#include "ui/channel/widgets/TouchesEditor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using Touches = ProjectorInfo::Touches;

// The choosers in the order the list is built, with their tooltips.
const char* const kChoosers[][2] = { { "cb_topLeft", "Top-Left" }, { "cb_top", "Top" },
    { "cb_topRight", "Top-Right" }, { "cb_left", "Left" }, { "cb_right", "Right" },
    { "cb_bottomLeft", "Bottom-Left" }, { "cb_bottom", "Bottom" }, { "cb_bottomRight", "Bottom-Right" } };

TEST(TouchesEditorFormTest, EightChoosersAroundTheCurrentProjectorInOneBluePalette)
{
    TouchesEditor editor;
    EXPECT_EQ(editor.objectName(), QStringLiteral("TouchesEditor"));
    EXPECT_EQ(editor.minimumSize(), QSize(250, 150));
    const auto* grid = editor.findChild<QGridLayout*>(QStringLiteral("gridLayout"));
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->spacing(), 0);
    EXPECT_EQ(grid->contentsMargins(), QMargins());
    // Row and column of each chooser, in the order of kChoosers. The centre cell (1, 1) is
    // missing, as it belongs to the button for the current projector.
    const int cells[][2] = { { 0, 0 }, { 0, 1 }, { 0, 2 }, { 1, 0 }, { 1, 2 }, { 2, 0 }, { 2, 1 }, { 2, 2 } };
    for (size_t i = 0; i < 8; ++i) {
        auto* chooser = editor.findChild<QComboBox*>(QLatin1String(kChoosers[i][0]));
        ASSERT_TRUE(chooser) << kChoosers[i][0];
        EXPECT_EQ(chooser->toolTip(), QLatin1String(kChoosers[i][1]));
        EXPECT_EQ(grid->itemAtPosition(cells[i][0], cells[i][1])->widget(), chooser) << kChoosers[i][0];
    }
    EXPECT_EQ(grid->itemAtPosition(1, 1)->widget(), editor.findChild<QWidget*>(QStringLiteral("pb_current")));
    EXPECT_FALSE(editor.findChild<QWidget*>(QStringLiteral("pb_current"))->isEnabled());
    EXPECT_EQ(
        editor.findChild<QPushButton*>(QStringLiteral("pb_current"))->text(), QStringLiteral("Current"));

    // One expected colour for a pair of group and role, since a palette keeps separate colours for
    // active, inactive and disabled widgets.
    struct Role
    {
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
        QColor colour;
    };
    // The shades follow from the button colour. Dark is half of each channel (85, 170, 255 gives
    // 42, 85, 127), and the alternate base lies halfway to white (170, 212, 255).
    const QColor button(85, 170, 255), dark(42, 85, 127);
    const Role roles[] = {
        { QPalette::Active, QPalette::Button, button },
        { QPalette::Active, QPalette::Window, button },
        { QPalette::Active, QPalette::Light, QColor(213, 234, 255) },
        { QPalette::Active, QPalette::Midlight, QColor(149, 202, 255) },
        { QPalette::Active, QPalette::Dark, dark },
        { QPalette::Active, QPalette::Mid, QColor(56, 113, 170) },
        { QPalette::Active, QPalette::AlternateBase, QColor(170, 212, 255) },
        { QPalette::Active, QPalette::Base, Qt::white },
        { QPalette::Active, QPalette::BrightText, Qt::white },
        { QPalette::Active, QPalette::WindowText, Qt::black },
        { QPalette::Active, QPalette::ButtonText, Qt::black },
        { QPalette::Active, QPalette::Shadow, Qt::black },
        { QPalette::Active, QPalette::ToolTipBase, QColor(255, 255, 220) },
        { QPalette::Inactive, QPalette::Button, button },
        { QPalette::Active, QPalette::ToolTipText, Qt::black },
        { QPalette::Inactive, QPalette::Text, Qt::black },
        { QPalette::Inactive, QPalette::Midlight, QColor(149, 202, 255) },
        { QPalette::Inactive, QPalette::Base, Qt::white },
        { QPalette::Disabled, QPalette::WindowText, dark },
        { QPalette::Disabled, QPalette::Text, dark },
        { QPalette::Disabled, QPalette::ButtonText, dark },
        { QPalette::Disabled, QPalette::Base, button },
        { QPalette::Disabled, QPalette::AlternateBase, button },
    };
    // The disabled centre button and two choosers are sampled, each against the whole table.
    for (const QWidget* cell :
        std::initializer_list<const QWidget*> { editor.findChild<QWidget*>(QStringLiteral("pb_current")),
            editor.findChild<QWidget*>(QStringLiteral("cb_left")),
            editor.findChild<QWidget*>(QStringLiteral("cb_bottomRight")) })
        for (const Role& r : roles)
            EXPECT_EQ(cell->palette().color(r.group, r.role).rgba(), r.colour.rgba())
                << cell->objectName().toStdString() << " group " << r.group << " role " << r.role;
}

// Projector 1 is not on offer, so the touch naming it finds no entry, and reading the choosers
// back gives an empty list.
TEST(TouchesEditorFormTest, AProjectWithoutOtherProjectorsOffersOnlyTheEmptyEntry)
{
    TouchesEditor editor;
    editor.setProjectors({}, {});
    editor.setTouches({ { 1, -1, 0 } });
    for (const QComboBox* chooser : editor.findChildren<QComboBox*>()) {
        EXPECT_EQ(chooser->count(), 1);
        EXPECT_TRUE(chooser->currentText().isEmpty());
    }
    EXPECT_TRUE(editor.getTouches().empty());
}

TEST(TouchesEditorFormTest, NamesAndNumbersOfUnequalLengthAreCutToTheShorter)
{
    TouchesEditor editor;
    // Must exist before setProjectors is called, or the warning would go by uncounted.
    const MessageCatcher messages;
    editor.setProjectors({ "wing", "dome" }, { 7 });
    EXPECT_EQ(messages.count(QStringLiteral("2 projector names for 1 numbers")), 1);
    auto* right = editor.findChild<QComboBox*>(QStringLiteral("cb_right"));
    // The empty entry and "wing" remain; "dome" has no number and is dropped. Index 1 therefore
    // stands for projector 7.
    EXPECT_EQ(right->count(), 2);
    right->setCurrentIndex(1);
    EXPECT_EQ(editor.getTouches(), (Touches { { 7, 1, 0 } }));
}

// Four projectors, the last two named alike; the panel edits the first one.
class TouchesDialogTest : public ChannelEditorTest
{
protected:
    // Adds a fourth channel, names the projectors and selects the first one in the editor.
    void SetUp() override
    {
        ChannelEditorTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the code below would go on with a half-built project.
        if (HasFatalFailure())
            return;
        project->addChannel(1920, 1080);
        ASSERT_EQ(project->projectors.size(), 4u);
        const char* const names[] = { "front", "left wing", "dome", "dome" };
        for (size_t i = 0; i < 4; ++i) {
            // Works on a copy of the record and hands it back through updateProjectorData, so the
            // new name takes the project's own way in.
            ProjectorData record = project->projectors[i];
            record.name = names[i];
            project->updateProjectorData(record);
            numbers.push_back(record.num);
        }
        current = numbers[0];
        editor->setChannels({ channelOf(current) });
        editor->updateUI();
        // The preparation above changes the project, so the flag is cleared to let a test see just
        // the changes of its own.
        project->setModified(false);
    }

    // Gives null when no channel has the number.
    HvlChannel* channelOf(int number)
    {
        for (HvlChannel* c : project->channels)
            if (c->getNumber() == number)
                return c;
        return nullptr;
    }
    // Looks the record up by number on every call instead of keeping a pointer across changes to
    // the project.
    ProjectorInfo* info() { return project->getProjectorInfo(current); }

    // Clicks "Edit..." on the Topology tab and hands the dialog to `act`, which closes it.
    bool withTouchesDialog(const std::function<void(QDialog&, TouchesEditor&)>& act)
    {
        // The button is visible only while its tab is the current one.
        child<QTabWidget>("tw_channelSettings")->setCurrentIndex(6);
        auto* button = child<QPushButton>("pb_editTouches");
        EXPECT_TRUE(button->isVisible());
        EXPECT_TRUE(button->isEnabled());
        return withDialogOf(button, [&](QDialog& dialog) {
            auto* touches = dialog.findChild<TouchesEditor*>();
            if (!touches) {
                // ADD_FAILURE does not leave the function, so the dialog is closed by hand;
                // otherwise its modal loop would keep the test waiting.
                ADD_FAILURE() << "no touches editor";
                dialog.reject();
                return;
            }
            act(dialog, *touches);
        });
    }
    // Clicks the real button, so the wiring of the button box to the dialog is tested too.
    static void press(QDialog& dialog, QDialogButtonBox::StandardButton which)
    {
        QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(which), Qt::LeftButton);
    }
    // Returns the eight texts in the order of kChoosers, which is the order the cases below list
    // them in.
    static QStringList shown(TouchesEditor& touches)
    {
        QStringList texts;
        for (const auto& chooser : kChoosers)
            texts << touches.findChild<QComboBox*>(QLatin1String(chooser[0]))->currentText();
        return texts;
    }

    // Projector numbers in the order of the names above: front, left wing and the two domes.
    std::vector<int> numbers;
    int current = -1;
};

// Follows two choices from the keyboard through the record, the saved file, the oversize and the
// blend partners.
TEST_F(TouchesDialogTest, KeyboardChoicesAreSavedInDirectionOrderAndReachOversizeAndBlending)
{
    // The second "dome" shares its name with numbers[2], so an entry resolved by name instead of
    // by position would store the wrong projector.
    const int twin = numbers[3];
    // Without touches every side keeps its oversize and every projector of the group blends.
    double top, bottom, left, right;
    project->getOversize(current, top, bottom, left, right);
    // The sides must start with some oversize, or the zeros expected later would prove nothing.
    ASSERT_GT(top, 0);
    ASSERT_GT(left, 0);
    std::vector<int> partners = ShadingGeneratorCV::getBlendPartners(*project, current, true);
    ASSERT_NE(std::find(partners.begin(), partners.end(), twin), partners.end());

    const QSignalSpy changed(info(), &ProjectorInfo::touchesChanged);
    EXPECT_TRUE(withTouchesDialog([&](QDialog& dialog, TouchesEditor& touches) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Touching Channels"));
        EXPECT_EQ(
            touches.findChild<QPushButton*>(QStringLiteral("pb_current"))->text(), QStringLiteral("front"));
        QComboBox* cbLeft = touches.findChild<QComboBox*>(QStringLiteral("cb_left"));
        EXPECT_EQ(cbLeft->count(), 4);
        for (int i = 0; i < cbLeft->count(); ++i)
            EXPECT_EQ(cbLeft->itemText(i), (QStringList { "", "left wing", "dome", "dome" }).at(i));
        // The second "dome": the last entry, three down.
        QTest::keyClick(cbLeft, Qt::Key_End);
        // From the empty entry three steps down reach index 3, again the second "dome".
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(touches.findChild<QComboBox*>(QStringLiteral("cb_topLeft")), Qt::Key_Down);
        press(dialog, QDialogButtonBox::Ok);
    }));
    // Left was chosen first, but top-left comes first in the list: the order follows the
    // directions, not the choices.
    const Touches expected = { { twin, -1, -1 }, { twin, -1, 0 } };
    EXPECT_EQ(info()->getTouches(), expected);
    // Two choosers changed, yet Ok stores them in one go and signals once.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(project->isModified());

    ASSERT_TRUE(project->save(project->projectFileName));
    int code = 0;
    QString errors;
    // The file is data from qCompress: four bytes with the unpacked length, then a zlib stream,
    // hence data[4:]. Each touch is stored as text in the form "number x y".
    const QString out = runPython(
        QStringLiteral("import sys, struct, zlib, xml.etree.ElementTree as ET\n"
                       "data = open(sys.argv[1], 'rb').read()\n"
                       "root = ET.fromstring(zlib.decompress(data[4:]))\n"
                       "for info in root.iter('projectorInfo'):\n"
                       "    if info.get('number') == sys.argv[2]:\n"
                       "        print(';'.join(t.text for t in info.find('touches').findall('touch')))\n"),
        { project->projectFileName, QString::number(current) }, &code, &errors);
    if (code == -1)
        GTEST_SKIP() << "python3 not available";
    ASSERT_EQ(code, 0) << errors.toStdString();
    EXPECT_EQ(out.trimmed(), QStringLiteral("%1 -1 -1;%1 -1 0").arg(twin));

    double top2, bottom2, left2, right2;
    project->getOversize(current, top2, bottom2, left2, right2);
    // No chooser for the top was set, but the touch at top-left covers the top as well as the left
    // side, so both lose their oversize. Bottom and right have no touch and keep theirs.
    EXPECT_EQ(top2, 0);
    EXPECT_EQ(left2, 0);
    EXPECT_EQ(bottom2, bottom);
    EXPECT_EQ(right2, right);
    partners = ShadingGeneratorCV::getBlendPartners(*project, current, true);
    // The touching projector drops out of the blend group, while the current one stays in its own
    // list.
    EXPECT_EQ(partners, (std::vector<int> { numbers[0], numbers[1], numbers[2] }));
}

// What Ok stores of a stored list, and whether that is a change.
TEST_F(TouchesDialogTest, OkStoresTheShownEntriesInDirectionOrder)
{
    // One stored list, what the choosers show for it, and what Ok makes of it.
    struct Case
    {
        const char* what;
        Touches stored;
        QStringList shown; // top-left to bottom-right
        Touches after;
        bool changed;
    };
    const int wing = numbers[1], dome = numbers[2], twin = numbers[3];
    // When two touches share a direction the later one wins, so the dome replaces the wing on the
    // right. Of the unshowable entries, a step of 2, the centre (0, 0), an entry without its last
    // value and the unknown number 99 match no chooser; the touch at the bottom is the one left.
    // Dropping or reordering entries counts as a change even though nobody touched a chooser.
    const Case cases[] = {
        { "unchanged", { { wing, 0, -1 }, { twin, 1, 1 } }, { "", "left wing", "", "", "", "", "", "dome" },
            { { wing, 0, -1 }, { twin, 1, 1 } }, false },
        { "another order", { { twin, 1, 1 }, { wing, 0, -1 } },
            { "", "left wing", "", "", "", "", "", "dome" }, { { wing, 0, -1 }, { twin, 1, 1 } }, true },
        { "two for one direction", { { wing, 1, 0 }, { dome, 1, 0 } }, { "", "", "", "", "dome", "", "", "" },
            { { dome, 1, 0 } }, true },
        { "unshowable entries",
            { { wing, 2, 0 }, { wing, 0, 0 }, { wing, -1 }, { 99, 1, 0 }, { twin, 0, 1 } },
            { "", "", "", "", "", "", "dome", "" }, { { twin, 0, 1 } }, true },
        { "none", {}, { "", "", "", "", "", "", "", "" }, {}, false },
    };
    for (const Case& c : cases) {
        info()->setTouches(c.stored);
        // Storing the list may itself mark the project and emit signals, so the flag is cleared
        // and the spies are attached afterwards.
        project->setModified(false);
        const QSignalSpy changed(info(), &ProjectorInfo::touchesChanged);
        const QSignalSpy settings(info(), &ProjectorInfo::settingsChanged);
        EXPECT_TRUE(withTouchesDialog([&](QDialog& dialog, TouchesEditor& touches) {
            EXPECT_EQ(shown(touches), c.shown) << c.what;
            press(dialog, QDialogButtonBox::Ok);
        })) << c.what;
        EXPECT_EQ(info()->getTouches(), c.after) << c.what;
        EXPECT_EQ(changed.count(), c.changed ? 1 : 0) << c.what;
        EXPECT_EQ(settings.count(), c.changed ? 1 : 0) << c.what;
        EXPECT_EQ(project->isModified(), c.changed) << c.what;
    }
}

// Empties one chooser and fills another, so both a removal and an addition have to be discarded by
// Cancel.
TEST_F(TouchesDialogTest, CancelLeavesTheRecordAsItWas)
{
    const Touches stored = { { numbers[2], 1, 0 } };
    info()->setTouches(stored);
    project->setModified(false);
    const QSignalSpy changed(info(), &ProjectorInfo::touchesChanged);
    EXPECT_TRUE(withTouchesDialog([&](QDialog& dialog, TouchesEditor& touches) {
        // Home selects the first entry, the empty one, which would remove the stored touch on the
        // right.
        QTest::keyClick(touches.findChild<QComboBox*>(QStringLiteral("cb_right")), Qt::Key_Home);
        QTest::keyClick(touches.findChild<QComboBox*>(QStringLiteral("cb_bottom")), Qt::Key_End);
        press(dialog, QDialogButtonBox::Cancel);
    }));
    EXPECT_EQ(info()->getTouches(), stored);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(project->isModified());
}

// With two channels selected the button is disabled, and a direct call must end in a prompt before
// any dialog opens.
TEST_F(TouchesDialogTest, SeveralChannelsGetTheWarningAndNoDialog)
{
    editor->setChannels({ channelOf(numbers[0]), channelOf(numbers[1]) });
    EXPECT_FALSE(child<QPushButton>("pb_editTouches")->isEnabled());
    QStringList asked;
    const UserPrompt::ScopedHandler handler([&](const UserPrompt::Request& request) {
        asked << request.title + QLatin1Char('|') + request.text;
        return UserPrompt::Ok;
    });
    bool dialogShown = false;
    QTimer poll;
    // A modal dialog runs its own event loop, in which this timer fires and closes it. The test
    // then fails on dialogShown instead of hanging.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            dialogShown = true;
            modal->close();
        }
    });
    poll.start(10);
    // Called directly, because a disabled button takes no click.
    editor->editTouches();
    EXPECT_EQ(asked, QStringList { "Edit Touches|Please select a single projector." });
    EXPECT_FALSE(dialogShown);
    EXPECT_TRUE(info()->getTouches().empty());
}

} // namespace
