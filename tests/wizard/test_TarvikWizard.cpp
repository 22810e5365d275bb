/*
 * Drives the complete wizard with simulated keys and clicks, then inspects the project file, its
 * folders and the target database. A test opens the wizard, types a project path, presses Next,
 * moves cameras into the selection and presses Finish, or stops where a refusal is expected. A
 * scoped handler stands in for the user at prompts: it records the requests and replies with a
 * preset button, so the record tells which refusal took place. The chosen file is checked on Next,
 * while the old folder is removed and the project changed at Finish.
 */
#include "TarvikFixture.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "tests/common/RawDb.h"
#include "tests/common/TestUtil.h"
#include "ui/channel/widgets/DualTableWidget.h"
#include "ui/wizard/GeneratedCalibration.h"
#include "ui/wizard/ProjectFolders.h"
#include "ui/wizard/widgets/CameraPage.h"
#include "ui/wizard/widgets/TarvikWizard.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <memory>

namespace {

// "SERIALNUMBER|LENS_SERIAL|LABEL" of every Tarvik camera of a plain project file, by xml.etree.
const char* const kCameraReader = R"(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
for camera in root.findall('Kestrel/CAMERAS_TARVIK/CAMERA'):
    print('|'.join(camera.find(k).text for k in ('SERIALNUMBER', 'LENS_SERIAL', 'LABEL')))
)";

QStringList tarvikCameras(const QString& file)
{
    int code = 0;
    QString errors;
    const QString out = runPython(QString::fromLatin1(kCameraReader), { file }, &code, &errors);
    EXPECT_EQ(code, 0) << errors.toStdString();
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Adds to the base fixture the process-wide settings that the wizard depends on, the working
// folder and the calibration catalogue folder, and puts both back afterwards so that other tests
// don't inherit them.
class TarvikWizardTest : public TarvikFixture
{
protected:
    void SetUp() override
    {
        // The base goes first because the lines below already use its parent folder.
        TarvikFixture::SetUp();
        previousFolder = QDir::currentPath();
        // The camera page opens the first camera database of the working folder: cams.dbz.
        QDir::setCurrent(parent);
        // The call returns the folder set before, which TearDown hands back.
        catalogue = GeneratedCalibration::setCatalogueFolder(QDir(parent).filePath(QStringLiteral("types")));
    }
    void TearDown() override
    {
        // The wizard goes first, while the working folder and catalogue it was opened with are
        // still in place; the settings follow, and the base fixture comes last.
        wizard.reset();
        GeneratedCalibration::setCatalogueFolder(catalogue);
        QDir::setCurrent(previousFolder);
        TarvikFixture::TearDown();
    }

    // Can be called repeatedly in one test: each call replaces the previous wizard with a new one
    // that starts on its first page with an empty selection. The recorded prompts are kept, so a
    // test that counts them clears them itself.
    TarvikWizard& open()
    {
        wizard = std::make_unique<TarvikWizard>(nullptr);
        wizard->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));
        return *wizard;
    }

    // A failed ASSERT here leaves just this helper, not the calling test. Callers therefore check
    // the page, the result or the prompts after a click.
    void click(QWizard::WizardButton which)
    {
        QAbstractButton* button = wizard->button(which);
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << which;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Types the project file and goes on with Next.
    void chooseProject(const QString& file)
    {
        // Keys are added to whatever the field already holds, so this needs a freshly opened
        // wizard; to try the same file again, click Next alone.
        QTest::keyClicks(wizard->tarvikPage->projectFileEdit, file);
        click(QWizard::NextButton);
    }

    // Moves the database rows of the serials into the selection, as the user does with the arrow.
    void pickCameras(const QStringList& serials)
    {
        auto* tables = wizard->cameraPage->findChild<DualTableWidget*>();
        ASSERT_NE(tables, nullptr);
        QTableView* left = tables->leftTableView();
        left->clearSelection();
        // Column 0 holds the serial. Select without a clear adds each matching row to the earlier
        // ones, and a serial that isn't in the table is passed over silently, so a test that
        // depends on the number checks the selection model afterwards.
        for (int row = 0; row < left->model()->rowCount(); ++row)
            if (serials.contains(left->model()->index(row, 0).data().toString()))
                left->selectionModel()->select(
                    left->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QTest::mouseClick(tables->findChild<QPushButton*>(QStringLiteral("pb_toRight")), Qt::LeftButton);
    }

    // Prompts in the order they appeared, over all wizards of the test until it is cleared.
    std::vector<UserPrompt::Request> asked;
    UserPrompt::Button answer = UserPrompt::Ok;
    // The preset answer is given just when the prompt offers it, otherwise the default button.
    // With the initial Ok, the folder question, which offers Yes and Cancel, is thus answered with
    // Cancel. The handler uses the two members above, so it must stay declared after them to be
    // destroyed before them.
    UserPrompt::ScopedHandler prompts { [this](const UserPrompt::Request& request) {
        asked.push_back(request);
        return request.buttons & answer ? answer : request.defaultButton;
    } };
    // Declared after the handler, so even without TearDown the wizard would be destroyed while
    // prompts are still caught.
    std::unique_ptr<TarvikWizard> wizard;
    QString previousFolder;
    QString catalogue;
};

} // namespace

TEST_F(TarvikWizardTest, ConvertsThePlainProjectWithTheChosenCameras)
{
    TarvikWizard& w = open();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("New Tarvik Project"));
    EXPECT_EQ(w.currentId(), int(TarvikWizard::kTarvikPage));
    EXPECT_FALSE(w.button(QWizard::NextButton)->isEnabled()) << "no file chosen yet";
    chooseProject(projectFile);
    ASSERT_EQ(w.currentId(), int(TarvikWizard::kCameraPage));
    EXPECT_EQ(w.field(QStringLiteral("cameraDataBase")).toString(),
        QDir(parent).filePath(QStringLiteral("cams.dbz")));
    EXPECT_FALSE(w.button(QWizard::FinishButton)->isEnabled()) << "Finish waits for a camera";
    pickCameras({ QStringLiteral("7031"), QStringLiteral("5555") });
    ASSERT_EQ(w.cameraModel->rowCount(), 2);
    click(QWizard::FinishButton);

    EXPECT_EQ(w.result(), int(QDialog::Accepted));
    // Filled in by a successful Finish; after a failed one it stays empty, which the removal test
    // below relies on.
    EXPECT_EQ(w.projectFile, projectFile);
    QStringList cameras = tarvikCameras(projectFile);
    ASSERT_EQ(cameras.size(), 2);
    // Labels follow the rows of the selection, whatever their order.
    const QString first = w.cameraModel->item(0, 0)->text();
    EXPECT_TRUE(cameras[0].startsWith(first + QStringLiteral("|")));
    EXPECT_TRUE(cameras[0].endsWith(QStringLiteral("|cam_0")));
    // With the labels cut off, "7031|0|cam_0" becomes "7031|0", and after sorting the comparison
    // no longer depends on the order of selection.
    cameras.replaceInStrings(QStringLiteral("|cam_0"), QString())
        .replaceInStrings(QStringLiteral("|cam_1"), QString());
    cameras.sort();
    EXPECT_EQ(cameras, QStringList({ "5555|1", "7031|0" }));

    for (const char* sub : { "tarvik", "tarvik/mask", "tarvik/pict", "tarvik/pos" })
        EXPECT_TRUE(QFileInfo(QDir(folder).filePath(QLatin1String(sub))).isDir()) << sub;
    QStringList masks = QDir(QDir(folder).filePath(QStringLiteral("tarvik/mask"))).entryList(QDir::Files);
    masks.sort();
    QStringList expected = kCopiedMasks;
    expected.sort();
    EXPECT_EQ(masks, expected);

    QProcess lint;
    lint.start(QStringLiteral("xmllint"), { QStringLiteral("--noout"), projectFile });
    ASSERT_TRUE(lint.waitForFinished(30000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
    qtXmlSettings plain;
    ASSERT_TRUE(plain.loadFile(projectFile, false, false)) << "the file stays plain XML";
    // The path has no index and reaches the first projector, whose right padding is 6; the third
    // one would give 0. The default of -1 can't be mistaken for either.
    EXPECT_EQ(plain.getValue(
                  QStringLiteral("Kestrel:Projectors:PROJECTOR:Control-AlgParam:padding:tarvik:right"), -1),
        6);

    RawDb raw(targetDatabase, kTestDatabaseKey, false);
    ASSERT_EQ(raw.open(), 0);
    // Joining the columns into one text checks key and coefficient together. Camera 7031 must land
    // in ocv and 5555 in ocam, each with its own type row, hence the count of 2.
    EXPECT_EQ(raw.value("SELECT serialCamera || '/' || serialLens || '/' || fx FROM ocv"), "7031/0/2600.0");
    EXPECT_EQ(raw.value("SELECT serialCamera || '/' || serialLens || '/' || a0 FROM ocam"), "5555/1/-512.5");
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM param"), 2);
}

TEST_F(TarvikWizardTest, RefusedFilesKeepThePage)
{
    const QString compressed = QDir(folder).filePath(QStringLiteral("config.hvlconfig"));
    {
        // The same content as the valid project, so the compressed form is the sole reason for the
        // refusal.
        qtXmlSettings document;
        ASSERT_TRUE(document.loadFile(projectFile, false, false));
        ASSERT_TRUE(document.saveFile(compressed, true));
    }
    const QString tarvikProject = QDir(folder).filePath(QStringLiteral("tarvik.xml"));
    // The fixture writes to projectFile only, so the Tarvik variant is written there, renamed out
    // of the way and followed by a new plain project.
    writeProjectFile(QStringLiteral("<CAM_DB>camera.dbz</CAM_DB>"), QStringLiteral("<CAMERAS_TARVIK/>"));
    ASSERT_TRUE(QFile::rename(projectFile, tarvikProject));
    writeProjectFile();
    // Kept in a folder of its own, because config_tarvik.xml marks the project lying beside it and
    // must not affect the other cases.
    const QString converted = QDir(parent).filePath(QStringLiteral("converted/config.xml"));
    ASSERT_TRUE(QDir().mkpath(QDir(parent).filePath(QStringLiteral("converted"))));
    ASSERT_TRUE(QFile::copy(projectFile, converted));
    QFile(QDir(parent).filePath(QStringLiteral("converted/config_tarvik.xml"))).open(QIODevice::WriteOnly);

    const std::vector<std::pair<QString, QString>> cases = {
        { compressed, QStringLiteral("Unable to read project file. \n Please select another project file.") },
        { tarvikProject,
            QStringLiteral(
                "The project configuration already contains tarvik information. \n Please select another "
                "project file.") },
        { converted,
            QStringLiteral(
                "The project was already converted to config_tarvik.xml. \n Please select another "
                "project file.") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first.toStdString());
        // Cleared for each case, so the single prompt expected below belongs to this file.
        asked.clear();
        open();
        chooseProject(c.first);
        EXPECT_EQ(wizard->currentId(), int(TarvikWizard::kTarvikPage));
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].title, QStringLiteral("Tarvik Configuration"));
        EXPECT_EQ(asked[0].icon, UserPrompt::Icon::Warning);
        EXPECT_EQ(asked[0].text, c.second);
    }
    // A refusal on the first page must leave no folder behind.
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("tarvik"))));
}

TEST_F(TarvikWizardTest, AnOldTarvikFolderGoesOnlyAtFinishAfterYes)
{
    const QString old = QDir(folder).filePath(QStringLiteral("tarvik/pos/old.txt"));
    ASSERT_TRUE(QDir().mkpath(QDir(folder).filePath(QStringLiteral("tarvik/pos"))));
    QFile(old).open(QIODevice::WriteOnly);

    // Cancel keeps folder and page.
    answer = UserPrompt::Cancel;
    open();
    chooseProject(projectFile);
    EXPECT_EQ(wizard->currentId(), int(TarvikWizard::kTarvikPage));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text,
        QStringLiteral("The project already contains a tarvik subfolder.\n Do you want to override the "
                       "subpath and proceed?"));
    EXPECT_EQ(asked[0].buttons, UserPrompt::Yes | UserPrompt::Cancel);
    // Cancel as default means that dismissing the question can't cost the user the folder.
    EXPECT_EQ(asked[0].defaultButton, UserPrompt::Cancel);
    EXPECT_TRUE(QFileInfo::exists(old));

    // Yes, then Cancel of the wizard: nothing is lost.
    answer = UserPrompt::Yes;
    // The path is still in the field from the first attempt, so Next alone repeats the check, this
    // time answered with Yes.
    click(QWizard::NextButton);
    ASSERT_EQ(wizard->currentId(), int(TarvikWizard::kCameraPage));
    EXPECT_TRUE(QFileInfo::exists(old));
    click(QWizard::CancelButton);
    EXPECT_EQ(wizard->result(), int(QDialog::Rejected));
    EXPECT_TRUE(QFileInfo::exists(old));

    // Yes and Finish replace it.
    open();
    chooseProject(projectFile);
    pickCameras({ QStringLiteral("7031") });
    click(QWizard::FinishButton);
    EXPECT_EQ(wizard->result(), int(QDialog::Accepted));
    // The folder pos exists again but its old file doesn't, so the tree was removed and rebuilt,
    // not merged.
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo(QDir(folder).filePath(QStringLiteral("tarvik/pos"))).isDir());
}

TEST_F(TarvikWizardTest, LinksAreNeverFollowed)
{
    const QString outside = QDir(parent).filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    const QString kept = QDir(outside).filePath(QStringLiteral("keep.txt"));
    QFile(kept).open(QIODevice::WriteOnly);
    // Agrees to any removal that is offered, so the outside file survives because of the link
    // handling and not because the user declined.
    answer = UserPrompt::Yes;

    // "tarvik" itself a link: refused on the page, naming it.
    const QString tarvik = QDir(folder).filePath(QStringLiteral("tarvik"));
    ASSERT_TRUE(QFile::link(outside, tarvik));
    open();
    chooseProject(projectFile);
    EXPECT_EQ(wizard->currentId(), int(TarvikWizard::kTarvikPage));
    ASSERT_EQ(asked.size(), 1u);
    // A warning in place of the usual Yes or Cancel question: removal isn't even offered for a
    // link.
    EXPECT_EQ(asked[0].text, QStringLiteral("Were not able to delete tarvik subpath."));
    EXPECT_TRUE(asked[0].informativeText.contains(QDir::toNativeSeparators(tarvik)))
        << asked[0].informativeText.toStdString();
    EXPECT_TRUE(QFileInfo::exists(kept));

    // A project reached through a linked folder: its "tarvik" is not offered for removal either.
    ASSERT_TRUE(QFile::remove(tarvik));
    ASSERT_TRUE(QDir().mkpath(tarvik));
    const QString linked = QDir(parent).filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(folder, linked));
    asked.clear();
    open();
    chooseProject(QDir(linked).filePath(QStringLiteral("config.xml")));
    EXPECT_EQ(wizard->currentId(), int(TarvikWizard::kTarvikPage));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, QStringLiteral("Were not able to delete tarvik subpath."));
    EXPECT_TRUE(QFileInfo(tarvik).isDir());

    // A link inside it goes as a link; its target stays.
    ASSERT_TRUE(QFile::link(outside, QDir(tarvik).filePath(QStringLiteral("pict"))));
    asked.clear();
    open();
    chooseProject(projectFile);
    pickCameras({ QStringLiteral("7031") });
    click(QWizard::FinishButton);
    EXPECT_EQ(wizard->result(), int(QDialog::Accepted));
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_FALSE(QFileInfo(QDir(tarvik).filePath(QStringLiteral("pict"))).isSymLink());
}

TEST_F(TarvikWizardTest, AFailedRemovalWarnsAndKeepsTheWizardAndTheFile)
{
    ASSERT_TRUE(QDir().mkpath(QDir(folder).filePath(QStringLiteral("tarvik/pos"))));
    QFile(QDir(folder).filePath(QStringLiteral("tarvik/pos/old.txt"))).open(QIODevice::WriteOnly);
    const QByteArray before = fileBytes(projectFile);
    answer = UserPrompt::Yes;
    // Root removes what chmod forbids; the removal is refused here instead.
    projectfolders::ScopedEntryRemover refuse([](const QString&) { return false; });
    open();
    chooseProject(projectFile);
    pickCameras({ QStringLiteral("7031") });
    // The question about the existing folder was already recorded on Next; clearing it leaves just
    // what Finish asks.
    asked.clear();
    click(QWizard::FinishButton);
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_EQ(wizard->currentId(), int(TarvikWizard::kCameraPage));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, QStringLiteral("Were not able to delete tarvik subpath."));
    EXPECT_FALSE(asked[0].informativeText.isEmpty());
    // Unchanged bytes show that the old folder has to be gone before the project file is touched;
    // a failed removal therefore leaves a project that can be tried again.
    EXPECT_EQ(fileBytes(projectFile), before);
    EXPECT_TRUE(wizard->projectFile.isEmpty());
}

TEST_F(TarvikWizardTest, FinishRefusesWithoutWritingAnything)
{
    const std::vector<std::pair<QString, QString>> cases = {
        // Converted by someone else after the page was checked.
        { QStringLiteral("<CAM_DB>camera.dbz</CAM_DB>"), QStringLiteral("Tarvik-Project already exist") },
        // A camera database outside the project's camera folder is never written.
        { QStringLiteral("<CAM_DB>../../outside.dbz</CAM_DB>"), QStringLiteral("../../outside.dbz") },
    };
    // Both files pass the check on the first page, so the refusal has to come from Finish.
    // Rewriting the project at the start of each round also undoes the change made by the round
    // before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second.toStdString());
        writeProjectFile(c.first);
        open();
        chooseProject(projectFile);
        pickCameras({ QStringLiteral("7031") });
        // The expected text doubles as the switch: just the case beginning with "Tarvik" has its
        // file changed behind the wizard's back, between the page check and Finish.
        if (c.second.startsWith(QLatin1String("Tarvik")))
            writeProjectFile(c.first, QStringLiteral("<CAMERAS_TARVIK/>"));
        // Read after that change, so the comparison covers what Finish does and not the test's own
        // edit.
        const QByteArray before = fileBytes(projectFile);
        asked.clear();
        click(QWizard::FinishButton);
        EXPECT_TRUE(wizard->isVisible());
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].title, QStringLiteral("Tarvik Configuration"));
        EXPECT_TRUE(asked[0].text.contains(c.second)) << asked[0].text.toStdString();
        EXPECT_EQ(fileBytes(projectFile), before);
        // Finish must refuse before it creates any folder, not clean up afterwards.
        EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("tarvik"))));
        EXPECT_FALSE(QFileInfo::exists(QDir(parent).filePath(QStringLiteral("outside.dbz"))));
    }
}

TEST_F(TarvikWizardTest, HelpOfEachPage)
{
    open();
    click(QWizard::HelpButton);
    chooseProject(projectFile);
    click(QWizard::HelpButton);
    QStringList help;
    // Filtering by title keeps other prompts out of the comparison, and the order of the texts
    // shows that Help follows the current page.
    for (const UserPrompt::Request& request : asked)
        if (request.title == QLatin1String("Wizard Help"))
            help << request.text;
    EXPECT_EQ(help,
        QStringList({ QStringLiteral("Projectname such as \"Test\""),
            QStringLiteral("Select cameras that should be used in the project, by adding them to the list on "
                           "the right side.") }));
}
