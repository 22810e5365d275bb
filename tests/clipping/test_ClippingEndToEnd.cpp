/*
 * Drives the clipping editor from a button click to the blend mask and the saved project, using
 * real widgets and synthetic mouse and keyboard input. The fixture makes a project in a temporary
 * folder for each test and records the text of prompts, so a test can also check that none
 * appeared. A test opens the window through the channel editor, edits the scene owned by the
 * project, then reads back the mask, the modified flag or the scene the window shows. Saving gives
 * the clean state against which the next edit is judged, so the order of saves and edits matters.
 */
#include "core/blending/ShadingGeneratorCV.h"
#include "core/project/HvlChannel.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/ShadingInfo.h"
#include "core/project/SorelProject.h"
#include "core/project/UserPrompt.h"
#include "ui/channel/widgets/HvlChannelEditor.h"
#include "ui/clipping/ClippingScene.h"
#include "ui/clipping/EditableRectangleItem.h"
#include "ui/clipping/widgets/ClippingEditorWindow.h"
#include "ui/clipping/widgets/ClippingView.h"
#include "ui/clipping/widgets/GraphicsItemEditor.h"

#include "tests/clipping/ClippingHall.h"
#include "tests/clipping/ClippingWindowTestUtil.h"
#include "tests/common/MeasuredPairs.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <opencv2/core.hpp>

#include <functional>
#include <memory>

namespace {

// Exact equality, with no tolerance: the infinity norm is the largest single difference, so one
// differing element fails. Size and type are compared first because cv::norm raises an error on
// two matrices that do not match.
bool sameFloats(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0.0;
}

class ClippingEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        parent = makeTempDir();
        // Done before the project and the widgets exist, so that nothing built later in the test
        // starts from other settings.
        isolateSettings(parent);
        project = makeProject(parent, QStringLiteral("drawn"));
        ASSERT_TRUE(project);
        // Prompts are noted in asked and answered with Ok, so a test runs on without a user and
        // can compare the texts afterwards.
        boxes = std::make_unique<UserPrompt::ScopedHandler>([this](const UserPrompt::Request& request) {
            asked.push_back(request.text);
            return UserPrompt::Ok;
        });
    }
    void TearDown() override
    {
        // The panel was handed a raw pointer to the project, so it goes first. The folder is
        // removed last, once neither object is left to use it.
        panel.reset();
        project.reset();
        QDir(parent).removeRecursively();
    }

    // The channel editor on the project's one channel, its "Edit..." of Clipping clicked.
    ClippingEditorWindow* openFromChannelEditor()
    {
        panel = std::make_unique<HvlChannelEditor>();
        panel->setProject(project.get());
        panel->setChannels({ project->channels.at(0) });
        panel->show();
        if (!QTest::qWaitForWindowExposed(panel.get()))
            return nullptr;
        // findChild searches the whole widget tree, so it finds the button even while its tab page
        // is hidden.
        auto* edit = panel->findChild<QPushButton*>(QStringLiteral("pb_editClippingProjector"));
        auto* tabs = panel->findChild<QTabWidget*>(QStringLiteral("tw_channelSettings"));
        // A widget on a page that is not current is not visible. The page that contains the button
        // is brought to the front, or the check below would fail.
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i)->isAncestorOf(edit))
                tabs->setCurrentIndex(i);
        // A click is only worth sending to a button a user could press. The failure is recorded
        // here and null returned, which the callers turn into a stop with ASSERT_TRUE.
        if (!edit->isEnabled() || !edit->isVisible()) {
            ADD_FAILURE() << "Edit... enabled " << edit->isEnabled() << ", visible " << edit->isVisible();
            return nullptr;
        }
        QTest::mouseClick(edit, Qt::LeftButton);
        ClippingEditorWindow* window = panel->clippingEditorWindow();
        if (!window || !QTest::qWaitForWindowExposed(window)) {
            ADD_FAILURE() << "no window shown";
            return nullptr;
        }
        QApplication::setActiveWindow(window);
        return window;
    }

    // Mouse events of a graphics view arrive at its viewport, so the click goes there and not to
    // the view. mapFromScene gives whole pixels, so the point hit can differ slightly from the
    // scene point asked for.
    static void clickAt(ClippingEditorWindow& window, QPointF scenePoint)
    {
        ClippingView* view = window.view();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->mapFromScene(scenePoint));
    }

    // Types as a user would: the old text is selected so that the new text replaces it, and Return
    // commits the value. A failed ASSERT here leaves only this helper; the calling test carries on
    // with its next line.
    static void typeInto(GraphicsItemEditor& panel, const char* name, const QString& text)
    {
        auto* field = panel.findChild<QDoubleSpinBox*>(QLatin1String(name));
        ASSERT_TRUE(field) << name;
        ASSERT_TRUE(field->isVisible()) << name;
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    QString parent;
    // Owns the scenes the tests edit; tests that reload or reset it must not use scene pointers
    // taken earlier.
    std::unique_ptr<SorelProject> project;
    std::unique_ptr<HvlChannelEditor> panel;
    std::unique_ptr<UserPrompt::ScopedHandler> boxes;
    // Texts of the prompts raised so far, in order.
    QStringList asked;
};

} // namespace

TEST_F(ClippingEndToEnd, ARectangleDrawnInTheWindowReachesTheBlendMaskAndTheProjectFile)
{
    // The same rectangle built by hand: 300 x 200 shape units centred on (250, 400).
    std::unique_ptr<SorelProject> byHand = makeProject(parent, QStringLiteral("byhand"));
    ASSERT_TRUE(byHand);
    // The rectangle is centred on its own origin, so setPos places its centre. It covers 250 - 150
    // = 100 to 400 across and 400 - 100 = 300 to 500 down.
    EditableRectangleItem* built = byHand->getProjectorInfo(0)->getClipData()->addEditableRect(
        QRectF(-150, -100, 300, 200), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    built->setPos(250, 400);
    const cv::Mat expected = maskOf(*byHand, ShadingGeneratorCV::SHADING_CLIP_MASKS);
    ASSERT_EQ(expected.rows, kMaskH);
    ASSERT_EQ(expected.cols, kMaskW);
    // Checks the reference itself first; two equally empty masks would otherwise agree and prove
    // nothing.
    ASSERT_TRUE(holdsTheTestRectangle(expected));

    // Gives a clean starting state, so that the modified flag seen after the click can only come
    // from what happens in the window.
    ASSERT_TRUE(project->save(project->projectFileName));
    ASSERT_FALSE(project->isModified());
    ClippingEditorWindow* window = openFromChannelEditor();
    ASSERT_TRUE(window);
    ClippingScene* scene = project->getProjectorInfo(0)->getClipData();
    ASSERT_EQ(window->clippingScene(), scene) << "the record's own scene, edited in place";
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Clipping Projector 0"));

    // The key and the click together must leave exactly one item in the scene, which was empty
    // before.
    QTest::keyClick(window->view()->viewport(), Qt::Key_R);
    clickAt(*window, QPointF(250, 400));
    settle();
    ASSERT_EQ(scene->items().size(), 1);
    EXPECT_TRUE(project->isModified()) << "a new shape is an unsaved change";

    // Saved again: picking the shape is no change, typing its geometry is.
    ASSERT_TRUE(project->save(project->projectFileName));
    ASSERT_FALSE(project->isModified());
    // With V pressed first, the same click selects the shape under it instead of adding a second
    // one.
    QTest::keyClick(window->view()->viewport(), Qt::Key_V);
    clickAt(*window, QPointF(250, 400));
    settle();
    ASSERT_EQ(scene->selectedItems().size(), 1);
    EXPECT_FALSE(project->isModified()) << "a selection alone";

    // This program hides the item dock; the user shows it from the window's pop-up menu of docks.
    auto* itemDock = window->findChild<QDockWidget*>(QStringLiteral("dockWidget_ItemEditor"));
    ASSERT_TRUE(itemDock);
    itemDock->toggleViewAction()->trigger();
    GraphicsItemEditor* dock = window->itemEditor();
    ASSERT_TRUE(dock->isVisible());
    // The fields take fractions of the 1000-unit shape space: 0.25 and 0.4 give the centre (250,
    // 400), 0.3 and 0.2 give 300 x 200. That is the rectangle built by hand above, so the masks
    // must match exactly.
    typeInto(*dock, "sb_x", QStringLiteral("0.25"));
    typeInto(*dock, "sb_y", QStringLiteral("0.4"));
    typeInto(*dock, "sb_rectangleWidth", QStringLiteral("0.3"));
    typeInto(*dock, "sb_rectangleHeight", QStringLiteral("0.2"));
    settle();
    EXPECT_TRUE(project->isModified());
    EXPECT_TRUE(sameFloats(maskOf(*project, ShadingGeneratorCV::SHADING_CLIP_MASKS), expected));

    const QString file = project->projectFileName;
    ASSERT_TRUE(project->save(file));
    // The panel still points at the old project, so it is dropped before that project is replaced.
    panel.reset();
    project = std::make_unique<SorelProject>();
    ASSERT_TRUE(project->load(file));
    settle();
    EXPECT_FALSE(project->isModified()) << "reading the shapes is no edit";
    EXPECT_TRUE(sameFloats(maskOf(*project, ShadingGeneratorCV::SHADING_CLIP_MASKS), expected));
    EXPECT_TRUE(asked.isEmpty()) << asked.join(QLatin1Char('|')).toStdString();
}

TEST_F(ClippingEndToEnd, EditsOfEitherOwnersSceneMarkTheProjectModifiedWithoutAChangeSignal)
{
    struct Case
    {
        const char* owner;
        std::function<ClippingScene*(SorelProject&)> scene;
    };
    // Both owners go through the same steps; the function fetches the scene from the project anew
    // for each case.
    const Case cases[] = {
        { "projector record", [](SorelProject& p) { return p.getProjectorInfo(0)->getClipData(); } },
        { "blend region", [](SorelProject& p) { return &p.shadingInfos.at(0)->clipData; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owner);
        ClippingScene* scene = c.scene(*project);
        // Clears the flag that the previous case left set by its deletion.
        ASSERT_TRUE(project->save(project->projectFileName));
        int changes = 0;
        // The lambda refers to a counter local to this pass, while the project lives on. The
        // connection is therefore cut at the end of the pass.
        const QMetaObject::Connection counting
            = QObject::connect(project.get(), &SorelProjectBase::settingsChanged, [&changes] { ++changes; });

        EditableRectangleItem* shape
            = scene->addEditableRect(QRectF(-50, -50, 100, 100), QPen(Qt::NoPen), QBrush(Qt::black), 0);
        settle();
        EXPECT_TRUE(project->isModified()) << "added";

        ASSERT_TRUE(project->save(project->projectFileName));
        shape->setSelected(true);
        settle();
        EXPECT_FALSE(project->isModified()) << "selected";
        shape->setSelected(false);
        settle();
        EXPECT_FALSE(project->isModified()) << "deselected";

        shape->setPos(300, 300);
        settle();
        EXPECT_TRUE(project->isModified()) << "moved";

        ASSERT_TRUE(project->save(project->projectFileName));
        scene->setBackgroundBrush(Qt::black);
        settle();
        EXPECT_TRUE(project->isModified()) << "background";

        ASSERT_TRUE(project->save(project->projectFileName));
        // Deleting a graphics item also takes it out of its scene, so this counts as an edit
        // without a call on the scene.
        delete shape;
        settle();
        EXPECT_TRUE(project->isModified()) << "deleted";
        EXPECT_EQ(changes, 0) << "the views are not refreshed for a clipping edit";
        QObject::disconnect(counting);
    }
}

TEST_F(ClippingEndToEnd, AReloadedProjectLeavesTheWindowOnItsOwnSceneAndTheNextEditOnTheNewRecord)
{
    ClippingEditorWindow* window = openFromChannelEditor();
    ASSERT_TRUE(window);
    ClippingScene* first = project->getProjectorInfo(0)->getClipData();
    ASSERT_EQ(window->clippingScene(), first);
    first->addEditableRect(QRectF(-50, -50, 100, 100), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    ASSERT_TRUE(project->save(project->projectFileName));

    // Reading the file replaces every projector record, and with it the scene the window shows.
    ASSERT_TRUE(project->load(project->projectFileName));
    // Deferred deletions are not carried out by ordinary event processing outside an event loop,
    // so they are forced here before the window is examined.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settle();
    ClippingScene* now = project->getProjectorInfo(0)->getClipData();
    // After the load, first serves only as an address to compare with; the scene behind it must
    // not be used.
    ASSERT_NE(now, first);
    ASSERT_TRUE(window->clippingScene());
    EXPECT_NE(window->clippingScene(), now);
    EXPECT_TRUE(window->clippingScene()->items().isEmpty()) << "the window's own, empty scene";

    // The panel needs the channel of the reloaded project before the button can lead to the new
    // record. The one shape expected there is the one saved before the load.
    panel->setChannels({ project->channels.at(0) });
    QTest::mouseClick(
        panel->findChild<QPushButton*>(QStringLiteral("pb_editClippingProjector")), Qt::LeftButton);
    EXPECT_EQ(window->clippingScene(), now);
    EXPECT_EQ(now->items().size(), 1);
    EXPECT_TRUE(window->isVisible());

    panel->setChannels({});
    EXPECT_FALSE(window->isVisible()) << "closed when the channels change";

    // The records go with their project; the window keeps none of their scenes.
    panel->setChannels({ project->channels.at(0) });
    panel->editClipping();
    ASSERT_EQ(window->clippingScene(), now);
    project.reset();
    ASSERT_TRUE(window->clippingScene());
    EXPECT_TRUE(window->clippingScene()->items().isEmpty());
    // With the project gone there is no projector to edit, so this call ends in the prompt. The
    // whole list is compared, which also shows that no earlier step asked anything.
    panel->editClipping();
    EXPECT_EQ(asked, QStringList(QStringLiteral("Please select a single projector.")));
}
