/*
 * Drives the Plover main window through opening, saving and closing projects and through choosing
 * a reference image or a database. Each test writes a project into a temporary folder, loads it
 * into a window, acts through menu actions, keys or direct calls, and then compares the window's
 * state, the settings and the bytes on disk. PromptAnswers and FileChooserAnswers stand in for the
 * dialogs: they give a preset answer and log each request, so a test can also prove that nothing
 * was asked. Saved files are read back with Python, independently of the program's own loader.
 * Tests that leave a project modified clear that mark before the window goes, because closing
 * would ask again.
 */
#include "PloverWindowFixture.h"
#include "core/database/DbSqlite3.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QImage>
#include <QMenu>
#include <QSaveFile>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using MainwindowPloverProject = PloverWindowTest;

// The text of a top-level element of a compressed project file, read by Python's zlib and
// xml.etree; "<missing>" when there is none.
QString elementText(const QString& file, const QString& tag)
{
    // data[4:] skips the four-byte length that qCompress puts in front of the zlib stream.
    // root.find() looks at direct children only, and an element without text gives an empty
    // string, which keeps it apart from a missing one.
    const QString script = QStringLiteral("import sys, zlib, xml.etree.ElementTree as ET\n"
                                          "data = open(sys.argv[1], 'rb').read()\n"
                                          "root = ET.fromstring(zlib.decompress(data[4:]))\n"
                                          "e = root.find(sys.argv[2])\n"
                                          "sys.stdout.write('<missing>' if e is None else (e.text or ''))\n");
    // Starts as a failure, so a run that never sets the code does not pass for a successful one.
    int code = -1;
    QString errors;
    const QString out = runPython(script, { file, tag }, &code, &errors);
    // Non-fatal, because the ASSERT macros work only in functions that return void. On failure the
    // caller still gets the output and its own comparison fails as well.
    EXPECT_EQ(code, 0) << errors.toStdString();
    return out;
}

// A 1-bit picture costs an eighth of a byte per pixel to make and compresses to almost nothing.
QString writeImage(const QString& path, int width, int height)
{
    // At 8192 x 8192 this makes 67108864 pixels / 8 = 8 MiB, against 256 MiB with 32 bits per
    // pixel.
    QImage image(width, height, QImage::Format_Mono);
    image.fill(0);
    // QImage::save() creates no folders, so the folder of `path` must exist already.
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

} // namespace

// Each answer gets its own window on the same project file. Save must write the change, Discard
// must leave the file as it was, and Cancel must keep both the window and the unsaved change.
TEST_F(MainwindowPloverProject, TheCloseQuestionSavesDiscardsOrKeepsTheWindowOpen)
{
    const QString file = writeProject(QStringLiteral("hall"), 1);
    // Written back at the start of each round, because the Save round changes the file.
    const QByteArray saved = bytesOf(file);
    for (const UserPrompt::Button answer : { UserPrompt::Save, UserPrompt::Discard, UserPrompt::Cancel }) {
        SCOPED_TRACE(UserPrompt::buttonName(answer).toStdString());
        ASSERT_TRUE(writeBytes(file, saved));
        MainwindowPlover& window = makeWindow();
        // The window has to be visible first, or isVisible() after Cancel would say nothing about
        // the refused close.
        window.show();
        ASSERT_TRUE(window.loadProject(file));
        // The field is set directly, so the modified mark has to be set by hand as well; it is
        // what makes close() ask.
        window.project.fnmImage = QStringLiteral("changed.png");
        window.project.setModified(true);

        PromptAnswers answers(answer);
        // QWidget::close() returns false when the window refuses to close.
        const bool closed = window.close();
        ASSERT_EQ(answers.asked.size(), 1);
        // A logged question is the box title and its text, joined by a vertical bar.
        EXPECT_EQ(answers.asked[0],
            QStringLiteral("Application|The project has been modified.\nDo you want to save your changes?"));
        EXPECT_EQ(closed, answer != UserPrompt::Cancel);
        if (answer == UserPrompt::Save) {
            EXPECT_EQ(elementText(file, QStringLiteral("FnmImage")), QStringLiteral("changed.png"));
            EXPECT_FALSE(window.project.isModified());
        } else {
            EXPECT_EQ(bytesOf(file), saved);
        }
        if (answer == UserPrompt::Cancel) {
            EXPECT_TRUE(window.isVisible());
            EXPECT_TRUE(window.project.isModified());
        } else {
            // The window's layout is kept for the next start.
            EXPECT_FALSE(QSettings().value(QStringLiteral("geometry")).toByteArray().isEmpty());
            EXPECT_FALSE(QSettings().value(QStringLiteral("windowState")).toByteArray().isEmpty());
        }
        // The window goes without another question.
        answers.answer = UserPrompt::Discard;
        window.project.setModified(false);
    }
}

// Switching projects through the recent list has to settle unsaved changes first: Cancel stays
// with the current project, Discard drops the change, Save writes it to the old file before the
// new one opens.
TEST_F(MainwindowPloverProject, ARecentProjectAsksFirstAndCancelKeepsTheCurrentOne)
{
    const QString first = writeProject(QStringLiteral("first"), 1);
    const QString second = writeProject(QStringLiteral("second"), 2);
    const QByteArray firstBytes = bytesOf(first);
    for (const UserPrompt::Button answer : { UserPrompt::Cancel, UserPrompt::Discard, UserPrompt::Save }) {
        SCOPED_TRACE(UserPrompt::buttonName(answer).toStdString());
        ASSERT_TRUE(writeBytes(first, firstBytes));
        // Each round starts with an empty list, so the entries come from its own two loads.
        QSettings().remove(QStringLiteral("recentFiles"));
        MainwindowPlover& window = makeWindow();
        // The order matters: "first" has to be loaded last to be the current project, while
        // "second" stays behind as the entry to switch to.
        ASSERT_TRUE(window.loadProject(second));
        ASSERT_TRUE(window.loadProject(first));
        window.project.fnmImage = QStringLiteral("changed.png");
        window.project.setModified(true);

        // The newest entry comes first: "second" is the older one.
        QAction* entry = nullptr;
        // The entry is recognised by the path in its data, not by its text. Invisible actions are
        // passed over, since a user could not choose them.
        for (QAction* action : child<QMenu>("menuRecentProjects")->actions())
            if (action->isVisible() && action->data().toString() == second)
                entry = action;
        ASSERT_TRUE(entry);
        PromptAnswers answers(answer);
        entry->trigger();
        // Only the first question is examined; the assertion makes sure that asked[0] exists.
        ASSERT_GE(answers.asked.size(), 1);
        EXPECT_TRUE(answers.asked[0].startsWith(QLatin1String("Application|")));
        // After Save and Discard alike the window must have moved on to "second".
        EXPECT_EQ(window.project.projectFileName, answer == UserPrompt::Cancel ? first : second);
        if (answer == UserPrompt::Save)
            EXPECT_EQ(elementText(first, QStringLiteral("FnmImage")), QStringLiteral("changed.png"));
        else
            EXPECT_EQ(bytesOf(first), firstBytes);
        window.project.setModified(false);
    }
}

// A save that cannot complete must leave three things alone: the old file, the modified mark and
// the open window. It is tried through the keyboard shortcut, through maybeSave() and through
// closing.
TEST_F(MainwindowPloverProject, AFailedSaveKeepsTheOldBytesSaysSoAndKeepsTheWindowOpen)
{
    const QString file = writeProject(QStringLiteral("hall"), 1);
    // A name of 250 characters leaves no room for the temporary name beside it, so even root cannot
    // complete the write.
    const QString longName = QDir(QFileInfo(file).absolutePath()).filePath(QString(250, QLatin1Char('p')));
    ASSERT_TRUE(QFile::copy(file, longName));
    {
        // Checks the precondition on the file system in use. If a save file could be opened and
        // committed under this name, the save below would succeed and the test would prove
        // nothing. File systems commonly allow 255 bytes per name, which leaves five here.
        QSaveFile probe(longName);
        ASSERT_TRUE(!probe.open(QIODevice::WriteOnly) || !probe.commit())
            << "the file system accepts the name";
    }
    const QByteArray before = bytesOf(longName);
    MainwindowPlover& window = makeWindow();
    window.show();
    // A key shortcut needs a window that is really shown, so the test waits before it sends the
    // key.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(window.loadProject(longName));
    window.project.fnmImage = QStringLiteral("changed.png");
    window.project.setModified(true);

    {
        PromptAnswers answers(UserPrompt::Ok);
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
        ASSERT_EQ(answers.asked.size(), 1);
        // The message must name the file that could not be written.
        EXPECT_TRUE(answers.asked[0].contains(longName)) << answers.asked[0].toStdString();
        EXPECT_EQ(window.statusBar()->currentMessage(), QStringLiteral("Saving failed"));
    }
    EXPECT_EQ(bytesOf(longName), before);
    EXPECT_TRUE(window.project.isModified());

    {
        // Save answered, save failed: the caller does not go on.
        PromptAnswers answers(UserPrompt::Save);
        // The preset answer serves the question and any box that follows it. maybeSave() and
        // close() each try the save again, and a false result stops the caller.
        EXPECT_FALSE(window.maybeSave());
        EXPECT_FALSE(window.close());
        EXPECT_TRUE(window.isVisible());
    }
    EXPECT_EQ(bytesOf(longName), before);
    EXPECT_TRUE(window.project.isModified());
    // Without this the window would ask again when it is destroyed or closed.
    window.project.setModified(false);
}

// The counterpart of the failed save: the message appears in the status bar alone, no box opens,
// and the modified mark is gone.
TEST_F(MainwindowPloverProject, ASuccessfulSaveSaysSo)
{
    const QString file = writeProject(QStringLiteral("hall"), 1);
    MainwindowPlover& window = makeWindow();
    ASSERT_TRUE(window.loadProject(file));
    window.project.fnmImage = QStringLiteral("changed.png");
    window.project.setModified(true);
    PromptAnswers answers;
    child<QAction>("actionSaveProject")->trigger();
    EXPECT_TRUE(answers.asked.isEmpty()) << answers.asked.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(window.statusBar()->currentMessage(), QStringLiteral("Saving done"));
    EXPECT_EQ(elementText(file, QStringLiteral("FnmImage")), QStringLiteral("changed.png"));
    EXPECT_FALSE(window.project.isModified());
}

// A load that fails must not leave a mixture of old and new project behind. The window ends up
// without a project, the unsaved change is gone, and neither the good nor the bad file is written.
TEST_F(MainwindowPloverProject, AFailedLoadAfterAModifiedProjectLeavesNoProjectAndTouchesNoFile)
{
    struct Case
    {
        const char* name;
        // Receives the path of the written "bad" project and damages either that file or its
        // database.
        std::function<void(const QString& file)> spoil;
        // Set where the missing database brings a box of its own before the general load message.
        bool databaseBox;
    };
    // The three rows fail at different depths: a compressed stream that ends halfway, a readable
    // XML document with a foreign root element, and an intact project file whose database is gone.
    const Case cases[] = {
        { "cut short",
            [](const QString& file) {
                const QByteArray bytes = bytesOf(file);
                ASSERT_TRUE(writeBytes(file, bytes.left(bytes.size() / 2)));
            },
            false },
        { "wrong root",
            [](const QString& file) {
                ASSERT_TRUE(writeBytes(file, qCompress(QByteArray("<?xml version=\"1.0\"?><kestrel/>"))));
            },
            false },
        { "missing database",
            [](const QString& file) {
                ASSERT_TRUE(QFile::remove(
                    QDir(QFileInfo(file).absolutePath()).filePath(QStringLiteral("db/bad.db"))));
            },
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // `c` refers to the array element itself, so the pointer difference is its index and gives
        // good_0, good_1 and good_2. "bad" keeps one name, which the database path in the third
        // row relies on.
        const QString good = writeProject(QStringLiteral("good_") + QString::number(&c - cases), 2);
        const QString bad = writeProject(QStringLiteral("bad"), 1);
        // An assertion inside the lambda returns only from the lambda; the wrapper ends the test
        // as well.
        ASSERT_NO_FATAL_FAILURE(c.spoil(bad));
        const QByteArray goodBytes = bytesOf(good);
        const QByteArray badBytes = bytesOf(bad);

        MainwindowPlover& window = makeWindow();
        window.show();
        ASSERT_TRUE(window.loadProject(good));
        window.project.fnmImage = QStringLiteral("changed.png");
        window.project.setModified(true);
        {
            PromptAnswers answers(UserPrompt::Ok);
            // In the rows with a single box, that box is the load message. So loadProject() itself
            // does not ask about the changed project; the recent list does so before it loads.
            EXPECT_FALSE(window.loadProject(bad));
            ASSERT_EQ(answers.asked.size(), c.databaseBox ? 2 : 1)
                << answers.asked.join(QLatin1Char('\n')).toStdString();
            // The quoted text, then the file and the cause.
            const QStringList lines = answers.asked.back().split(QLatin1Char('\n'));
            ASSERT_EQ(lines.size(), 3);
            EXPECT_EQ(lines[0] + QLatin1Char('\n') + lines[1],
                QStringLiteral(
                    "Load Project|Failed to load project. \nThe file might be not a project file or is "
                    "in a too old format."));
            EXPECT_TRUE(lines[2].contains(QFileInfo(bad).absolutePath())) << lines[2].toStdString();
        }
        // The failed load must clear everything that showed the good project: title, dock, save
        // action, projector list and reference image.
        EXPECT_FALSE(window.isProjectLoaded());
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Plover  DEMO 6.0.1 alpha - No Project"));
        EXPECT_FALSE(child<QDockWidget>("dockProjector")->isEnabled());
        EXPECT_FALSE(child<QAction>("actionSaveProject")->isEnabled());
        EXPECT_EQ(window.projectorListModel.rowCount(), 0);
        EXPECT_TRUE(window.referenceImage.isNull());
        EXPECT_EQ(window.labelReference->text(), QStringLiteral("Reference:"));

        // Nothing is left to save, so the window closes without a question and writes no project.
        PromptAnswers answers(UserPrompt::Save);
        // Save is the preset answer on purpose: if the window did ask, it would also try to write,
        // and the byte comparisons below could show it.
        EXPECT_TRUE(window.close());
        EXPECT_TRUE(answers.asked.isEmpty()) << answers.asked.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(bytesOf(good), goodBytes);
        EXPECT_EQ(bytesOf(bad), badBytes);
        window.project.setModified(false);
        window.close();
        // Frees the name "bad" for the next round, which writes a fresh project and database
        // there.
        QDir(QFileInfo(bad).absolutePath()).removeRecursively();
    }
}

// The main program writes a converted Tarvik project as plain XML; the 2D program opens it too.
TEST_F(MainwindowPloverProject, APlainXmlProjectOpens)
{
    const QString file = writeProject(QStringLiteral("plain"), 2);
    // qUncompress() undoes the length header and the zlib stream, and the plain XML goes back to
    // the same path, so relative names in the project still lead to the same places.
    ASSERT_TRUE(writeBytes(file, qUncompress(bytesOf(file))));
    MainwindowPlover& window = makeWindow();
    window.show();
    PromptAnswers answers(UserPrompt::Ok);
    EXPECT_TRUE(window.loadProject(file));
    EXPECT_TRUE(answers.asked.isEmpty()) << answers.asked.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(window.isProjectLoaded());
    EXPECT_EQ(window.projectorListModel.rowCount(), 2);
    window.project.setModified(false);
    window.close();
}

// The chooser must open in the stored folder, and after the load that setting must hold the folder
// of the chosen project. The two differ here: `parent` before, the folder of "hall" after.
TEST_F(MainwindowPloverProject, LoadProjectAsksInTheLastFolderAndRemembersTheNewOne)
{
    const QString file = writeProject(QStringLiteral("hall"), 1);
    QSettings().setValue(QStringLiteral("project/pathname"), parent);
    MainwindowPlover& window = makeWindow();
    FileChooserAnswers chooser(file);
    child<QAction>("actionLoadProject")->trigger();
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_EQ(chooser.requests[0].caption, QStringLiteral("Select Project"));
    EXPECT_EQ(chooser.requests[0].folder, parent);
    EXPECT_EQ(chooser.requests[0].filter, QStringLiteral("Project Files (*.hvlconfig)"));
    EXPECT_TRUE(window.isProjectLoaded());
    EXPECT_EQ(
        QSettings().value(QStringLiteral("project/pathname")).toString(), QFileInfo(file).absolutePath());
    EXPECT_TRUE(QSettings().value(QStringLiteral("recentFiles")).toStringList().contains(file));
}

// The limit holds for each side by itself. An image of 8193 x 1 has few pixels and is still
// refused, while 8192 x 8192 lies exactly on the limit and is accepted.
TEST_F(MainwindowPloverProject, AReferenceImageUpTo8192PixelsEachWayIsTaken)
{
    const QString file = writeProject(QStringLiteral("hall"), 1);
    const QString folder = QFileInfo(file).absolutePath();
    MainwindowPlover& window = makeWindow();
    ASSERT_TRUE(window.loadProject(file));
    const QString tooBig = QStringLiteral(
        "Reference Image|Image is too big.\nPlease select an image not larger than 8192x8192.");
    struct Case
    {
        int width, height;
        bool taken;
    };
    // The refused sizes come first: their checks expect no reference image and an unmodified
    // project, which no longer holds once the last size has been taken.
    for (const Case c : { Case { 8193, 1, false }, Case { 1, 8193, false }, Case { 8192, 8192, true } }) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const QString image = writeImage(
            QDir(folder).filePath(QStringLiteral("pict/ref_%1x%2.png").arg(c.width).arg(c.height)), c.width,
            c.height);
        FileChooserAnswers chooser(image);
        PromptAnswers answers;
        // Read in each round, so a refusal is compared with the name stored just before it.
        const QString storedBefore = window.project.fnmImage;
        window.openImage();
        ASSERT_EQ(chooser.requests.size(), 1u);
        EXPECT_EQ(chooser.requests[0].caption, QStringLiteral("Open Image"));
        EXPECT_EQ(chooser.requests[0].filter, QStringLiteral("Image Files (*.png *.jpg *.bmp *.tif)"));
        if (c.taken) {
            EXPECT_TRUE(answers.asked.isEmpty()) << answers.asked.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(window.referenceImage.size(), QSize(c.width, c.height));
            // The label gives width, height and their quotient with two decimals: 8192 / 8192 =
            // 1.00.
            EXPECT_EQ(window.labelReference->text(), QStringLiteral("Reference: 8192px x 8192px (1.00:1)"));
            EXPECT_TRUE(window.project.isModified());
        } else {
            EXPECT_EQ(answers.asked, QStringList { tooBig });
            EXPECT_EQ(window.project.fnmImage, storedBefore);
            EXPECT_TRUE(window.referenceImage.isNull());
            EXPECT_FALSE(window.project.isModified());
        }
    }
    // Cleared so that the check at the end shows whether the unreadable file marks the project as
    // modified.
    window.project.setModified(false);

    // Not a picture at all.
    const QString text = QDir(folder).filePath(QStringLiteral("pict/notes.png"));
    // The name ends in .png and passes the chooser's filter; only the content gives it away.
    ASSERT_TRUE(writeBytes(text, "not a picture"));
    FileChooserAnswers chooser(text);
    PromptAnswers answers;
    window.openImage();
    EXPECT_EQ(answers.asked,
        QStringList {
            QStringLiteral("Reference Image|Image could not be loaded.\nPlease select a different image.") });
    // The image accepted before must stay in place when the next choice cannot be read.
    EXPECT_EQ(window.referenceImage.size(), QSize(8192, 8192));
    EXPECT_FALSE(window.project.isModified());
}

// A picture below the project's folder is stored relative to it, so that name stays valid when the
// whole folder moves. One outside is stored by its absolute path.
TEST_F(MainwindowPloverProject, TheImageNameIsRelativeInsideTheProjectAndAbsoluteOutside)
{
    const QString file = writeProject(QStringLiteral("hall"), 1);
    const QString folder = QFileInfo(file).absolutePath();
    const QString inside = writeImage(QDir(folder).filePath(QStringLiteral("pict/inside.png")), 40, 20);
    // `parent` lies above the project's folder, so this picture is not part of the project.
    const QString outside = writeImage(QDir(parent).filePath(QStringLiteral("outside.png")), 20, 40);
    MainwindowPlover& window = makeWindow();
    ASSERT_TRUE(window.loadProject(file));
    QSignalSpy changes(&window.project, &SorelProjectBase::settingsChanged);
    for (const auto& [image, stored] :
        { std::pair { inside, QStringLiteral("pict/inside.png") }, std::pair { outside, outside } }) {
        SCOPED_TRACE(image.toStdString());
        FileChooserAnswers chooser(image);
        window.openImage();
        EXPECT_EQ(window.project.fnmImage, stored);
        EXPECT_TRUE(window.project.isModified());
        // The same picture again changes nothing.
        const int emitted = changes.count();
        window.project.setModified(false);
        window.openImage();
        EXPECT_FALSE(window.project.isModified());
        EXPECT_EQ(changes.count(), emitted);
        // The name reaches the file as stored.
        PromptAnswers answers;
        // The mark was cleared above and is set again, so the save starts from a modified project.
        window.project.setModified(true);
        child<QAction>("actionSaveProject")->trigger();
        EXPECT_EQ(elementText(file, QStringLiteral("FnmImage")), stored);
    }
    // The outside picture was opened last: 20 / 40 = 0.50.
    EXPECT_EQ(window.labelReference->text(), QStringLiteral("Reference: 20px x 40px (0.50:1)"));
}

// Yes stores the chosen database relative to the project's folder, No stores its absolute path.
// Either way the window must be usable afterwards and the stored name must reach the file.
TEST_F(MainwindowPloverProject, TheDatabaseQuestionKeepsItRelativeOrAbsolute)
{
    const QString file = writeProject(QStringLiteral("hall"), 2);
    const QString folder = QFileInfo(file).absolutePath();
    const QString other = QDir(folder).filePath(QStringLiteral("db/other.db"));
    // A copy of the project's own database, so the two projectors are found again after the
    // switch.
    ASSERT_TRUE(QFile::copy(QDir(folder).filePath(QStringLiteral("db/hall.db")), other));
    for (const auto& [answer, stored] : { std::pair { UserPrompt::Yes, QStringLiteral("db/other.db") },
             std::pair { UserPrompt::No, other } }) {
        SCOPED_TRACE(UserPrompt::buttonName(answer).toStdString());
        MainwindowPlover& window = makeWindow();
        ASSERT_TRUE(window.loadProject(file));
        FileChooserAnswers chooser(other);
        PromptAnswers answers(answer);
        child<QAction>("actionOpen_DataBase")->trigger();
        ASSERT_EQ(chooser.requests.size(), 1u);
        EXPECT_EQ(chooser.requests[0].caption, QStringLiteral("Open Database"));
        EXPECT_EQ(chooser.requests[0].folder, folder);
        EXPECT_EQ(chooser.requests[0].filter, QStringLiteral("Database (*.db)"));
        ASSERT_EQ(answers.asked,
            QStringList {
                QStringLiteral("A database was selected.|Keep file path relative to project path?") });
        // The window must accept input again once the switch is over.
        EXPECT_TRUE(window.isEnabled());
        EXPECT_TRUE(window.project.isModified());
        EXPECT_EQ(window.projectorListModel.rowCount(), 2);
        child<QAction>("actionSaveProject")->trigger();
        EXPECT_EQ(elementText(file, QStringLiteral("FnmDataBase")), stored);
        // Back to the first database for the next round.
        window.project.setDataBase(QStringLiteral("db/hall.db"));
        // The next round loads this file in a new window, so the first database must be stored on
        // disk, not just set in memory.
        window.project.save(file);
    }
}

// When the new database cannot be used, the project must go on with the old one: same rows, same
// projectors, no modified mark, file untouched.
TEST_F(MainwindowPloverProject, AFailedDatabaseSwitchKeepsTheOldRows)
{
    const QString file = writeProject(QStringLiteral("hall"), 3);
    const QString folder = QFileInfo(file).absolutePath();
    const QString broken = QDir(folder).filePath(QStringLiteral("db/broken.db"));
    // The file exists and can be read, but it lacks the header of an SQLite database, so the
    // failure comes from its content and not from a missing path.
    ASSERT_TRUE(writeBytes(broken, QByteArray(4096, 'x')));
    MainwindowPlover& window = makeWindow();
    ASSERT_TRUE(window.loadProject(file));
    const QStringList rows = window.projectorListModel.stringList();
    ASSERT_EQ(rows.size(), 3);
    const QByteArray fileBytes = bytesOf(file);

    FileChooserAnswers chooser(broken);
    PromptAnswers answers(UserPrompt::Yes);
    child<QAction>("actionOpen_DataBase")->trigger();
    ASSERT_FALSE(answers.asked.isEmpty());
    // Just the last box is compared; others may come before it.
    EXPECT_EQ(answers.asked.back(), QStringLiteral("Plover|Setting new database faile.\n Kept old databse."));
    EXPECT_TRUE(window.isEnabled());
    EXPECT_TRUE(window.isProjectLoaded());
    EXPECT_FALSE(window.project.isModified());
    EXPECT_EQ(window.projectorListModel.stringList(), rows);
    EXPECT_EQ(window.project.projectors.size(), 3u);
    EXPECT_EQ(bytesOf(file), fileBytes);
}

// After Save As the window belongs to the new file: title, project file name and recent list name
// the copy. The unsaved change goes into the copy alone.
TEST_F(MainwindowPloverProject, SaveAsGoesOnWithTheNewFile)
{
    const QString file = writeProject(QStringLiteral("hall"), 1);
    const QString folder = QFileInfo(file).absolutePath();
    const QString copy = QDir(folder).filePath(QStringLiteral("copy.hvlconfig"));
    MainwindowPlover& window = makeWindow();
    ASSERT_TRUE(window.loadProject(file));
    window.project.fnmImage = QStringLiteral("changed.png");
    window.project.setModified(true);
    // Taken after the change in memory, which has not reached the disk; the original must still
    // have these bytes at the end.
    const QByteArray before = bytesOf(file);

    FileChooserAnswers chooser(copy);
    child<QAction>("actionSaveProjectAs")->trigger();
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_EQ(chooser.requests[0].mode, UserPrompt::FileMode::Save);
    EXPECT_EQ(chooser.requests[0].caption, QStringLiteral("Select Project File Name"));
    EXPECT_EQ(chooser.requests[0].folder, folder);
    EXPECT_EQ(chooser.requests[0].filter, QStringLiteral("Project Files (*.hvlconfig)"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Plover  DEMO 6.0.1 alpha - ") + copy);
    EXPECT_EQ(window.project.projectFileName, copy);
    EXPECT_TRUE(QSettings().value(QStringLiteral("recentFiles")).toStringList().contains(copy));
    EXPECT_EQ(elementText(copy, QStringLiteral("FnmImage")), QStringLiteral("changed.png"));
    EXPECT_EQ(bytesOf(file), before);
    EXPECT_TRUE(child<QDockWidget>("dockProjector")->isEnabled());
}

// In another folder the relative names of the old one would name nothing: the copy names the same
// database and picture by their absolute paths and opens with the same projectors.
TEST_F(MainwindowPloverProject, SaveAsIntoAnotherFolderKeepsTheDatabaseAndPicture)
{
    const QString file = writeProject(QStringLiteral("hall"), 2);
    const QString folder = QFileInfo(file).absolutePath();
    QImage picture(16, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QDir(folder).filePath(QStringLiteral("ref.png"))));
    const QString elsewhere = QDir(parent).filePath(QStringLiteral("elsewhere"));
    // The target folder must exist before the chooser returns a file in it.
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString copy = QDir(elsewhere).filePath(QStringLiteral("copy.hvlconfig"));
    MainwindowPlover& window = makeWindow();
    ASSERT_TRUE(window.loadProject(file));
    // Setting the field loads no picture. The 16 x 8 reference image checked at the end therefore
    // has to come from the Save As step, which shows that the new path leads to the picture.
    window.project.fnmImage = QStringLiteral("ref.png");
    window.project.setModified(true);

    FileChooserAnswers chooser(copy);
    child<QAction>("actionSaveProjectAs")->trigger();

    ASSERT_TRUE(window.isProjectLoaded());
    EXPECT_EQ(window.project.projectFileName, copy);
    EXPECT_EQ(elementText(copy, QStringLiteral("FnmDataBase")),
        QDir(folder).filePath(QStringLiteral("db/hall.db")));
    EXPECT_EQ(
        elementText(copy, QStringLiteral("FnmImage")), QDir(folder).filePath(QStringLiteral("ref.png")));
    // Two projectors after the save show that the window still has the rows of the original
    // database.
    EXPECT_EQ(window.project.projectors.size(), 2u);
    EXPECT_EQ(window.referenceImage.size(), QSize(16, 8));
    // The original keeps its own relative names.
    EXPECT_EQ(elementText(file, QStringLiteral("FnmDataBase")), QStringLiteral("db/hall.db"));
}
