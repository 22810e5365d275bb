/*
 * Works the exporter's settings form through key presses, clicks and typed text, and compares what
 * the widgets show with what the exporter stores. SetUp takes an exporter from the project's
 * pipeline and open() builds the form on it; the tests then act on the child widgets and read the
 * result from the exporter, the modified flag and the settingsChanged signal. Data flows both
 * ways: edits reach the exporter, and values set on the exporter appear in the form. The widget
 * pointers belong to the form of the latest open(), so they are fetched again with each new form.
 */
#include "exporters/imagegenerators/widgets/OpticalBlendsEditor.h"

#include "core/project/UserPrompt.h"
#include "exporters/imagegenerators/OpticalBlendsExporter.h"
#include "tests/exporters/ExportDialogRun.h"
#include "tests/exporters/ExportFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

class OpticalEditor : public ExportTest
{
public:
    void SetUp() override
    {
        ExportTest::SetUp();
        e = pipelineExporter<OpticalBlendsExporter>(QStringLiteral("Zorbel"), Exporter::Mode3D);
        ASSERT_NE(e, nullptr);
        // Set before open(), so that a new form has to show this folder without any edit.
        e->setExportPath(exportDir);
        open();
    }
    void TearDown() override
    {
        widget.reset();
        ExportTest::TearDown();
    }
    // Builds a new form on the same exporter and replaces the old one, which is deleted after the
    // new one exists. Pointers taken from the old form dangle from then on, hence the lookups
    // below.
    void open()
    {
        widget.reset(e->getControlWidget());
        editor = qobject_cast<OpticalBlendsEditor*>(widget.get());
        ASSERT_NE(editor, nullptr);
        editor->show();
        // setFocus() takes effect in the active window, and the keyboard tests rely on it.
        QApplication::setActiveWindow(editor);
        path = child<QLineEdit>("le_export");
        choose = child<QPushButton>("pb_export");
        brightness = child<QCheckBox>("cb_brightnessAdjustion");
        clipping = child<QCheckBox>("cb_clipping");
        paper = child<QComboBox>("cb_paperFormat");
        width = child<QDoubleSpinBox>("sb_printWidth");
        height = child<QDoubleSpinBox>("sb_printHeight");
        lpmm = child<QDoubleSpinBox>("sb_lpmm");
        random = child<QSlider>("s_random");
        randomLabel = child<QLabel>("l_randomHalfetoning");
        marks = child<QCheckBox>("cb_print_fiducial_marks");
        dx = child<QDoubleSpinBox>("sb_fiducial_marks_dx");
        dy = child<QDoubleSpinBox>("sb_fiducial_marks_dy");
    }
    // Looks a widget up by type and object name. It returns a value, so it can't use ASSERT_NE: a
    // missing widget is reported by name and comes back as null, and the caller goes on.
    template <typename T> T* child(const char* name)
    {
        T* w = editor->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    OpticalBlendsExporter* e = nullptr;
    // Owns the form; editor is the same object under its own type, and the pointers below point
    // into it.
    std::unique_ptr<QWidget> widget;
    OpticalBlendsEditor* editor = nullptr;
    QLineEdit* path = nullptr;
    QPushButton* choose = nullptr;
    QCheckBox *brightness = nullptr, *clipping = nullptr, *marks = nullptr;
    QComboBox* paper = nullptr;
    QDoubleSpinBox *width = nullptr, *height = nullptr, *lpmm = nullptr, *dx = nullptr, *dy = nullptr;
    QSlider* random = nullptr;
    QLabel* randomLabel = nullptr;
};

TEST_F(OpticalEditor, FormShowsTheExporter)
{
    EXPECT_EQ(editor->objectName(), QStringLiteral("OpticalBlendsEditor"));
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Form"));
    EXPECT_EQ(path->text(), exportDir);
    EXPECT_EQ(paper->currentText(), QStringLiteral("DIN A4"));
    EXPECT_EQ(paper->count(), 3);
    EXPECT_EQ(width->value(), 297.0);
    EXPECT_EQ(height->value(), 210.0);
    EXPECT_EQ(width->maximum(), 1000.0);
    EXPECT_EQ(width->decimals(), 1);
    EXPECT_EQ(lpmm->maximum(), 80.0);
    EXPECT_EQ(lpmm->decimals(), 3);
    EXPECT_EQ(lpmm->value(), 1.47);
    EXPECT_EQ(random->minimum(), 0);
    EXPECT_EQ(random->maximum(), 100);
    EXPECT_EQ(dx->maximum(), 10000.0);
    EXPECT_EQ(dx->value(), 269.0);
    EXPECT_EQ(dy->value(), 170.0);
    EXPECT_TRUE(marks->isChecked());
    EXPECT_FALSE(brightness->isChecked());
    EXPECT_FALSE(clipping->isChecked());
    EXPECT_EQ(randomLabel->text(), QStringLiteral("0"));
}

TEST_F(OpticalEditor, PaperFormatAndTypedSizeFollowEachOther)
{
    // Cleared first, so that the flag checked below can come from the key press alone.
    project.setModified(false);
    paper->setFocus();
    QTest::keyClick(paper, Qt::Key_Down);
    EXPECT_EQ(e->getcurrentPaperFormat(), QStringLiteral("DIN A5"));
    EXPECT_EQ(width->value(), 210.0);
    EXPECT_EQ(height->value(), 148.0);
    EXPECT_TRUE(project.isModified());

    // Back to 297 x 210, so the typed width starts from a preset and the height of 210 checked
    // below is the one DIN A4 left.
    QTest::keyClick(paper, Qt::Key_Up);
    ASSERT_EQ(e->getcurrentPaperFormat(), QStringLiteral("DIN A4"));
    // A width typed over the preset turns it into "User defined", which the form then shows and keeps.
    editorclicks::type(width, QStringLiteral("250"));
    EXPECT_EQ(e->getPrintWidth(), 250.0);
    EXPECT_EQ(e->getPrintHeight(), 210.0);
    EXPECT_EQ(e->getcurrentPaperFormat(), QStringLiteral("User defined"));
    EXPECT_EQ(paper->currentText(), QStringLiteral("User defined"));
}

// The slider stores its position / 100 and shows it; a new editor puts it back at the same place.
TEST_F(OpticalEditor, SliderPositionsComeBack)
{
    // All 101 positions are tried because the stored float may lie just under the hundredth: 0.59f
    // is slightly less than 0.59, so cutting off 0.59f * 100 would give 58 instead of 59.
    for (int v = 0; v <= 100; ++v) {
        SCOPED_TRACE(v);
        random->setFocus();
        random->setValue(v);
        EXPECT_FLOAT_EQ(e->getRandomizeHalfetoneingValue(), float(v) / 100.0f);
        EXPECT_EQ(randomLabel->text(), QString::number(v));
        // open() replaces random and randomLabel, so the next two checks read a form that got its
        // position from the exporter and not from setValue().
        if (v % 10 == 0 || v == 37 || v == 53 || v == 59) {
            open();
            EXPECT_EQ(random->value(), v);
            EXPECT_EQ(randomLabel->text(), QString::number(v));
        }
    }
    // Moved by the keyboard, and the project counts as changed.
    project.setModified(false);
    // The loop ended at 100 with a new form, so one step left gives 99, stored as 0.99.
    random->setFocus();
    QTest::keyClick(random, Qt::Key_Left);
    EXPECT_FLOAT_EQ(e->getRandomizeHalfetoneingValue(), 0.99f);
    EXPECT_TRUE(project.isModified());
}

// The switches, the ruling and the fiducial distances mark the project modified like every setting.
TEST_F(OpticalEditor, EveryEditMarksTheProject)
{
    // One edit made through the form and the check that it arrived. Both get their object when
    // called, so they use the current widgets and exporter.
    struct Case
    {
        const char* name;
        std::function<void(OpticalEditor&)> edit;
        std::function<bool(const OpticalBlendsExporter&)> stored;
    };
    // The marks box starts checked, so its tick clears it and the check is negated. The typed
    // numbers are exact in binary, which allows comparing with ==.
    const Case cases[] = {
        { "uniformity", [](OpticalEditor& t) { editorclicks::tick(t.brightness); },
            [](const OpticalBlendsExporter& x) { return x.isBrightnessAdjustEnabled(); } },
        { "clipping", [](OpticalEditor& t) { editorclicks::tick(t.clipping); },
            [](const OpticalBlendsExporter& x) { return x.isClippingEnabled(); } },
        { "marks", [](OpticalEditor& t) { editorclicks::tick(t.marks); },
            [](const OpticalBlendsExporter& x) { return !x.isPrintFiducialMarks(); } },
        { "ruling", [](OpticalEditor& t) { editorclicks::type(t.lpmm, QStringLiteral("2.125")); },
            [](const OpticalBlendsExporter& x) { return x.getLinesPerMillimeter() == 2.125; } },
        { "dX", [](OpticalEditor& t) { editorclicks::type(t.dx, QStringLiteral("269.5")); },
            [](const OpticalBlendsExporter& x) { return x.getFiducialMarksDX() == 269.5; } },
        { "dY", [](OpticalEditor& t) { editorclicks::type(t.dy, QStringLiteral("150.25")); },
            [](const OpticalBlendsExporter& x) { return x.getFiducialMarksDY() == 150.25; } },
        { "print height", [](OpticalEditor& t) { editorclicks::type(t.height, QStringLiteral("200.5")); },
            [](const OpticalBlendsExporter& x) { return x.getPrintHeight() == 200.5; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        project.setModified(false);
        // One signal is expected for a whole edit: typing 2.125 must not announce 2 or 2.1 on the
        // way.
        QSignalSpy changed(e, &Exporter::settingsChanged);
        c.edit(*this);
        EXPECT_TRUE(c.stored(*e));
        EXPECT_EQ(changed.count(), 1);
        EXPECT_TRUE(project.isModified());
    }
    // Saved with the project and read back.
    widget.reset();
    // The checks below use the returned exporter and not e, and the form on e is closed
    // beforehand, so nothing here depends on the old object.
    auto* reloaded = reloadPipeline<OpticalBlendsExporter>();
    ASSERT_NE(reloaded, nullptr);
    EXPECT_TRUE(reloaded->isBrightnessAdjustEnabled());
    EXPECT_TRUE(reloaded->isClippingEnabled());
    EXPECT_FALSE(reloaded->isPrintFiducialMarks());
    EXPECT_EQ(reloaded->getLinesPerMillimeter(), 2.125);
    EXPECT_EQ(reloaded->getFiducialMarksDX(), 269.5);
    EXPECT_EQ(reloaded->getFiducialMarksDY(), 150.25);
}

// The ruling a run writes back has more digits than the box shows; an unrelated edit keeps it.
TEST_F(OpticalEditor, RulingWrittenBackByARunSurvivesOtherEdits)
{
    // Set on the exporter and not typed, so it keeps all its digits while the box rounds it to
    // three decimals.
    e->setLinesPerMillimeter(1.4763779527559056);
    EXPECT_EQ(lpmm->value(), 1.476);
    editorclicks::tick(clipping);
    EXPECT_TRUE(e->isClippingEnabled());
    // Compared exactly: if the clipping edit wrote the whole form back, the ruling would now be
    // 1.476.
    EXPECT_EQ(e->getLinesPerMillimeter(), 1.4763779527559056);
}

TEST_F(OpticalEditor, FolderChooser)
{
    editorclicks::checkFolderChooser(*e, editor, project);
    EXPECT_TRUE(files().isEmpty()) << "the button never exports";
}

} // namespace
