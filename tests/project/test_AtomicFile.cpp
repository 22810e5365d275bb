/*
 * Checks that an atomic write either replaces the whole file or leaves the old one as it was. The
 * failing case lowers the process's file size limit around a single write and puts it back before
 * checking, while the other test writes the same path twice.
 */
#include "core/project/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    // The marker text tells a file that can't be opened from one that is empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// A full disk in miniature, set in this process: whether the bytes stay in the file's buffer until the
// commit (short) or go straight to the disk (long), the old file stays and no temporary file is left.
TEST(AtomicFile, AWriteCutShortKeepsTheOldFile)
{
    struct Case
    {
        const char* what;
        int size;
        std::size_t limit;
    };
    const Case cases[] = {
        { "buffered", 3000, 100 },
        { "unbuffered", 100000, 1000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("kept.xml"));
        {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        const QByteArray bytes(c.size, 'x');
        rlimit saved {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Passing the size limit raises SIGXFSZ, which by default ends the process; when it is
        // ignored, the write call returns an error instead.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Only the soft limit is lowered, since an unprivileged process could not raise the hard
        // limit again.
        small.rlim_cur = rlim_t(c.limit);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool written
            = AtomicFile::write(path, [&](QIODevice& device) { return device.write(bytes) == bytes.size(); });
        // The limit is restored before the checks, so that nothing they or later tests write is
        // cut short.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
        EXPECT_FALSE(written);
        EXPECT_EQ(bytesOf(path), QByteArray("old"));
        // Hidden files are listed too, so a leftover temporary file whose name starts with a dot
        // would also show.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "kept.xml" });
    }
}

TEST(AtomicFile, ACompleteWriteReplacesTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("kept.xml"));
    // The first pass creates the file and the second replaces its 5 bytes with 3000.
    for (const QByteArray& bytes : { QByteArray("first"), QByteArray(3000, 'y') }) {
        EXPECT_TRUE(
            AtomicFile::write(path, [&](QIODevice& device) { return device.write(bytes) == bytes.size(); }));
        EXPECT_EQ(bytesOf(path), bytes);
    }
}
