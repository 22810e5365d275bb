/*
 * Drives ProjectSettingsWidget against a real SorelProjectKestrel and checks what ends up in the
 * project, its channels, its cameras and the saved file. The fixture makes a project with two
 * channels on disk; form() builds a fresh panel and fills it from the project, the test edits
 * widgets, and updateProject() writes the panel back, as OK would. Saved files are read by a
 * Python script instead of the project class, so an error shared by saving and loading cannot
 * hide. Further tests cover the choices outside develop mode, the change signals, the fill builder
 * and the size of the dialog.
 */
#include "core/camera/CalibratedCamera.h"
#include "core/camera/calCV.h"
#include "core/geometry/InterpolationBuilder.h"
#include "core/geometry/InterpolationFactory.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/TestUtil.h"
#include "ui/wizard/widgets/ProjectSettingsWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

namespace {

// Every element below "Kestrel/System" of a compressed project file, read by Python's zlib and
// xml.etree: "path=text" lines, nested groups joined by "/".
const char* const kSystemReader = R"(
import sys, zlib, xml.etree.ElementTree as ET
data = open(sys.argv[1], 'rb').read()
root = ET.fromstring(zlib.decompress(data[4:]))
def walk(element, prefix):
    for child in element:
        name = prefix + child.tag
        if len(child):
            walk(child, name + '/')
        else:
            print(name + '=' + (child.text or ''))
walk(root.find('Kestrel/System'), '')
)";

// Runs the script on the saved file and turns its lines into a map from path to text. A script
// error is reported through EXPECT_EQ, so the caller still gets a map, possibly empty.
std::map<QString, QString> systemValues(const QString& file)
{
    int code = 0;
    QString errors;
    const QString out = runPython(QString::fromLatin1(kSystemReader), { file }, &code, &errors);
    EXPECT_EQ(code, 0) << errors.toStdString();
    std::map<QString, QString> values;
    // Split at the first equals sign only: "a/b=x=y" gives the key "a/b" and the value "x=y".
    // Lines without a value keep an empty text.
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        values[line.section(QLatin1Char('='), 0, 0)] = line.section(QLatin1Char('='), 1);
    return values;
}

class ProjectSettingsPanel : public ::testing::Test
{
protected:
    // The folder structure has to be there before create() fills it. The modified flag is cleared
    // last, because making the project and adding channels may set it, and a later test counts the
    // change of that state.
    void SetUp() override
    {
        parent = makeTempDir();
        isolateSettings(parent);
        ASSERT_TRUE(SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("hall")));
        project = std::make_unique<SorelProjectKestrel>();
        ASSERT_TRUE(project->SorelProjectBase::create(
            QDir(parent).filePath(QStringLiteral("hall")), QStringLiteral("hall")));
        project->addChannel(1920, 1080);
        project->addChannel(1920, 1080);
        project->setModified(false);
    }
    // The panel goes before the project it was filled from, and the folder goes last, when neither
    // object is left to use it.
    void TearDown() override
    {
        panel.reset();
        project.reset();
        QDir(parent).removeRecursively();
    }

    // Replaces the previous panel, so a reference from an earlier call is dead after the next one;
    // `panel` is the current one. The develop flag is set before the project is read, because it
    // decides which calibration modes the panel offers. Waiting for exposure lets simulated mouse
    // and key events reach a window that is really shown.
    ProjectSettingsWidget& form(bool develop = true)
    {
        panel = std::make_unique<ProjectSettingsWidget>();
        panel->setDevelopVisible(develop);
        panel->updateFromProject(project.get());
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        return *panel;
    }

    // Attaches the calibration directly, so that the project has a camera model to pass settings
    // to without any camera being connected.
    void addCamera(const char* serial)
    {
        auto* camera = new CalibratedCamera(QStringLiteral("sorel-absent"), QStringLiteral("L"));
        camera->calibration = std::make_shared<calCV>(serial, "L",
            CameraCalibration::TcamParam { 1920, 1080, 0.003, 0.003, 0 }, calCV::TcalParam {}, "", "", "");
        project->cameras.push_back(camera);
    }

    QString parent;
    std::unique_ptr<SorelProjectKestrel> project;
    std::unique_ptr<ProjectSettingsWidget> panel;
};

// One row of the table test: the edit and the text expected in the file afterwards. Keys are
// written as systemValues() returns them, with groups joined by "/", such as "Tarvik/Mode".
struct WidgetKey
{
    const char* key; // below "Kestrel:System"
    const char* saved; // the text the saved file holds after the edit
    std::function<void(ProjectSettingsWidget&)> edit; // as a user would change the widget
    const char* alsoKey = ""; // a key the edit has to change too (the group that enables the widget)
    const char* alsoSaved = "";
};

} // namespace

// Each widget is the one place its key is edited: changed in the panel, OK, saved, read back by an
// independent reader.
TEST_F(ProjectSettingsPanel, EachWidgetReachesItsKeyInTheSavedFile)
{
    // Selecting everything first makes the typed text replace the old value instead of joining it.
    // interpretText() then commits the value at once, without waiting for the box to lose focus.
    const auto typeInto = [](QAbstractSpinBox* box, const char* text) {
        box->selectAll();
        QTest::keyClicks(box, QString::fromLatin1(text));
        box->interpretText();
    };
    // A new row needs a value that differs from the one in a fresh project; otherwise it passes
    // even when the widget is not connected to its key.
    const std::vector<WidgetKey> cases = {
        { "MergePositionsMode", "2",
            [](auto& f) { formChild<QComboBox>(f, "cb_positionCombination")->setCurrentIndex(2); } },
        { "UseConfidence", "1",
            [](auto& f) { QTest::mouseClick(formChild<QCheckBox>(f, "cb_useConfidence"), Qt::LeftButton); } },
        { "ExtrapolateProjectors", "1",
            [](auto& f) {
                QTest::mouseClick(formChild<QCheckBox>(f, "cb_extrapolateProjectors"), Qt::LeftButton);
            } },
        { "Resection/Accuracy", "250",
            [&](auto& f) { typeInto(formChild<QDoubleSpinBox>(f, "sb_maxError"), "250"); } },
        { "Tarvik/Mode", "6", [](auto& f) { formChild<QComboBox>(f, "cb_tarvikMode")->setCurrentIndex(6); } },
        { "Tarvik/Fill", "1", [](auto& f) { formChild<QCheckBox>(f, "cb_fillTarvik")->setChecked(true); } },
        { "Tarvik/Screen", "0",
            [](auto& f) { formChild<QCheckBox>(f, "cb_screenTarvik")->setChecked(false); } },
        { "Tarvik/Projection", "0",
            [](auto& f) { formChild<QCheckBox>(f, "cb_projectionTarvik")->setChecked(false); } },
        { "Triangulation/Iteration", "7",
            [&](auto& f) { typeInto(formChild<QSpinBox>(f, "sb_triangulation_iteration"), "7"); } },
        { "Triangulation/Thresh", "3.3",
            [&](auto& f) { typeInto(formChild<QDoubleSpinBox>(f, "sb_triangulation_thresh"), "3.3"); } },
        { "ResultFilter/SOR", "0",
            [](auto& f) { formChild<QGroupBox>(f, "gb_SORFilter")->setChecked(false); } },
        { "ResultFilter/RANSAC", "1",
            [](auto& f) { formChild<QGroupBox>(f, "gb_RANSAC_filter")->setChecked(true); } },
        { "ResultFilter/SIGMA", "8",
            [&](auto& f) { typeInto(formChild<QSpinBox>(f, "sb_SORfilter"), "8"); } },
        { "ResultFilter/ITER", "120",
            [&](auto& f) {
                // A checkable group box disables its children while it is unchecked, and a
                // disabled spin box takes no typed keys. The group is therefore switched on first,
                // which changes ResultFilter/RANSAC too and is why the row names a second key.
                formChild<QGroupBox>(f, "gb_RANSAC_filter")->setChecked(true);
                typeInto(formChild<QSpinBox>(f, "sb_RANSAC_iterations"), "120");
            },
            "ResultFilter/RANSAC", "1" },
        { "ResultFilter/SIZE", "0.25",
            [&](auto& f) {
                // Needs the group switched on for the same reason as the iteration count.
                formChild<QGroupBox>(f, "gb_RANSAC_filter")->setChecked(true);
                typeInto(formChild<QDoubleSpinBox>(f, "sb_RANSAC_cellsize"), "0.25");
            },
            "ResultFilter/RANSAC", "1" },
        { "CalibrationMode", "3",
            [](auto& f) { formChild<QComboBox>(f, "cb_calibrationMode")->setCurrentIndex(3); } },
        { "CommunicationTimeout", "750",
            [&](auto& f) { typeInto(formChild<QSpinBox>(f, "sb_CameraSystem_delay"), "750"); } },
        { "OscSyncPort", "12345",
            [&](auto& f) { typeInto(formChild<QSpinBox>(f, "sb_OscSyncPort"), "12345"); } },
    };
    const QString file = project->projectFileName;
    ASSERT_TRUE(project->save(file));
    // Raw bytes of the file before any edit; writing them back gives every case the same start,
    // whatever the previous case stored.
    const QByteArray pristine = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const std::map<QString, QString> before = systemValues(file);
    for (const WidgetKey& c : cases) {
        SCOPED_TRACE(c.key);
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(pristine);
        }
        // The old panel was filled from the old project, so it is dropped before that project is
        // replaced.
        panel.reset();
        project = std::make_unique<SorelProjectKestrel>();
        ASSERT_TRUE(project->load(file));

        c.edit(form());
        panel->updateProject(project.get());
        ASSERT_TRUE(project->save(file));
        std::map<QString, QString> after = systemValues(file);
        EXPECT_EQ(after[QLatin1String(c.key)], QLatin1String(c.saved));
        if (*c.alsoKey) {
            EXPECT_EQ(after[QLatin1String(c.alsoKey)], QLatin1String(c.alsoSaved));
        }
        // Any other key that moved is a side effect of the edit. operator[] adds a missing key
        // with an empty text, so a key that vanished differs from its old text here, or, if that
        // was empty too, leaves an extra entry for the map comparison below.
        for (const auto& entry : before)
            if (entry.first != QLatin1String(c.key) && entry.first != QLatin1String(c.alsoKey)) {
                EXPECT_EQ(after[entry.first], entry.second) << "moved: " << entry.first.toStdString();
            }

        // And back: a fresh panel shows the stored value, so OK without an edit keeps it.
        form();
        panel->updateProject(project.get());
        ASSERT_TRUE(project->save(file));
        // Compares the whole map, so neither the edited key nor another one may drift when the
        // panel is opened and confirmed without a change.
        EXPECT_EQ(systemValues(file), after);
    }
}

TEST_F(ProjectSettingsPanel, WithoutDevelopModeAModeOfTheDevelopersStoresClassicDot)
{
    // These modes have no entry in the shorter box, which therefore shows no selection (index -1).
    // Writing back must not store that -1: for 1 as for 3 the project ends up with 0, and so does
    // the detection of every channel.
    for (int mode : { 1, 3 }) {
        SCOPED_TRACE(mode);
        project->CalibrationMode = mode;
        ProjectSettingsWidget& f = form(false);
        EXPECT_EQ(formChild<QComboBox>(f, "cb_calibrationMode")->count(), 2);
        EXPECT_EQ(formChild<QComboBox>(f, "cb_calibrationMode")->currentIndex(), -1);
        EXPECT_TRUE(formChild<QCheckBox>(f, "cb_useConfidence")->isHidden());
        panel->updateProject(project.get());
        EXPECT_EQ(project->CalibrationMode, 0);
        for (auto& entry : project->baseProjectors)
            EXPECT_EQ(entry.second->detection.mode, 0u);
    }
    // Mode 2 stays available. With two entries the box has only the indexes 0 and 1, so the mode
    // cannot be its own index here, and the text is compared instead.
    project->CalibrationMode = 2;
    EXPECT_EQ(formChild<QComboBox>(form(false), "cb_calibrationMode")->currentText(),
        QStringLiteral("Concentric Circles"));
}

TEST_F(ProjectSettingsPanel, OkAlwaysReportsAChangeAndMarksTheProject)
{
    form();
    // The spies are created after the panel is filled, so they count just what updateProject()
    // emits. No widget is edited: confirming alone has to report a change.
    QSignalSpy changed(project.get(), &SorelProjectBase::settingsChanged);
    QSignalSpy modified(project.get(), &SorelProjectBase::modifiedStateChanged);
    std::map<int, std::unique_ptr<QSignalSpy>> captures;
    for (auto& entry : project->baseProjectors)
        captures[entry.first] = std::make_unique<QSignalSpy>(entry.second, &Cprojector_base::settingsChanged);
    panel->updateProject(project.get());
    EXPECT_GE(changed.count(), 1);
    // Exactly one, because SetUp cleared the flag and the state flips once from unmodified to
    // modified.
    EXPECT_EQ(modified.count(), 1);
    EXPECT_TRUE(project->isModified());
    // Guards the loop below, which would pass without checking anything if there were no channels.
    ASSERT_EQ(captures.size(), 2u);
    for (auto& entry : captures)
        EXPECT_EQ(entry.second->count(), 1) << entry.first;
}

TEST_F(ProjectSettingsPanel, ConfidenceReachesEveryCameraModelOnlyWhenChanged)
{
    addCamera("7031");
    addCamera("5555");
    ProjectSettingsWidget& f = form();
    // Unchanged: a model set by hand keeps its own value.
    project->cameras[1]->calibration->useConfidence = true;
    panel->updateProject(project.get());
    // The panel was filled while the project's setting was off and was not edited, so neither
    // model is written: the first keeps false, the second the true set by hand.
    EXPECT_FALSE(project->cameras[0]->calibration->useConfidence);
    EXPECT_TRUE(project->cameras[1]->calibration->useConfidence);

    form();
    // The click turns the setting on, and now the change goes to both models, whatever they held
    // before.
    QTest::mouseClick(formChild<QCheckBox>(*panel, "cb_useConfidence"), Qt::LeftButton);
    Q_UNUSED(f);
    panel->updateProject(project.get());
    EXPECT_TRUE(project->UseConfidence);
    for (CalibratedCamera* camera : project->cameras)
        EXPECT_TRUE(camera->calibration->useConfidence);
}

// Describes the builder before, the user's action and the builder after. The builder numbers are
// interpolation types, and -1 stands for no builder, an untouched box or an empty selection,
// depending on the field.
struct FillCase
{
    // Also becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    int builderBefore; // -1: none
    bool checked; // the group after the user's edit
    int typeChosen; // -1: untouched
    int shownType; // the type box's index when shown
    int builderAfter; // -1: none
};

// Joins the project fixture with the parameter interface, so that each case starts with a project
// of its own.
class FillBuilder : public ProjectSettingsPanel, public ::testing::WithParamInterface<FillCase>
{
};

// The group's check mark stands for the existence of the builder and the box for its type. Type 2
// has no entry in the box: it shows -1, and confirming must leave the builder at 2 instead of
// taking the -1 or the first entry for a choice.
TEST_P(FillBuilder, FollowsTheGroupAndKeepsWhatTheBoxCannotShow)
{
    const FillCase& c = GetParam();
    if (c.builderBefore >= 0)
        project->setInterpolationType(c.builderBefore, SorelProject::FILL_TARVIK);
    ProjectSettingsWidget& f = form();
    EXPECT_EQ(formChild<QGroupBox>(f, "gb_interpolatedFill")->isChecked(), c.builderBefore >= 0);
    // Without a builder the box's index has no meaning, so it is not checked then.
    if (c.builderBefore >= 0) {
        EXPECT_EQ(formChild<QComboBox>(f, "cb_interpolationType")->currentIndex(), c.shownType);
    }
    formChild<QGroupBox>(f, "gb_interpolatedFill")->setChecked(c.checked);
    // Chosen after the group is checked, in the order a user has to follow, since the group
    // enables the box.
    if (c.typeChosen >= 0)
        formChild<QComboBox>(f, "cb_interpolationType")->setCurrentIndex(c.typeChosen);
    panel->updateProject(project.get());
    math::InterpolationBuilder* builder = project->getInterpolationBuilder(SorelProject::FILL_TARVIK, false);
    if (c.builderAfter < 0) {
        EXPECT_EQ(builder, nullptr);
    } else {
        ASSERT_NE(builder, nullptr);
        EXPECT_EQ(int(builder->type()), c.builderAfter);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FillBuilder,
    ::testing::Values(FillCase { "noneStaysNone", -1, false, -1, -1, -1 },
        FillCase { "checkedSplineMakesOne", -1, true, 1, -1, 1 },
        FillCase { "polynomialShown", 0, true, -1, 0, 0 },
        FillCase { "uncheckedRemoves", 1, false, -1, 1, -1 },
        FillCase { "combinedHasNoEntryAndStays", 2, true, -1, -1, 2 }),
    [](const ::testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

TEST_F(ProjectSettingsPanel, TheDialogOpensAtTheSizeOfWhatItShows)
{
    for (bool develop : { false, true }) {
        SCOPED_TRACE(develop ? "develop" : "release");
        // Built as the main window builds its "Project Settings" dialog.
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* tabs = new QTabWidget(&dialog);
        auto* shown = new ProjectSettingsWidget(tabs);
        tabs->addTab(shown, QStringLiteral("General"));
        layout->addWidget(tabs);
        layout->addWidget(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
        shown->setDevelopVisible(develop);
        shown->updateFromProject(project.get());
        dialog.show();
        // Widget sizes are final only after the layout ran for a visible window, so the dialog has
        // to be exposed and pending events handled before anything is measured.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QApplication::processEvents();
        QWidget* page = formChild<QStackedWidget>(*shown, "stackedWidget")->currentWidget();
        ASSERT_EQ(page, formChild<QWidget>(*shown, "page_kestrel"));
        // The last row of the shown page ends where its group ends: no empty half below it.
        QWidget* last = formChild<QGroupBox>(*shown, "gb_triangulation");
        // Both lower edges are mapped into the coordinates of the panel, because the two boxes
        // have different parents. With edges at 400 and 412, for example, the gap is 12 and
        // passes; 30 or more means empty space below the last row.
        const int lastBottom = last->mapTo(shown, QPoint(0, last->height())).y();
        const int groupBottom
            = formChild<QGroupBox>(*shown, "gb_generate3d")
                  ->mapTo(shown, QPoint(0, formChild<QGroupBox>(*shown, "gb_generate3d")->height()))
                  .y();
        EXPECT_LT(groupBottom - lastBottom, 30);
        // And every choice is as wide as its longest entry.
        for (QComboBox* box : shown->findChildren<QComboBox*>()) {
            // Boxes on hidden pages have not been laid out, so their width says nothing.
            if (!box->isVisible())
                continue;
            EXPECT_GE(box->width(), box->sizeHint().width()) << box->objectName().toStdString();
        }
    }
}
