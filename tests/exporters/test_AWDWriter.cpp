/*
 * Checks the AWD warp mesh writer with synthetic grids. A sampler function fills a grid, the
 * writer turns it into a file, and decodeAwd reads that file back and compares it with the same
 * grid and settings. The AwdCheck passed to the decoder must therefore be the one used for
 * writing. Other tests cover refused input, a full cache, an unwritable path and output that does
 * not depend on the number of threads.
 */
#include "exporters/warpunits/AWDWriter.h"

#include "tests/common/TestUtil.h"
#include "tests/exporters/AwdCheck.h"
#include "tests/exporters/WarpTestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QThreadPool>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using Sampler = std::function<std::pair<double, double>(int c, int r, int width, int height)>;

// Samples are stored row by row, so the one for column c and row r is at index r * width + c.
AwdGrid makeGrid(int width, int height, const Sampler& at)
{
    AwdGrid grid;
    grid.reserve(size_t(width) * size_t(height));
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            grid.push_back(at(c, r, width, height));
    return grid;
}

// Dividing by size minus one puts the last column and row exactly on 1.0; both sizes must be
// greater than 1.
std::pair<double, double> identity(int c, int r, int w, int h)
{
    return { double(c) / (w - 1), double(r) / (h - 1) };
}

// A picture turned by degrees about its centre, with the corners reaching outside.
Sampler turned(double degrees)
{
    return [degrees](int c, int r, int w, int h) {
        const double a = degrees * M_PI / 180.0;
        // The turn happens in unit coordinates about (0.5, 0.5), without regard to the aspect
        // ratio. With 3 degrees the top left sample (0, 0) goes to about (0.027, -0.025), just
        // above the picture.
        const double x = double(c) / (w - 1) - 0.5, y = double(r) / (h - 1) - 0.5;
        return std::pair<double, double>(
            0.5 + std::cos(a) * x - std::sin(a) * y, 0.5 + std::sin(a) * x + std::cos(a) * y);
    };
}

class AWDWriterTest : public ::testing::Test
{
protected:
    void SetUp() override { folder = makeTempDir(); }
    void TearDown() override { QDir(folder).removeRecursively(); }
    QString path(const QString& name = QStringLiteral("warping.awd")) const
    {
        return QDir(folder).filePath(name);
    }

    // A bumper of 0 in the check switches the writer's bumper flag off; the size argument is then
    // still passed as 128. Returns the writer's result, the file size in bytes or 0 on failure.
    int write(const AwdGrid& grid, int width, int height, const AwdCheck& check, const QString& file)
    {
        return AWDWriter::writeAWDFileV2(file.toStdString(), width, height, grid, check.bumper != 0,
            check.patchIdxSize, check.cacheUse, check.bumper ? check.bumper : 128);
    }

    QString folder;
};

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

} // namespace

TEST_F(AWDWriterTest, SmallIdentityHasTheDocumentedBytes)
{
    const AwdGrid grid = makeGrid(8, 4, identity);
    const QByteArray header = hex("21 01 03 00 08 00 04 00 29 10 00 00 08 00 04 00");
    const QByteArray release = hex("16 00 00 00 00 10 10 00 1e 00 00 00 00 00 00 00");
    const QByteArray filler(16, '\0');

    struct Case
    {
        unsigned bumper;
        int size;
        int firstRowSlots[2];
    };
    // The 480 bytes are 32 for the file header, 4 rows of 32 + 64, and 64 for the closing release
    // block. The bumper adds (2 + 4 * 128) * 16 = 8224 bytes, which gives 8704.
    for (const Case& c : { Case { 0, 480, { 0, 1 } }, Case { 128, 8704, { 1, 2 } } }) {
        SCOPED_TRACE(c.bumper);
        AwdCheck check;
        check.bumper = c.bumper;
        ASSERT_EQ(write(grid, 8, 4, check, path()), c.size);
        // Size and leading bytes are compared directly, so an error shared by writer and decoder
        // would still show here.
        const QByteArray file = fileBytes(path());
        ASSERT_EQ(file.size(), c.size);
        EXPECT_EQ(file.left(32), header + header);
        // The last block: its release header twice, both patches in one command, one filler.
        const QByteArray tail = file.right(64);
        EXPECT_EQ(tail.mid(0, 16), tail.mid(16, 16));
        EXPECT_EQ(tail.mid(0, 8), hex("12 00 00 00 00 00 03 00"));
        if (c.bumper == 0) {
            EXPECT_EQ(tail.mid(32), release + filler);
        } else {
            // Slots 1 and 2: the same command with both slot fields one higher.
            EXPECT_EQ(tail.mid(32), hex("16 10 00 00 00 10 20 00 1e 00 00 00 00 00 00 00") + filler);
        }
        const QJsonObject decoded = decodeAwd(path(), check, &grid, 8, 4);
        EXPECT_EQ(awdErrors(decoded), QString());
        EXPECT_EQ(decoded.value("points").toInt(), 32);
        // The 8 x 4 grid holds two patches of 4 x 4 points, and each is released once.
        EXPECT_EQ(decoded.value("releases").toInt(), 2);
        const QJsonArray firstSlots = decoded.value("slotsOfFirstRow").toArray();
        ASSERT_EQ(firstSlots.size(), 2);
        EXPECT_EQ(firstSlots[0].toInt(), c.firstRowSlots[0]);
        EXPECT_EQ(firstSlots[1].toInt(), c.firstRowSlots[1]);
        // Four rows of 8 points: three point commands and a filler each.
        for (const QJsonValue& row : decoded.value("rows").toArray())
            EXPECT_EQ(row.toArray()[1].toInt(), 8);
    }
}

// Each grid is decoded and compared with the points, slots and releases derived from it again.
TEST_F(AWDWriterTest, GridsDecodeToTheirPointsSlotsAndReleases)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        int width, height;
        Sampler at;
        AwdCheck check;
        int outsidePoints; // -1: not checked
    };
    // The inner braces of a check are bumper, index size and cache use; empty braces take the
    // AwdCheck defaults. The 4096 wide cases go through each accepted index size, and the last two
    // push the cache use to both extremes with a small bumper.
    const std::vector<Case> cases {
        { "identity", 64, 32, identity, {}, 0 },
        { "identity without bumper", 64, 32, identity, { 0, 12, 0.75f }, 0 },
        { "turned 3 degrees", 64, 32, turned(3), {}, -1 },
        { "mirrored", 64, 32,
            [](int c, int r, int w, int h) {
                return std::pair<double, double>(1.0 - double(c) / (w - 1), double(r) / (h - 1));
            },
            {}, 0 },
        { "left half outside", 64, 32,
            [](int c, int r, int w, int h) {
                // x runs from -0.9 at column 0 to 1.1 at column 63, so columns 0 to 28 lie left of
                // the picture and columns 60 to 63 right of it.
                return std::pair<double, double>(double(c) / (w - 1) * 2.0 - 0.9, double(r) / (h - 1));
            },
            {}, -1 },
        { "NaN samples are outside", 16, 8,
            [nan](int c, int r, int w, int h) {
                // Some samples have NaN only in x and others only in y, because one bad coordinate
                // must be enough to count as outside.
                return (c + r) % 5 == 0
                    ? std::pair<double, double>(nan, 0.5)
                    : (c == 3 ? std::pair<double, double>(0.5, nan) : identity(c, r, w, h));
            },
            {}, -1 },
        { "equal points keep grid order", 32, 16,
            [](int, int, int, int) { return std::pair<double, double>(0.5, 0.5); }, {}, 0 },
        { "4096 wide, index 12", 4096, 8, turned(1), { 128, 12, 0.75f }, -1 },
        { "4096 wide, index 13", 4096, 8, turned(1), { 128, 13, 0.75f }, -1 },
        { "4096 wide, index 14", 4096, 8, turned(1), { 0, 14, 0.75f }, -1 },
        { "cache used to the last slot", 64, 64, turned(3), { 16, 12, 1.0f }, -1 },
        { "cache released early", 64, 64, turned(3), { 16, 12, 0.05f }, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AwdGrid grid = makeGrid(c.width, c.height, c.at);
        const int size = write(grid, c.width, c.height, c.check, path());
        ASSERT_GT(size, 0);
        // Commands are 16 bytes long and blocks are filled up to an even number of them.
        EXPECT_EQ(size % 32, 0);
        const QJsonObject decoded = decodeAwd(path(), c.check, &grid, c.width, c.height);
        EXPECT_EQ(awdErrors(decoded), QString());
        EXPECT_EQ(decoded.value("bytes").toInt(), size);
        if (c.outsidePoints >= 0) {
            EXPECT_EQ(decoded.value("outsidePoints").toInt(), c.outsidePoints);
        }
    }
}

TEST_F(AWDWriterTest, PatchesWhollyOutsideAreLeftOut)
{
    // Every sample beyond the picture: the header and the bumper, nothing else.
    const AwdGrid outside
        = makeGrid(16, 8, [](int, int, int, int) { return std::pair<double, double>(1.5, 0.5); });
    AwdCheck check;
    // In units of 16 bytes: 2 for the file header, then 2 + 4 * 128 for the bumper, together 8256
    // bytes.
    ASSERT_EQ(write(outside, 16, 8, check, path()), (2 + 2 + 4 * 128) * 16);
    QJsonObject decoded = decodeAwd(path(), check, &outside, 16, 8);
    EXPECT_EQ(awdErrors(decoded), QString());
    EXPECT_EQ(decoded.value("points").toInt(), 0);
    EXPECT_EQ(decoded.value("header").toObject().value("maxRow").toInt(), 0);

    // The right half outside: only the left patches appear, and are released.
    const AwdGrid half = makeGrid(16, 8, [](int c, int r, int w, int h) {
        return c < 8 ? identity(c, r, w, h) : std::pair<double, double>(-0.2, 0.5);
    });
    ASSERT_GT(write(half, 16, 8, check, path()), 0);
    decoded = decodeAwd(path(), check, &half, 16, 8);
    EXPECT_EQ(awdErrors(decoded), QString());
    // The 8 left columns times 8 rows remain.
    EXPECT_EQ(decoded.value("points").toInt(), 64);
    // Patches cover 4 x 4 points and are numbered with a step of 1024 per patch row, whatever the
    // grid width. The left 8 x 8 points are thus patches 0 and 1 in the first patch row and 1024
    // and 1025 in the second.
    EXPECT_EQ(decoded.value("patches").toArray(), (QJsonArray { 0, 1, 1024, 1025 }));
}

TEST_F(AWDWriterTest, ACacheThatRunsFullWritesNothing)
{
    // Every patch reads input rows 0, 85, 170 and 255: all 4096 patches open in row 0 at once.
    const AwdGrid grid = makeGrid(256, 256, [](int c, int r, int w, int) {
        // With r % 4 each patch spans the full input height, from 0 to 1, so none can be released
        // before the last input row.
        return std::pair<double, double>(double(c) / (w - 1), double(r % 4) / 3.0);
    });
    struct Case
    {
        unsigned bumper, patchIdxSize;
        bool fits;
    };
    // Index size 12 gives 2^12 = 4096 slots, exactly one per patch. The bumper moves the first
    // usable slot up, as the slots 1 and 2 of the small identity show, so the patches no longer
    // fit; without it, or with 8192 slots, they do. The cache use of 0.75 does not limit this,
    // since 4096 live patches are still expected with index size 12.
    for (const Case& c : { Case { 128, 12, false }, Case { 0, 12, true }, Case { 128, 13, true } }) {
        SCOPED_TRACE(testing::Message() << c.bumper << " " << c.patchIdxSize);
        // The previous case may have left a file, which would defeat the check that a failed run
        // creates none.
        QFile::remove(path());
        AwdCheck check { c.bumper, c.patchIdxSize, 0.75f };
        MessageCatcher messages;
        const int size = write(grid, 256, 256, check, path());
        if (!c.fits) {
            EXPECT_EQ(size, 0);
            EXPECT_FALSE(QFile::exists(path()));
            EXPECT_TRUE(messages.contains(QStringLiteral("cache")));
            continue;
        }
        ASSERT_GT(size, 0);
        const QJsonObject decoded = decodeAwd(path(), check, &grid, 256, 256);
        EXPECT_EQ(awdErrors(decoded), QString());
        EXPECT_EQ(decoded.value("maxLive").toInt(), 4096);
    }
}

TEST_F(AWDWriterTest, RefusedInputLeavesTheOldFile)
{
    const QByteArray old("an earlier export");
    struct Case
    {
        const char* name;
        int width, height, samples;
        unsigned patchIdxSize;
    };
    // Apart from the index sizes and the short grid, the cases fail by their dimensions: 4100 and
    // 4097 exceed 4096, while 10, 1050 and 2 are not multiples of the patch edge of 4.
    for (const Case& c : {
             Case { "index size 11", 8, 4, 32, 11 },
             Case { "index size 15", 8, 4, 32, 15 },
             Case { "4100 wide", 4100, 4, 4100 * 4, 12 },
             Case { "1050 high", 8, 1050, 8 * 1050, 12 },
             Case { "4097 high", 4, 4097, 4 * 4097, 12 },
             Case { "10 wide", 10, 4, 40, 12 },
             Case { "2 high", 8, 2, 16, 12 },
             Case { "short grid", 8, 8, 60, 12 },
         }) {
        SCOPED_TRACE(c.name);
        const QString file = path();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(old);
        // Closing flushes the old content to disk before the writer gets the path.
        f.close();
        // The sample count equals width * height in each case but the last, where 60 samples stand
        // against 64. Each grid is thus wrong in the named respect, not by accident in its length.
        AwdGrid grid(size_t(c.samples), { 0.5, 0.5 });
        MessageCatcher messages;
        EXPECT_EQ(AWDWriter::writeAWDFileV2(
                      file.toStdString(), c.width, c.height, grid, true, c.patchIdxSize, 0.75f, 128),
            0);
        // The refusal has to come before the file is opened for writing, since opening would
        // already truncate it.
        EXPECT_EQ(fileBytes(file), old);
        EXPECT_EQ(messages.count(QStringLiteral("No warp mesh written")), 1);
    }
}

TEST_F(AWDWriterTest, AnUnwritableFileGivesZero)
{
    const AwdGrid grid = makeGrid(8, 4, identity);
    MessageCatcher messages;
    // The folder "missing" is never created, so the grid is valid and only the file access fails.
    EXPECT_EQ(AWDWriter::writeAWDFileV2(QDir(folder).filePath("missing/warping.awd").toStdString(), 8, 4,
                  grid, true, 12, 0.75f, 128),
        0);
    EXPECT_TRUE(messages.contains(QStringLiteral("Could not write")));
}

TEST_F(AWDWriterTest, BytesDependOnTheGridAlone)
{
    const AwdGrid grid = makeGrid(512, 256, turned(3));
    std::vector<unsigned char> first, second;
    const int threads = QThreadPool::globalInstance()->maxThreadCount();
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    const bool one = AWDWriter::buildAWDV2(512, 256, grid, true, 12, 0.75f, 128, first);
    // The old thread count is restored before the assertion on the result, because a failing
    // ASSERT leaves the test at once and later tests would run with a single thread.
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
    ASSERT_TRUE(one);
    ASSERT_TRUE(AWDWriter::buildAWDV2(512, 256, grid, true, 12, 0.75f, 128, second));
    EXPECT_EQ(first, second);

    // The file goes out in pieces of whole rows: the same bytes.
    const AwdGrid large = makeGrid(1024, 1024, turned(3));
    ASSERT_TRUE(AWDWriter::buildAWDV2(1024, 1024, large, true, 12, 0.75f, 128, first));
    // 16 << 18 is 4,194,304 bytes. The mesh must be larger than that for the comparison below to
    // cover a file written in several pieces.
    ASSERT_GT(first.size(), size_t(16) << 18);
    ASSERT_EQ(AWDWriter::writeAWDFileV2(path().toStdString(), 1024, 1024, large, true, 12, 0.75f, 128),
        int(first.size()));
    const QByteArray file = fileBytes(path());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing millions of bytes.
    EXPECT_TRUE(file == QByteArray(reinterpret_cast<const char*>(first.data()), int(first.size())));
}
