/*
 * Builds MPCDI packages in memory, writes them with WriterIntern and reads the results back
 * through other code: a JSON reader, OpenCV and Python's zipfile. A profile holds a display, the
 * display buffers, a buffer regions, and a region the file set with its maps; the tests fill this
 * tree from the top down. TwoRegionPackage supplies the same known content to several tests, so
 * expected strings further down depend on its numbers. Other tests follow the profile level as
 * maps are added, the refusal of bad values, and what happens to an existing package when a write
 * fails.
 */
#include "platform/mpcdi/Profile.h"
#include "platform/mpcdi/Writer.h"

#include "tests/common/TestUtil.h"
#include "tests/exporters/MpcdiReader.h"
#include "tests/exporters/VWFWriterFileLimit.h"
#include "tests/exporters/WarpTestUtil.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <limits>
#include <memory>

using namespace mpcdi;

namespace {

// A 3D Simulation package of version 1.0, level 2, with two regions of known content.
struct TwoRegionPackage
{
    // EXPECT is used and not ASSERT, because a constructor cannot return early the way ASSERT
    // does. A failure is recorded and the building goes on.
    TwoRegionPackage()
    {
        profile->SetVersion({ 1, 0 });
        profile->SetLevel(2);
        Display* display = profile->GetDisplay();
        EXPECT_EQ(display->NewBuffer("buffer1"), MPCDI_SUCCESS);
        Buffer* buffer = display->GetBuffer("buffer1");
        buffer->SetXresolution(1024);
        buffer->SetYresolution(768);
        // One id is the beginning of the other, so a lookup or file name matched by prefix would
        // mix the two regions.
        for (const char* id : { "projector1", "projector10" }) {
            EXPECT_EQ(buffer->NewRegion(id), MPCDI_SUCCESS);
            Region* region = buffer->GetRegion(id);
            region->SetResolution(4, 3);
            EXPECT_EQ(region->SetX(0.25f), MPCDI_SUCCESS);
            EXPECT_EQ(region->SetY(0.0f), MPCDI_SUCCESS);
            EXPECT_EQ(region->SetXsize(0.5f), MPCDI_SUCCESS);
            EXPECT_EQ(region->SetYsize(1.0f), MPCDI_SUCCESS);
        }
        Region* first = buffer->GetRegion("projector1");
        // The first region gets all four kinds of map, with an alpha map of one channel and a beta
        // map of three. The second has only alpha and warp, so the tests see absent maps too.
        FileSet* files = first->GetFileSet();
        EXPECT_EQ(files->SetAlphaMap(4, 3, CD_ONE), MPCDI_SUCCESS);
        EXPECT_EQ(files->SetBetaMap(4, 3, CD_THREE), MPCDI_SUCCESS);
        EXPECT_EQ(files->SetGeometryWarpFile(2, 3), MPCDI_SUCCESS);
        EXPECT_EQ(files->SetDistortionMap(4, 3), MPCDI_SUCCESS);
        files->GetAlphaMap()->SetGammaEmbedded(2.4);
        // Every alpha value tells its own position, so swapped axes or rows show up: at x 3, y 2
        // it is 23. The largest beta value is 100 + 20 + 3 + 2 = 125, which fits a byte.
        for (unsigned y = 0; y < 3; ++y)
            for (unsigned x = 0; x < 4; ++x) {
                (*files->GetAlphaMap())(x, y) = uint8_t(10 * y + x);
                for (unsigned c = 0; c < 3; ++c)
                    (*files->GetBetaMap())(x, y, c) = uint8_t(100 + 10 * y + x + c);
                (*files->GetDistortionMap())(x, y) = { float(x), float(y), -float(x + y) };
            }
        // Two columns and three rows, unlike the region's 4 by 3, so width and height cannot be
        // exchanged unnoticed. The third coordinate is NaN to prove that it survives the file.
        for (unsigned y = 0; y < 3; ++y)
            for (unsigned x = 0; x < 2; ++x)
                (*files->GetGeometryWarpFile())(x, y)
                    = { 0.125f * x, 1.0f - 0.25f * y, std::numeric_limits<float>::quiet_NaN() };
        // The setters come before the getters whose records are then filled in; a region without
        // this call has no frustum in the package. The seven numbers are yaw, pitch, roll, right,
        // left, up and down angle.
        first->SetFrustum();
        *first->GetFrustum() = { 10.5, -2, 3, 20, -21, 15, -16 };
        first->SetCoordinateFrame();
        CoordinateFrame* frame = first->GetCoordinateFrame();
        // Only six of the twelve fields are set; the package is expected to carry 0 for the
        // others.
        frame->posx = -100;
        frame->posy = 250.5;
        frame->posz = 1.25;
        frame->yawy = -1;
        frame->pitchx = -1;
        frame->rollz = 1;
        Region* second = buffer->GetRegion("projector10");
        EXPECT_EQ(second->GetFileSet()->SetAlphaMap(4, 3, CD_THREE), MPCDI_SUCCESS);
        EXPECT_EQ(second->GetFileSet()->SetGeometryWarpFile(4, 3), MPCDI_SUCCESS);
    }

    // Stands before profile because members are initialised in this order and the pointer is taken
    // from the builder.
    Create3DSimulationProfile builder;
    Profile* profile = builder.GetProfile();
};

// Writes with validation off, so a profile is written whatever the validator would say; the
// refusal is tested with a writer of its own further down.
MPCDI_Error writePackage(const Profile& profile, const std::string& path, bool overwrite = true)
{
    WriterIntern writer;
    writer.SetOverwriteExistingFile(overwrite);
    writer.SetDoProfileValidation(false);
    return writer.Write(path, profile);
}

} // namespace

// Every part of a package as other readers see it: zip order and compression, the XML elements and
// attributes, the PNG modes and pixels, the PFM header, byte order and row order.
TEST(MpcdiPackage, PackageReadBackByIndependentReaders)
{
    TwoRegionPackage package;
    const QString path = QDir(makeTempDir()).filePath("two.mpcdi");
    ASSERT_EQ(writePackage(*package.profile, path.toStdString()), MPCDI_SUCCESS);
    EXPECT_FALSE(QFile::exists(path + ".temp"));

    const QJsonObject p = readPackage(path);
    const QStringList names = p["names"].toVariant().toStringList();
    // mpcdi.xml comes first, then region by region alpha, beta, warp and distortion, leaving out
    // what a region does not have.
    EXPECT_EQ(names,
        (QStringList { "mpcdi.xml", "AlphaMap-projector1.png", "BetaMap-projector1.png",
            "GeometryWarpFile-projector1.pfm", "DistortionMapFile-projector1.pfm", "AlphaMap-projector10.png",
            "GeometryWarpFile-projector10.pfm" }));
    EXPECT_TRUE(p["deflated"].toBool());
    EXPECT_TRUE(p["bad"].isNull());

    const QJsonObject root = p["root"].toObject();
    EXPECT_EQ(root["profile"].toString(), "3d");
    EXPECT_EQ(root["version"].toString(), "1.0");
    EXPECT_EQ(root["level"].toString(), "4") << "a beta map and a high-resolution warp raise level 2 to 4";
    EXPECT_FALSE(root.contains("geometry"));
    EXPECT_TRUE(QDateTime::fromString(root["date"].toString(), "yyyy-MM-dd HH:mm:ss").isValid());

    const QJsonArray buffers = p["buffers"].toArray();
    ASSERT_EQ(buffers.size(), 1);
    EXPECT_EQ(buffers[0].toObject()["id"].toString(), "buffer1");
    EXPECT_EQ(buffers[0].toObject()["xResolution"].toString(), "1024");
    EXPECT_EQ(buffers[0].toObject()["yResolution"].toString(), "768");

    const QJsonArray regions = p["regions"].toArray();
    ASSERT_EQ(regions.size(), 2);
    const QJsonObject r1 = regions[0].toObject();
    EXPECT_EQ(r1["id"].toString(), "projector1");
    EXPECT_EQ(r1["xResolution"].toString(), "4");
    EXPECT_EQ(r1["yResolution"].toString(), "3");
    EXPECT_EQ(r1["x"].toString(), "0.25");
    EXPECT_EQ(r1["y"].toString(), "0");
    EXPECT_EQ(r1["xSize"].toString(), "0.5");
    EXPECT_EQ(r1["ySize"].toString(), "1");
    // Lists of pairs are compared as compact JSON text, which checks names, values and their order
    // at once.
    EXPECT_EQ(QJsonDocument(r1["frustum"].toArray()).toJson(QJsonDocument::Compact),
        QByteArray(R"([["yaw",10.5],["pitch",-2],["roll",3],["rightAngle",20],["leftAngle",-21],)"
                   R"(["upAngle",15],["downAngle",-16]])"));
    EXPECT_EQ(QJsonDocument(r1["frame"].toArray()).toJson(QJsonDocument::Compact),
        QByteArray(R"([["posx",-100],["posy",250.5],["posz",1.25],["yawx",0],["yawy",-1],["yawz",0],)"
                   R"(["pitchx",-1],["pitchy",0],["pitchz",0],["rollx",0],["rolly",0],["rollz",1]])"));
    EXPECT_FALSE(r1.contains("color")) << "colour records belong to version 2.0 packages";
    EXPECT_FALSE(regions[1].toObject().contains("frustum"));

    const QJsonArray sets = p["filesets"].toArray();
    ASSERT_EQ(sets.size(), 2);
    EXPECT_EQ(sets[0].toObject()["region"].toString(), "projector1");
    // In the XML the warp file stands before the alpha map, unlike in the zip. The beta map has no
    // gamma entry because none was set on it.
    EXPECT_EQ(QJsonDocument(sets[0].toObject()["items"].toArray()).toJson(QJsonDocument::Compact),
        QByteArray(
            R"([["geometryWarpFile",["path","GeometryWarpFile-projector1.pfm"],["geometricUnit","unknown"],)"
            R"(["interpolation","unknown"]],["alphaMap",["path","AlphaMap-projector1.png"],)"
            R"(["componentDepth","1"],["bitDepth","8"],["gammaEmbedded","2.4"]],)"
            R"(["betaMap",["path","BetaMap-projector1.png"],["componentDepth","3"],["bitDepth","8"]],)"
            R"(["distortionMap",["path","DistortionMapFile-projector1.pfm"]]])"));

    const QJsonObject maps = p["maps"].toObject();
    const QJsonObject alpha = maps["AlphaMap-projector1.png"].toObject();
    EXPECT_EQ(alpha["mode"].toString(), "L");
    EXPECT_EQ(alpha["size"].toArray(), (QJsonArray { 4, 3 }));
    const QJsonObject beta = maps["BetaMap-projector1.png"].toObject();
    EXPECT_EQ(beta["mode"].toString(), "RGB");
    EXPECT_EQ(maps["AlphaMap-projector10.png"].toObject()["mode"].toString(), "RGB");
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            // Pixels come as one flat list, row by row, so x 3, y 2 is entry 2 * 4 + 3 = 11.
            EXPECT_EQ(alpha["pixels"].toArray()[y * 4 + x].toArray(), (QJsonArray { 10 * y + x }));
            EXPECT_EQ(beta["pixels"].toArray()[y * 4 + x].toArray(),
                (QJsonArray { 100 + 10 * y + x, 101 + 10 * y + x, 102 + 10 * y + x }));
        }
    const QJsonObject warp = maps["GeometryWarpFile-projector1.pfm"].toObject();
    // The reader joins the three header lines with bars. In PFM a negative scale means
    // little-endian floats, and each point takes three floats of 4 bytes, so 6 points make 72
    // bytes.
    EXPECT_EQ(warp["header"].toString(), "PF|2 3|-1");
    EXPECT_EQ(warp["length"].toInt(), 2 * 3 * 12);
    const QJsonArray values = warp["values"].toArray();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) {
            EXPECT_DOUBLE_EQ(values[(y * 2 + x) * 3].toDouble(), 0.125 * x) << "map row 0 first";
            EXPECT_DOUBLE_EQ(values[(y * 2 + x) * 3 + 1].toDouble(), 1.0 - 0.25 * y);
            // JSON has no NaN, so the reader delivers null for it.
            EXPECT_TRUE(values[(y * 2 + x) * 3 + 2].isNull()) << "NaN";
        }
    const QJsonArray distortion = maps["DistortionMapFile-projector1.pfm"].toObject()["values"].toArray();
    // The last value of the map: point x 3, y 2 is number 11, its third component sits at 35, and
    // -(3 + 2) is -5.
    EXPECT_DOUBLE_EQ(distortion[(2 * 4 + 3) * 3 + 2].toDouble(), -5.0);
}

// OpenCV reads a PFM as bottom-up: its row 0 is the map's last row, channels reversed.
TEST(MpcdiPackage, WarpFileAsOpenCvReadsIt)
{
    // Width 3 and height 2 differ, and each point holds its own x and y plus a constant 7, so a
    // flip or a channel swap changes the numbers.
    PFM map(3, 2);
    for (unsigned y = 0; y < 2; ++y)
        for (unsigned x = 0; x < 3; ++x)
            map(x, y) = { float(x), float(y), 7.0f };
    const QByteArray bytes = QByteArray::fromStdString([&] {
        const auto b = WriterIntern::pfmBytes(map);
        return std::string(b.begin(), b.end());
    }());
    EXPECT_TRUE(bytes.startsWith("PF\n3 2\n-1\n"));
    const QString path = QDir(makeTempDir()).filePath("warp.pfm");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    // IMREAD_UNCHANGED keeps the three float channels; the default would convert to 8-bit colour.
    const cv::Mat read = cv::imread(path.toStdString(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(read.type(), CV_32FC3);
    ASSERT_EQ(read.size(), cv::Size(3, 2));
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 3; ++x) {
            // For row 0, x 2 this expects 7, 1, 2: the point stored as 2, 1, 7 in map row 1.
            const cv::Vec3f v = read.at<cv::Vec3f>(row, x);
            EXPECT_EQ(v, cv::Vec3f(7.0f, float(1 - row), float(x))) << row << " " << x;
        }
}

// The profile's level as maps are added: a table of profile, starting level, region size and the
// sequence of additions ('b' beta, 'w' warp of the given size, 'd' distortion).
TEST(MpcdiPackage, LevelRule)
{
    struct Case
    {
        const char* name;
        ProfileType type;
        int level;
        unsigned resX, resY;
        // Carried out from left to right, one map for each letter. The order must not change the
        // final level: "bw" and "wb" on the same region both end at 4.
        const char* steps;
        unsigned warpW, warpH;
        int expected;
    };
    // The limit for a high-resolution warp is a tenth of the region on each side. At 320 by 200 a
    // 32 by 20 grid is exactly a tenth and stays at 1, while at 320 by 190 its 20 rows exceed 19
    // and give 3. In the 2d rows starting at 1, beta alone gives 2, a high-resolution warp 3 and
    // both together 4. In the sl rows starting at 1, a per-pixel warp changes nothing and the
    // distortion map leads to 3, or to 4 with beta.
    const std::vector<Case> cases {
        { "2d standard grid 32x20 at 200x100 is high resolution", ProfileType2d, 1, 200, 100, "w", 32, 20,
            3 },
        { "2d grid at a tenth stays standard", ProfileType2d, 1, 320, 200, "w", 32, 20, 1 },
        { "2d one side over a tenth", ProfileType2d, 1, 320, 190, "w", 32, 20, 3 },
        { "2d beta only", ProfileType2d, 1, 320, 200, "b", 0, 0, 2 },
        { "2d beta then standard warp", ProfileType2d, 1, 320, 200, "bw", 32, 20, 2 },
        { "2d beta then high-res warp", ProfileType2d, 1, 200, 100, "bw", 32, 20, 4 },
        { "2d high-res warp then beta", ProfileType2d, 1, 200, 100, "wb", 32, 20, 4 },
        { "3d level 3 with beta and high-res", ProfileType3d, 3, 200, 100, "bw", 200, 100, 4 },
        { "3d level 2 standard", ProfileType3d, 2, 1920, 1080, "bw", 17, 17, 2 },
        { "a3 level 4 never moves", ProfileTypea3, 4, 200, 100, "bw", 1, 1, 4 },
        { "2d level 3 stays without beta", ProfileType2d, 3, 200, 100, "w", 200, 100, 3 },
        { "sl level 1: per-pixel warp is no distortion", ProfileTypesl, 1, 200, 100, "w", 200, 100, 1 },
        { "sl level 3 adds distortion", ProfileTypesl, 3, 200, 100, "wd", 200, 100, 3 },
        { "sl level 2 with beta", ProfileTypesl, 2, 200, 100, "bw", 200, 100, 2 },
        { "sl level 4 with beta and distortion", ProfileTypesl, 4, 200, 100, "bwd", 200, 100, 4 },
        { "sl level 1 distortion without beta", ProfileTypesl, 1, 200, 100, "d", 0, 0, 3 },
        { "sl level 1 beta then distortion", ProfileTypesl, 1, 200, 100, "bd", 0, 0, 4 },
        { "sl level 1 distortion then beta", ProfileTypesl, 1, 200, 100, "db", 0, 0, 4 },
    };
    for (const Case& c : cases) {
        // A new profile for each case, because adding maps changes more than the level: the
        // profile also remembers high resolution, as the block after the loop shows.
        Profile profile;
        profile.SetProfileType(c.type);
        profile.SetLevel(c.level);
        ASSERT_EQ(profile.GetDisplay()->NewBuffer("buffer1"), MPCDI_SUCCESS);
        Buffer* buffer = profile.GetDisplay()->GetBuffer("buffer1");
        ASSERT_EQ(buffer->NewRegion("projector1"), MPCDI_SUCCESS);
        Region* region = buffer->GetRegion("projector1");
        region->SetResolution(c.resX, c.resY);
        for (const char* s = c.steps; *s; ++s) {
            if (*s == 'b')
                ASSERT_EQ(region->GetFileSet()->SetBetaMap(c.resX, c.resY, CD_ONE), MPCDI_SUCCESS);
            else if (*s == 'w')
                ASSERT_EQ(region->GetFileSet()->SetGeometryWarpFile(c.warpW, c.warpH), MPCDI_SUCCESS);
            else
                ASSERT_EQ(region->GetFileSet()->SetDistortionMap(c.resX, c.resY), MPCDI_SUCCESS);
        }
        EXPECT_EQ(profile.GetLevel(), c.expected) << c.name;
    }

    // The high-resolution flag is the package's: a later standard region at level 1 still rises.
    Profile profile;
    profile.SetLevel(1);
    profile.GetDisplay()->NewBuffer("buffer1");
    Buffer* buffer = profile.GetDisplay()->GetBuffer("buffer1");
    buffer->NewRegion("a");
    buffer->NewRegion("b");
    buffer->GetRegion("a")->SetResolution(100, 100);
    buffer->GetRegion("b")->SetResolution(1000, 1000);
    buffer->GetRegion("a")->GetFileSet()->SetGeometryWarpFile(100, 100);
    // Only the level is put back to 1. The 10 by 10 grid is a hundredth of the second region on
    // each side and would stay standard by itself, so the 3 below comes from what the first region
    // left behind.
    profile.SetLevel(1);
    buffer->GetRegion("b")->GetFileSet()->SetGeometryWarpFile(10, 10);
    EXPECT_EQ(profile.GetLevel(), 3);
}

// A 2.0 package carries geometry and colour levels, no level, and each region's colour record;
// refused rectangle values and ids leave the package without them.
TEST(MpcdiPackage, VersionTwoAndRefusedValues)
{
    Create2DMediaProfile builder;
    Profile* profile = builder.GetProfile();
    profile->SetVersion({ 2, 0 });
    profile->SetGeometryLevel(2);
    profile->SetColorLevel(4);
    Display* display = profile->GetDisplay();
    ASSERT_EQ(display->NewBuffer("buffer1"), MPCDI_SUCCESS);
    EXPECT_EQ(display->NewBuffer("buffer1"), MPCDI_DUPLICATE_ID);
    // An empty id is refused with the same code as a duplicate.
    EXPECT_EQ(display->NewBuffer(""), MPCDI_DUPLICATE_ID);
    Buffer* buffer = display->GetBuffer("buffer1");
    EXPECT_EQ(display->GetBuffer("buffer2"), nullptr);
    ASSERT_EQ(buffer->NewRegion("projector1"), MPCDI_SUCCESS);
    EXPECT_EQ(buffer->NewRegion("projector1"), MPCDI_DUPLICATE_ID);
    Region* region = buffer->GetRegion("projector1");
    region->SetResolution(2, 2);
    struct Value
    {
        MPCDI_Error (Region::*set)(float);
        float value;
        MPCDI_Error expected;
    };
    // The upper end 1 itself is accepted. NaN needs its own row because no ordered comparison with
    // it is true, so a test for below 0 or above 1 would let it pass.
    for (const Value& v : std::vector<Value> { { &Region::SetX, -0.0001f, MPCDI_VALUE_OUT_OF_RANGE },
             { &Region::SetY, std::numeric_limits<float>::quiet_NaN(), MPCDI_VALUE_OUT_OF_RANGE },
             { &Region::SetXsize, 1.2f, MPCDI_VALUE_OUT_OF_RANGE },
             { &Region::SetYsize, 1.0f, MPCDI_SUCCESS } })
        EXPECT_EQ((region->*v.set)(v.value), v.expected) << v.value;
    // Passing true hands out the message and clears it. The call drops what the loop left behind,
    // so the text checked next belongs to the refused 2.0.
    ErrorHelper::GetLastError(true);
    EXPECT_EQ(region->SetXsize(2.0f), MPCDI_VALUE_OUT_OF_RANGE);
    EXPECT_NE(ErrorHelper::GetLastError(true).find("xSize"), std::string::npos);
    EXPECT_EQ(ErrorHelper::GetLastError(false), "");
    // A width of 0 is refused without making a map, so the getter still returns null.
    EXPECT_EQ(region->GetFileSet()->SetAlphaMap(0, 2, CD_ONE), MPCDI_INVALID_SIZE);
    EXPECT_EQ(region->GetFileSet()->GetAlphaMap(), nullptr);
    ASSERT_EQ(region->GetFileSet()->SetAlphaMap(2, 2, CD_ONE), MPCDI_SUCCESS);
    ASSERT_EQ(region->GetFileSet()->SetGeometryWarpFile(2, 2), MPCDI_SUCCESS);
    region->SetColorInfo({ 2.2, 1.8 });

    const QString path = QDir(makeTempDir()).filePath("two");
    ASSERT_EQ(writePackage(*profile, path.toStdString()), MPCDI_SUCCESS);
    const QJsonObject p = readPackage(path);
    const QJsonObject root = p["root"].toObject();
    EXPECT_EQ(root["version"].toString(), "2.0");
    EXPECT_EQ(root["profile"].toString(), "2d");
    EXPECT_EQ(root["geometry"].toString(), "2");
    EXPECT_EQ(root["color"].toString(), "4");
    EXPECT_FALSE(root.contains("level"));
    const QJsonObject r = p["regions"].toArray()[0].toObject();
    // Refused setters leave the value unset, and an unset value is left out of the XML instead of
    // being written as 0.
    EXPECT_FALSE(r.contains("x"));
    EXPECT_FALSE(r.contains("y"));
    EXPECT_FALSE(r.contains("xSize"));
    EXPECT_EQ(r["ySize"].toString(), "1");
    EXPECT_EQ(QJsonDocument(r["color"].toArray()).toJson(QJsonDocument::Compact),
        QByteArray(R"([["decode","gamma",2.2],["encode","gamma",1.8]])"));
}

// A package replaces an older one only when written completely; refusals and failures keep it and
// say why in the last error.
TEST(MpcdiPackage, WriteReplacesOnlyWhenComplete)
{
    TwoRegionPackage package;
    const QDir dir(makeTempDir());
    const QString path = dir.filePath("show.mpcdi");
    {
        // The inner block closes the file before the writer works on the same path.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old package");
    }
    ErrorHelper::GetLastError(true);
    EXPECT_EQ(writePackage(*package.profile, path.toStdString(), false), MPCDI_FILE_EXISTS);
    EXPECT_NE(ErrorHelper::GetLastError(true).find("exists"), std::string::npos);
    EXPECT_EQ(fileBytes(path), QByteArray("old package"));

    // The disk fills up during the write: the old file stays byte for byte, no partial file is left.
    const int full = inChildWithFileLimit(200, [&] {
        // The message is checked inside the lambda, beside the write, and both results are folded
        // into the number it returns: 1 only for the write error with the file name in its text.
        const MPCDI_Error result = writePackage(*package.profile, path.toStdString());
        return result == MPCDI_FILE_WRITE_ERROR
                && ErrorHelper::GetLastError(true).find("show.mpcdi") != std::string::npos
            ? 1
            : 0;
    });
    EXPECT_EQ(full, 1);
    EXPECT_EQ(fileBytes(path), QByteArray("old package"));
    EXPECT_EQ(dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList { "show.mpcdi" });

    EXPECT_EQ(writePackage(*package.profile, ""), MPCDI_FILE_WRITE_ERROR);
    // A missing folder is an error; the writer does not create it.
    EXPECT_EQ(writePackage(*package.profile, dir.filePath("missing/show.mpcdi").toStdString()),
        MPCDI_FILE_WRITE_ERROR);

    ASSERT_EQ(writePackage(*package.profile, path.toStdString()), MPCDI_SUCCESS);
    EXPECT_TRUE(fileBytes(path).startsWith("PK"));
    EXPECT_EQ(dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList { "show.mpcdi" });

    // With validation on, a region without an alpha map or warp file is refused.
    WriterIntern strict;
    strict.SetOverwriteExistingFile(true);
    Create2DMediaProfile bare;
    bare.GetProfile()->GetDisplay()->NewBuffer("buffer1");
    bare.GetProfile()->GetDisplay()->GetBuffer("buffer1")->NewRegion("projector1");
    EXPECT_EQ(
        strict.Write(dir.filePath("bare.mpcdi").toStdString(), *bare.GetProfile()), MPCDI_PROFILE_INVALID);
    EXPECT_FALSE(QFile::exists(dir.filePath("bare.mpcdi")));
}

// Maps made region by region while the package is written: the same members, in the same order and
// compression, with the same bytes (mpcdi.xml apart from its date) as the package that held every map;
// a region's pixels are gone before the next region is filled; a refused fill leaves the old package.
TEST(MpcdiPackage, RegionByRegionEqualsTheHeldPackage)
{
    TwoRegionPackage held, streamed;
    const QDir dir(makeTempDir());
    const QString heldPath = dir.filePath("held.mpcdi"), path = dir.filePath("show.mpcdi");
    ASSERT_EQ(writePackage(*held.profile, heldPath.toStdString()), MPCDI_SUCCESS);

    const auto& regions = streamed.profile->GetDisplay()->GetBuffers()[0]->GetRegions();
    // Empties the maps that the constructor made, so the pixels written later have to come from
    // fill.
    for (const auto& region : regions)
        region->GetFileSet()->Release();
    // Counts the calls and serves as the region's index, which holds because the writer takes the
    // regions in list order.
    std::size_t next = 0;
    int failAt = -1;
    const auto fill = [&](Region& region) {
        const std::size_t index = next++;
        if (int(index) == failAt)
            return false;
        if (index > 0) {
            const FileSet* before = regions[index - 1]->GetFileSet();
            EXPECT_TRUE(before->GetAlphaMap()->GetData().empty());
        }
        const FileSet* from = held.profile->GetDisplay()->GetBuffers()[0]->GetRegions()[index]->GetFileSet();
        FileSet* to = region.GetFileSet();
        // Null stands for a map the region does not have, such as the beta map of projector10, and
        // is skipped.
        const DataMap* maps[] = { from->GetAlphaMap(), from->GetBetaMap() };
        for (int m = 0; m < 2; ++m)
            if (maps[m]) {
                // The setter makes the map with its size and channel count; only then is there a
                // buffer to copy the pixels into.
                if (m == 0)
                    to->SetAlphaMap(maps[m]->GetSizeX(), maps[m]->GetSizeY(), maps[m]->GetComponentDepth());
                else
                    to->SetBetaMap(maps[m]->GetSizeX(), maps[m]->GetSizeY(), maps[m]->GetComponentDepth());
                (m == 0 ? static_cast<DataMap*>(to->GetAlphaMap()) : to->GetBetaMap())->GetData()
                    = maps[m]->GetData();
            }
        const PFM* floats[] = { from->GetGeometryWarpFile(), from->GetDistortionMap() };
        for (int m = 0; m < 2; ++m)
            if (floats[m]) {
                if (m == 0)
                    to->SetGeometryWarpFile(floats[m]->GetSizeX(), floats[m]->GetSizeY());
                else
                    to->SetDistortionMap(floats[m]->GetSizeX(), floats[m]->GetSizeY());
                // Fetched after the setter, which makes the map. The cast gives both branches of
                // the conditional one type.
                PFM* target = m == 0 ? static_cast<PFM*>(to->GetGeometryWarpFile()) : to->GetDistortionMap();
                for (unsigned y = 0; y < floats[m]->GetSizeY(); ++y)
                    for (unsigned x = 0; x < floats[m]->GetSizeX(); ++x)
                        (*target)(x, y) = (*floats[m])(x, y);
            }
        // The gamma is a property of the map beside its pixels, so copying the data does not bring
        // it along.
        if (from->GetAlphaMap())
            to->GetAlphaMap()->SetGammaEmbedded(from->GetAlphaMap()->GetGammaEmbedded());
        return true;
    };
    WriterIntern writer;
    writer.SetOverwriteExistingFile(true);
    writer.SetDoProfileValidation(false);
    ASSERT_EQ(writer.Write(path.toStdString(), *streamed.profile, fill), MPCDI_SUCCESS);
    EXPECT_EQ(next, 2u);

    // Collects for each member its name, compression and bytes in archive order, with the date
    // attribute cut out because the two packages may be written in different seconds.
    const QString script = QStringLiteral(
        "import re, sys, zipfile\n"
        "def members(p):\n"
        "    z = zipfile.ZipFile(p)\n"
        "    return [(i.filename, i.compress_type, re.sub(rb'date=\"[^\"]*\"', b'', z.read(i.filename)))\n"
        "            for i in z.infolist()]\n"
        "a, b = members(sys.argv[1]), members(sys.argv[2])\n"
        "print(len(a), a == b)\n");
    int exit = -1;
    EXPECT_EQ(runPython(script, { heldPath, path }, &exit).trimmed(), QStringLiteral("7 True"));
    EXPECT_EQ(exit, 0);

    const QByteArray before = fileBytes(path);
    // The counter starts again for the second write. Refusing index 1 lets the first region go
    // through, so the write breaks off in the middle and not at its start.
    next = 0;
    failAt = 1;
    EXPECT_EQ(writer.Write(path.toStdString(), *streamed.profile, fill), MPCDI_FAILURE);
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_EQ(dir.entryList(QDir::Files), (QStringList { "held.mpcdi", "show.mpcdi" }));
}

// Temporaries a killed write left beside the package go at its next write, and nothing else does;
// the package then reads back as a zip archive.
TEST(MpcdiPackage, StaleTemporariesGoAtTheNextWrite)
{
    TwoRegionPackage package;
    const QDir dir(makeTempDir());
    const QString path = dir.filePath("adv3d.mpcdi");
    // Two forms are removed: the package name with .temp, or with a dot and six letters.
    const QStringList stale { "adv3d.mpcdi.temp", "adv3d.mpcdi.QwErTy" };
    // Near misses: a longer ending, a digit among the letters, seven letters, another package's
    // name, and an ordinary ending of three letters.
    const QStringList kept { "adv3d.mpcdi.temp2", "adv3d.mpcdi.Qw3rTy", "adv3d.mpcdi.QwErTyU",
        "other.mpcdi.temp", "other.mpcdi.QwErTy", "adv3d.mpcdi.png" };
    for (const QString& name : stale + kept) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("PK half a package");
        // Flushed before the time is set, because buffered bytes written later would bring the
        // modification time back to now. The 3600 seconds make the file one hour old.
        ASSERT_TRUE(f.flush());
        // Left by a write killed long enough ago that no other program is still writing it.
        ASSERT_TRUE(
            f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(dir.mkdir("adv3d.mpcdi.AbCdEf")); // a folder of that form is not ours
    ASSERT_EQ(writePackage(*package.profile, path.toStdString()), MPCDI_SUCCESS);
    QStringList expected = kept + QStringList { "adv3d.mpcdi", "adv3d.mpcdi.AbCdEf" };
    expected.sort();
    EXPECT_EQ(dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name), expected);

    int exit = -1;
    QString errors;
    // testzip reads each member and checks its CRC, giving None when all are good. A failed assert
    // makes Python exit with a nonzero code.
    const QString names = runPython(QStringLiteral("import sys, zipfile\n"
                                                   "z = zipfile.ZipFile(sys.argv[1])\n"
                                                   "assert z.testzip() is None\n"
                                                   "print(' '.join(z.namelist()))\n"),
        { path }, &exit, &errors)
                              .trimmed();
    ASSERT_EQ(exit, 0) << errors.toStdString();
    EXPECT_EQ(names,
        QStringLiteral(
            "mpcdi.xml AlphaMap-projector1.png BetaMap-projector1.png GeometryWarpFile-projector1.pfm "
            "DistortionMapFile-projector1.pfm AlphaMap-projector10.png GeometryWarpFile-projector10.pfm"));
}
