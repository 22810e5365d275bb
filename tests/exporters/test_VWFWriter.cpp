/*
 * Builds warp-blend records with computed contents, saves them through SaveVWF to a stream or a
 * path, and compares the bytes, return codes, printed text and leftover files with what is
 * expected. Contents come from the formulas sample and warpValue: makeRecord fills a record from
 * them, and the checks call them again with the same seed, so no expected pixel is stored. Records
 * numbers its entries from seed 0 and hands them back to DeleteVWF, while the fixture gives each
 * test an empty working folder and removes it afterwards. The later tests cover the helpers
 * MkPath, setText, DeleteVWF and logStr directly.
 */
#include "exporters/mediaservers/VWFWriter.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/VWFRead.h"
#include "tests/exporters/VWFWriterFileLimit.h"
#include "tests/exporters/WarpTestUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <unistd.h>

namespace {

// Pillow and OpenCV decode the 24-bit BMPs cut out of the file at the given offsets, as RGB rows.
const char* const kDecoders = R"(
import io, json, sys
import cv2, numpy
from PIL import Image
data = open(sys.argv[1], 'rb').read()
out = []
for at in map(int, sys.argv[2:]):
    size = int.from_bytes(data[at + 2:at + 6], 'little')
    bmp = data[at:at + size]
    pil = Image.open(io.BytesIO(bmp))
    pil.load()
    cv = cv2.imdecode(numpy.frombuffer(bmp, numpy.uint8), cv2.IMREAD_COLOR)
    out.append({'pillow': numpy.asarray(pil.convert('RGB')).tolist(),
                'opencv': cv[:, :, ::-1].tolist()})
print(json.dumps(out))
)";

// Storage format of the blend image. None leaves blendMap unset and appears only in the delete
// test; the save tests expect 24, 48 or 96 bits per pixel for the other three.
enum class Blend { None, Bits8, Bits16, Float };

// The BMP type field of the blend, black-level and fourth image.
const int kTypes[] = { 0, 2, 3 };

// What makeRecord needs to know about one record. It is filled by position, as in { 5, 3,
// Blend::Bits8, true, true }, so a change in field order silently changes the tests.
struct RecordShape
{
    // In pixels, and shared by the warp map and all the images of the record.
    int width, height;
    Blend blend;
    bool black, aux;
};

// Channel c of pixel k of image `image` (0 blend, 1 black level, 2 fourth) of record `seed`.
double sample(const RecordShape& shape, int seed, int image, int k, int c)
{
    // The step of 257 per pixel changes the low and the high byte together, so swapped bytes show
    // up: seed 0, pixel 1, channel 0 gives 258 (0x0102), which would read as 513 the other way
    // round.
    if (image == 0 && shape.blend == Blend::Bits16)
        return double((seed * 9001 + k * 257 + c * 64 + 1) & 0xFFFF);
    // Multiples of 1/8 are exact in a float, so the checks can compare with EXPECT_EQ and need no
    // tolerance. Seed 2, pixel 5, channel 2 gives 2 + 0.625 + 1 = 3.625.
    if (image == 0 && shape.blend == Blend::Float)
        return double(float(seed + 0.125 * k + 0.5 * c));
    // Each image kind is shifted by 50, so a mix-up of blend, black level and fourth image is
    // noticed. The mask keeps the value in one byte: seed 3, image 2, pixel 14, channel 2 adds up
    // to 298 and becomes 42.
    return double((seed * 31 + image * 50 + k * 7 + c * 3 + 1) & 0xFF);
}

// Component i of the four floats the warp map holds for pixel k. Quarters are exact in a float, so
// seed 3, pixel 14, component 3 is 314.75 both here and after reading back.
float warpValue(int seed, int k, int i)
{
    return float(seed * 100 + k + 0.25 * i);
}

// Allocates and fills one image in memory with four channels per pixel, although the file checks
// find three. The caller owns the array, which comes from new[]; makeRecord passes it on to the
// record.
std::uint8_t* image(const RecordShape& shape, int seed, int index, int channelBytes)
{
    const int n = shape.width * shape.height;
    auto* bytes = new std::uint8_t[std::size_t(n) * 4 * std::size_t(channelBytes)];
    for (int k = 0; k < n; ++k)
        for (int c = 0; c < 4; ++c) {
            const double v = sample(shape, seed, index, k, c);
            // Channels are interleaved, so pixel 2, channel 1 of a 16-bit image starts at byte (2
            // * 4 + 1) * 2 = 18.
            std::uint8_t* at = bytes + (std::size_t(k) * 4 + std::size_t(c)) * std::size_t(channelBytes);
            if (channelBytes == 1)
                *at = std::uint8_t(v);
            else if (channelBytes == 2) {
                const std::uint16_t u = std::uint16_t(v);
                // Copying the bytes stores the value in the machine's own byte order without
                // writing through a cast pointer.
                std::memcpy(at, &u, 2);
            } else {
                const float f = float(v);
                std::memcpy(at, &f, 4);
            }
        }
    return bytes;
}

// Returns a record with every map the shape asks for, owned by the caller. The magic text and the
// header size are left out on purpose of the checks: the tests look for them afterwards to tell
// whether SaveVWF has stamped the record.
VWB_WarpBlend* makeRecord(const RecordShape& shape, int seed)
{
    auto* r = new VWB_WarpBlend;
    const int n = shape.width * shape.height;
    std::uint32_t flags = shape.black ? VWFHeader::Flag::BlackLevel : 0;
    if (shape.blend == Blend::Bits16)
        flags |= VWFHeader::Flag::Blend16;
    // A float blend carries both bits, so Blend16 alone does not tell the two deep formats apart;
    // BlendFloat has to be looked at as well.
    if (shape.blend == Blend::Float)
        flags |= VWFHeader::Flag::BlendFloat | VWFHeader::Flag::Blend16;
    r->setUInt32(VWFHeader::Flags, flags);
    r->setUInt32(VWFHeader::Monitor, std::uint32_t(seed + 1));
    // Four floats of 4 bytes per pixel, so a 3 x 2 record has 96 bytes of warp data.
    r->setUInt32(VWFHeader::WarpBytes, std::uint32_t(n * 16));
    r->setInt32(VWFHeader::Width, shape.width);
    r->setInt32(VWFHeader::Height, shape.height);
    for (int i = 0; i < 4; ++i) {
        // The header constants are byte offsets, hence the step of 4 from one float to the next.
        r->setFloat(VWFHeader::ColourGain + 4 * std::size_t(i), 1.0f);
        // Four different values per record, so that swapped elements or swapped records do not
        // pass.
        r->setFloat(VWFHeader::SplitCell + 4 * std::size_t(i), float(seed + i));
        r->setFloat(VWFHeader::ContentRect + 4 * std::size_t(i), i < 2 ? 0.0f : 1.0f);
    }
    r->setFloat(VWFHeader::SplitSize, 3840.0f);
    r->setFloat(VWFHeader::SplitSize + 4, 1080.0f);
    r->setFloat(VWFHeader::SplitMarker, 2.0f);
    // Halves and quarters survive the conversion to float unchanged, which lets the reader's value
    // be compared with 1920.5 * seed computed in double.
    r->setFloat(VWFHeader::OutputPosition, 1920.5f * seed);
    r->setFloat(VWFHeader::OutputPosition + 4, -7.25f);
    r->setFloat(VWFHeader::BlackScale, 0.25f);
    // 0.05 has no exact float form, so the check on the way back has to compare with double(0.05f)
    // and not with 0.05.
    r->setFloat(VWFHeader::BlackRange, 0.05f);
    r->setFloat(VWFHeader::BlackRange + 4, 0.5f);
    r->setInt32(VWFHeader::MappingNumber, seed + 1);
    r->setFloat(VWFHeader::ProjectorSize, 1919.0f);
    r->setFloat(VWFHeader::ProjectorSize + 4, 1079.0f);
    r->setFloat(VWFHeader::ContentScale, 0.5f);
    r->setFloat(VWFHeader::ContentScale + 4, 0.75f);
    // The umlaut takes the name through the UTF-8 path, which plain ASCII names would not
    // exercise.
    r->setText(VWFHeader::ProjectorName, "Bühne " + std::to_string(seed));
    r->setText(VWFHeader::MappingName, "Mapping " + std::to_string(seed));
    r->setText(VWFHeader::HostName, "render-" + std::to_string(seed));

    std::vector<float> warp(std::size_t(n) * 4);
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < 4; ++i)
            warp[std::size_t(k) * 4 + std::size_t(i)] = warpValue(seed, k, i);
    // The map is a byte array, so the float count is multiplied by 4. It must come from new[], as
    // the tests that drop a warp map release it with delete[].
    r->warpMap = new std::uint8_t[warp.size() * 4];
    std::memcpy(r->warpMap, warp.data(), warp.size() * 4);
    // Bytes per channel of the blend image only; black level and fourth image are created with one
    // byte per channel whatever the blend is. For Blend::None the result is not used.
    const int blendBytes = shape.blend == Blend::Bits16 ? 2 : shape.blend == Blend::Float ? 4 : 1;
    if (shape.blend != Blend::None)
        r->blendMap = image(shape, seed, 0, blendBytes);
    if (shape.black)
        r->blackMap = image(shape, seed, 1, 1);
    if (shape.aux)
        r->auxMap = image(shape, seed, 2, 1);
    return r;
}

// Owns a list the way the export does and frees it with DeleteVWF.
struct Records
{
    // The position in the braces becomes the seed, so list[i], shapes[i] and the values of seed i
    // belong together. Tests that insert or append entries do so after construction and must not
    // rely on that pairing for them.
    explicit Records(std::initializer_list<RecordShape> shapes)
    {
        int seed = 0;
        for (const RecordShape& s : shapes) {
            list.push_back(makeRecord(s, seed++));
            // The parameter hides the member of the same name, hence this->.
            this->shapes.push_back(s);
        }
    }
    // Runs also when an ASSERT leaves the test early. The list may hold null entries or be empty
    // by then, which DeleteVWFEmptiesTheList checks.
    ~Records() { DeleteVWF(list); }
    std::vector<VWB_WarpBlend*> list;
    std::vector<RecordShape> shapes;
};

// Sets an environment variable for the life of a test and puts the old state back.
class ScopedEnv
{
public:
    // A null value removes the variable for the duration, which is how a test gets a name that is
    // certain to be unset.
    ScopedEnv(const char* name, const char* value)
        : name_(name)
    {
        // The old text is copied before setenv runs, since the pointer from getenv may become
        // invalid once the environment changes.
        if (const char* old = std::getenv(name))
            old_ = old, had_ = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        // An empty old value and no old value are different states, so the flag decides between
        // setting and unsetting, not the text.
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    // True if the variable existed before, even with an empty value.
    bool had_ = false;
};

// Runs in a folder of its own as working directory, for relative paths.
class VWFWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Symbolic links are resolved because MkPathTable compares this text with paths made from
        // the working directory; a temporary folder reached through a link would otherwise give a
        // different prefix.
        dir = QFileInfo(makeTempDir()).canonicalFilePath();
        previous = QDir::currentPath();
        // Without the change of folder the relative paths in the tests would write into the folder
        // the test program was started from, so the test stops here.
        ASSERT_TRUE(QDir::setCurrent(dir));
    }
    void TearDown() override
    {
        // The process has to leave the folder before it is removed, and the next test reads its
        // own starting folder from here.
        QDir::setCurrent(previous);
        QDir(dir).removeRecursively();
    }
    QString path(const QString& name) const { return QDir(dir).filePath(name); }
    // Hidden files are listed too, so a temporary file whose name starts with a dot cannot go
    // unnoticed. The names come sorted, which lets tests compare with a fixed list.
    QStringList files() const { return QDir(dir).entryList(QDir::Files | QDir::Hidden); }

    // Gives the bytes of the stream form as reference for other tests. The return code goes to
    // *result, because ASSERT macros cannot be used in a function that returns a value.
    static std::string streamed(Records& records, int* result)
    {
        std::ostringstream out;
        *result = SaveVWF(records.list, out);
        return out.str();
    }

    // The test's own folder as an absolute path, and the working directory to return to.
    QString dir, previous;
};

// Four records covering every image kind, read back field by field by a reader of its own.
TEST_F(VWFWriterTest, FileReadBackByAStructReader)
{
    Records records { { 3, 2, Blend::Bits8, false, false }, { 3, 2, Blend::Bits16, false, false },
        { 3, 2, Blend::Float, false, false }, { 5, 3, Blend::Bits8, true, true } };
    const QString file = path("show.vwf");
    ASSERT_EQ(SaveVWF(records.list, file.toUtf8().constData()), VWFResult::Ok);
    const QJsonObject json = readVWF(file);
    ASSERT_FALSE(json.isEmpty());
    EXPECT_EQ(json["magic"].toString(), "vwf1");
    // The count covers the warp map and each image: 2 for a record with just a blend, 4 for the
    // last one with warp, blend, black level and fourth image.
    EXPECT_EQ(json["count"].toInt(), 2 + 2 + 2 + 4);
    EXPECT_EQ(json["size"].toInt(), 16);
    EXPECT_EQ(json["zero"].toInt(), 0);
    // No padding between the parts and nothing after the last.
    EXPECT_EQ(json["end"].toInt(), json["length"].toInt());

    // Row size, image size and file size per image kind (3 pixels wide, 2 rows).
    const struct
    {
        // Fixed numbers beside the formula used further down, so an error in the formula cannot
        // hide. At 48 bits a row has 144 bits, rounded up to 5 words or 20 bytes; two rows make
        // 40, and the 54 header bytes bring the file to 94.
        int bits, rowSize, imageSize, fileSize;
    } sizes[] = { { 24, 12, 24, 78 }, { 48, 20, 40, 94 }, { 96, 36, 72, 126 } };
    const QJsonArray list = json["records"].toArray();
    ASSERT_EQ(list.size(), 4);
    for (int seed = 0; seed < 4; ++seed) {
        SCOPED_TRACE(seed);
        const QJsonObject r = list[seed].toObject();
        const RecordShape& shape = records.shapes[std::size_t(seed)];
        const int n = shape.width * shape.height;
        EXPECT_EQ(r["magic"].toString(), "vwf0");
        EXPECT_EQ(r["headerSize"].toInt(), 6040);
        EXPECT_EQ(r["flags"].toInt(), int(records.list[std::size_t(seed)]->uint32At(VWFHeader::Flags)));
        EXPECT_EQ(r["monitor"].toInt(), seed + 1);
        EXPECT_EQ(r["warpBytes"].toInt(), n * 16);
        EXPECT_EQ(r["width"].toInt(), shape.width);
        EXPECT_EQ(r["height"].toInt(), shape.height);
        // The extra parentheses keep the preprocessor from splitting the braced list into several
        // macro arguments at its commas.
        EXPECT_EQ(r["gain"].toArray(), (QJsonArray { 1.0, 1.0, 1.0, 1.0 }));
        EXPECT_EQ(r["splitCell"].toArray(), (QJsonArray { seed, seed + 1, seed + 2, seed + 3 }));
        EXPECT_EQ(r["splitSize"].toArray(), (QJsonArray { 3840.0, 1080.0 }));
        EXPECT_EQ(r["splitMarker"].toDouble(), 2.0);
        EXPECT_EQ(r["output"].toArray(), (QJsonArray { 1920.5 * seed, -7.25 }));
        EXPECT_EQ(r["blackScale"].toDouble(), 0.25);
        EXPECT_EQ(r["blackRange"].toArray(), (QJsonArray { double(0.05f), 0.5 }));
        EXPECT_EQ(r["mapping"].toInt(), seed + 1);
        EXPECT_EQ(r["name"].toString(), QStringLiteral("Bühne %1").arg(seed));
        EXPECT_EQ(r["projectorSize"].toArray(), (QJsonArray { 1919.0, 1079.0 }));
        EXPECT_EQ(r["contentScale"].toArray(), (QJsonArray { 0.5, 0.75 }));
        EXPECT_EQ(r["contentRect"].toArray(), (QJsonArray { 0.0, 0.0, 1.0, 1.0 }));
        EXPECT_EQ(r["mappingName"].toString(), QStringLiteral("Mapping %1").arg(seed));
        EXPECT_EQ(r["host"].toString(), QStringLiteral("render-%1").arg(seed));
        EXPECT_TRUE(r["zeros"].toBool());
        const QJsonArray warp = r["warp"].toArray();
        ASSERT_EQ(warp.size(), n);
        for (int k = 0; k < n; ++k)
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(warp[k].toArray()[i].toDouble(), double(warpValue(seed, k, i))) << k << ' ' << i;

        const QJsonArray images = r["images"].toArray();
        // Maps the position of an image in the record to its kind, in file order. All shapes here
        // have a blend image, so kind 0 is always first; with aux but no black level, position 1
        // would be kind 2.
        std::vector<int> kinds { 0 };
        if (shape.black)
            kinds.push_back(1);
        if (shape.aux)
            kinds.push_back(2);
        ASSERT_EQ(images.size(), int(kinds.size()));
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "image " << i);
            const QJsonObject bmp = images[int(i)].toObject();
            // Only the blend image follows the record's format; black level and fourth image have
            // 24 bits even beside a 16-bit or float blend.
            const int bits = kinds[i] > 0 || shape.blend == Blend::Bits8 ? 24
                : shape.blend == Blend::Bits16                           ? 48
                                                                         : 96;
            // BMP rows are padded to a multiple of 4 bytes. Five pixels at 24 bits are 120 bits,
            // so (120 + 31) / 32 * 4 = 16 bytes, one of them padding.
            const int rowSize = (shape.width * bits + 31) / 32 * 4;
            EXPECT_EQ(bmp["bits"].toInt(), bits);
            EXPECT_EQ(bmp["type"].toInt(), kTypes[kinds[i]]);
            EXPECT_EQ(bmp["reserved"].toInt(), 0);
            // 14 bytes of file header and 40 bytes of info header, with no colour table between
            // them and the pixels.
            EXPECT_EQ(bmp["pixelOffset"].toInt(), 54);
            EXPECT_EQ(bmp["infoSize"].toInt(), 40);
            EXPECT_EQ(bmp["width"].toInt(), shape.width);
            // A negative height marks a BMP stored from the top row down, so row y of the file is
            // row y of the record and nothing is flipped below.
            EXPECT_EQ(bmp["height"].toInt(), -shape.height);
            EXPECT_EQ(bmp["planes"].toInt(), 1);
            EXPECT_EQ(bmp["compression"].toInt(), 0);
            EXPECT_EQ(bmp["imageSize"].toInt(), rowSize * shape.height);
            EXPECT_EQ(bmp["fileSize"].toInt(), rowSize * shape.height + 54);
            EXPECT_EQ(bmp["ppm"].toArray(), (QJsonArray { 5512, 5512 }));
            EXPECT_EQ(bmp["colours"].toArray(), (QJsonArray { 0, 0 }));
            EXPECT_TRUE(bmp["padsZero"].toBool());
            // The table holds for 3 x 2 images, which are records 0 to 2; the last record is 5 x 3
            // and is checked by the formula alone.
            if (seed < 3)
                for (const auto& s : sizes)
                    if (s.bits == bits) {
                        EXPECT_EQ(bmp["rowSize"].toInt(), s.rowSize);
                        EXPECT_EQ(bmp["imageSize"].toInt(), s.imageSize);
                        EXPECT_EQ(bmp["fileSize"].toInt(), s.fileSize);
                    }
            const QJsonArray rows = bmp["pixels"].toArray();
            ASSERT_EQ(rows.size(), shape.height);
            // BMP stores blue, green, red, so file channel c is channel 2 - c of the record. The
            // record's fourth channel is not looked for, as a pixel has three values here.
            for (int y = 0; y < shape.height; ++y)
                for (int x = 0; x < shape.width; ++x)
                    for (int c = 0; c < 3; ++c)
                        EXPECT_EQ(rows[y].toArray()[3 * x + c].toDouble(),
                            sample(shape, seed, kinds[i], y * shape.width + x, 2 - c))
                            << x << ',' << y << " channel " << c;
        }
    }
    // The writer stamped the caller's records.
    EXPECT_EQ(std::memcmp(records.list[0]->header, "vwf0", 4), 0);
    EXPECT_EQ(records.list[0]->uint32At(VWFHeader::HeaderSize), 6040u);
}

// Every 24-bit BMP of the file (blend, black level, fourth image) as Pillow and OpenCV decode it.
TEST_F(VWFWriterTest, BitmapsDecodeWithPillowAndOpenCV)
{
    Records records { { 3, 2, Blend::Bits8, false, false }, { 5, 3, Blend::Bits8, true, true } };
    const QString file = path("show.vwf");
    ASSERT_EQ(SaveVWF(records.list, file.toUtf8().constData()), VWFResult::Ok);
    const QJsonObject json = readVWF(file);
    // The readers are given byte offsets into the one file, and the script takes each bitmap's
    // length from its own header. Only Bits8 records are used, so every image in the file has 24
    // bits.
    QStringList offsets;
    std::vector<std::pair<int, int>> which; // record, image kind
    const QJsonArray list = json["records"].toArray();
    for (int r = 0; r < list.size(); ++r) {
        const QJsonArray images = list[r].toObject()["images"].toArray();
        for (int i = 0; i < images.size(); ++i) {
            offsets << QString::number(images[i].toObject()["at"].toInt());
            // The position can stand for the image kind because the first record has just a blend
            // and the second has all three images. A shape with aux but without black level would
            // break this.
            which.emplace_back(r, i);
        }
    }
    // One image from the first record and three from the second. An unreadable file gives no
    // offsets and stops here as well.
    ASSERT_EQ(offsets.size(), 4);
    int exitCode = -1;
    QString errors;
    const QString out
        = runPython(QString::fromLatin1(kDecoders), QStringList { file } + offsets, &exitCode, &errors);
    ASSERT_EQ(exitCode, 0) << errors.toStdString();
    const QJsonArray decoded = QJsonDocument::fromJson(out.toUtf8()).array();
    ASSERT_EQ(decoded.size(), 4);
    for (int d = 0; d < 4; ++d) {
        const auto [seed, kind] = which[std::size_t(d)];
        const RecordShape& shape = records.shapes[std::size_t(seed)];
        for (const char* decoder : { "pillow", "opencv" }) {
            SCOPED_TRACE(testing::Message() << decoder << " record " << seed << " image " << kind);
            const QJsonArray rows = decoded[d].toObject()[decoder].toArray();
            ASSERT_EQ(rows.size(), shape.height);
            for (int y = 0; y < shape.height; ++y) {
                const QJsonArray row = rows[y].toArray();
                ASSERT_EQ(row.size(), shape.width);
                // The script returns both decoders' pixels as RGB, having reversed OpenCV's BGR,
                // so channel c is compared directly and not as 2 - c.
                for (int x = 0; x < shape.width; ++x)
                    for (int c = 0; c < 3; ++c)
                        EXPECT_EQ(row[x].toArray()[c].toInt(),
                            int(sample(shape, seed, kind, y * shape.width + x, c)));
            }
        }
    }
}

// What the stream form refuses: nothing is written, and only the empty list says so.
TEST_F(VWFWriterTest, StreamRefusalsWriteNothing)
{
    const struct
    {
        const char* what;
        int expected;
        bool dropSecondWarp, empty, badStream, nullRecord;
        const char* message;
    } cases[] = {
        { "empty list", VWFResult::NothingToSave, false, true, false, false,
            "ERROR: SaveVWF: no maps in set, nothing to save.\n" },
        { "second record without warp", VWFResult::MissingWarp, true, false, false, false, "" },
        { "null record", VWFResult::MissingWarp, false, false, false, true, "" },
        { "bad stream", VWFResult::NothingToSave, false, false, true, false, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Records records { { 2, 2, Blend::Bits8, false, false }, { 2, 2, Blend::Bits8, true, false } };
        if (c.dropSecondWarp) {
            // The map came from new[], and the pointer is cleared so that DeleteVWF does not free
            // it a second time. The first record stays valid, so an empty output shows that the
            // list is checked as a whole before the first byte goes out.
            delete[] records.list[1]->warpMap;
            records.list[1]->warpMap = nullptr;
        }
        if (c.nullRecord)
            records.list.push_back(nullptr);
        std::vector<VWB_WarpBlend*> none;
        std::ostringstream out;
        // The stream has failed before the call; the result is the same code as for an empty list,
        // but without a message.
        if (c.badStream)
            out.setstate(std::ios::badbit);
        testing::internal::CaptureStdout();
        const int result = SaveVWF(c.empty ? none : records.list, out);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(out.str(), "");
        // Drops the time stamp, which ends at the first space: "12:34:56 ERROR: x" leaves "ERROR:
        // x". If nothing was printed there is no space and the empty text is compared as it is.
        const std::size_t stamp = printed.find(' ');
        EXPECT_EQ(stamp == std::string::npos ? printed : printed.substr(stamp + 1), c.message);
        // Nothing stamped: the records were not touched.
        EXPECT_EQ(records.list[0]->header[0], 0);
    }
}

// A stream that fails after so many bytes: -8 after the failing record, said once, nothing more written.
TEST_F(VWFWriterTest, StreamWriteFailure)
{
    // Stream buffer that takes a fixed number of bytes and then fails, keeping what it took. It
    // sets up no buffer area of its own, so single characters arrive in overflow and blocks in
    // xsputn.
    class Limited : public std::streambuf
    {
    public:
        explicit Limited(std::size_t room)
            : room(room)
        {
        }
        std::string taken;
        std::size_t room;

    protected:
        std::streamsize xsputn(const char* s, std::streamsize n) override
        {
            // Takes the part that still fits and reports the short count, from which the ostream
            // sets its bad bit. The subtraction cannot wrap, as taken never grows beyond room.
            const std::size_t take = std::min(room - taken.size(), std::size_t(n));
            taken.append(s, take);
            return std::streamsize(take);
        }
        int_type overflow(int_type ch) override
        {
            const char c = traits_type::to_char_type(ch);
            return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
        }
    };
    Records records { { 4, 4, Blend::Bits8, false, false }, { 4, 4, Blend::Bits8, true, true },
        { 4, 4, Blend::Bits8, false, false } };
    // The complete output serves as reference. This save also stamps the records, so the
    // comparisons below rely on a repeated save giving the same bytes.
    int full = 0;
    const std::string whole = streamed(records, &full);
    ASSERT_EQ(full, VWFResult::Ok);
    // File header, record header, warp data, BMP headers and pixels: 16 + 6040 + 256 + 54 + 48 =
    // 6414. The rows of 4 pixels are 12 bytes long and need no padding.
    const std::size_t firstRecord = 16 + 6040 + 16 * 16 + 54 + 16 * 3;
    // The three limits fail inside the 16 bytes at the start of the file, 100 bytes into the
    // second record, and on the very last byte.
    for (std::size_t room : { std::size_t(10), firstRecord + 100, whole.size() - 1 }) {
        SCOPED_TRACE(room);
        Limited sink(room);
        std::ostream out(&sink);
        testing::internal::CaptureStdout();
        EXPECT_EQ(SaveVWF(records.list, out), VWFResult::WriteFailed);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find("ERROR: SaveVWF: Error writing.\n\n"), std::string::npos) << printed;
        // The search is case-sensitive, so the word "Error" in the same message does not count.
        EXPECT_EQ(QString::fromStdString(printed).count("ERROR"), 1);
        // What arrived is an exact prefix of the full output, with nothing missing or repeated
        // before the point of failure.
        EXPECT_EQ(sink.taken, whole.substr(0, room));
    }
}

// The path form writes what the stream form writes, at the path MkPath makes of the text.
TEST_F(VWFWriterTest, PathFormMatchesTheStream)
{
    Records records { { 3, 2, Blend::Bits8, true, false }, { 2, 2, Blend::Float, false, true } };
    int result = 1;
    const std::string expected = streamed(records, &result);
    ASSERT_EQ(result, VWFResult::Ok);
    // Covers trimmed blanks with the extension added, quotes removed around a path with a space,
    // and a ".." that is resolved although the folder "sub" does not exist. The last name has an
    // extension already and keeps it.
    const struct
    {
        QString given, written;
    } cases[] = {
        { "  show  ", "show.vwf" },
        { "\"" + path("quoted name") + "\"", "quoted name.vwf" },
        { "sub/../kept.bin", "kept.bin" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        ASSERT_EQ(SaveVWF(records.list, c.given.toUtf8().constData()), VWFResult::Ok);
        EXPECT_EQ(fileBytes(path(c.written)), QByteArray::fromStdString(expected));
    }
    // Exactly one file per case, so no temporary file stays behind after success either.
    EXPECT_EQ(files(), (QStringList { "kept.bin", "quoted name.vwf", "show.vwf" }));
}

// Every failure of the path form leaves the previous file as it was and no temporary file beside it.
TEST_F(VWFWriterTest, PathFormFailuresKeepThePreviousFile)
{
    const QString file = path("show.vwf");
    const QByteArray old = "previous warp-blend file";
    // The variable refers to itself, so expanding it can never come to an end.
    const ScopedEnv loop("SOREL_VWF_LOOP", "${SOREL_VWF_LOOP}");
    // Where no path can be made of the text, in the self reference and the overlong name, the
    // message quotes the text as given. For the missing folder it quotes the finished path, with
    // ".vwf" added.
    const struct
    {
        const char* what;
        int expected;
        bool noWarp, empty, fullDisk;
        QString given;
        QString message; // after the time stamp
    } cases[] = {
        { "record without warp", VWFResult::MissingWarp, true, false, false, file, "" },
        { "empty list", VWFResult::NothingToSave, false, true, false, file,
            "ERROR: SaveVWF: no maps in set, nothing to save.\n" },
        { "full disk", VWFResult::WriteFailed, false, false, true, file, "" },
        { "self reference", VWFResult::WriteFailed, false, false, false, dir + "/${SOREL_VWF_LOOP}",
            "ERROR: SaveVWF: Error opening \"" + dir + "/${SOREL_VWF_LOOP}\"\n\n" },
        { "too long", VWFResult::WriteFailed, false, false, false, dir + '/' + QString(33000, 'x'),
            "ERROR: SaveVWF: Error opening \"" + dir + '/' + QString(33000, 'x') + "\"\n\n" },
        { "no such folder", VWFResult::WriteFailed, false, false, false, dir + "/missing/show",
            "ERROR: SaveVWF: Error opening \"" + dir + "/missing/show.vwf\"\n\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same old file, so damage done by one cannot carry over to the
        // next.
        writeBytes(file, old);
        // The first record with its 16 bytes of file header ends at 96276 and the whole file at
        // 180194, so the limit of 100000 used below is reached inside the second record, after a
        // good deal has been written.
        Records records { { 64, 64, Blend::Bits8, true, false }, { 64, 64, Blend::Bits8, false, false } };
        if (c.noWarp) {
            delete[] records.list[1]->warpMap;
            records.list[1]->warpMap = nullptr;
        }
        std::vector<VWB_WarpBlend*> none;
        const QByteArray given = c.given.toUtf8();
        if (c.fullDisk) {
            // The limit applies in a child process, so the test program itself can go on writing
            // files. The printed text is not compared for this case.
            EXPECT_EQ(inChildWithFileLimit(100000, [&] { return SaveVWF(records.list, given.constData()); }),
                c.expected);
        } else {
            testing::internal::CaptureStdout();
            EXPECT_EQ(SaveVWF(c.empty ? none : records.list, given.constData()), c.expected);
            const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
            // Cuts the time stamp off at the first space. If nothing was printed, indexOf gives -1
            // and mid(0) leaves the empty text.
            EXPECT_EQ(printed.mid(printed.indexOf(' ') + 1), c.message);
        }
        EXPECT_EQ(fileBytes(file), old);
        EXPECT_EQ(files(), QStringList { "show.vwf" });
    }
}

// User paths and their environment references, with the default extension ".vwf".
TEST_F(VWFWriterTest, MkPathTable)
{
    // Fixes the variables the table uses, whatever the surrounding environment holds. CHAIN needs
    // a second expansion to reach LEAF, A refers to itself, and PING and PONG refer to each other.
    const ScopedEnv home("HOME", "/home/show");
    const ScopedEnv unset("SOREL_VWF_UNSET", nullptr);
    const ScopedEnv chain("SOREL_VWF_CHAIN", "${SOREL_VWF_LEAF}/maps");
    const ScopedEnv leaf("SOREL_VWF_LEAF", "/srv");
    const ScopedEnv self("A", "${A}");
    const ScopedEnv pair("SOREL_VWF_PING", "${SOREL_VWF_PONG}");
    const ScopedEnv pong("SOREL_VWF_PONG", "${SOREL_VWF_PING}");
    const std::string cwd = dir.toStdString();
    // A leading "=" in the expected text marks a complete path; without it the working directory
    // is put in front. A reference ends at the first "}", so in "${${SOREL_VWF_LEAF}}x" the name
    // is "${SOREL_VWF_LEAF", which is unset and gives nothing, leaving "}x". An empty or unclosed
    // reference stays as written.
    const struct
    {
        std::string given;
        const char* expected; // null: no path
    } cases[] = {
        { " out ", "/out.vwf" },
        { "\tout\r\n", "/out.vwf" },
        { "name.dat", "/name.dat" },
        { "\"out\"", "/out.vwf" },
        { "'out'", "/out.vwf" },
        { "\"out'", "/\"out'.vwf" },
        { "${HOME}/x", "=/home/show/x.vwf" },
        { "/tmp/../srv/${SOREL_VWF_UNSET}x", "=/srv/x.vwf" },
        { "${SOREL_VWF_CHAIN}/a", "=/srv/maps/a.vwf" },
        { "a/./b/../c", "/a/c.vwf" },
        { "   ", nullptr },
        { "\"\"", nullptr },
        { "", nullptr },
        { "${A}", nullptr },
        { "A=${A}", nullptr },
        { "${SOREL_VWF_PING}", nullptr },
        { "/srv/${}x", "=/srv/${}x.vwf" },
        { "/srv/${${SOREL_VWF_LEAF}}x", "=/srv/}x.vwf" },
        { "/srv/$${SOREL_VWF_UNSET}x", "=/srv/$x.vwf" },
        { "/srv/${SOREL_VWF_UNSET", "=/srv/${SOREL_VWF_UNSET.vwf" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        // MkPath works in the caller's buffer, so there must be room for the expanded text and not
        // just for the input.
        std::vector<char> buffer(512, '\0');
        std::strcpy(buffer.data(), c.given.c_str());
        char* result = MkPath(buffer.data(), buffer.size(), ".vwf");
        if (!c.expected) {
            EXPECT_EQ(result, nullptr);
            continue;
        }
        // Success returns the buffer itself and no new memory, so the caller has nothing to free.
        ASSERT_EQ(result, buffer.data());
        const std::string want = c.expected[0] == '=' ? std::string(c.expected + 1) : cwd + c.expected;
        EXPECT_EQ(std::string(result), want);
    }
    EXPECT_EQ(MkPath(nullptr, 10, ".vwf"), nullptr);

    // Without a default extension none is added; a result the buffer cannot hold is refused, not cut.
    char plain[64] = "/srv/out";
    EXPECT_STREQ(MkPath(plain, sizeof plain, nullptr), "/srv/out");
    // Twelve characters and the NUL, 13 bytes: the smallest buffer that succeeds. The one of 12
    // bytes below is refused and still holds its input.
    const std::size_t fits = std::strlen("/srv/out.vwf") + 1;
    std::vector<char> tight(fits, '\0');
    std::strcpy(tight.data(), "/srv/out");
    EXPECT_STREQ(MkPath(tight.data(), tight.size(), ".vwf"), "/srv/out.vwf");
    std::vector<char> small(fits - 1, '\0');
    std::strcpy(small.data(), "/srv/out");
    EXPECT_EQ(MkPath(small.data(), small.size(), ".vwf"), nullptr);
    EXPECT_STREQ(small.data(), "/srv/out");

    // A reference as long as the longest path, closed or not, expands without running out of stack.
    const std::string name(32000, 'N');
    std::vector<char> longest(32768, '\0');
    // 32009 characters and the NUL fit into the 32768 bytes. The name is not set, so the closed
    // reference disappears and "/srv/x.vwf" remains, while the unclosed one below stays as text
    // and still leaves room for the extension.
    std::strcpy(longest.data(), ("/srv/${" + name + "}x").c_str());
    EXPECT_STREQ(MkPath(longest.data(), longest.size(), ".vwf"), "/srv/x.vwf");
    std::strcpy(longest.data(), ("/srv/${" + name).c_str());
    EXPECT_NE(MkPath(longest.data(), longest.size(), ".vwf"), nullptr);
}

// Texts end in a NUL inside their span, cut before a character that would not fit whole.
TEST_F(VWFWriterTest, TextSetterCutsAtACharacter)
{
    // A field inside the header, with bytes before and after it that can be checked. HostName
    // would not do, as it ends at the last byte and the check behind it would read outside the
    // array.
    const VWFHeader::Text field = VWFHeader::ProjectorName;
    const std::size_t span = field.span;
    const std::string umlaut = "\xC3\xBC"; // ü, two bytes
    const std::string euro = "\xE2\x82\xAC"; // €, three bytes
    // The last byte of the span is kept for the NUL, so at most span - 1 bytes are stored. With
    // span - 2 letters before it, a two-byte character would need that last byte and is dropped
    // whole; with span - 3 letters it fits. The flag is what setText returns: false as soon as
    // something was cut.
    const struct
    {
        const char* what;
        std::string given, stored;
        bool whole;
    } cases[] = {
        { "short", "render-1", "render-1", true },
        { "empty", "", "", true },
        { "span less one", std::string(span - 1, 'h'), std::string(span - 1, 'h'), true },
        { "exactly the span", std::string(span, 'h'), std::string(span - 1, 'h'), false },
        { "two-byte character across the NUL", std::string(span - 2, 'h') + umlaut,
            std::string(span - 2, 'h'), false },
        { "two-byte character fits", std::string(span - 3, 'h') + umlaut, std::string(span - 3, 'h') + umlaut,
            true },
        { "three-byte character cut after one byte", std::string(span - 2, 'h') + euro + "tail",
            std::string(span - 2, 'h'), false },
        { "three-byte character cut after two bytes", std::string(span - 3, 'h') + euro,
            std::string(span - 3, 'h'), false },
        { "long", std::string(3 * span, 'h'), std::string(span - 1, 'h'), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VWB_WarpBlend record;
        // Filled with a value other than zero, so the zeros found behind the text must have been
        // written by setText and bytes changed outside the field stand out.
        std::memset(record.header, 0xEE, sizeof record.header);
        EXPECT_EQ(record.setText(field, c.given), c.whole);
        EXPECT_EQ(record.text(field), c.stored);
        const std::uint8_t* at = record.header + field.offset;
        // Everything from the end of the text to the end of the span is zero, not just the first
        // byte, so nothing of an earlier, longer text can remain in the file.
        for (std::size_t i = c.stored.size(); i < span; ++i)
            ASSERT_EQ(at[i], 0) << i;
        // The neighbours keep their bytes.
        EXPECT_EQ(at[-1], 0xEE);
        EXPECT_EQ(at[span], 0xEE);
    }
    // The last text of the header ends at its last byte.
    EXPECT_EQ(VWFHeader::HostName.offset + VWFHeader::HostName.span, VWFHeader::Size);
}

// Puts a null entry between two records, one with all its maps and one with only a warp map, and
// expects DeleteVWF to skip it, clear the list and accept the emptied list again. The destructor
// of Records relies on this when it calls DeleteVWF once more.
TEST_F(VWFWriterTest, DeleteVWFEmptiesTheList)
{
    Records records { { 2, 2, Blend::Bits8, true, true }, { 2, 2, Blend::None, false, false } };
    records.list.insert(records.list.begin() + 1, nullptr);
    EXPECT_TRUE(DeleteVWF(records.list));
    EXPECT_TRUE(records.list.empty());
    EXPECT_TRUE(DeleteVWF(records.list));
}

// Checks that logStr prints levels 0 and 2 but not level 3, returning 0 either way, and puts a
// time of day and a space before the text. It adds a line feed even if the text ends in one, which
// gives the empty line expected here and after the messages of SaveVWF that end in two line feeds.
TEST_F(VWFWriterTest, LogLines)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(logStr(3, "quiet %d", 3), 0);
    const std::string quiet = testing::internal::GetCapturedStdout();
    EXPECT_EQ(quiet, "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(logStr(0, "map %d of %s", 2, "show"), 0);
    EXPECT_EQ(logStr(2, "ends in a line feed\n"), 0);
    const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
    // The digits of the time are matched by pattern, since their value changes from run to run.
    const QRegularExpression expected(
        "^\\d\\d:\\d\\d:\\d\\d map 2 of show\n\\d\\d:\\d\\d:\\d\\d ends in a line feed\n\n$");
    EXPECT_TRUE(expected.match(printed).hasMatch()) << printed.toStdString();
}

} // namespace
