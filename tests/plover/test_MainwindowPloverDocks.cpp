/*
 * Works the settings, mapping, shading and interpolation editors in the docks of the 2D window and
 * checks what reaches the project behind them. An edit is followed along three traces: the value
 * in the project, its modified mark and the number of settingsChanged signals, which differ from
 * field to field. Most tests first open a small project with openHall(), whose callback can
 * prepare it, and show the window before typing, as keyboard input needs the focus. Choosing a
 * mapping or loading a project again must bind the editors to other records, which is tested by
 * changing a record and looking at the editor, or the other way round.
 */
#include "PloverHall.h"

#include "apps/plover/widgets/InterpolationsEditor.h"
#include "apps/plover/widgets/ShadingInfoEditor.h"
#include "core/geometry/IdentityInterpolation.h"
#include "core/geometry/Mapping.h"
#include "core/geometry/SplineInterpolationBuilder.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/ShadingInfo.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/EditorClicks.h"
#include "ui/clipping/widgets/ClippingEditorGlobalWindow.h"
#include "ui/screen/widgets/MappingEditor.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using editorclicks::type;

namespace {

// Screens 1 and 2 beside the hall's own, each with its blend record, and projector i mapped to
// mappingOf[i].
std::function<void(SorelProjectKestrel&)> mapped(std::vector<int> mappingOf)
{
    // The list is captured by value, because the returned function runs after this call has ended.
    // With { 2, 0, 2, 1 } projectors 0 and 2 use mapping 2, projector 1 uses mapping 0 and
    // projector 3 uses mapping 1. The list must not be longer than the project's projector list,
    // which it indexes.
    return [mappingOf](SorelProjectKestrel& p) {
        // A mapping and its shading record are linked by having the same index in their two lists,
        // so both are appended together. The loop looks at the mappings only and relies on the
        // lists being equally long beforehand.
        while (p.mappings.size() < 3) {
            p.mappings.push_back(new Mapping(&p));
            p.shadingInfos.push_back(new ShadingInfo(&p));
        }
        for (size_t i = 0; i < mappingOf.size(); ++i)
            p.getProjectorInfo(p.projectors[i].num)->setMappingIndex(mappingOf[i]);
    };
}

} // namespace

class PloverDocks : public PloverHallTest
{
protected:
    SorelProject2d& model() { return window->project; }
    // The Settings dock's Shading page; the projector editor has a page of that name too.
    void showShadingTab()
    {
        // The page is looked up within this tab widget, since a search of the whole window could
        // find the other editor's page.
        auto* tabs = child<QTabWidget>("tw_settings");
        tabs->setCurrentWidget(formChild<QWidget>(*tabs, "tab_shading"));
    }

    // A valid image chain whose function nothing could rebuild: gone once the chain is dropped, whether
    // or not a view has refitted it since.
    void plantWarp()
    {
        // The new object is recognised later by its address and not by what it computes.
        planted = std::make_shared<math::IdentityInterpolation>();
        model().transformationsProjToImg[model().projectors[0].num] = planted;
        model().imageWarpsValid = true;
    }
    bool warpDropped()
    {
        // Any of three states counts as dropped: the chain is marked invalid, the projector's
        // entry is gone, or the entry holds another object because a view has already fitted a new
        // one.
        const auto cached = model().transformationsProjToImg.find(model().projectors[0].num);
        return !model().imageWarpsValid || cached == model().transformationsProjToImg.end()
            || cached->second != planted;
    }

    // Holding a reference here keeps the object alive after the project lets go of it. Its address
    // therefore cannot be reused for a newly fitted warp, which would make the comparison in
    // warpDropped() wrong.
    std::shared_ptr<math::Interpolation> planted;
};

TEST_F(PloverDocks, SettingsViewShowsTheProjectsValues)
{
    // The values are unlike those that other tests here find in a project that does not set them,
    // such as gamma 1.8 against 2.2 and touch margin 0.4 against 0.2. A box that was not filled
    // from the project would show.
    ASSERT_NO_FATAL_FAILURE(openHall(1, [](SorelProjectKestrel& p) {
        p.gamma = 1.8;
        p.blackLevel = 0.125;
        p.maxOverlap = 2;
        p.advancedBLC = false;
        p.oversizeH = 0.05;
        p.oversizeV = 0.02;
        p.useTarvik = false;
        p.touchMargin = 0.4;
        p.boundingBoxScale = 1.25f;
        p.autoUniformityAmount = 0.37f;
        p.fnmImage = QStringLiteral("ref.png");
    }));
    EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>("ed_gamma")->value(), 1.8);
    EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>("ed_blackLevel")->value(), 0.125);
    EXPECT_EQ(child<QSpinBox>("sb_maxOverlap")->value(), 2);
    EXPECT_FALSE(child<QCheckBox>("cb_advancedBLC")->isChecked());
    EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>("ed_oversizeH")->value(), 0.05);
    EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>("ed_oversizeV")->value(), 0.02);
    EXPECT_FALSE(child<QCheckBox>("cb_tarvikment")->isChecked());
    EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>("ed_touchMargin")->value(), 0.4);
    // 1.25 is exact as a float, so the strict comparison as a double holds.
    EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>("ed_bbScale")->value(), 1.25);
    // The project keeps a fraction and the box shows percent: 0.37 becomes 37.
    EXPECT_EQ(child<QSpinBox>("sb_automaticUniformityAmount")->value(), 37);
    EXPECT_EQ(child<QLineEdit>("le_bgImage")->text(), QStringLiteral("ref.png"));
    EXPECT_EQ(child<QLineEdit>("le_database")->text(), QStringLiteral("db/hall.db"));
    // Showing the values is no edit.
    EXPECT_FALSE(model().isModified());
}

// Finishing one field stores all fields that differ from the project, not only the one being
// edited, and each stored value gives one signal.
TEST_F(PloverDocks, EnterStoresEveryDifferingFieldWithOneAnnouncementEach)
{
    ASSERT_NO_FATAL_FAILURE(openHall(1, [](SorelProjectKestrel& p) {
        p.gamma = 2.2;
        p.blackLevel = 0.05;
        // More decimals than its box shows: the box's rounding is no edit.
        p.oversizeH = 0.00625;
    }));
    window->show();
    showShadingTab();
    // Created after the project is open, so signals sent while loading are not counted.
    QSignalSpy changed(&model(), &SorelProjectBase::settingsChanged);

    // Black level edited but not finished, then gamma typed and finished with Enter.
    child<QDoubleSpinBox>("ed_blackLevel")->setValue(0.1);
    // setValue() above changed the box without finishing the edit, so the black level waits until
    // Enter is pressed here. Two values differ by then, 0.1 against 0.05 and 1.8 against 2.2,
    // which gives the two signals expected below.
    type(child<QDoubleSpinBox>("ed_gamma"), QStringLiteral("1.8"));

    EXPECT_DOUBLE_EQ(model().gamma, 1.8);
    EXPECT_DOUBLE_EQ(model().blackLevel, 0.1);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(model().isModified());
    // The box can only show a rounded value. Comparing that with the project directly would look
    // like an edit and overwrite 0.00625 although nobody touched the field.
    EXPECT_DOUBLE_EQ(model().oversizeH, 0.00625);
    EXPECT_DOUBLE_EQ(model().oversizeV, 0.01);
    EXPECT_DOUBLE_EQ(model().maxOverlap, 4.0);
    EXPECT_TRUE(model().advancedBLC);
    EXPECT_TRUE(model().useTarvik);
    EXPECT_FLOAT_EQ(model().boundingBoxScale, 1.0f);
    EXPECT_DOUBLE_EQ(model().touchMargin, 0.2);

    // Nothing differs any more.
    QTest::keyClick(child<QDoubleSpinBox>("ed_gamma"), Qt::Key_Return);
    EXPECT_EQ(changed.count(), 2);
}

// This field takes a path of its own: the value is stored, the project marked and the warps
// dropped, but no settingsChanged is sent.
TEST_F(PloverDocks, TouchMarginMarksTheProjectWithoutAnnouncingIt)
{
    ASSERT_NO_FATAL_FAILURE(openHall(1));
    window->show();
    ASSERT_FALSE(window->windowTitle().endsWith(QLatin1Char('*')));
    QSignalSpy changed(&model(), &SorelProjectBase::settingsChanged);
    // Planted right before the edit, so that opening and showing the window cannot be what drops
    // it.
    plantWarp();

    type(child<QDoubleSpinBox>("ed_touchMargin"), QStringLiteral("0.5"));

    EXPECT_DOUBLE_EQ(model().touchMargin, 0.5);
    EXPECT_TRUE(model().isModified());
    EXPECT_TRUE(window->windowTitle().endsWith(QLatin1Char('*')));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(warpDropped());
}

TEST_F(PloverDocks, UniformityAmountIsStoredAsAFraction)
{
    ASSERT_NO_FATAL_FAILURE(openHall(1));
    window->show();
    showShadingTab();
    QSignalSpy changed(&model(), &SorelProjectBase::settingsChanged);

    // The typed percentage is divided by 100 on its way into the project, so 37 is stored as 0.37.
    type(child<QSpinBox>("sb_automaticUniformityAmount"), QStringLiteral("37"));
    EXPECT_FLOAT_EQ(model().autoUniformityAmount, 0.37f);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(model().isModified());

    // The check box switches the correction and, with it, whether the amount can be edited.
    const bool before = model().autoUniformity;
    // All checks compare with the state found at the start, so the test holds whether the
    // correction is on or off by default.
    editorclicks::tick(child<QCheckBox>("cb_automaticUniformity"));
    EXPECT_NE(model().autoUniformity, before);
    EXPECT_EQ(child<QSpinBox>("sb_automaticUniformityAmount")->isEnabled(), model().autoUniformity);
    EXPECT_EQ(changed.count(), 2);
    editorclicks::tick(child<QCheckBox>("cb_automaticUniformity"));
    EXPECT_EQ(model().autoUniformity, before);
    EXPECT_EQ(child<QSpinBox>("sb_automaticUniformityAmount")->isEnabled(), before);
    // One signal came from the amount and one from each of the two clicks.
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(PloverDocks, TarvikBoxStoresTheChoiceOnceAndDropsTheWarps)
{
    ASSERT_NO_FATAL_FAILURE(openHall(1));
    window->show();
    ASSERT_TRUE(model().useTarvik);
    QSignalSpy changed(&model(), &SorelProjectBase::settingsChanged);
    plantWarp();

    editorclicks::tick(child<QCheckBox>("cb_tarvikment"));

    EXPECT_FALSE(model().useTarvik);
    EXPECT_TRUE(warpDropped());
    // Switching the choice also drops the warps, yet the two effects together must send a single
    // signal.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(model().isModified());
}

TEST(PloverDocksNoProject, EditsChangeNothing)
{
    const QString folder = makeTempDir();
    // Done before the window is built, so that the window already works with the settings in the
    // temporary folder.
    isolateSettings(folder);
    {
        // The window lives in an inner block and is gone before the folder is removed.
        MainwindowPlover window;
        QSignalSpy changed(&window.project, &SorelProjectBase::settingsChanged);
        // setValue() leaves the boxes different from the project without finishing an edit. The
        // handlers called below therefore have something to store and have to decline because no
        // project is open.
        formChild<QDoubleSpinBox>(window, "ed_gamma")->setValue(3.0);
        formChild<QDoubleSpinBox>(window, "ed_touchMargin")->setValue(0.7);
        formChild<QSpinBox>(window, "sb_automaticUniformityAmount")->setValue(37);
        // The handlers are called directly, since the dock is disabled without a project and
        // clicks or keys would not get through to them.
        window.updateValue();
        window.on_cb_tarvikment_stateChanged(Qt::Unchecked);
        window.on_cb_automaticUniformity_clicked(!window.project.autoUniformity);
        window.on_sb_automaticUniformityAmount_editingFinished();
        window.duplicateCurrentMapping();

        EXPECT_DOUBLE_EQ(window.project.gamma, 2.2);
        EXPECT_DOUBLE_EQ(window.project.touchMargin, 0.2);
        EXPECT_TRUE(window.project.useTarvik);
        EXPECT_FLOAT_EQ(window.project.autoUniformityAmount, 0.75f);
        // The one mapping that is there without a loaded project must not be duplicated.
        EXPECT_EQ(window.project.mappings.size(), 1u);
        EXPECT_FALSE(window.project.isModified());
        EXPECT_EQ(changed.count(), 0);
        EXPECT_FALSE(formChild<QDockWidget>(window, "dockSettings")->isEnabled());
    }
    QDir(folder).removeRecursively();
}

TEST_F(PloverDocks, OversizeTestInsetsABlackRectangleByTheMargins)
{
    ASSERT_NO_FATAL_FAILURE(openHall(2, [](SorelProjectKestrel& p) {
        p.oversizeH = 0.05;
        p.oversizeV = 0.02;
    }));
    window->show();
    showShadingTab();
    // Drops the calls made while the project was opened, so that only those caused by the button
    // are compared.
    for (auto& [number, output] : outputs.outputs)
        output->calls.clear();

    // The margins are taken off on both sides: 1920 - 2 * 96 = 1728 and 1080 - 2 * 21 = 1038. The
    // height follows from the truncated margin, not from 21.6.
    QTest::mouseClick(child<QPushButton>("pb_oversize_test"), Qt::LeftButton);

    // 0.05 x 1920 = 96 on either side; 0.02 x 1080 = 21.6, truncated to 21.
    const std::vector<std::string> expected { "switchMode 0", "clear 15 15 15",
        "drawRectangleRGB 96 21 1728 1038 0 0 0", "bufferSwapRequest" };
    // Makes sure that the loop below really checks something for two projectors.
    ASSERT_EQ(window->project.projectors.size(), 2u);
    for (const ProjectorData& record : window->project.projectors)
        EXPECT_EQ(outputs.callsOf(record.num), expected) << record.num;
}

TEST_F(PloverDocks, ChoosingAMappingSelectsExactlyItsProjectors)
{
    ASSERT_NO_FATAL_FAILURE(openHall(4, mapped({ 2, 0, 2, 1 })));
    window->show();
    ASSERT_EQ(child<QComboBox>("cb_mappings")->count(), 3);
    // A copy, so the expected numbers do not depend on what the choice does to the project's list.
    const std::vector<ProjectorData> records = model().projectors;
    ASSERT_EQ(records.size(), 4u);

    child<QComboBox>("cb_mappings")->setCurrentIndex(2);

    std::vector<int> selected;
    for (const ProjectorData& record : window->selectedProjectors())
        selected.push_back(record.num);
    // The order of the selection is not part of the check. The expected list has to be in
    // ascending order for the comparison to work.
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (std::vector<int> { records[0].num, records[2].num }));
    EXPECT_EQ(child<MappingEditor>("mappingSettings")->getMapping(), model().mappings[2]);

    child<QComboBox>("cb_mappings")->setCurrentIndex(1);
    selected.clear();
    for (const ProjectorData& record : window->selectedProjectors())
        selected.push_back(record.num);
    // The projectors of mapping 2 must be gone from the selection, so a new choice replaces the
    // old one instead of adding to it.
    EXPECT_EQ(selected, std::vector<int> { records[3].num });
    EXPECT_EQ(child<MappingEditor>("mappingSettings")->getMapping(), model().mappings[1]);
    // Choosing a mapping changes the view and the selection but is no edit of the project.
    EXPECT_FALSE(model().isModified());
}

TEST_F(PloverDocks, AdvancedBlackLevelCorrectionHidesOverlapAndBlackLevel)
{
    ASSERT_NO_FATAL_FAILURE(openHall(1, [](SorelProjectKestrel& p) { p.advancedBLC = false; }));
    window->show();
    showShadingTab();
    // Labels are listed with their boxes, because a box hidden without its label would leave the
    // label standing alone.
    const std::vector<QWidget*> simple { child<QLabel>("label_53"), child<QSpinBox>("sb_maxOverlap"),
        child<QLabel>("label_22"), child<QDoubleSpinBox>("ed_blackLevel") };
    const std::vector<QWidget*> kept { child<QLabel>("label_33"), child<QDoubleSpinBox>("ed_oversizeH"),
        child<QDoubleSpinBox>("ed_oversizeV"), child<QPushButton>("pb_oversize_test") };
    // isHidden() asks whether the widget itself was hidden. isVisible() would also depend on its
    // parents and the current tab.
    for (QWidget* widget : simple)
        EXPECT_FALSE(widget->isHidden()) << widget->objectName().toStdString();
    QSignalSpy changed(&model(), &SorelProjectBase::settingsChanged);

    editorclicks::tick(child<QCheckBox>("cb_advancedBLC"));
    EXPECT_TRUE(model().advancedBLC);
    EXPECT_EQ(changed.count(), 1);
    for (QWidget* widget : simple)
        EXPECT_TRUE(widget->isHidden()) << widget->objectName().toStdString();
    for (QWidget* widget : kept)
        EXPECT_FALSE(widget->isHidden()) << widget->objectName().toStdString();

    // The second click must bring back what the first one hid.
    editorclicks::tick(child<QCheckBox>("cb_advancedBLC"));
    EXPECT_FALSE(model().advancedBLC);
    for (QWidget* widget : simple)
        EXPECT_FALSE(widget->isHidden()) << widget->objectName().toStdString();
}

TEST_F(PloverDocks, ShadingEditorIsATabOfTheMappingEditor)
{
    ASSERT_NO_FATAL_FAILURE(openHall(1));
    auto* tabs = child<MappingEditor>("mappingSettings")->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    ASSERT_TRUE(tabs);
    const int tab = tabs->indexOf(child<ShadingInfoEditor>("shadingInfoSettings"));
    // indexOf() gives -1 for a widget that is not a page, so this has to hold before the tab's
    // text is read.
    ASSERT_GE(tab, 0);
    EXPECT_EQ(tabs->tabText(tab), QStringLiteral("Shading"));
    // Bound to the first mapping's record once the project is open; without one it is disabled.
    EXPECT_TRUE(child<ShadingInfoEditor>("shadingInfoSettings")->isEnabled());
    EXPECT_EQ(child<ShadingInfoEditor>("shadingInfoSettings")->getShadingInfo(), model().shadingInfos[0]);
    EXPECT_EQ(child<MappingEditor>("mappingSettings")->getMapping(), model().mappings[0]);
    // Ends the first window before the second is built. model() must not be used from here on, as
    // it refers into the window that is gone.
    window.reset();
    MainwindowPlover empty;
    EXPECT_FALSE(formChild<ShadingInfoEditor>(empty, "shadingInfoSettings")->isEnabled());
    EXPECT_EQ(formChild<ShadingInfoEditor>(empty, "shadingInfoSettings")->getShadingInfo(), nullptr);
}

TEST_F(PloverDocks, DuplicatingTheCurrentMappingAsksAndAppendsOne)
{
    ASSERT_NO_FATAL_FAILURE(openHall(1));
    const size_t mappings = model().mappings.size();
    PromptAnswers answers(UserPrompt::Ok);

    child<QAction>("actionDuplicate_Current_Mapping")->trigger();

    // Each entry joins the title and the text of a question with a bar, so this also shows that
    // there was exactly one question.
    EXPECT_EQ(answers.asked, QStringList { QStringLiteral("Mappings|Duplicate current mapping 0") });
    EXPECT_EQ(model().mappings.size(), mappings + 1);
    // The copy needs a shading record of its own, as both lists are read with the same index.
    EXPECT_EQ(model().shadingInfos.size(), model().mappings.size());
    EXPECT_EQ(child<QComboBox>("cb_mappings")->count(), int(mappings + 1));
    // The copy is appended and the choice stays on the mapping that was duplicated.
    EXPECT_EQ(child<QComboBox>("cb_mappings")->currentIndex(), 0);
    EXPECT_TRUE(model().isModified());
}

TEST_F(PloverDocks, DestroyingTheWindowWithAnUnfinishedEditReachesNoSlot)
{
    ASSERT_NO_FATAL_FAILURE(openHall(1));
    window->show();
    // A widget has the focus only in the active window, and the whole test rests on the focus
    // being lost later.
    QApplication::setActiveWindow(window.get());
    child<QDoubleSpinBox>("ed_touchMargin")->setFocus();
    QTest::keyClicks(child<QDoubleSpinBox>("ed_touchMargin"), QStringLiteral("5"));
    ASSERT_TRUE(child<QDoubleSpinBox>("ed_touchMargin")->hasFocus());
    // Deleting the widgets takes the focus from the field, which finishes its edit: the window, whose
    // project is gone by then, must not hear of it.
    int finished = 0;
    int reachedWindow = 0;
    QObject::connect(child<QDoubleSpinBox>("ed_touchMargin"), &QAbstractSpinBox::editingFinished,
        [&finished] { ++finished; });
    // The window is the context object here, so this connection stands for the window's own slots
    // and goes when connections to the window are cut. The one above has no receiver and stays as
    // long as the field does.
    QObject::connect(child<QDoubleSpinBox>("ed_touchMargin"), &QAbstractSpinBox::editingFinished,
        window.get(), [&reachedWindow] { ++reachedWindow; });

    window.reset();
    // Shows that the edit really was finished during destruction. Without this the zero below
    // could simply mean that no signal was sent.
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(reachedWindow, 0);
}

TEST_F(PloverDocks, UseDefaultCopiesTheDefaultScreenIntoTheMapping)
{
    ASSERT_NO_FATAL_FAILURE(openHall(1, [](SorelProjectKestrel& p) {
        ASSERT_FALSE(p.screens.empty());
        // The screen and the mapping get different types, so that the copy can be told from what
        // was there before.
        p.screens[0]->setMappingType(Mapping::Cylindrical);
        p.mappings[0]->setMappingType(Mapping::Orthographic);
    }));
    window->show();
    ASSERT_EQ(model().mappings[0]->getMappingType(), int(Mapping::Orthographic));

    QTest::mouseClick(child<QPushButton>("pb_useDefaultMapping"), Qt::LeftButton);

    EXPECT_EQ(model().mappings[0]->getMappingType(), int(Mapping::Cylindrical));
    // The editor has to be bound to the project's first mapping after its values were copied.
    EXPECT_EQ(child<MappingEditor>("mappingSettings")->getMapping(), model().mappings[0]);
    EXPECT_TRUE(model().isModified());
}

// A value typed but not yet finished counts as an edit when the window asks whether to save.
TEST_F(PloverDocks, ClosingWithAnUnfinishedEditAsksAndCanSaveIt)
{
    ASSERT_NO_FATAL_FAILURE(openHall(1));
    window->show();
    QApplication::setActiveWindow(window.get());
    child<QDoubleSpinBox>("ed_touchMargin")->setFocus();
    // Selects the old value so that 0.5 replaces it instead of being inserted into it.
    child<QDoubleSpinBox>("ed_touchMargin")->selectAll();
    QTest::keyClicks(child<QDoubleSpinBox>("ed_touchMargin"), QStringLiteral("0.5"));
    ASSERT_TRUE(child<QDoubleSpinBox>("ed_touchMargin")->hasFocus());
    // Typing alone must not have stored anything yet. Otherwise the close below would find an
    // edited project anyway and prove nothing.
    ASSERT_FALSE(model().isModified());

    int asked = 0;
    const UserPrompt::ScopedHandler answer([&asked](const UserPrompt::Request& request) {
        // Only questions with this title are counted, although every question gets the same
        // answer.
        if (request.title == QLatin1String("Application"))
            ++asked;
        // Cancel keeps the window open, so close() returns false and the project can still be
        // looked at afterwards.
        return UserPrompt::Cancel;
    });
    EXPECT_FALSE(window->close());
    EXPECT_EQ(asked, 1);
    // The pending text was stored before the question was asked, and cancelling does not take it
    // back.
    EXPECT_DOUBLE_EQ(model().touchMargin, 0.5);
    EXPECT_TRUE(model().isModified());
}

TEST_F(PloverDocks, ChoosingAMappingBindsTheShadingEditorToItsRecord)
{
    ASSERT_NO_FATAL_FAILURE(openHall(2, mapped({ 0, 2 })));
    window->show();
    QApplication::setActiveWindow(window.get());
    ShadingInfoEditor* editor = child<ShadingInfoEditor>("shadingInfoSettings");
    EXPECT_TRUE(editor->isEnabled());
    EXPECT_EQ(editor->getShadingInfo(), model().shadingInfos[0]);

    child<QComboBox>("cb_mappings")->setCurrentIndex(2);
    ASSERT_EQ(editor->getShadingInfo(), model().shadingInfos[2]);
    // Remembered to show that the edit below reaches the chosen record alone.
    const int firstWidth = model().shadingInfos[0]->sourceWidth;
    type(formChild<QSpinBox>(*editor, "ed_blending_resX"), QStringLiteral("640"));
    EXPECT_EQ(model().shadingInfos[2]->sourceWidth, 640);
    EXPECT_EQ(model().shadingInfos[0]->sourceWidth, firstWidth);

    // The record left behind no longer refreshes the editor.
    model().shadingInfos[0]->sourceWidth = 321;
    emit model().shadingInfos[0]->settingsChanged();
    EXPECT_EQ(formChild<QSpinBox>(*editor, "ed_blending_resX")->value(), 640);

    // "Edit..." shows the clipping window on the chosen mapping's clip shapes.
    QTest::mouseClick(formChild<QPushButton>(*editor, "pb_editClippingProjector"), Qt::LeftButton);
    EXPECT_TRUE(window->clippingWindow->isVisible());
    // Compares addresses: the clipping window has to work on the clip shapes inside the chosen
    // record and not on a copy.
    EXPECT_EQ(window->clippingWindow->clippingScene(), &model().shadingInfos[2]->clipData);
    window->clippingWindow->close();
}

TEST_F(PloverDocks, ReloadingBindsTheEditorsToTheNewProject)
{
    ASSERT_NO_FATAL_FAILURE(openHall(1));
    ShadingInfoEditor* editor = child<ShadingInfoEditor>("shadingInfoSettings");
    // Loads the same file into the same window. The records are read from the project again below,
    // as pointers from before the load may no longer be valid.
    ASSERT_TRUE(window->loadProject(projectFile));
    ASSERT_EQ(editor->getShadingInfo(), model().shadingInfos[0]);
    model().shadingInfos[0]->sourceWidth = 777;
    // The changed width appears only if the editor listens to the record of the newly loaded
    // project.
    emit model().shadingInfos[0]->settingsChanged();
    EXPECT_EQ(formChild<QSpinBox>(*editor, "ed_blending_resX")->value(), 777);

    // The interpolation editor shows the reloaded builders: exactly those of the project.
    InterpolationsEditor& interpolation = *child<InterpolationsEditor>("interpolationSettings");
    // A group is checked exactly when the project has a builder for it, so its state is compared
    // with the presence of the map entry.
    EXPECT_EQ(formChild<QGroupBox>(interpolation, "gb_2d")->isChecked(),
        model().builders.count(SorelProject::IMAGE_2D) == 1);
    EXPECT_EQ(formChild<QGroupBox>(interpolation, "gb_fullMesh")->isChecked(),
        model().builders.count(SorelProject::FULL_MESH) == 1);
    EXPECT_TRUE(formChild<QGroupBox>(interpolation, "gb_3d")->isHidden());
}

TEST_F(PloverDocks, SettingsViewRefreshesTheInterpolationEditor)
{
    ASSERT_NO_FATAL_FAILURE(openHall(1));
    InterpolationsEditor& interpolation = *child<InterpolationsEditor>("interpolationSettings");
    // A change the project does not announce shows once the settings view is refreshed.
    model().builders[SorelProject::GENERAL].reset(new math::SplineInterpolationBuilder());
    window->updateSettingsView();
    // Index 1 is the entry that stands for the spline builder set above.
    EXPECT_EQ(formChild<QComboBox>(interpolation, "cb_generalType")->currentIndex(), 1);
}
