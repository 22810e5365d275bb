/*
 * Drives the blend editor inside the 2D program's window with real clicks and keys, and checks
 * what reaches the project's first ShadingInfo record, its settingsChanged signal and the saved
 * file. ShadingEditorInWindow::open prepares that record, opens the window and brings the editor's
 * tab to the front; the field helpers then find widgets by object name, and savedRecord reads the
 * file back without the program's own reader. Nearly all tests go through open first, since the
 * editor is bound to a record only while a project is open. The last test destroys the window in
 * the middle of an edit to check that this binding is released in time.
 */
#include "PloverHall.h"
#include "PloverWindowFixture.h"

#include "apps/plover/widgets/FadeoutEditor.h"
#include "apps/plover/widgets/ShadingInfoEditor.h"
#include "core/project/ShadingInfo.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/EditorClicks.h"
#include "ui/clipping/widgets/ClippingEditorGlobalWindow.h"
#include "ui/screen/widgets/MappingEditor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using editorclicks::type;

namespace {

// The shading editor of the window with a hall project open, on its tab of the mapping editor.
class ShadingEditorInWindow : public PloverHallTest
{
public:
    // `prepare` adjusts the main program's project; the first blend record starts as `fade`.
    void open(int fade, const std::function<void(ShadingInfo&)>& prepare = {})
    {
        // A fatal assertion leaves only the function it stands in. The macro passes a failure in
        // openHall on to this function, and the tests wrap open in the same way.
        ASSERT_NO_FATAL_FAILURE(openHall(1, [&](SorelProjectKestrel& p) {
            ShadingInfo& shading = *p.shadingInfos[0];
            // The number is also the index in the fade combo box and in its stack of pages: 0 is
            // none, 1 circular and 2 rectangular. The four values that follow are sums of powers
            // of two, so a float holds them exactly.
            shading.type = fade;
            shading.circular.start = 0.125f;
            shading.circular.stop = 0.375f;
            shading.rectangular.leftStart = 0.25f;
            shading.rectangular.leftStop = 0.0625f;
            // Runs last, so a test can override the values above. Calling an empty std::function
            // would throw, hence the check.
            if (prepare)
                prepare(shading);
        }));
        window->show();
        // Typed keys and focus changes depend on an active window, and the editor's fields can
        // take the focus only once its tab is in front.
        QApplication::setActiveWindow(window.get());
        auto* tabs
            = child<MappingEditor>("mappingSettings")->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        ASSERT_TRUE(tabs);
        tabs->setCurrentWidget(editor());
    }

    // Looked up on each call and never stored, so it stays right when a test closes the window and
    // opens another.
    ShadingInfoEditor* editor() { return child<ShadingInfoEditor>("shadingInfoSettings"); }
    // The editor's field of that object name, and the same inside its fade form.
    template <typename T> T* field(const char* name) { return formChild<T>(*editor(), name); }
    template <typename T> T* fadeField(const char* name)
    {
        return formChild<T>(*field<FadeoutEditor>("fadeoutSettings"), name);
    }
    // The reference belongs to the current window's project and must not be kept past TearDown or
    // window.reset().
    ShadingInfo& record() { return *window->project.shadingInfos[0]; }

    void chooseType(int index) { editorclicks::chooseByKeys(fadeField<QComboBox>("cb_fadeoutType"), index); }

    // The first blend record of a saved project file as Python's zlib and ElementTree read it.
    QString savedRecord(const QString& file)
    {
        // Prints three lines: type, linear, width, height and clip image; then the circular pair;
        // then the eight rectangular values in the order bottom, top, left, right. An absent
        // element prints as <missing>, which sets it apart from an empty one. The clip image comes
        // last in its line because a path may contain spaces.
        static const char* script = R"(import sys, zlib, xml.etree.ElementTree as ET
data = open(sys.argv[1], 'rb').read()
root = ET.fromstring(zlib.decompress(data[4:]))
record = root.find('shadingInfos')[0]
fade = record.find('fadeout')
rect = fade.find('types/rectangular')
circ = fade.find('types/circular')
def text(element, path):
    found = element.find(path)
    return '<missing>' if found is None else (found.text or '')
print(' '.join([text(fade, 'type'), text(fade, 'linear'), text(record, 'source/width'),
    text(record, 'source/height'), text(record, 'clipImage')]))
print(' '.join(text(circ, k) for k in ('start', 'stop')))
print(' '.join(text(rect, k) for k in ('bottomStart', 'bottomStop', 'topStart', 'topStop', 'leftStart',
    'leftStop', 'rightStart', 'rightStop')))
)";
        int code = -1;
        QString errors;
        const QString out = runPython(QString::fromLatin1(script), { file }, &code, &errors);
        // An ASSERT cannot be used in a function that returns a value. Callers therefore check the
        // number of lines or values where they index further into the output.
        EXPECT_EQ(code, 0) << errors.toStdString();
        return out;
    }
};

} // namespace

TEST_F(ShadingEditorInWindow, FollowsTheFirstMappingsRecordOnceAProjectIsOpen)
{
    ASSERT_NO_FATAL_FAILURE(open(0, [](ShadingInfo& s) {
        s.sourceWidth = 800;
        s.sourceHeight = 600;
        s.linear = true;
    }));
    // Compares addresses: the editor has to work on the project's own record, not on a copy of it.
    EXPECT_EQ(editor()->getShadingInfo(), &record());
    EXPECT_TRUE(editor()->isEnabled());
    EXPECT_EQ(field<QSpinBox>("ed_blending_resX")->value(), 800);
    EXPECT_EQ(field<QSpinBox>("ed_blending_resY")->value(), 600);
    EXPECT_TRUE(fadeField<QCheckBox>("cb_linear")->isChecked());
    // Filling the fields from the record also changes widget values, and that must not be taken
    // for an edit by the user.
    EXPECT_FALSE(window->project.isModified());

    // A change made elsewhere shows here.
    record().sourceWidth = 1234;
    record().type = 1;
    // Assigning to the members notifies nobody. The form follows only when the signal is emitted.
    emit record().settingsChanged();
    EXPECT_EQ(field<QSpinBox>("ed_blending_resX")->value(), 1234);
    EXPECT_EQ(fadeField<QComboBox>("cb_fadeoutType")->currentIndex(), 1);
    EXPECT_EQ(
        fadeField<QStackedWidget>("stackedWidget")->currentWidget(), fadeField<QWidget>("page_circular"));
}

TEST(ShadingEditorNoProject, IsDisabledAndEditsNothing)
{
    const QString folder = makeTempDir();
    isolateSettings(folder);
    {
        MainwindowPlover window;
        ShadingInfoEditor* editor = formChild<ShadingInfoEditor>(window, "shadingInfoSettings");
        EXPECT_FALSE(editor->isEnabled());
        EXPECT_EQ(editor->getShadingInfo(), nullptr);
        // The project holds a first shading record even with nothing loaded, so there is something
        // that a stray write could hit.
        const ShadingInfo& shading = *window.project.shadingInfos[0];
        const int width = shading.sourceWidth;
        // setValue does not emit editingFinished, so the update is also called directly to make
        // sure that the editor, having no record, writes nothing.
        formChild<QSpinBox>(*editor, "ed_blending_resX")->setValue(640);
        editor->updateShadingInfo();
        EXPECT_EQ(shading.sourceWidth, width);
    }
    QDir(folder).removeRecursively();
}

// Each confirmation announces the record once more at its end, on top of any announcement of its own.
TEST_F(ShadingEditorInWindow, EditsLandInTheRecordWithTheirAnnouncements)
{
    const struct
    {
        const char* edit;
        int fade; // the record's fade before the edit
        std::function<void(ShadingEditorInWindow&)> act;
        std::function<void(const ShadingInfo&)> check;
        // The exact number of settingsChanged signals for one edit. For example, a resolution
        // typed with no fade gives 1, while the same edit under a rectangular fade gives 2.
        int announcements;
    } cases[] = {
        { "resolution X", 0,
            [](ShadingEditorInWindow& t) { type(t.field<QSpinBox>("ed_blending_resX"), "640"); },
            [](const ShadingInfo& s) { EXPECT_EQ(s.sourceWidth, 640); }, 1 },
        { "resolution Y", 0,
            [](ShadingEditorInWindow& t) { type(t.field<QSpinBox>("ed_blending_resY"), "480"); },
            [](const ShadingInfo& s) { EXPECT_EQ(s.sourceHeight, 480); }, 1 },
        { "linear", 0,
            [](ShadingEditorInWindow& t) { editorclicks::tick(t.fadeField<QCheckBox>("cb_linear")); },
            [](const ShadingInfo& s) { EXPECT_TRUE(s.linear); }, 2 },
        // The shape is handed over again, which announces itself.
        { "resolution under a rectangular fade", 2,
            [](ShadingEditorInWindow& t) { type(t.field<QSpinBox>("ed_blending_resX"), "640"); },
            [](const ShadingInfo& s) {
                EXPECT_EQ(s.sourceWidth, 640);
                EXPECT_EQ(s.type, 2);
            },
            2 },
        { "circular", 0, [](ShadingEditorInWindow& t) { t.chooseType(1); },
            [](const ShadingInfo& s) {
                // Choosing the type takes up the start and stop already stored by open, 0.125 and
                // 0.375, instead of resetting them.
                EXPECT_EQ(s.type, 1);
                EXPECT_FLOAT_EQ(s.circular.start, 0.125f);
                EXPECT_FLOAT_EQ(s.circular.stop, 0.375f);
            },
            2 },
        { "circular stop", 1,
            [](ShadingEditorInWindow& t) { type(t.fadeField<QDoubleSpinBox>("sb_fadeoutStop"), "0.8125"); },
            [](const ShadingInfo& s) {
                // Only the stop was typed. The start keeps its stored 0.125, and the fade runs
                // from the value 1 down to 0.
                EXPECT_EQ(s.type, 1);
                EXPECT_FLOAT_EQ(s.circular.start, 0.125f);
                EXPECT_FLOAT_EQ(s.circular.stop, 0.8125f);
                EXPECT_DOUBLE_EQ(s.circular.startValue, 1.0);
                EXPECT_DOUBLE_EQ(s.circular.stopValue, 0.0);
            },
            2 },
        // "(none)" keeps both stored shapes.
        { "none", 1, [](ShadingEditorInWindow& t) { t.chooseType(0); },
            [](const ShadingInfo& s) {
                EXPECT_EQ(s.type, 0);
                EXPECT_FLOAT_EQ(s.circular.stop, 0.375f);
                EXPECT_FLOAT_EQ(s.rectangular.leftStart, 0.25f);
                EXPECT_FLOAT_EQ(s.rectangular.leftStop, 0.0625f);
            },
            2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit);
        ASSERT_NO_FATAL_FAILURE(open(c.fade));
        // Attached after open, so signals sent while the project loads are not counted.
        QSignalSpy announced(&record(), &ShadingInfo::settingsChanged);
        c.act(*this);
        c.check(record());
        EXPECT_EQ(announced.count(), c.announcements);
        // The form shows what the record holds.
        EXPECT_EQ(fadeField<QComboBox>("cb_fadeoutType")->currentIndex(), record().type);
        EXPECT_EQ(fadeField<QStackedWidget>("stackedWidget")->currentIndex(), record().type);
        // Called by hand so that the next case starts with a new project. The test framework calls
        // it once more after the loop, so TearDown has to cope with having nothing left to close.
        TearDown();
    }
}

TEST_F(ShadingEditorInWindow, RectangularValuesLandInTheRecordAndTheFile)
{
    ASSERT_NO_FATAL_FAILURE(open(0));
    chooseType(2);
    ASSERT_EQ(record().type, 2);
    type(fadeField<QDoubleSpinBox>("sb_fadeoutBottomStart"), QStringLiteral("0.9"));
    type(fadeField<QDoubleSpinBox>("sb_fadeoutBottomStop"), QStringLiteral("1.25"));
    type(fadeField<QDoubleSpinBox>("sb_fadeoutTopStart"), QStringLiteral("0.1"));
    type(fadeField<QDoubleSpinBox>("sb_fadeoutTopStop"), QStringLiteral("-0.5"));
    type(fadeField<QDoubleSpinBox>("sb_fadeoutLeftStart"), QStringLiteral("0.2"));
    type(fadeField<QDoubleSpinBox>("sb_fadeoutLeftStop"),
        QStringLiteral("2.5")); // the last digit is refused: 2
    type(fadeField<QDoubleSpinBox>("sb_fadeoutRightStart"), QStringLiteral("0.8"));
    type(fadeField<QDoubleSpinBox>("sb_fadeoutRightStop"), QStringLiteral("-1.5")); // -1
    type(field<QSpinBox>("ed_blending_resX"), QStringLiteral("640"));
    editorclicks::tick(fadeField<QCheckBox>("cb_linear"));

    const RectangularFadeout& r = record().rectangular;
    EXPECT_FLOAT_EQ(r.bottomStart, 0.9f);
    EXPECT_FLOAT_EQ(r.bottomStop, 1.25f);
    EXPECT_FLOAT_EQ(r.topStart, 0.1f);
    EXPECT_FLOAT_EQ(r.topStop, -0.5f);
    EXPECT_FLOAT_EQ(r.leftStart, 0.2f);
    // The spin box refuses a key that would take the value out of its range. Of "2.5" it keeps
    // "2.", which reads as 2; in the same way "-1.5" ends as -1.
    EXPECT_FLOAT_EQ(r.leftStop, 2.0f);
    EXPECT_FLOAT_EQ(r.rightStart, 0.8f);
    EXPECT_FLOAT_EQ(r.rightStop, -1.0f);
    EXPECT_TRUE(r.smoothCorners);
    EXPECT_EQ(record().type, 2);
    EXPECT_TRUE(record().linear);
    EXPECT_EQ(record().sourceWidth, 640);
    EXPECT_TRUE(window->project.isModified());

    window->saveProject();
    EXPECT_FALSE(window->project.isModified());
    const QStringList lines = savedRecord(projectFile).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 3);
    // Type 2, linear stored as 1 and width 640. The height and the clip image behind them are left
    // out, as this test does not set them.
    EXPECT_EQ(lines[0].section(QLatin1Char(' '), 0, 2), QStringLiteral("2 1 640"));
    const QStringList values = lines[2].split(QLatin1Char(' '));
    const std::vector<double> expected { 0.9, 1.25, 0.1, -0.5, 0.2, 2.0, 0.8, -1.0 };
    ASSERT_EQ(values.size(), int(expected.size())) << lines[2].toStdString();
    // The record holds floats, so exact equality with the doubles would fail: 0.9 as a float is
    // off by about 2.4e-8, well within the tolerance.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(values[int(i)].toDouble(), expected[i], 1e-6) << i;
}

TEST_F(ShadingEditorInWindow, EditOpensTheGlobalClippingWindow)
{
    ASSERT_NO_FATAL_FAILURE(open(0));
    ASSERT_FALSE(window->clippingWindow->isVisible());
    QSignalSpy asked(editor(), &ShadingInfoEditor::showClippingEditor);

    // One click has to do two things: emit the editor's signal once and, through the window's
    // connection, show the clipping window.
    QTest::mouseClick(field<QPushButton>("pb_editClippingProjector"), Qt::LeftButton);

    EXPECT_EQ(asked.count(), 1);
    EXPECT_TRUE(window->clippingWindow->isVisible());
    window->clippingWindow->hide();
}

TEST_F(ShadingEditorInWindow, TheClipImageChooserSetsThePathOrLeavesIt)
{
    ASSERT_NO_FATAL_FAILURE(open(0, [](ShadingInfo& s) { s.clipImage = QStringLiteral("masks/old.png"); }));
    const QString chosen = QDir(folder).filePath(QStringLiteral("masks/white.png"));
    {
        // A null path stands for a cancelled chooser. The object also records each request, which
        // shows what the user would have been offered, including the current image path as the
        // starting place.
        FileChooserAnswers cancel { QString() };
        QSignalSpy announced(&record(), &ShadingInfo::settingsChanged);
        QTest::mouseClick(field<QPushButton>("pb_selectClipImage"), Qt::LeftButton);
        ASSERT_EQ(cancel.requests.size(), 1u);
        const UserPrompt::FileRequest& request = cancel.requests[0];
        EXPECT_EQ(request.mode, UserPrompt::FileMode::Open);
        EXPECT_EQ(request.caption, QStringLiteral("Select Image"));
        EXPECT_EQ(request.folder, QStringLiteral("masks/old.png"));
        EXPECT_EQ(request.filter, QStringLiteral("Image Files (*.png *.jpg *.bmp *.tif)"));
        EXPECT_EQ(record().clipImage, QStringLiteral("masks/old.png"));
        // Cancelling must leave no trace: the same path, no signal and an unmodified project.
        EXPECT_EQ(announced.count(), 0);
        EXPECT_FALSE(window->project.isModified());
    }
    {
        FileChooserAnswers answer { chosen };
        QSignalSpy announced(&record(), &ShadingInfo::settingsChanged);
        QTest::mouseClick(field<QPushButton>("pb_selectClipImage"), Qt::LeftButton);
        EXPECT_EQ(record().clipImage, chosen);
        EXPECT_EQ(field<QLineEdit>("ed_clipImage")->text(), chosen);
        EXPECT_EQ(announced.count(), 1);
    }
    window->saveProject();
    const QStringList lines = savedRecord(projectFile).split(QLatin1Char('\n'));
    // Takes everything from the fifth field to the end of the line, so a path with spaces stays in
    // one piece.
    EXPECT_EQ(lines[0].section(QLatin1Char(' '), 4), chosen);
}

// The window goes with a typed, unfinished resolution: the edit finishes when the focus moves, after
// the project and its records are gone, and by then the editor has let go of its record.
TEST_F(ShadingEditorInWindow, DestroyingTheWindowWithAnUnfinishedEditWritesNoRecord)
{
    ASSERT_NO_FATAL_FAILURE(open(0));
    field<QSpinBox>("ed_blending_resX")->setFocus();
    field<QSpinBox>("ed_blending_resX")->selectAll();
    QTest::keyClicks(field<QSpinBox>("ed_blending_resX"), QStringLiteral("640"));
    // A spin box finishes its edit on losing the focus, so without the focus here the destruction
    // would have nothing to trigger.
    ASSERT_TRUE(field<QSpinBox>("ed_blending_resX")->hasFocus());
    int finished = 0;
    // Starts as true so that the final check fails if the handler never runs.
    bool bound = true;
    // The handler runs while the window is being torn down, when the editor may already be gone;
    // QPointer then reads as null instead of dangling. The two locals captured by reference
    // outlive the window.
    QObject::connect(field<QSpinBox>("ed_blending_resX"), &QAbstractSpinBox::editingFinished,
        [&finished, &bound, editor = QPointer<ShadingInfoEditor>(editor())] {
            ++finished;
            bound = editor && editor->getShadingInfo();
        });
    window.reset();
    // Exactly one finish proves that the edit did end during the destruction, which gives the
    // check of the released record its meaning.
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(bound);
}
