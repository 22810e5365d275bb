/*
 * Checks folder removal against real trees in temporary folders, with links, plain folders and
 * missing entries placed around the project. The helpers in the unnamed namespace build a tree, a
 * test calls removeProjectFolder, removeTarvikFolder or removeDir, and then the disk is inspected,
 * because what is left behind counts as much as the returned bool. A refusal has to leave its
 * surroundings untouched and explain itself in the message string where one is passed. One test
 * stages a failure half way through with ScopedEntryRemover.
 */
#include "ui/wizard/ProjectFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// QFile::open does not create missing folders, hence the mkpath first. A failed ASSERT_TRUE
// returns from this helper and not from the calling test, which then goes on with an incomplete
// tree.
void writeFile(const QString& path, const QByteArray& content = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A project folder "old" in `parent` with a file, a hidden file and a sub-folder.
QString makeProject(const QString& parent, const QString& name = QStringLiteral("old"))
{
    const QString folder = QDir(parent).filePath(name);
    writeFile(folder + "/config.hvlconfig");
    writeFile(folder + "/.hidden");
    writeFile(folder + "/camera/camera.dbz");
    writeFile(folder + "/tarvik/config.xml");
    return folder;
}

} // namespace

TEST(ProjectFolders, OnlyOnePlainNameCounts)
{
    // The backslash is refused without regard to the platform, also where a file system takes it
    // as an ordinary character. A leading dot alone does not make a name unfit.
    const struct
    {
        const char* name;
        bool plain;
    } cases[]
        = { { "Test", true }, { "My project 2", true }, { ".hidden", true }, { "", false }, { ".", false },
              { "..", false }, { "a/b", false }, { "/abs", false }, { "a\\b", false }, { "../up", false } };
    for (const auto& c : cases)
        EXPECT_EQ(projectfolders::isPlainFolderName(QString::fromUtf8(c.name)), c.plain) << c.name;
}

TEST(ProjectFolders, RemovesAProjectFolderWithEverythingInIt)
{
    QTemporaryDir dir;
    const QString folder = makeProject(dir.path());
    QString message;
    EXPECT_TRUE(projectfolders::removeProjectFolder(dir.path(), "old", &message)) << message.toStdString();
    EXPECT_TRUE(message.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
}

TEST(ProjectFolders, RefusesWhatIsNoProjectFolderDirectlyInTheParent)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    const QString project = makeProject(root + "/parent");
    writeFile(root + "/parent/plain/keep.txt");
    writeFile(root + "/elsewhere/config.hvlconfig");
    writeFile(root + "/elsewhere/keep.txt");
    // Both links lead to something that looks right when followed: linkedparent/old is the real
    // project, and linkedproject has a config.hvlconfig in its target. Only looking at the links
    // themselves tells them apart.
    ASSERT_TRUE(QFile::link(root + "/parent", root + "/linkedparent"));
    ASSERT_TRUE(QFile::link(root + "/elsewhere", root + "/parent/linkedproject"));

    // Once parent and name are joined, the first rows name folders that exist: parent/plain with
    // ".." is the parent folder, parent/old with "." is the project. They must be refused for
    // their form, not because nothing is found.
    const struct
    {
        const char* what;
        QString parent;
        QString name;
    } cases[] = {
        { "dot dot", root + "/parent/plain", ".." },
        { "dot", root + "/parent/old", "." },
        { "a path as name", root, "parent/old" },
        { "a parent through a link", root + "/linkedparent", "old" },
        { "a link as project folder", root + "/parent", "linkedproject" },
        { "a folder without project file", root + "/parent", "plain" },
        { "a missing folder", root + "/parent", "missing" },
    };
    for (const auto& c : cases) {
        QString message;
        EXPECT_FALSE(projectfolders::removeProjectFolder(c.parent, c.name, &message)) << c.what;
        EXPECT_FALSE(message.isEmpty()) << c.what;
    }
    // Checked after all cases, since a refusal must come before the first deletion, inside the
    // project as well as beside it.
    EXPECT_TRUE(QFileInfo::exists(project + "/config.hvlconfig"));
    EXPECT_TRUE(QFileInfo::exists(project + "/camera/camera.dbz"));
    EXPECT_TRUE(QFileInfo::exists(root + "/parent/plain/keep.txt"));
    EXPECT_TRUE(QFileInfo::exists(root + "/elsewhere/keep.txt"));
    EXPECT_TRUE(QFileInfo(root + "/parent/linkedproject").isSymLink());
}

TEST(ProjectFolders, TheRefusalNamesTheFolder)
{
    QTemporaryDir dir;
    writeFile(dir.path() + "/plain/keep.txt");
    QString message;
    EXPECT_FALSE(projectfolders::removeProjectFolder(dir.path(), "plain", &message));
    EXPECT_TRUE(message.contains(QDir::toNativeSeparators(dir.path() + "/plain"))) << message.toStdString();
}

TEST(ProjectFolders, ALinkInsideIsRemovedAsALinkAndItsTargetStays)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    const QString project = makeProject(root);
    writeFile(root + "/outside/precious.txt");
    writeFile(root + "/outside/sub/deep.txt");
    writeFile(root + "/outsidefile.txt");
    ASSERT_TRUE(QFile::link(root + "/outside", project + "/folderlink"));
    ASSERT_TRUE(QFile::link(root + "/outsidefile.txt", project + "/filelink"));
    // The target does not exist, so the walk has to see this entry as a link; a plain existence
    // check follows the link and answers false.
    ASSERT_TRUE(QFile::link(root + "/nothing", project + "/camera/brokenlink"));

    EXPECT_TRUE(projectfolders::removeProjectFolder(root, "old"));
    EXPECT_FALSE(QFileInfo::exists(project));
    // QFileInfo::exists is also false for a dangling link, so a leftover is looked for with
    // isSymLink.
    EXPECT_FALSE(QFileInfo(project + "/folderlink").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(root + "/outside/precious.txt"));
    EXPECT_TRUE(QFileInfo::exists(root + "/outside/sub/deep.txt"));
    EXPECT_TRUE(QFileInfo::exists(root + "/outsidefile.txt"));
}

TEST(ProjectFolders, AFailingEntryEndsTheWalkAndKeepsTheFolder)
{
    QTemporaryDir dir;
    const QString project = makeProject(dir.path());
    // Root ignores permissions, so the failure comes from the removal seam.
    const QString stuck = QDir(project).filePath("config.hvlconfig");
    // Until the end of the test, this lambda decides about entries: it answers false for the stuck
    // file without touching it and passes other paths to QFile::remove. It refers to `stuck`,
    // which is declared earlier and so outlives it.
    projectfolders::ScopedEntryRemover seam(
        [&](const QString& path) { return path != stuck && QFile::remove(path); });
    QString message;
    EXPECT_FALSE(projectfolders::removeProjectFolder(dir.path(), "old", &message));
    EXPECT_TRUE(message.contains(QDir::toNativeSeparators(project))) << message.toStdString();
    EXPECT_TRUE(QFileInfo::exists(stuck));
    // Folders come first in the walk, so they went before the stuck file.
    EXPECT_FALSE(QFileInfo::exists(project + "/camera"));
}

TEST(ProjectFolders, RemoveDirOfAMissingFolderFails)
{
    QTemporaryDir dir;
    // Nothing to remove counts as a failure, not as a job already done.
    EXPECT_FALSE(projectfolders::removeDir(dir.path() + "/missing"));
}

TEST(ProjectFolders, TarvikSubfolderOnlyAsARealFolder)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    const QString project = makeProject(root);
    writeFile(project + "/tarvik/sub/file.txt");
    EXPECT_TRUE(projectfolders::removeTarvikFolder(project));
    EXPECT_FALSE(QFileInfo::exists(project + "/tarvik"));
    EXPECT_TRUE(QFileInfo::exists(project + "/config.hvlconfig"));

    writeFile(root + "/outside/precious.txt");
    // The name freed above is now taken by a link; the refusal has to keep the link and what it
    // points at.
    ASSERT_TRUE(QFile::link(root + "/outside", project + "/tarvik"));
    QString message;
    EXPECT_FALSE(projectfolders::removeTarvikFolder(project, &message));
    EXPECT_FALSE(message.isEmpty());
    EXPECT_TRUE(QFileInfo(project + "/tarvik").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(root + "/outside/precious.txt"));

    ASSERT_TRUE(QFile::link(root + "/old", root + "/projectlink"));
    // QFile::remove deletes the link itself, which frees the name for a real folder. Now the
    // sub-folder is fine but the project path is a link, and that alone must cause the refusal.
    QFile::remove(project + "/tarvik");
    writeFile(project + "/tarvik/keep.txt");
    EXPECT_FALSE(projectfolders::removeTarvikFolder(root + "/projectlink"));
    EXPECT_TRUE(QFileInfo::exists(project + "/tarvik/keep.txt"));
}
