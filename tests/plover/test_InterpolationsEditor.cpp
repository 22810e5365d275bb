#include "PloverHall.h"

#include "apps/plover/widgets/InterpolationsEditor.h"
#include "core/geometry/CombineInterpolationBuilder.h"
#include "core/geometry/InterpolationBuilder.h"
#include "core/geometry/PolynomInterpolationBuilder.h"
#include "core/geometry/SplineInterpolationBuilder.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/EditorClicks.h"

#include <QApplication>
#include <QChildEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QLayout>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>

namespace {

using Use = SorelProject::INTERPOLATION_BUILDER_USE;

// Counts the widgets put into a group box: one per parameter editor shown there.
class AddedWidgets : public QObject
{
public:
    explicit AddedWidgets(QObject* watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(event)->child()->isWidgetType())
            ++count;
        return false;
    }
};

// The interpolation editor of the window with a hall project open, on its tab of the Settings dock.
class InterpolationEditorInWindow : public PloverHallTest
{
protected:
    // The builders of the saved project by use: type numbers; an absent use has none.
    void open(const std::map<Use, int>& types)
    {
        ASSERT_NO_FATAL_FAILURE(openHall(1, [&types](SorelProjectKestrel& p) {
            for (const Use use : { SorelProject::IMAGE_2D, SorelProject::CAMERA_3D, SorelProject::FULL_MESH })
                p.setInterpolationBuilder(nullptr, use);
            for (const auto& [use, type] : types)
                p.setInterpolationType(type, use);
        }));
        window->show();
        QApplication::setActiveWindow(window.get());
        child<QDockWidget>("dockSettings")->show();
        child<QTabWidget>("tw_settings")->setCurrentWidget(child<QWidget>("tab_interpolation"));
    }

    InterpolationsEditor& editor() { return *child<InterpolationsEditor>("interpolationSettings"); }
    // The editor's field of that object name, found as a user's click would.
    template <typename T> T* field(const char* name) { return formChild<T>(editor(), name); }
    SorelProject2d& model() { return window->project; }

    QGroupBox* group(Use use)
    {
        switch (use) {
        case SorelProject::GENERAL:
            return field<QGroupBox>("gb_general");
        case SorelProject::IMAGE_2D:
            return field<QGroupBox>("gb_2d");
        case SorelProject::CAMERA_3D:
            return field<QGroupBox>("gb_3d");
        default:
            return field<QGroupBox>("gb_fullMesh");
        }
    }
    QComboBox* combo(Use use)
    {
        switch (use) {
        case SorelProject::GENERAL:
            return field<QComboBox>("cb_generalType");
        case SorelProject::IMAGE_2D:
            return field<QComboBox>("cb_2dType");
        case SorelProject::CAMERA_3D:
            return field<QComboBox>("cb_3dType");
        default:
            return field<QComboBox>("cb_fullMeshType");
        }
    }
    // The parameter editor below the group's type row; null when none is shown. A widget put into a
    // shown group is shown from the event loop, and a replaced one deleted from there.
    QWidget* parameters(Use use)
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QLayout* layout = group(use)->layout();
        QWidget* last = nullptr;
        for (int i = 1; i < layout->count(); ++i)
            if (QWidget* widget = layout->itemAt(i)->widget(); widget && !widget->isHidden())
                last = widget;
        return last;
    }
    math::InterpolationBuilder* builder(Use use)
    {
        const auto found = model().builders.find(use);
        return found == model().builders.end() ? nullptr : found->second.get();
    }
    void choose(Use use, int index) { editorclicks::chooseByKeys(combo(use), index); }

    // The "interpolation" entries of a saved project file, "use:type" each, read by Python.
    QString savedBuilders(const QString& file)
    {
        static const char* script = R"(import sys, zlib, xml.etree.ElementTree as ET
data = open(sys.argv[1], 'rb').read()
root = ET.fromstring(zlib.decompress(data[4:]))
found = root.find('.//interpolations')
entries = [] if found is None else found.findall('interpolation')
print(' '.join(e.get('use') + ':' + e.get('type') for e in entries if e.get('use') in ('general', '2d', '3d', 'fullMesh')))
)";
        int code = -1;
        QString errors;
        const QString out = runPython(QString::fromLatin1(script), { file }, &code, &errors);
        EXPECT_EQ(code, 0) << errors.toStdString();
        return out.trimmed();
    }
};

} // namespace

TEST_F(InterpolationEditorInWindow, ShowsEachUsesBuilder)
{
    const struct
    {
        const char* name;
        std::map<Use, int> types;
        int general;
        int twoD; // -2: no builder (unchecked group)
        int fullMesh;
    } cases[] = {
        { "general only", { { SorelProject::GENERAL, 0 } }, 0, -2, -2 },
        { "all spline or polynomial",
            { { SorelProject::GENERAL, 1 }, { SorelProject::IMAGE_2D, 1 }, { SorelProject::FULL_MESH, 0 } },
            1, 1, 0 },
        // The combined builder has no entry: the box shows none.
        { "combined", { { SorelProject::GENERAL, 2 }, { SorelProject::IMAGE_2D, 2 } }, -1, -1, -2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(open(c.types));
        EXPECT_TRUE(field<QGroupBox>("gb_3d")->isHidden());
        EXPECT_FALSE(field<QGroupBox>("gb_general")->isCheckable());
        EXPECT_EQ(field<QComboBox>("cb_generalType")->currentIndex(), c.general);
        ASSERT_TRUE(parameters(SorelProject::GENERAL));
        for (const auto& [use, expected] : { std::pair { SorelProject::IMAGE_2D, c.twoD },
                 std::pair { SorelProject::FULL_MESH, c.fullMesh } }) {
            EXPECT_EQ(group(use)->isChecked(), expected != -2) << use;
            if (expected != -2) {
                EXPECT_EQ(combo(use)->currentIndex(), expected) << use;
                EXPECT_TRUE(parameters(use)) << use;
            }
        }
        EXPECT_FALSE(model().isModified());
        TearDown();
    }
}

// Each override group: checking sets a builder of the box's type, a type replaces it, unchecking
// removes it. The general use has no group and takes only types.
TEST_F(InterpolationEditorInWindow, EachUsesBoxAndGroupSetReplaceOrRemoveItsBuilder)
{
    for (const Use use : { SorelProject::GENERAL, SorelProject::IMAGE_2D, SorelProject::FULL_MESH }) {
        SCOPED_TRACE(int(use));
        ASSERT_NO_FATAL_FAILURE(open({ { SorelProject::GENERAL, 0 } }));
        QSignalSpy changed(&model(), &SorelProjectBase::settingsChanged);
        int expected = 0;
        if (use != SorelProject::GENERAL) {
            ASSERT_FALSE(builder(use));
            editorclicks::tickGroup(group(use));
            ASSERT_TRUE(builder(use));
            EXPECT_EQ(int(builder(use)->type()), 0);
            EXPECT_TRUE(group(use)->isChecked());
            EXPECT_EQ(changed.count(), ++expected);
        }
        math::InterpolationBuilder* polynomial = builder(use);
        ASSERT_TRUE(polynomial);

        choose(use, 1);
        ASSERT_TRUE(builder(use));
        EXPECT_EQ(int(builder(use)->type()), 1);
        EXPECT_EQ(changed.count(), ++expected);
        math::InterpolationBuilder* spline = builder(use);
        EXPECT_TRUE(parameters(use));

        // The type the use has already: the builder stays, nothing is announced.
        InterpolationsEditor& editor = *child<InterpolationsEditor>("interpolationSettings");
        if (use == SorelProject::GENERAL)
            editor.on_cb_generalType_currentIndexChanged(1);
        else if (use == SorelProject::IMAGE_2D)
            editor.on_cb_2dType_currentIndexChanged(1);
        else
            editor.on_cb_fullMeshType_currentIndexChanged(1);
        EXPECT_EQ(builder(use), spline);
        EXPECT_EQ(changed.count(), expected);

        if (use != SorelProject::GENERAL) {
            editorclicks::tickGroup(group(use));
            EXPECT_FALSE(builder(use));
            EXPECT_EQ(model().builders.count(use), 0u);
            EXPECT_FALSE(group(use)->isChecked());
            EXPECT_EQ(changed.count(), ++expected);
            // The type box keeps its choice for the next check.
            editorclicks::tickGroup(group(use));
            ASSERT_TRUE(builder(use));
            EXPECT_EQ(int(builder(use)->type()), 1);
            EXPECT_EQ(changed.count(), ++expected);
        }
        EXPECT_TRUE(model().isModified());
        // The other uses are untouched.
        for (const Use other : { SorelProject::IMAGE_2D, SorelProject::CAMERA_3D, SorelProject::FULL_MESH }) {
            if (other != use) {
                EXPECT_FALSE(builder(other)) << other;
            }
        }
        EXPECT_EQ(int(builder(SorelProject::GENERAL)->type()), use == SorelProject::GENERAL ? 1 : 0);
        TearDown();
    }
}

TEST_F(InterpolationEditorInWindow, ChoicesLandInTheSavedFile)
{
    ASSERT_NO_FATAL_FAILURE(open({ { SorelProject::GENERAL, 0 }, { SorelProject::IMAGE_2D, 0 } }));
    choose(SorelProject::GENERAL, 1);
    editorclicks::tickGroup(group(SorelProject::IMAGE_2D));
    editorclicks::tickGroup(group(SorelProject::FULL_MESH));
    choose(SorelProject::FULL_MESH, 1);
    window->saveProject();
    EXPECT_FALSE(model().isModified());
    EXPECT_EQ(savedBuilders(projectFile), QStringLiteral("general:1 fullMesh:1"));
}

// The editor follows the project's announcements through its own connection only: one new parameter
// editor per announcement and use with a builder.
TEST_F(InterpolationEditorInWindow, OneRefreshPerAnnouncement)
{
    ASSERT_NO_FATAL_FAILURE(open({ { SorelProject::GENERAL, 0 }, { SorelProject::FULL_MESH, 1 } }));
    AddedWidgets general(field<QGroupBox>("gb_general"));
    AddedWidgets fullMesh(field<QGroupBox>("gb_fullMesh"));
    AddedWidgets twoD(field<QGroupBox>("gb_2d"));
    const QPointer<QWidget> before = parameters(SorelProject::GENERAL);

    emit model().settingsChanged();

    EXPECT_EQ(general.count, 1);
    EXPECT_EQ(fullMesh.count, 1);
    EXPECT_EQ(twoD.count, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(before.isNull());
    EXPECT_EQ(
        field<QGroupBox>("gb_general")->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(),
        3);
}

TEST_F(InterpolationEditorInWindow, AnUncheckedOverrideKeepsItsEditorDisabled)
{
    ASSERT_NO_FATAL_FAILURE(open({ { SorelProject::GENERAL, 0 }, { SorelProject::IMAGE_2D, 1 } }));
    QWidget* shown = parameters(SorelProject::IMAGE_2D);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(shown->isEnabled());
    editorclicks::tickGroup(group(SorelProject::IMAGE_2D));
    ASSERT_FALSE(builder(SorelProject::IMAGE_2D));
    EXPECT_EQ(parameters(SorelProject::IMAGE_2D), shown);
    EXPECT_FALSE(shown->isEnabled());
}

// The window goes while a builder's parameter is being typed: the edit finishes while its builder
// still exists.
TEST_F(InterpolationEditorInWindow, DestroyingTheWindowWithAnUnfinishedParameterReachesALiveBuilder)
{
    ASSERT_NO_FATAL_FAILURE(open({ { SorelProject::GENERAL, 0 } }));
    QWidget* shown = parameters(SorelProject::GENERAL);
    ASSERT_TRUE(shown);
    auto* degree = shown->findChild<QSpinBox*>();
    ASSERT_TRUE(degree);
    degree->setFocus();
    degree->selectAll();
    QTest::keyClicks(degree, QStringLiteral("3"));
    ASSERT_TRUE(degree->hasFocus());
    const QPointer<math::InterpolationBuilder> polynomial = builder(SorelProject::GENERAL);
    int finished = 0;
    int finishedWithoutBuilder = 0;
    QObject::connect(degree, &QAbstractSpinBox::editingFinished, [&] {
        ++finished;
        if (!polynomial)
            ++finishedWithoutBuilder;
    });
    window.reset();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(finishedWithoutBuilder, 0);
}

// An entry without a builder counts as none: the group shows unchecked.
TEST_F(InterpolationEditorInWindow, AnEmptyEntryShowsTheOverrideUnchecked)
{
    ASSERT_NO_FATAL_FAILURE(open({ { SorelProject::GENERAL, 0 }, { SorelProject::FULL_MESH, 1 } }));
    ASSERT_TRUE(group(SorelProject::FULL_MESH)->isChecked());
    // The shown editor would edit the builder dropped below: it goes first.
    child<InterpolationsEditor>("interpolationSettings")->setProject(nullptr);
    model().builders[SorelProject::FULL_MESH].reset();
    child<InterpolationsEditor>("interpolationSettings")->setProject(&model());
    EXPECT_FALSE(group(SorelProject::FULL_MESH)->isChecked());
    EXPECT_TRUE(group(SorelProject::GENERAL)->isEnabled());
    EXPECT_EQ(field<QComboBox>("cb_generalType")->currentIndex(), 0);
    // The project itself never holds an empty entry (saving would read it).
    model().builders.erase(SorelProject::FULL_MESH);
}

// The general group cannot be unchecked to disable an editor whose builder is gone: that editor goes.
TEST_F(InterpolationEditorInWindow, WithoutAGeneralBuilderItsEditorGoes)
{
    ASSERT_NO_FATAL_FAILURE(open({ { SorelProject::GENERAL, 0 } }));
    const QPointer<QWidget> shown = parameters(SorelProject::GENERAL);
    ASSERT_TRUE(shown);
    model().setInterpolationBuilder(nullptr, SorelProject::GENERAL);
    EXPECT_EQ(parameters(SorelProject::GENERAL), nullptr);
    EXPECT_TRUE(shown.isNull());
}
