/*
 * Drives the cutting, adjust and shading pages of the channel editor with key presses and mouse
 * clicks and checks what arrives in the project's records, signals and projector outputs. The
 * fixture swaps the outputs for recorders that write to one shared log and can answer number
 * questions and message boxes from a queue. A test selects channels, opens a page, edits or
 * clicks, and then reads the records back. The expected fractions, squares and guessed values can
 * be worked out by hand from the image size and the answers.
 */
#include "core/blending/LuminanceGrid.h"
#include "core/blending/ShadingGeneratorCV.h"
#include "core/database/ProjectorData.h"
#include "core/output/RemoteProjectorFactory.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/UserPrompt.h"
#include "tests/channel/ChannelEditorFixture.h"
#include "tests/common/MeasuredPairs.h"
#include "tests/output/RecordingProjector.h"
#include "tests/output/ScopedCreator.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using OutputClass = RemoteProjectorFactory::OutputClass;

// Writes every clear and rectangle of all projectors into one list, so the order across them shows.
class OrderedRecorder : public RecordingProjector
{
public:
    OrderedRecorder(int num, std::vector<std::string>& log)
        : RecordingProjector(1920, 1080)
        , num(num)
        , log(log)
    {
    }
    void clear(int r, int g, int b) override
    {
        log.push_back(std::to_string(num) + " clear " + std::to_string(r) + " " + std::to_string(g) + " "
            + std::to_string(b));
    }
    void drawRectangleRGB(int x, int y, int w, int h, int r, int g, int b) override
    {
        log.push_back(std::to_string(num) + " rectangle " + std::to_string(x) + " " + std::to_string(y) + " "
            + std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(r) + " " + std::to_string(g)
            + " " + std::to_string(b));
    }

private:
    int num;
    std::vector<std::string>& log;
};

// Gathers what the tests read back: the drawing log, the number questions and the message boxes.
// answer() has to run before an action that asks or warns, because it installs the handlers and
// empties the notes of the previous run.
class ChannelEditorShadingTest : public ChannelEditorTest
{
protected:
    void SetUp() override
    {
        ChannelEditorTest::SetUp();
        // A fatal assertion in the base set-up only leaves that function, so without this check
        // the lines below could use a project that was never made.
        if (HasFatalFailure())
            return;
        outputs = std::make_unique<ScopedCreator>(
            OutputClass::OscSingle, [this](const RemoteProjectorFactory::Resolution& resolution) {
                return std::make_shared<OrderedRecorder>(resolution.num, pictures);
            });
        // Built before the recorders were in place.
        for (HvlChannel* built : project->channels)
            built->invalidateRemoteProjector();
    }
    void TearDown() override
    {
        // The creator's lambda uses this fixture, so it is taken out before the base class clears
        // up.
        outputs.reset();
        ChannelEditorTest::TearDown();
    }

    ProjectorInfo* info(int n) { return project->getProjectorInfo(n); }
    // Changes only the size and writes the whole record back, so the other fields stay. Nothing
    // here checks the size, so a test can store a width of 0.
    void setResolution(int n, int width, int height)
    {
        ProjectorData record = project->getProjectorDataByNum(n);
        record.res_x = width;
        record.res_y = height;
        project->updateProjectorData(record);
    }
    void showTab(const char* page)
    {
        auto* tabs = child<QTabWidget>("tw_channelSettings");
        tabs->setCurrentWidget(child<QWidget>(page));
    }
    // Answers the number questions in turn (none: Cancel) and notes each question and box.
    void answer(std::vector<std::optional<double>> answers)
    {
        // The old handlers go first: each restores the one it replaced.
        numbers.reset();
        // Assigning over a live handler would build the new one first and destroy the old one
        // after it, and the old one's restore would then remove the new handler.
        boxes.reset();
        pending.assign(answers.begin(), answers.end());
        questions.clear();
        shown.clear();
        numbers = std::make_unique<UserPrompt::ScopedNumberHandler>(
            [this](const UserPrompt::NumberRequest& request) -> std::optional<double> {
                questions.push_back(request);
                if (pending.empty())
                    return std::nullopt;
                const std::optional<double> next = pending.front();
                pending.pop_front();
                return next;
            });
        boxes = std::make_unique<UserPrompt::ScopedHandler>([this](const UserPrompt::Request& request) {
            shown.push_back(request);
            return UserPrompt::Ok;
        });
    }
    // Space switches a focused check box as well as a checkable group box, so the editor gets the
    // same signals as from a user.
    void toggle(QWidget* box)
    {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Space);
    }
    void click(const char* button)
    {
        auto* target = child<QPushButton>(button);
        // Qt ignores mouse clicks on a disabled button, so this names the button instead of
        // leaving a later check to fail. The assertion leaves only this helper; the calling test
        // goes on.
        ASSERT_TRUE(target->isEnabled()) << button;
        QTest::mouseClick(target, Qt::LeftButton);
    }

    // In drawing order over all projectors. answer() does not empty it, so a test that compares
    // the whole list clears it itself.
    std::vector<std::string> pictures;
    std::deque<std::optional<double>> pending;
    std::vector<UserPrompt::NumberRequest> questions;
    std::vector<UserPrompt::Request> shown;

private:
    std::unique_ptr<ScopedCreator> outputs;
    std::unique_ptr<UserPrompt::ScopedNumberHandler> numbers;
    std::unique_ptr<UserPrompt::ScopedHandler> boxes;
};

TEST_F(ChannelEditorShadingTest, AutoGenerateHandsTheAutomaticRectangleToTheManualOne)
{
    editor->setChannels({ channel(1) });
    showTab("tab_cutting");
    auto* automatic = child<QCheckBox>("ed_cRect_auto");
    ASSERT_TRUE(automatic->isChecked()) << "a new frame follows the mapping";
    EXPECT_FALSE(child<QWidget>("ed_cRect_posX")->isEnabled());
    EXPECT_FALSE(child<QWidget>("tb_cRect_rot90cw")->isEnabled());
    const MappingData before = project->getMappingData(1);
    ASSERT_GT(before.width, 0);

    toggle(automatic);
    ASSERT_FALSE(automatic->isChecked());
    CuttingData frame = project->getClipFrame(1);
    EXPECT_FALSE(frame.autoGenerate);
    // Unchecking turns the mapping into a manual rectangle: its centre becomes the position, its
    // angle the rotation, and the pivot lies at half the size.
    EXPECT_DOUBLE_EQ(frame.transform.getPos().x, before.centreX);
    EXPECT_DOUBLE_EQ(frame.transform.getPos().y, before.centreY);
    EXPECT_FLOAT_EQ(frame.width, float(before.width));
    EXPECT_FLOAT_EQ(frame.height, float(before.height));
    EXPECT_DOUBLE_EQ(frame.transform.getRot(), before.angle);
    EXPECT_DOUBLE_EQ(frame.transform.getPivot().x, frame.width / 2.0);
    EXPECT_NEAR(child<QDoubleSpinBox>("ed_cRect_sizeX")->value(), before.width, 1e-4) << "the fields keep it";
    EXPECT_TRUE(child<QWidget>("ed_cRect_posX")->isEnabled());

    // Field edits change only their value, in every selected channel.
    editor->setChannels({ channel(1), channel(2) });
    // Channel 1 is manual by now and channel 2 still automatic. The first toggle makes both
    // automatic and the second makes both manual, so the edits start from the same state.
    toggle(automatic);
    toggle(automatic);
    ASSERT_FALSE(automatic->isChecked());
    typeInto<QDoubleSpinBox>("ed_cRect_sizeX", QStringLiteral("0.4"));
    typeInto<QDoubleSpinBox>("ed_cRect_sizeY", QStringLiteral("0.6"));
    typeInto<QDoubleSpinBox>("ed_cRect_posX", QStringLiteral("0.25"));
    for (int n : { 1, 2 }) {
        frame = project->getClipFrame(n);
        EXPECT_FALSE(frame.autoGenerate) << n;
        EXPECT_FLOAT_EQ(frame.width, 0.4f) << n;
        EXPECT_FLOAT_EQ(frame.height, 0.6f) << n;
        EXPECT_DOUBLE_EQ(frame.transform.getPos().x, 0.25) << n;
        EXPECT_DOUBLE_EQ(frame.transform.getPos().y, project->getMappingData(2).centreY) << n;
        // The pivot follows the size to stay in the middle: 0.4 / 2 = 0.2 and 0.6 / 2 = 0.3. The
        // tolerance covers the float the size is stored in.
        EXPECT_NEAR(frame.transform.getPivot().x, 0.2, 1e-7) << n;
        EXPECT_NEAR(frame.transform.getPivot().y, 0.3, 1e-7) << n;
    }
    EXPECT_TRUE(project->getClipFrame(0).autoGenerate) << "not selected";

    // A quarter turn swaps the extent and turns about the centre.
    child<QToolButton>("tb_cRect_rot90ccw")->click();
    // From 0.4 x 0.6 the turn gives 0.6 x 0.4, and the pivot moves from (0.2, 0.3) to (0.3, 0.2).
    // Channel 2 is read here and channel 1 below, so both selected frames are seen to turn.
    frame = project->getClipFrame(2);
    EXPECT_DOUBLE_EQ(frame.transform.getRot(), -90);
    EXPECT_FLOAT_EQ(frame.width, 0.6f);
    EXPECT_FLOAT_EQ(frame.height, 0.4f);
    EXPECT_NEAR(frame.transform.getPivot().x, 0.3, 1e-7);
    EXPECT_NEAR(frame.transform.getPivot().y, 0.2, 1e-7);
    child<QToolButton>("tb_cRect_rot90ccw")->click();
    EXPECT_DOUBLE_EQ(project->getClipFrame(1).transform.getRot(), -180);
    child<QToolButton>("tb_cRect_rot90cw")->click();
    EXPECT_DOUBLE_EQ(project->getClipFrame(1).transform.getRot(), -90);

    // Checking it again only sets the flag; the fields show the automatic rectangle.
    toggle(automatic);
    frame = project->getClipFrame(1);
    EXPECT_TRUE(frame.autoGenerate);
    // An odd number of swaps: 0.4 x 0.6 becomes 0.6 x 0.4, 0.4 x 0.6 and then 0.6 x 0.4 again. The
    // manual size stays in the record although the field shows the mapping's width.
    EXPECT_FLOAT_EQ(frame.width, 0.6f) << "three quarter turns";
    EXPECT_DOUBLE_EQ(frame.transform.getPos().x, 0.25);
    EXPECT_NEAR(child<QDoubleSpinBox>("ed_cRect_sizeX")->value(), before.width, 1e-4);
}

TEST_F(ChannelEditorShadingTest, BlankingPixelsAreStoredAsFractionsOfTheImage)
{
    editor->setChannels({ channel(0), channel(2) });
    showTab("tab_adjust");
    QSignalSpy fades(info(0), &ProjectorInfo::fadeoutChanged);
    typeInto<QDoubleSpinBox>("sb_blanking_left", QStringLiteral("192"));
    typeInto<QDoubleSpinBox>("sb_blanking_right", QStringLiteral("192"));
    typeInto<QDoubleSpinBox>("sb_blanking_top", QStringLiteral("108"));
    for (int n : { 0, 2 }) {
        // All four edges are positions counted from the left or the top: 192 / 1920 = 0.1, 1 - 192
        // / 1920 = 0.9 and 108 / 1080 = 0.1, while the untouched bottom stays at 1.0.
        const DistanceMeasureFadeout& fade = info(n)->getFadeout();
        EXPECT_DOUBLE_EQ(fade.left, 0.1) << n;
        EXPECT_DOUBLE_EQ(fade.right, 0.9) << n;
        EXPECT_DOUBLE_EQ(fade.top, 0.1) << n;
        EXPECT_DOUBLE_EQ(fade.bottom, 1.0) << n;
    }
    EXPECT_DOUBLE_EQ(info(1)->getFadeout().right, 1.0) << "not selected";
    EXPECT_EQ(fades.count(), 3);
    typeInto<QDoubleSpinBox>("sb_blanking_left", QStringLiteral("192"));
    EXPECT_EQ(fades.count(), 3) << "the same value again";
    // Refills the fields from the records, so 0.9 has to come back as 192 px from the right edge
    // and not as 1728 px from the left.
    editor->updateUI();
    EXPECT_EQ(child<QDoubleSpinBox>("sb_blanking_right")->value(), 192);
}

TEST_F(ChannelEditorShadingTest, AProjectorWithoutImageSizeKeepsItsBlankingAndSaysSo)
{
    answer({});
    setResolution(2, 0, 1080);
    editor->setChannels({ channel(0), channel(2) });
    showTab("tab_adjust");
    typeInto<QDoubleSpinBox>("sb_blanking_left", QStringLiteral("192"));
    // The edit is not refused as a whole: projector 0 gets 192 / 1920 = 0.1, and only projector 2
    // is left out and named in a single warning.
    EXPECT_DOUBLE_EQ(info(0)->getFadeout().left, 0.1);
    EXPECT_DOUBLE_EQ(info(2)->getFadeout().left, 0.0) << "no infinite fraction";
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].icon, UserPrompt::Icon::Warning);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("projector 2"))) << shown[0].text.toStdString();

    // Switching the override on needs no image size; its values in pixels do.
    child<QWidget>("gb_blcTweak")->show();
    toggle(child<QGroupBox>("gb_chipOversize"));
    EXPECT_TRUE(info(2)->getChipOversizeOverride());
    EXPECT_EQ(shown.size(), 1u);
    typeInto<QDoubleSpinBox>("sb_chipOversize_top", QStringLiteral("24"));
    // Projector 2 keeps the 0.01 that the override began with, and the refused edit brings the
    // second warning. Its height of 1080 is valid; the zero width alone is enough to refuse a
    // vertical value.
    EXPECT_DOUBLE_EQ(info(0)->getChipOversizeTop(), 24.0 / 1080);
    EXPECT_DOUBLE_EQ(info(2)->getChipOversizeTop(), 0.01);
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(ChannelEditorShadingTest, ChipOversizeOverrideStartsFromTheProjectsOversize)
{
    // At a height of 1200 the starting 0.01 is 12 px, and a typed 24 px is stored as 24 / 1200 =
    // 0.02.
    setResolution(1, 1920, 1200);
    editor->setChannels({ channel(1) });
    showTab("tab_adjust");
    // Hidden in both programs; the slot still works whenever the group is shown.
    child<QWidget>("gb_blcTweak")->show();
    auto* group = child<QGroupBox>("gb_chipOversize");
    ASSERT_FALSE(group->isChecked());
    QSignalSpy overrides(info(1), &ProjectorInfo::chipOversizeOverrideChanged);
    toggle(group);
    ASSERT_TRUE(group->isChecked());
    EXPECT_TRUE(info(1)->getChipOversizeOverride());
    EXPECT_EQ(overrides.count(), 1);
    EXPECT_DOUBLE_EQ(info(1)->getChipOversizeTop(), 0.01);
    EXPECT_DOUBLE_EQ(info(1)->getChipOversizeBottom(), 0.01);
    EXPECT_DOUBLE_EQ(info(1)->getChipOversizeLeft(), 0.006);
    EXPECT_DOUBLE_EQ(info(1)->getChipOversizeRight(), 0.006);
    EXPECT_EQ(child<QDoubleSpinBox>("sb_chipOversize_top")->text(), QStringLiteral("12 px"));
    EXPECT_EQ(child<QDoubleSpinBox>("sb_chipOversize_bottom")->text(), QStringLiteral("12 px"));
    // 0.006 x 1920 is 11.52 px, which the field rounds to 12. Showing it must not write the
    // rounded number back, so the record still has 0.006 at the end.
    EXPECT_EQ(child<QDoubleSpinBox>("sb_chipOversize_left")->text(), QStringLiteral("12 px"));
    EXPECT_EQ(child<QDoubleSpinBox>("sb_chipOversize_right")->text(), QStringLiteral("12 px"));

    typeInto<QDoubleSpinBox>("sb_chipOversize_top", QStringLiteral("24"));
    EXPECT_DOUBLE_EQ(info(1)->getChipOversizeTop(), 0.02);
    EXPECT_DOUBLE_EQ(info(1)->getChipOversizeBottom(), 0.01);

    toggle(group);
    EXPECT_FALSE(info(1)->getChipOversizeOverride());
    EXPECT_DOUBLE_EQ(info(1)->getChipOversizeTop(), 0.02) << "unchecking keeps the values";
    EXPECT_DOUBLE_EQ(info(1)->getChipOversizeLeft(), 0.006);
}

TEST_F(ChannelEditorShadingTest, ShadingValuesReachEverySelectedChannelFieldByField)
{
    // Projector 2 gets a blend group and a contrast of its own, so an edit that copied a whole
    // record from projector 0 would show.
    info(2)->setBlendGroup(3);
    info(2)->setContrast(500);
    editor->setChannels({ channel(0), channel(2) });
    showTab("tab_shading");
    typeInto<QDoubleSpinBox>("sb_brightness", QStringLiteral("2500"));
    for (int n : { 0, 2 })
        EXPECT_EQ(info(n)->getBrightness(), 2500) << n;
    EXPECT_EQ(info(1)->getBrightness(), 1000) << "not selected";
    EXPECT_EQ(info(2)->getBlendGroup(), 3) << "only the edited field";
    EXPECT_EQ(info(2)->getContrast(), 500);

    QSignalSpy groups(info(0), &ProjectorInfo::blendGroupChanged);
    // The value is new for projector 2 only: it goes from 3 to 0, while projector 0 already has 0
    // and must not signal.
    typeInto<QSpinBox>("sb_blendGroup", QStringLiteral("0"));
    EXPECT_EQ(groups.count(), 0) << "the stored blend group again";
    EXPECT_EQ(info(2)->getBlendGroup(), 0);
    EXPECT_EQ(child<QDoubleSpinBox>("sb_brightness")->value(), 2500);
}

TEST_F(ChannelEditorShadingTest, ShowingAChannelWithoutRecordCreatesNoneUntilAnEdit)
{
    const auto held = project->projectorInfos.find(1);
    // The map holds plain pointers, so the record is deleted before its entry is erased; erasing
    // first would leave the iterator unusable.
    if (held != project->projectorInfos.end()) {
        delete held->second;
        project->projectorInfos.erase(held);
    }
    setResolution(1, 1920, 1080);
    // Cleared after the set-up, so a set flag later can only come from showing the channel or from
    // the edit.
    project->setModified(false);
    editor->setChannels({ channel(1) });
    showTab("tab_shading");
    editor->updateUI();
    EXPECT_EQ(project->projectorInfos.count(1), 0u) << "showing reads without creating";
    EXPECT_FALSE(project->isModified());
    EXPECT_EQ(child<QDoubleSpinBox>("sb_brightness")->value(), 1000) << "a new record's values";
    EXPECT_EQ(child<QDoubleSpinBox>("sb_contrast")->value(), 1000);
    EXPECT_EQ(child<QDoubleSpinBox>("sb_blanking_right")->value(), 0);

    typeInto<QDoubleSpinBox>("sb_brightness", QStringLiteral("2500"));
    ASSERT_EQ(project->projectorInfos.count(1), 1u) << "an edit writes the record";
    EXPECT_EQ(project->projectorInfos.at(1)->getBrightness(), 2500);
    EXPECT_TRUE(project->isModified());
}

TEST_F(ChannelEditorShadingTest, GuessesShowAWhiteSquareOnABlackProjection)
{
    struct Case
    {
        const char* button;
        int height;
        std::string square;
    };
    const Case cases[] = { { "pb_calculateBrightness", 1200, "1 rectangle 900 540 120 120 255 255 255" },
        { "pb_calculateContrast", 1080, "1 rectangle 906 486 108 108 255 255 255" } };
    showTab("tab_shading");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        setResolution(1, 1920, c.height);
        editor->setChannels({ channel(1) });
        pictures.clear();
        answer({ std::nullopt });
        click(c.button);
        // All projectors go black first, then projector 1 is cleared once more and gets the
        // square. This comes before the first question, so a cancelled guess has drawn it already.
        // The recorders are built with 1920 x 1080 in both cases, so the 1200 lines come from the
        // project's record.
        const std::vector<std::string> expected
            = { "0 clear 0 0 0", "1 clear 0 0 0", "2 clear 0 0 0", "1 clear 0 0 0", c.square };
        EXPECT_EQ(pictures, expected);
        EXPECT_EQ(questions.size(), 1u) << "Cancel ends the guess";
        EXPECT_EQ(info(1)->getBrightness(), 1000);
        EXPECT_EQ(info(1)->getContrast(), 1000);
    }
}

TEST_F(ChannelEditorShadingTest, BrightnessGuessScalesToTheMeasuredCentre)
{
    // A 2000 x 1000 mm plane lit by projector 0: every cell of the 9 x 9 estimate covers 0.03125 m².
    storeMeasuredPairs(*project->database, 0, pixelLattice(1920, 1080, 13, 9),
        [](double x, double y) { return amath::Avec3<double>(x * 2000 / 1920, 3000, -y * 1000 / 1080); });
    bool ok = false;
    const LuminanceGrid estimate = ShadingGeneratorCV::getBrightness(*project, 0, 9, 9, 0.5, &ok);
    ASSERT_TRUE(ok);
    // A 9 x 9 grid has 8 x 8 = 64 cells. The brightness of 1000 spread over them is 15.625 per
    // cell, or 500 per m², and times 0.5 / pi that is 79.577. Index 40 is the middle of the 81
    // values, row 4 and column 4 counted from 0.
    ASSERT_NEAR(estimate.values[40], 1000.0 / 64 / 0.03125 * 0.5 / M_PI, 1e-3);
    ASSERT_NEAR(estimate.values[40], 79.577, 1e-3);

    editor->setChannels({ channel(0) });
    showTab("tab_shading");
    answer({ 100.0, 0.5 });
    QSignalSpy changes(info(0), &ProjectorInfo::brightnessChanged);
    click("pb_calculateBrightness");
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].title, QStringLiteral("Guess Brightness"));
    EXPECT_EQ(questions[0].label, QStringLiteral("Measured cd/m²"));
    EXPECT_EQ(questions[0].kind, UserPrompt::NumberRequest::Kind::Decimal);
    EXPECT_EQ(questions[0].value, 0);
    EXPECT_EQ(questions[0].minimum, 0);
    EXPECT_EQ(questions[0].maximum, 21474826747.0);
    EXPECT_EQ(questions[0].decimals, 2);
    EXPECT_EQ(questions[1].title, QStringLiteral("Guess Brightness"));
    EXPECT_EQ(questions[1].label, QStringLiteral("Screen Gain"));
    EXPECT_EQ(questions[1].value, 0.5);
    EXPECT_EQ(questions[1].minimum, 0);
    EXPECT_EQ(questions[1].maximum, 1);
    EXPECT_EQ(questions[1].decimals, 2);
    // 1000 x 100 / 79.577 = 1256.6, and the fraction is dropped.
    EXPECT_EQ(info(0)->getBrightness(), 1256);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(child<QDoubleSpinBox>("sb_brightness")->value(), 1256);
    EXPECT_TRUE(shown.empty());

    // Cancel at either question changes nothing.
    for (const std::vector<std::optional<double>>& answers :
        { std::vector<std::optional<double>> { std::nullopt },
            std::vector<std::optional<double>> { 50.0, std::nullopt } }) {
        answer(answers);
        click("pb_calculateBrightness");
        EXPECT_EQ(info(0)->getBrightness(), 1256);
    }
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(ChannelEditorShadingTest, BrightnessGuessWithoutAMeshWarnsAndKeepsTheBrightness)
{
    editor->setChannels({ channel(2) });
    showTab("tab_shading");
    answer({ 100.0, 0.5 });
    QSignalSpy changes(info(2), &ProjectorInfo::brightnessChanged);
    click("pb_calculateBrightness");
    // Both questions are asked before the estimate fails; this test stores no measured pairs for
    // projector 2.
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(info(2)->getBrightness(), 1000) << "not 100 x 1000 / 1";
    EXPECT_EQ(changes.count(), 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, QStringLiteral("Guess Brightness"));
    EXPECT_EQ(shown[0].icon, UserPrompt::Icon::Warning);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("projector 2"))) << shown[0].text.toStdString();
}

TEST_F(ChannelEditorShadingTest, ContrastGuessDividesWhiteByBlack)
{
    editor->setChannels({ channel(1) });
    showTab("tab_shading");
    answer({ 300.0, 0.25 });
    click("pb_calculateContrast");
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].title, QStringLiteral("Guess Contrast"));
    EXPECT_EQ(questions[0].label, QStringLiteral("Measured White cd/m²"));
    EXPECT_EQ(questions[1].label, QStringLiteral("Measured Black cd/m²"));
    for (const UserPrompt::NumberRequest& question : questions) {
        EXPECT_EQ(question.value, 0);
        EXPECT_EQ(question.minimum, 0);
        EXPECT_EQ(question.maximum, 21474826747.0);
        EXPECT_EQ(question.decimals, 4);
    }
    // Clearing all projectors ends with number 2, so this last entry shows that black came after
    // the square. The contrast is then 300 / 0.25 = 1200.
    EXPECT_EQ(pictures.back(), "2 clear 0 0 0") << "the black is measured on an all-black projection";
    EXPECT_EQ(info(1)->getContrast(), 1200);
    EXPECT_EQ(child<QDoubleSpinBox>("sb_contrast")->value(), 1200);

    answer({ 300.0, 0.0 });
    click("pb_calculateContrast");
    EXPECT_EQ(info(1)->getContrast(), 1200);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, QStringLiteral("Guess Contrast"));
    EXPECT_EQ(shown[0].text,
        QStringLiteral("Not able to caclulate contrast.\n Measured black need to be greater than zero."));

    answer({ 300.0, std::nullopt });
    click("pb_calculateContrast");
    EXPECT_EQ(info(1)->getContrast(), 1200);
    EXPECT_TRUE(shown.empty());
}

TEST_F(ChannelEditorShadingTest, GuessesNeedASingleProjector)
{
    editor->setChannels({ channel(0), channel(1) });
    EXPECT_FALSE(child<QPushButton>("pb_calculateBrightness")->isEnabled());
    // The answers are ready although none may be used: a question that came up would be noted and
    // fail the test. The slots are called directly, since the button is disabled for two channels.
    answer({ 100.0, 0.5 });
    editor->guessBrightness();
    editor->guessContrast();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, QStringLiteral("Guess Brightness"));
    EXPECT_EQ(shown[1].title, QStringLiteral("Guess Contrast"));
    for (const UserPrompt::Request& box : shown)
        EXPECT_EQ(box.text, QStringLiteral("Please select a single projector."));
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(pictures.empty()) << "nothing shown";
}

} // namespace
