/*
 * Plays the new project wizard as a user would, with key presses and mouse clicks, and checks the
 * pages, the message boxes and the files that Finish leaves behind. Prompts answers and records
 * each message box, so no test waits for a person; SeamWizard makes single creation steps fail on
 * demand. The ProjectWizard fixture supplies the parent folder, and walkToCameraPage() brings a
 * wizard to its last page, from where Finish creates the project. An old project may be deleted
 * only during Finish, not when the user agrees to it on the first page, and several tests depend
 * on that order.
 */
#include "ui/wizard/widgets/ProjectWizardKestrel.h"

#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraCalibration.h"
#include "core/project/UserPrompt.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/FixtureCameraTest.h"
#include "tests/common/RawDb.h"
#include "tests/common/TestUtil.h"
#include "tests/wizard/NewProjectFixture.h"
#include "ui/channel/widgets/SimpleScreenWidget.h"
#include "ui/wizard/GeneratedCalibration.h"
#include "ui/wizard/ProjectFolders.h"
#include "ui/wizard/widgets/ProjectorPage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <stdexcept>

#include <unistd.h>

namespace {

// Creates missing folders first, since QFile::open does not. A failed assertion leaves this helper
// but not the calling test.
void writeWizardFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The field widget of a form row of the page by its label text, or the first W inside that row.
template <typename W> W* rowWidget(QWidget* page, const QString& label)
{
    // Searches all form layouts below the page and compares the label's exact text. A matching row
    // that holds no W does not end the search, and null is returned if none is found. Hidden rows
    // are found as well, so a caller who needs a visible widget has to ask for that separately.
    for (QFormLayout* form : page->findChildren<QFormLayout*>()) {
        for (int row = 0; row < form->rowCount(); ++row) {
            QLayoutItem* labelItem = form->itemAt(row, QFormLayout::LabelRole);
            QLayoutItem* fieldItem = form->itemAt(row, QFormLayout::FieldRole);
            // A row may lack a label item, or its label may be another kind of widget; both give
            // null and the row is passed over.
            auto* text = labelItem ? qobject_cast<QLabel*>(labelItem->widget()) : nullptr;
            if (!text || text->text() != label || !fieldItem)
                continue;
            if (auto* widget = qobject_cast<W*>(fieldItem->widget()))
                return widget;
            if (QLayout* inner = fieldItem->layout())
                for (int i = 0; i < inner->count(); ++i)
                    if (auto* widget = qobject_cast<W*>(inner->itemAt(i)->widget()))
                        return widget;
        }
    }
    return nullptr;
}

// Replaces what a spin box or line edit shows, key by key.
void typeInto(QWidget* widget, const QString& text)
{
    // Ctrl+A and Delete clear the old text, so the new one is not inserted into it. The closing
    // Tab moves the focus on, which makes a spin box commit what was typed.
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(widget, Qt::Key_Delete);
    QTest::keyClicks(widget, text);
    QTest::keyClick(widget, Qt::Key_Tab);
}

// Picks a combo box entry by its text with the keyboard, as a user steps through it.
void chooseEntry(QComboBox* box, const QString& text)
{
    // findText gives -1 for an unknown text. The assertion then leaves this helper before the
    // loops, which would otherwise step towards an index that cannot be reached.
    const int target = box->findText(text);
    ASSERT_GE(target, 0) << text.toStdString();
    box->setFocus();
    // Stepping with the keys passes through the entries in between and emits the box's signals for
    // them, unlike setCurrentIndex, so code that reacts to a change runs as it does for a user.
    while (box->currentIndex() < target)
        QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > target)
        QTest::keyClick(box, Qt::Key_Up);
}

// Types text key by key, letters beyond ASCII as a keyboard layout that has them sends them.
void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        // QTest's overload for char is meant for ASCII. An "a" (0x61) goes that way, while 0xE4 or
        // 0x20AC is sent as a key event without a known key that carries the character as its
        // text.
        if (c.unicode() < 0x80)
            QTest::keyClick(widget, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Simulated clicks on a hidden or disabled button have no effect, so that state is reported here
// instead of showing up later as a puzzling wizard state.
void click(QAbstractButton* button)
{
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->isEnabled() && button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
}

// Every box the wizard shows, answered by `answer` (Ok when unset).
struct Prompts
{
    // The handler captures `this`, so the object has to stay where it was built. Requests are
    // recorded before they are answered, so a box is counted whatever `answer` does.
    Prompts()
        : scope([this](const UserPrompt::Request& request) {
            asked.push_back(request);
            return answer ? answer(request) : UserPrompt::Ok;
        })
    {
    }
    int count(UserPrompt::Icon icon) const
    {
        return int(std::count_if(
            asked.begin(), asked.end(), [icon](const UserPrompt::Request& r) { return r.icon == icon; }));
    }
    std::vector<UserPrompt::Request> asked;
    // May be set or replaced at any time after construction, since the handler looks at it for
    // each request.
    std::function<UserPrompt::Button(const UserPrompt::Request&)> answer;
    // Declared last on purpose: members are built in order and destroyed in reverse, so the
    // handler is installed when `asked` and `answer` exist and is gone before they are.
    UserPrompt::ScopedHandler scope;
};

// The wizard with the seams of its creation steps open to a test.
class SeamWizard : public ProjectWizardKestrel
{
public:
    using ProjectWizardKestrel::ProjectWizardKestrel;
    // Unset functions leave the wizard's own step in place. A test can thus fail one step, clear
    // the function and press Finish again on the same wizard.
    std::function<bool()> enter;
    std::function<bool(SorelProjectKestrel&)> create;

protected:
    // Replaces the whole step: when `enter` is set, the base class does not run and the folder is
    // not entered.
    bool enterProjectFolder(const QString& parent, const QString& name) override
    {
        return enter ? enter() : ProjectWizardKestrel::enterProjectFolder(parent, name);
    }
    bool createProject(SorelProjectKestrel& project, const QString& folder, const QString& name, int count,
        const std::vector<CameraIdentifier>& cameras) override
    {
        // The scripted version gets the project object but not the folder, name or cameras, which
        // the failure cases do not need.
        if (create)
            return create(project);
        return ProjectWizardKestrel::createProject(project, folder, name, count, cameras);
    }
};

// Each test in a folder of its own with its own settings, a catalogue of its own and one scripted camera.
class ProjectWizard : public NewProjectFixture
{
protected:
    void SetUp() override
    {
        NewProjectFixture::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be asked for here before its `parent` folder is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        projects = QDir(parent).filePath(QStringLiteral("projects"));
        QDir().mkpath(projects);
    }

    // Name and folder typed on the first page, then Next through to the camera page with defaults.
    void walkToCameraPage(ProjectWizardKestrel& wizard, const QString& name)
    {
        // If a folder of that name already exists, the first Next asks a question, so a Prompts
        // that answers Yes has to be alive by then. A failed assertion returns to the test with
        // the wizard still on an earlier page.
        wizard.show();
        typeText(wizard.basicPage->nameEdit, name);
        QTest::keyClicks(wizard.basicPage->pathEdit, projects);
        for (int page : { ProjectWizardKestrel::BasicPageId, ProjectWizardKestrel::ScreenPageId,
                 ProjectWizardKestrel::ChannelPageId }) {
            ASSERT_EQ(wizard.currentId(), page);
            click(wizard.button(QWizard::NextButton));
        }
        ASSERT_EQ(wizard.currentId(), ProjectWizardKestrel::CameraPageId);
    }

    QString projects;
};

QString projectDatabase(const QString& folder)
{
    // Takes the first database file by name; a new project is expected to have one. An empty
    // string is returned when there is none.
    const QStringList files
        = QDir(folder + QStringLiteral("/db")).entryList({ QStringLiteral("*.db") }, QDir::Files);
    return files.isEmpty() ? QString() : folder + QStringLiteral("/db/") + files.front();
}

} // namespace

TEST_F(ProjectWizard, NewProjectAsAUser)
{
    // One complete run with typed values on each page, checked in four places: the project file,
    // the project database, the camera database and finally the project as the program loads it.
    Prompts prompts;
    ProjectWizardKestrel wizard(8);
    wizard.show();
    QTest::keyClicks(wizard.basicPage->nameEdit, QStringLiteral("Hall"));
    QTest::keyClicks(wizard.basicPage->pathEdit, projects);
    click(wizard.button(QWizard::NextButton));

    // A cylinder all round, its angle typed once the guess is off.
    SimpleScreenWidget& screen = *wizard.screenEditor;
    chooseEntry(formChild<QComboBox>(screen, "screenType"), QStringLiteral("Cylinder"));
    click(formChild<QCheckBox>(screen, "cylinder_guess"));
    typeInto(formChild<QDoubleSpinBox>(screen, "cylinder_radius"), QStringLiteral("5000"));
    typeInto(formChild<QDoubleSpinBox>(screen, "cylinder_height"), QStringLiteral("3000"));
    typeInto(formChild<QDoubleSpinBox>(screen, "cylinder_angle"), QStringLiteral("360"));
    click(wizard.button(QWizard::NextButton));

    QWizardPage* channels = wizard.projectorPage;
    auto* type = rowWidget<QComboBox>(channels, QStringLiteral("Type"));
    auto* count = rowWidget<QSpinBox>(channels, QStringLiteral("Count"));
    auto* start = rowWidget<QLineEdit>(channels, QStringLiteral("Start Address"));
    auto* perIG = rowWidget<QSpinBox>(channels, QStringLiteral("Channels per IG"));
    ASSERT_TRUE(type && count && start && perIG);
    // Three projectors cut 2x2 make 3 * 4 = 12 channels, which is the row count expected of the
    // channel model below.
    typeInto(count, QStringLiteral("3"));
    // The slicing choice shows once the type was changed away and back.
    chooseEntry(type, QStringLiteral("NDI"));
    chooseEntry(type, QStringLiteral("Pavrin"));
    auto* slicing = rowWidget<QComboBox>(channels, QStringLiteral("Slice Channels"));
    ASSERT_TRUE(slicing && slicing->isVisible());
    chooseEntry(slicing, QStringLiteral("2x2"));
    typeInto(start, QStringLiteral("127.0.0.09"));
    // Four channels per IG match the four slices, so each projector gets one address for all its
    // channels.
    typeInto(perIG, QStringLiteral("4"));
    ASSERT_EQ(wizard.channelModel->rowCount(), 12);
    click(wizard.button(QWizard::NextButton));

    ASSERT_EQ(wizard.currentId(), ProjectWizardKestrel::CameraPageId);
    click(wizard.button(QWizard::FinishButton));
    EXPECT_EQ(prompts.count(UserPrompt::Icon::Critical), 0);
    // Accepted is the sign that creation succeeded; the checks that follow need the files it
    // wrote.
    ASSERT_EQ(wizard.result(), int(QDialog::Accepted));
    const QString folder = QDir(projects).filePath(QStringLiteral("Hall"));
    ASSERT_EQ(wizard.newProjectPath, folder);
    const QString file = folder + QStringLiteral("/config.hvlconfig");

    // The project file as Python's zlib and ElementTree read it.
    int exitCode = -1;
    QString errors;
    // The script also checks the container: four bytes with the uncompressed length, highest byte
    // first, and then a zlib stream, which is the format of qCompress.
    const QString report = runPython(
        QStringLiteral(
            "import sys, zlib, xml.etree.ElementTree as ET\n"
            "data = open(sys.argv[1], 'rb').read()\n"
            "xml = zlib.decompress(data[4:])\n"
            "assert int.from_bytes(data[:4], 'big') == len(xml)\n"
            "root = ET.fromstring(xml)\n"
            "print(root.tag, root.get('version'))\n"
            "for group in ('screens/screen', 'mappings/mapping'):\n"
            "    m = root.find(group)\n"
            "    c = m.find('projection/cylinder')\n"
            "    print(group.split('/')[1], m.find('projection').get('type'), c.findtext('radius'),\n"
            "          c.findtext('headingMin'), c.findtext('headingMax'), c.findtext('height'))\n"
            "for p in root.iter('PROJECTOR'):\n"
            "    print('projector', p.get('Num'), p.findtext('Control-AlgParam/NUM_CIRCLE'),\n"
            "          p.findtext('Control-AlgParam/PROJ_POINTS_RAD'))\n"),
        { file }, &exitCode, &errors);
    ASSERT_EQ(exitCode, 0) << errors.toStdString();
    // The angle of 360 becomes a heading from -180 to 180. The height of 3000 is stored as the
    // range 1000 to 4000. Screen and mapping have to agree, and there is one entry for each of the
    // three projectors, not for each of the twelve channels.
    EXPECT_EQ(report.toStdString(),
        "project 4.0\n"
        "screen 2 5000 -180 180 1000 4000\n"
        "mapping 2 5000 -180 180 1000 4000\n"
        "projector 0 25 14 22\n"
        "projector 1 25 14 22\n"
        "projector 2 25 14 22\n");

    // The project database as SQLite reads it.
    {
        RawDb db(projectDatabase(folder), kTestDatabaseKey, false);
        ASSERT_EQ(db.open(), 0);
        // One row per projector with the full 1920 x 1080 picture; the slices are kept in
        // osc_multi.
        const std::vector<std::vector<std::string>> records = {
            { "0", "Projector 0", "127.0.0.09", "0", "11000", "1920", "1080", "30", "20", "osc_multi" },
            { "1", "Projector 1", "127.0.0.10", "0", "11000", "1920", "1080", "30", "20", "osc_multi" },
            { "2", "Projector 2", "127.0.0.11", "0", "11000", "1920", "1080", "30", "20", "osc_multi" }
        };
        EXPECT_EQ(
            db.rows("select num, name, ip, channel, port, res_x, res_y, dim_x, dim_y, type from projector "
                    "order by num"),
            records);
        std::vector<std::vector<std::string>> multi;
        const char* hosts[] = { "127.0.0.09", "127.0.0.10", "127.0.0.11" };
        const char* positions[][2] = { { "0", "0" }, { "960", "0" }, { "0", "540" }, { "960", "540" } };
        for (int i = 0; i < 12; ++i)
            multi.push_back({ std::to_string(i / 4), hosts[i / 4], "11000", "11002", "11001",
                std::to_string(i % 4), positions[i % 4][0], positions[i % 4][1], "960", "540" });
        EXPECT_EQ(
            db.rows("select projector, ip, port, binary_port, binary_tcp_port, channel, pos_x, pos_y, res_x, "
                    "res_y from osc_multi order by id"),
            multi);
        // A cylinder all round: its seam gives one marker per edge, not two.
        EXPECT_EQ(db.integer("select count(*) from referenceCoords"), 4);
    }

    // The project's camera database as SQLite reads it.
    {
        RawDb db(folder + QStringLiteral("/camera/camera.dbz"), kTestDatabaseKey, false);
        ASSERT_EQ(db.open(), 0);
        EXPECT_EQ(db.rows("select type, typeID, subTypeID, xp_max, yp_max, dxp, dyp, mode, delay from param"),
            (std::vector<std::vector<std::string>> { { "Basler/acA1920-40um", "2", "3", "1920.0", "1080.0",
                "0.00586", "0.00586", "0.0", "200.0" } }));
        const QDate today = QDate::currentDate();
        // Month and day are written without leading zeros, as in 2031_3_7.
        const std::string date
            = QStringLiteral("%1_%2_%3").arg(today.year()).arg(today.month()).arg(today.day()).toStdString();
        // The generated model has no distortion, and its centre lies in the middle of the picture:
        // 1920 / 2 = 960 and 1080 / 2 = 540.
        EXPECT_EQ(
            db.rows("select serialCamera, serialLens, K1, K2, K3, P1, P2, cx, cy, calDate, level, author, "
                    "(select type from param where param.id = ocv.param_id) from ocv"),
            (std::vector<std::vector<std::string>> { { "4711", "0", "0.0", "0.0", "0.0", "0.0", "0.0",
                "960.0", "540.0", date, "generated", "", "Basler/acA1920-40um" } }));
        // The focal length in pixels follows from the diagonal field of view of 78°. Half the
        // diagonal of 1920 x 1080 is about 1101.45 pixels, and 1101.45 / tan(39°) is about
        // 1360.18; it is stored with a negative sign.
        EXPECT_NEAR(db.real("select fx from ocv"), -1360.18, 0.01);
        EXPECT_NEAR(db.real("select fy from ocv"), -1360.18, 0.01);
        EXPECT_EQ(db.integer("select count(*) from ocam"), 0);
    }

    // Opened as the program opens it, the camera sees its diagonal field of view of 78°.
    SorelProjectKestrel project;
    ASSERT_TRUE(project.load(file));
    ASSERT_EQ(project.cameras.size(), 1u);
    ASSERT_TRUE(project.cameras.front()->calibration);
    // The rays through the centre and through a corner span half the diagonal field of view. Their
    // angle is the arc cosine of the dot product divided by both lengths, so the rays need not be
    // normalised, and 78 / 2 = 39 is expected.
    amath::Avec3<double> centre, corner;
    project.cameras.front()->calibration->pixel2LocalCam(960, 540, centre);
    project.cameras.front()->calibration->pixel2LocalCam(0, 0, corner);
    const double cosine = (centre.x * corner.x + centre.y * corner.y + centre.z * corner.z)
        / std::sqrt((centre.x * centre.x + centre.y * centre.y + centre.z * centre.z)
            * (corner.x * corner.x + corner.y * corner.y + corner.z * corner.z));
    EXPECT_NEAR(std::acos(cosine) * 180 / M_PI, 39.0, 0.5);
}

TEST(ProjectWizardPages, OrderRangeAndHelp)
{
    Prompts prompts;
    // The argument is the largest number of projectors that may be chosen.
    ProjectWizardKestrel wizard(8);
    EXPECT_EQ(wizard.pageIds(), (QList<int> { 0, 1, 2, 5 }));
    EXPECT_EQ(wizard.windowTitle(), QStringLiteral("New Project"));
    EXPECT_TRUE(wizard.testOption(QWizard::IndependentPages));
    EXPECT_TRUE(wizard.testOption(QWizard::HaveHelpButton));
    auto* count = rowWidget<QSpinBox>(wizard.projectorPage, QStringLiteral("Count"));
    ASSERT_TRUE(count);
    EXPECT_EQ(count->minimum(), 1);
    EXPECT_EQ(count->maximum(), 8);
    EXPECT_EQ(count->value(), 1);
    // With nothing allowed, the range shrinks to 0..0 instead of keeping the usual minimum of 1.
    ProjectWizardKestrel none(0);
    auto* noCount = rowWidget<QSpinBox>(none.projectorPage, QStringLiteral("Count"));
    ASSERT_TRUE(noCount);
    EXPECT_EQ(noCount->minimum(), 0);
    EXPECT_EQ(noCount->maximum(), 0);

    // Next walks 0, 1, 2, 5 and Back the same way home; help follows the page.
    QTemporaryDir dir;
    wizard.show();
    QTest::keyClicks(wizard.basicPage->nameEdit, QStringLiteral("Order"));
    QTest::keyClicks(wizard.basicPage->pathEdit, dir.path());
    // The ids have a gap, so the expected page is looked up here rather than counted up.
    const QList<int> order { 0, 1, 2, 5 };
    for (int i = 0; i < order.size(); ++i) {
        ASSERT_EQ(wizard.currentId(), order[i]);
        // Emptied for each page, so that a size of one below means a single box from this very
        // click.
        prompts.asked.clear();
        click(wizard.button(QWizard::HelpButton));
        // Help on the camera page opens no message box.
        if (order[i] == ProjectWizardKestrel::CameraPageId) {
            EXPECT_TRUE(prompts.asked.empty());
        } else {
            ASSERT_EQ(prompts.asked.size(), 1u);
            EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Wizard Help"));
            EXPECT_EQ(prompts.asked[0].text, ProjectWizardKestrel::helpText(order[i]));
            EXPECT_EQ(prompts.asked[0].parent, &wizard);
        }
        if (i + 1 < order.size()) {
            // Finish must not be usable before the last page, or a project could be made from
            // pages the user has not seen.
            EXPECT_FALSE(wizard.button(QWizard::FinishButton)->isVisible()
                && wizard.button(QWizard::FinishButton)->isEnabled());
            click(wizard.button(QWizard::NextButton));
        }
    }
    EXPECT_TRUE(
        ProjectWizardKestrel::helpText(0).startsWith(QStringLiteral("Projectname such as \"Test\" \n")));
    EXPECT_TRUE(ProjectWizardKestrel::helpText(2).startsWith(QStringLiteral("<p>It is important")));
    for (int i = order.size() - 1; i > 0; --i) {
        ASSERT_EQ(wizard.currentId(), order[i]);
        click(wizard.button(QWizard::BackButton));
    }
    EXPECT_EQ(wizard.currentId(), 0);
    // With IndependentPages, QWizard does not reset a page when the user goes back, so the typed
    // name is still there.
    EXPECT_EQ(wizard.basicPage->nameEdit->text(), QStringLiteral("Order"));
}

TEST(ProjectWizardPages, OnlyOnePlainFolderNameInAnExistingFolderGoesOn)
{
    Prompts prompts;
    QTemporaryDir dir;
    ProjectWizardKestrel wizard(8);
    wizard.show();
    BasicPage* page = wizard.basicPage;
    // Its enabled state is the page's verdict on name and folder together, so both fields have to
    // be valid before it can be clicked.
    QAbstractButton* next = wizard.button(QWizard::NextButton);
    QTest::keyClicks(page->nameEdit, QStringLiteral("Hall"));
    QTest::keyClicks(page->pathEdit, dir.path() + QStringLiteral("/missing"));
    // The name is fine at this point; the missing parent folder alone blocks the page.
    EXPECT_FALSE(next->isEnabled());
    typeInto(page->pathEdit, dir.path());
    EXPECT_TRUE(next->isEnabled());
    EXPECT_FALSE(page->hintLabel->isVisible());

    // Names with a separator or of dots alone would lead to another folder than one directly in
    // the parent. The last one shows that a path is refused even when it would end in a folder
    // called Hall.
    for (const char* name : { "..", ".", "a/b", "..\\up", "../Hall" }) {
        typeInto(page->nameEdit, QString::fromLatin1(name));
        EXPECT_FALSE(next->isEnabled()) << name;
        EXPECT_TRUE(page->hintLabel->isVisible()) << name;
        EXPECT_FALSE(page->hintLabel->text().isEmpty());
    }
    // A space is allowed, and the hint has to vanish again once the name is good, not just the
    // block on Next.
    typeInto(page->nameEdit, QStringLiteral("Hall 2"));
    EXPECT_TRUE(next->isEnabled());
    EXPECT_FALSE(page->hintLabel->isVisible());
    click(next);
    EXPECT_EQ(wizard.currentId(), ProjectWizardKestrel::ScreenPageId);
    EXPECT_TRUE(prompts.asked.empty());
}

TEST(ProjectWizardPages, TheFolderButtonChoosesTheParent)
{
    QTemporaryDir dir;
    ProjectWizardKestrel wizard(8);
    QString answer = dir.path();
    std::vector<UserPrompt::FileRequest> asked;
    // Stands in for the folder dialog. It captures `answer` by reference, so changing the variable
    // changes what the next click on the button gets.
    UserPrompt::ScopedFileHandler chooser([&](const UserPrompt::FileRequest& request) {
        asked.push_back(request);
        return answer;
    });
    wizard.show();
    QTest::keyClicks(wizard.basicPage->pathEdit, QStringLiteral("/start"));
    click(wizard.basicPage->browseButton);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].mode, UserPrompt::FileMode::Folder);
    EXPECT_EQ(asked[0].caption, QStringLiteral("Select Path"));
    // The dialog starts from what the path field holds at the moment of the click.
    EXPECT_EQ(asked[0].folder, QStringLiteral("/start"));
    EXPECT_EQ(wizard.basicPage->pathEdit->text(), dir.path());
    // An empty answer is what a cancelled dialog gives; the path chosen before must survive it.
    answer.clear();
    click(wizard.basicPage->browseButton);
    EXPECT_EQ(wizard.basicPage->pathEdit->text(), dir.path());
}

namespace {

// An old project "Hall" in `parent` with a file of its own.
QString makeOldProject(const QString& parent)
{
    // The config.hvlconfig makes the folder count as a project that may be replaced. Its content
    // is plain text and not a loadable project, which lets a test tell the new file from this one.
    const QString folder = QDir(parent).filePath(QStringLiteral("Hall"));
    writeWizardFile(folder + QStringLiteral("/config.hvlconfig"), "old");
    writeWizardFile(folder + QStringLiteral("/pict/picture.png"), "old picture");
    return folder;
}

} // namespace

TEST_F(ProjectWizard, YesThenCancelLeavesTheOldProject)
{
    Prompts prompts;
    prompts.answer = [](const UserPrompt::Request& r) {
        return r.icon == UserPrompt::Icon::Question ? UserPrompt::Yes : UserPrompt::Ok;
    };
    const QString old = makeOldProject(projects);
    {
        // The block destroys the wizard before the files are checked, so closing and destruction
        // are covered as well.
        ProjectWizardKestrel wizard(8);
        walkToCameraPage(wizard, QStringLiteral("Hall"));
        // The question comes once, on leaving the first page, and is not repeated on the pages
        // after it.
        ASSERT_EQ(prompts.count(UserPrompt::Icon::Question), 1);
        const UserPrompt::Request& question = prompts.asked.front();
        EXPECT_EQ(question.text, QStringLiteral("This project already exists."));
        EXPECT_EQ(question.informativeText,
            QStringLiteral(
                "Do you want to delete the old project first?\nOtherwise you have to cancel and use a "
                "different name."));
        EXPECT_EQ(question.buttons, UserPrompt::Yes | UserPrompt::Cancel);
        // Cancel is the default, so a hasty Return does not agree to a deletion.
        EXPECT_EQ(question.defaultButton, UserPrompt::Cancel);
        click(wizard.button(QWizard::CancelButton));
    }
    EXPECT_TRUE(QFileInfo::exists(old + QStringLiteral("/pict/picture.png")));
    EXPECT_TRUE(QFileInfo::exists(old + QStringLiteral("/config.hvlconfig")));
}

TEST_F(ProjectWizard, CancelOnTheQuestionStaysOnThePage)
{
    Prompts prompts;
    // Cancel answers the question, and that has to stop the step to the next page as well as the
    // deletion.
    prompts.answer = [](const UserPrompt::Request&) { return UserPrompt::Cancel; };
    const QString old = makeOldProject(projects);
    ProjectWizardKestrel wizard(8);
    wizard.show();
    QTest::keyClicks(wizard.basicPage->nameEdit, QStringLiteral("Hall"));
    QTest::keyClicks(wizard.basicPage->pathEdit, projects);
    click(wizard.button(QWizard::NextButton));
    EXPECT_EQ(wizard.currentId(), ProjectWizardKestrel::BasicPageId);
    EXPECT_EQ(prompts.count(UserPrompt::Icon::Question), 1);
    EXPECT_TRUE(QFileInfo::exists(old + QStringLiteral("/pict/picture.png")));
}

TEST_F(ProjectWizard, YesThenFinishReplacesTheOldProject)
{
    Prompts prompts;
    prompts.answer = [](const UserPrompt::Request& r) {
        return r.icon == UserPrompt::Icon::Question ? UserPrompt::Yes : UserPrompt::Ok;
    };
    const QString old = makeOldProject(projects);
    // A link inside the old project leads out of it; what it points at is not the project's.
    writeWizardFile(parent + QStringLiteral("/outside/keep.txt"), "keep");
    // The removal has to take the link away without following it, so the file behind it is checked
    // after Finish.
    ASSERT_TRUE(QFile::link(parent + QStringLiteral("/outside"), old + QStringLiteral("/outside")));
    ProjectWizardKestrel wizard(8);
    walkToCameraPage(wizard, QStringLiteral("Hall"));
    // On the last page the old project is still complete; the deletion belongs to Finish.
    EXPECT_TRUE(QFileInfo::exists(old + QStringLiteral("/pict/picture.png")));
    click(wizard.button(QWizard::FinishButton));
    ASSERT_EQ(wizard.result(), int(QDialog::Accepted));
    EXPECT_EQ(prompts.count(UserPrompt::Icon::Critical), 0);
    EXPECT_FALSE(QFileInfo::exists(old + QStringLiteral("/pict/picture.png")));
    EXPECT_FALSE(QFileInfo(old + QStringLiteral("/outside")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(parent + QStringLiteral("/outside/keep.txt")));
    // Loading succeeds only with a newly written file, since the old one held just the word "old".
    SorelProjectKestrel project;
    EXPECT_TRUE(project.load(old + QStringLiteral("/config.hvlconfig")));
}

TEST_F(ProjectWizard, AFolderThatIsNoProjectIsRefusedAndKept)
{
    Prompts prompts;
    // Yes is prepared for a question, so it is the folder's missing project file that protects it
    // here, not a refusal by the user.
    prompts.answer = [](const UserPrompt::Request& r) {
        return r.icon == UserPrompt::Icon::Question ? UserPrompt::Yes : UserPrompt::Ok;
    };
    const QString folder = QDir(projects).filePath(QStringLiteral("Documents"));
    writeWizardFile(folder + QStringLiteral("/letter.txt"), "keep");
    ProjectWizardKestrel wizard(8);
    wizard.show();
    QTest::keyClicks(wizard.basicPage->nameEdit, QStringLiteral("Documents"));
    QTest::keyClicks(wizard.basicPage->pathEdit, projects);
    click(wizard.button(QWizard::NextButton));
    EXPECT_EQ(wizard.currentId(), ProjectWizardKestrel::BasicPageId);
    ASSERT_EQ(prompts.count(UserPrompt::Icon::Warning), 1);
    const UserPrompt::Request& warning = prompts.asked.back();
    EXPECT_EQ(warning.text,
        QStringLiteral(
            "Were not able to delete this project path.\nMaybe this project is currently open.\nPlease "
            "select another path."));
    // The fixed text names no folder, so the informative text has to tell the user which one is
    // meant.
    EXPECT_TRUE(warning.informativeText.contains(QDir::toNativeSeparators(folder)))
        << warning.informativeText.toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/letter.txt")));
}

TEST_F(ProjectWizard, AFailingRemovalWarnsAndKeepsTheWizardOpen)
{
    Prompts prompts;
    prompts.answer = [](const UserPrompt::Request& r) {
        return r.icon == UserPrompt::Icon::Question ? UserPrompt::Yes : UserPrompt::Ok;
    };
    const QString old = makeOldProject(projects);
    ProjectWizardKestrel wizard(8);
    walkToCameraPage(wizard, QStringLiteral("Hall"));
    {
        // Root ignores permissions, so the stuck file comes from the removal seam.
        const QString stuck = old + QStringLiteral("/config.hvlconfig");
        // Confined to this block: once it ends, entries are removed normally again and the second
        // Finish can succeed with the same wizard.
        projectfolders::ScopedEntryRemover seam(
            [&](const QString& path) { return path != stuck && QFile::remove(path); });
        click(wizard.button(QWizard::FinishButton));
    }
    // A failed removal leaves the wizard on its last page with everything the user entered, and
    // the empty newProjectPath keeps a caller from opening a project that was not made.
    EXPECT_NE(wizard.result(), int(QDialog::Accepted));
    EXPECT_TRUE(wizard.isVisible());
    EXPECT_EQ(wizard.currentId(), ProjectWizardKestrel::CameraPageId);
    EXPECT_TRUE(wizard.newProjectPath.isEmpty());
    ASSERT_EQ(prompts.count(UserPrompt::Icon::Warning), 1);
    EXPECT_EQ(prompts.asked.back().parent, &wizard);
    EXPECT_TRUE(prompts.asked.back().informativeText.contains(QDir::toNativeSeparators(old)));
    // A removal that fails is a warning; the critical box belongs to a failed creation and must
    // not follow it.
    EXPECT_EQ(prompts.count(UserPrompt::Icon::Critical), 0);
    EXPECT_TRUE(QFileInfo::exists(old + QStringLiteral("/config.hvlconfig")));

    // Without the stuck file a second Finish goes through.
    click(wizard.button(QWizard::FinishButton));
    EXPECT_EQ(wizard.result(), int(QDialog::Accepted));
    EXPECT_EQ(wizard.newProjectPath, old);
}

TEST_F(ProjectWizard, AFailedCreationReportsRemovesItsTreeAndStaysOpen)
{
    // Each row breaks one step and leaves the other function unset, so the wizard's own version
    // runs there. The exception has to end inside the wizard and lead to the same box as a plain
    // false.
    const struct
    {
        const char* what;
        std::function<bool()> enter;
        std::function<bool(SorelProjectKestrel&)> create;
    } cases[] = {
        { "an exception in create", nullptr,
            [](SorelProjectKestrel&) -> bool { throw std::runtime_error("disk on fire"); } },
        { "a folder that cannot be entered", [] { return false; }, nullptr },
        // Nothing to fill: the channels of the failed project are never reached.
        { "create answers false", nullptr, [](SorelProjectKestrel&) { return false; } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Prompts prompts;
        // Something beside the new project that is not this Finish's own.
        writeWizardFile(projects + QStringLiteral("/neighbour/config.hvlconfig"), "neighbour");
        const QString folder = QDir(projects).filePath(QStringLiteral("Fresh"));
        SeamWizard wizard(8);
        // Set before the walk, though the steps run only on Finish.
        wizard.enter = c.enter;
        wizard.create = c.create;
        walkToCameraPage(wizard, QStringLiteral("Fresh"));
        click(wizard.button(QWizard::FinishButton));

        // One box per failure, whichever step caused it.
        ASSERT_EQ(prompts.count(UserPrompt::Icon::Critical), 1);
        EXPECT_EQ(prompts.asked.back().title, QStringLiteral("A critical error has occurred!"));
        EXPECT_EQ(prompts.asked.back().text, QStringLiteral("Couldn't create project."));
        EXPECT_NE(wizard.result(), int(QDialog::Accepted));
        EXPECT_TRUE(wizard.isVisible());
        EXPECT_TRUE(wizard.newProjectPath.isEmpty());
        // What this Finish had created is removed again, while the neighbour, which was there
        // before, stays.
        EXPECT_FALSE(QFileInfo::exists(folder));
        EXPECT_TRUE(QFileInfo::exists(projects + QStringLiteral("/neighbour/config.hvlconfig")));

        // The second Finish is not stopped by a folder left behind.
        wizard.enter = nullptr;
        // With both functions cleared, the second Finish takes the normal path. A leftover folder
        // would be in its way, so success also proves the clean-up.
        wizard.create = nullptr;
        click(wizard.button(QWizard::FinishButton));
        EXPECT_EQ(prompts.count(UserPrompt::Icon::Critical), 1);
        EXPECT_EQ(wizard.result(), int(QDialog::Accepted));
        EXPECT_EQ(wizard.newProjectPath, folder);
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/config.hvlconfig")));
        // The next case uses the same name; with this folder still there, the first page would ask
        // about an existing project.
        QDir(folder).removeRecursively();
    }
}

TEST(ProjectWizardPages, ANameTooLongForItsFolderOrDatabaseIsRefusedWithTheHint)
{
    const QString euro = QString(QChar(0x20AC)); // three bytes in UTF-8
    const QString umlaut = QString(QChar(0x00E4)); // two bytes
    const QString a = QStringLiteral("a");
    // A file name may have 255 bytes. The longest one made from the project's name is the
    // database's journal, with ".db" (3) and "-journal" (8) added, so 255 - 11 = 244 bytes remain
    // for the name. Bytes count, not characters: 81 * 3 + 1 = 244 passes with 82 characters, 81 *
    // 3 + 2 = 245 does not.
    const struct
    {
        const char* what;
        QString name;
        // From 256 bytes on even the folder cannot be made, and the hint then names 255; between
        // 245 and 255 it names the tighter 244.
        const char* refusal; // a number the hint names, or none when the name is taken
    } cases[] = {
        { "a short name", QStringLiteral("Hall"), nullptr },
        { "244 bytes", a.repeated(244), nullptr },
        { "245 bytes: too long for the database's journal", a.repeated(245), "244" },
        { "255 bytes", a.repeated(255), "244" },
        { "256 bytes: too long for the folder", a.repeated(256), "255" },
        { "82 characters, 244 bytes", euro.repeated(81) + a, nullptr },
        { "82 characters, 245 bytes", euro.repeated(81) + umlaut, "244" },
        { "128 two-byte characters, 256 bytes", umlaut.repeated(128), "255" },
    };
    Prompts prompts;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectWizardKestrel wizard(8);
        wizard.show();
        BasicPage* page = wizard.basicPage;
        // The shortest parent there is, so that only the name's own length counts.
        QTest::keyClicks(page->pathEdit, QStringLiteral("/"));
        typeText(page->nameEdit, c.name);
        // Makes sure that the field took the whole text; a shortened name would test another
        // length than the one in the table.
        ASSERT_EQ(page->nameEdit->text(), c.name);
        QAbstractButton* next = wizard.button(QWizard::NextButton);
        EXPECT_EQ(next->isEnabled(), !c.refusal);
        EXPECT_EQ(page->hintLabel->isVisible(), bool(c.refusal));
        if (c.refusal) {
            EXPECT_TRUE(page->hintLabel->text().contains(QLatin1String(c.refusal)))
                << page->hintLabel->text().toStdString();
            // Return on the page does not get past it either.
            QTest::keyClick(page->nameEdit, Qt::Key_Return);
            // The Return key triggers the default button, so it has to respect the same block as a
            // click on Next.
            EXPECT_EQ(wizard.currentId(), ProjectWizardKestrel::BasicPageId);
        }
    }
    EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(ProjectWizard, TheLongestNameTheDatabasePathTakesIsMadeAndOneByteMoreIsRefused)
{
    Prompts prompts;
    // The database is <parent>/<name>/db/<name>.db.
    const int parentBytes = QFileInfo(projects).canonicalFilePath().toUtf8().size();
    // The fixed parts are "/", "/db/" and ".db", 1 + 4 + 3 = 8 bytes, and the name occurs twice.
    // If the limit were 500 and the parent had 43 bytes, (500 - 43 - 8) / 2 would give 224: the
    // path then has 43 + 8 + 448 = 499 bytes, and with 225 it has 501.
    const int longest = (projectfolders::kMaxDatabasePathBytes - parentBytes - 8) / 2;
    // A very deep temporary folder would leave no room for a sensible name, and the test would say
    // nothing.
    ASSERT_GT(longest, 10);
    {
        ProjectWizardKestrel wizard(8);
        wizard.show();
        QTest::keyClicks(wizard.basicPage->pathEdit, projects);
        typeText(wizard.basicPage->nameEdit, QString(longest + 1, QLatin1Char('b')));
        EXPECT_FALSE(wizard.button(QWizard::NextButton)->isEnabled());
        ASSERT_TRUE(wizard.basicPage->hintLabel->isVisible());
        // The hint has to name the limit of the whole path, which tells this refusal from one for
        // the name's own length.
        EXPECT_TRUE(wizard.basicPage->hintLabel->text().contains(
            QString::number(projectfolders::kMaxDatabasePathBytes)));
    }
    const QString name(longest, QLatin1Char('b'));
    ProjectWizardKestrel wizard(8);
    walkToCameraPage(wizard, name);
    click(wizard.button(QWizard::FinishButton));
    // The longest name goes through without any box, and loading the project then shows that its
    // files are usable at that length.
    EXPECT_TRUE(prompts.asked.empty());
    ASSERT_EQ(wizard.result(), int(QDialog::Accepted));
    SorelProjectKestrel project;
    EXPECT_TRUE(project.load(QDir(projects).filePath(name) + QStringLiteral("/config.hvlconfig")));
}

TEST_F(ProjectWizard, AFolderThatCannotBeMadeIsNamedWithTheReason)
{
    const QString folder = QDir(projects).filePath(QStringLiteral("Fresh"));
    // Each row puts an obstacle in the way once the first page has accepted the folder, so that
    // page cannot catch it and Finish has to. `mend` undoes it, and `cause` is the system error
    // the user should be told.
    const struct
    {
        const char* what;
        std::function<void()> spoil; // after the first page, before Finish
        std::function<void()> mend;
        int cause;
        bool asRootToo;
    } cases[] = {
        { "a file of that name", [&] { writeWizardFile(folder, "a file"); }, [&] { QFile::remove(folder); },
            EEXIST, true },
        { "a parent that became a file",
            [&] {
                // The parent itself is replaced by a file, so a component of the path is no
                // folder, which the system reports as ENOTDIR.
                QDir(projects).removeRecursively();
                writeWizardFile(projects, "a file");
            },
            [&] {
                QFile::remove(projects);
                QDir().mkpath(projects);
            },
            ENOTDIR, true },
        // Root may write into any folder.
        { "a read-only parent", [&] { QFile::setPermissions(projects, QFile::ReadOwner | QFile::ExeOwner); },
            [&] { QFile::setPermissions(projects, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); },
            EACCES, false },
    };
    for (const auto& c : cases) {
        // As root, the read-only folder would not stop anything and the expected warning would not
        // come.
        if (!c.asRootToo && geteuid() == 0)
            continue;
        SCOPED_TRACE(c.what);
        Prompts prompts;
        ProjectWizardKestrel wizard(8);
        walkToCameraPage(wizard, QStringLiteral("Fresh"));
        c.spoil();
        click(wizard.button(QWizard::FinishButton));
        ASSERT_EQ(prompts.count(UserPrompt::Icon::Warning), 1);
        const UserPrompt::Request& warning = prompts.asked.back();
        EXPECT_EQ(warning.parent, &wizard);
        EXPECT_TRUE(warning.text.contains(QDir::toNativeSeparators(folder))) << warning.text.toStdString();
        // qt_error_string turns the error number into the system's own text, so the comparison
        // does not depend on the wording of one platform.
        EXPECT_TRUE(warning.text.contains(qt_error_string(c.cause))) << warning.text.toStdString();
        EXPECT_NE(wizard.result(), int(QDialog::Accepted));
        EXPECT_TRUE(wizard.isVisible());
        EXPECT_TRUE(wizard.newProjectPath.isEmpty());

        // Once the way is clear, the same Finish makes the project.
        c.mend();
        click(wizard.button(QWizard::FinishButton));
        // Still the one warning from the first attempt; the second Finish adds none.
        EXPECT_EQ(prompts.count(UserPrompt::Icon::Warning), 1);
        EXPECT_EQ(wizard.result(), int(QDialog::Accepted));
        EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/config.hvlconfig")).isFile());
        // Leaves the name free for the next case, which would otherwise meet an existing project
        // on the first page.
        QDir(folder).removeRecursively();
    }
}

TEST(ProjectWizardPages, TheScreenPageShowsEachPictureOnceAndItsCheckBoxesReadableOnADarkDesktop)
{
    // A dark desktop: light text on dark windows, while the shape pictures stay light.
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    // Both groups are set, because the test window may or may not be the active one when it is
    // drawn.
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
        dark.setColor(group, QPalette::Window, QColor(53, 53, 53));
        dark.setColor(group, QPalette::WindowText, QColor(200, 200, 200));
        dark.setColor(group, QPalette::Base, QColor(35, 35, 35));
        dark.setColor(group, QPalette::Text, QColor(200, 200, 200));
    }
    // The palette belongs to the whole application, so the old one is put back at the end. The
    // inner block destroys the wizard before that.
    QApplication::setPalette(dark);
    const QColor picture(0xf4, 0xf4, 0xf4); // the pictures' background
    {
        QTemporaryDir dir;
        ProjectWizardKestrel wizard(8);
        wizard.resize(1400, 900);
        wizard.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
        QTest::keyClicks(wizard.basicPage->nameEdit, QStringLiteral("Hall"));
        QTest::keyClicks(wizard.basicPage->pathEdit, dir.path());
        click(wizard.button(QWizard::NextButton));
        SimpleScreenWidget& screen = *wizard.screenEditor;
        // The plane has no guess box, so its pointer is null and the check of the label is left
        // out for it.
        const struct
        {
            const char* type;
            const char* image;
            QCheckBox* guess;
        } pages[] = { { "Plane", ":/images/screenPlanar", nullptr },
            { "Cylinder", ":/images/screenCylindrical", formChild<QCheckBox>(screen, "cylinder_guess") },
            { "Sphere Segment", ":/images/screenSpherical", formChild<QCheckBox>(screen, "sphere_guess") } };
        for (const auto& p : pages) {
            SCOPED_TRACE(p.type);
            chooseEntry(formChild<QComboBox>(screen, "screenType"), QLatin1String(p.type));
            QApplication::processEvents();
            QWidget* page = formChild<QStackedWidget>(screen, "stackedWidget")->currentWidget();
            const QImage shown = wizard.grab().toImage();
            // A picture that cannot be loaded has an empty size; without the assertion below, the
            // area to search would be empty too.
            const QSize size = QImage(QLatin1String(p.image)).size();
            ASSERT_FALSE(size.isEmpty());
            // The area the picture covers when it is drawn once, in its own size, from the page's
            // upper left corner.
            const QRect drawn(page->mapTo(&wizard, QPoint(0, 0)), size);
            // A tiled picture would go on beside the page.
            int inside = 0, beside = 0;
            // Scans the rows of the picture from its left edge to the right edge of the window and
            // counts pixels in exactly the background colour, apart for inside and beside the
            // expected area.
            for (int y = drawn.top(); y <= drawn.bottom(); ++y)
                for (int x = drawn.left(); x < shown.width(); ++x)
                    if (shown.pixelColor(x, y) == picture)
                        ++(drawn.contains(x, y) ? inside : beside);
            // Proves that the picture is there at all. For 400 x 300 pixels, more than 30000 have
            // to show its background; the rest is left for the drawing and the widgets on top.
            EXPECT_GT(inside, drawn.width() * drawn.height() / 4);
            EXPECT_EQ(beside, 0) << "the picture is drawn again beside itself";
            if (!p.guess)
                continue;
            // The label's letters, right of the indicator, are dark on the light picture.
            const QImage box = p.guess->grab().toImage();
            // Finds the darkest pixel on a scale from 0 to 255. The first eighth of the width is
            // left out, so that the indicator's frame is not taken for text: a box 160 pixels wide
            // is read from 20 on. Letters in the dark palette's text colour have a lightness of
            // 200 and would fail the limit of 90.
            int darkest = 255;
            for (int y = 0; y < box.height(); ++y)
                for (int x = box.width() / 8; x < box.width(); ++x)
                    darkest = std::min(darkest, box.pixelColor(x, y).lightness());
            EXPECT_LT(darkest, 90);
        }
    }
    QApplication::setPalette(before);
}
