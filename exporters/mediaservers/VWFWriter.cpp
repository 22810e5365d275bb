/*
 * Turns warp-blend records into a VWF byte stream: a file header with the number of maps, then for
 * each record its header, its warp entries and its images as BMPs. The path form resolves the name
 * with MkPath and lets AtomicFile supply a device, which DeviceBuffer wraps so that the record
 * writers deal with a plain ostream. Write errors travel through the stream's bad bit and come
 * back as a VWFResult, which decides whether the new file replaces the old one. The map count
 * leads the file and is not patched afterwards, so it must be known before the first record is
 * written.
 */
#include "exporters/mediaservers/VWFWriter.h"

#include "core/project/AtomicFile.h"
#include "core/project/Logging.h"

#include <QIODevice>
#include <QString>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <streambuf>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "warp entries and 16-bit or float pixels are written as they lie in memory: little-endian only"
#endif

namespace {

// Counts the terminating NUL; a path that does not fit is refused, not cut.
constexpr std::size_t kPathBuffer = 32768;
constexpr int kMaxExpansions = 64;

// Shifting the value out makes the byte order independent of the host and needs no alignment: 6040
// (0x1798) is stored as 98 17 00 00.
void putUInt32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = std::uint8_t(value >> (8 * i));
}

// Each byte is widened before its shift; as a plain int, a high byte of 0x80 or more would run
// into the sign bit.
std::uint32_t getUInt32(const std::uint8_t* at)
{
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16
        | std::uint32_t(at[3]) << 24;
}

void putUInt16(std::uint8_t* at, std::uint16_t value)
{
    at[0] = std::uint8_t(value);
    at[1] = std::uint8_t(value >> 8);
}

// A zero or negative side counts as no pixels. The sides are widened before the product, so a
// large map cannot overflow int.
std::size_t pixelCount(const VWB_WarpBlend& record)
{
    const int w = record.width(), h = record.height();
    return w > 0 && h > 0 ? std::size_t(w) * std::size_t(h) : 0;
}

// The pixels follow the header top row first (negative height); blue, green, red, alpha dropped.
void writeBmp(
    std::ostream& out, const std::uint8_t* rgba, int width, int height, int depth, std::uint16_t type)
{
    if (out.bad())
        return;
    const int w = std::max(width, 0), h = std::max(height, 0);
    const std::size_t channelBytes = CV_ELEM_SIZE1(depth);
    const std::uint16_t bits = std::uint16_t(channelBytes * 8 * 3);
    // BMP rows are padded to a multiple of four bytes: 5 pixels of 24 bits are 120 bits, (120 +
    // 31) / 32 * 4 = 16 bytes for 15 bytes of colour.
    const std::size_t rowSize = (std::size_t(w) * bits + 31) / 32 * 4;
    const std::size_t imageSize = rowSize * std::size_t(h);

    std::uint8_t head[54] = {};
    head[0] = 'B';
    head[1] = 'M';
    putUInt32(head + 2, std::uint32_t(imageSize + 54));
    // The map's kind travels in a field that BMP itself reserves: SaveVWFRecord passes 0 for
    // blend, 2 for black level and 3 for aux.
    putUInt16(head + 6, type);
    putUInt32(head + 10, 54);
    putUInt32(head + 14, 40);
    putUInt32(head + 18, std::uint32_t(w));
    putUInt32(head + 22, std::uint32_t(-h));
    putUInt16(head + 26, 1);
    putUInt16(head + 28, bits);
    putUInt32(head + 34, std::uint32_t(imageSize));
    putUInt32(head + 38, 5512);
    putUInt32(head + 42, 5512);
    out.write(reinterpret_cast<const char*>(head), sizeof head);
    // An empty image is its header alone; returning here also keeps a rowSize of zero out of the
    // division below.
    if (w == 0 || h == 0)
        return;

    // A strip of rows at a time keeps the converted pixels in cache on their way to the file.
    const int stripRows = int(std::max<std::size_t>(1, (std::size_t(1) << 20) / rowSize));
    // Zeroed once and then reused: the conversion fills pixels only, so the padding at each row's
    // end stays zero. At 1920 pixels of 8 bits a row takes 5760 bytes and a strip holds 182 rows.
    std::vector<std::uint8_t> strip(rowSize * std::size_t(std::min(stripRows, h)), 0);
    const std::size_t sourceRow = std::size_t(w) * 4 * channelBytes;
    for (int top = 0; top < h && out.good(); top += stripRows) {
        const int rows = std::min(stripRows, h - top);
        // Wraps the caller's pixels without copying them; the const_cast only satisfies the
        // constructor, as the conversion just reads from this matrix.
        const cv::Mat source(rows, w, CV_MAKETYPE(depth, 4),
            const_cast<std::uint8_t*>(rgba) + std::size_t(top) * sourceRow, sourceRow);
        // Size and type must match the conversion's result exactly, otherwise OpenCV would
        // allocate a new matrix and the strip would keep its old contents.
        cv::Mat target(rows, w, CV_MAKETYPE(depth, 3), strip.data(), rowSize);
        cv::cvtColor(source, target, cv::COLOR_RGBA2BGR);
        out.write(reinterpret_cast<const char*>(strip.data()), std::streamsize(rowSize * std::size_t(rows)));
    }
}

// An ostream onto the device AtomicFile hands out; a failed device write sets the stream's bad bit.
class DeviceBuffer : public std::streambuf
{
public:
    // The device is held by reference and must outlive the buffer. Nothing is drained on
    // destruction, so the stream has to be flushed before it goes away.
    explicit DeviceBuffer(QIODevice& device)
        : device_(device)
        , buffer_(1 << 16)
    {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }

protected:
    // Called when the buffer is full. Draining comes first, so there is room for the pending
    // character; an eof argument only drains.
    int_type overflow(int_type ch) override
    {
        if (!drain())
            return traits_type::eof();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }

    // Small blocks gather in the buffer. One that does not fit forces a drain first to keep the
    // byte order; after that, a block of 65536 bytes or more goes straight to the device, and a
    // smaller one starts the emptied buffer.
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        if (n <= epptr() - pptr()) {
            std::memcpy(pptr(), s, std::size_t(n));
            pbump(int(n));
            return n;
        }
        if (!drain())
            return 0;
        if (n >= std::streamsize(buffer_.size()))
            return put(s, n) ? n : 0;
        std::memcpy(pptr(), s, std::size_t(n));
        pbump(int(n));
        return n;
    }

    // Reached through the stream's flush(); -1 makes the stream set its bad bit.
    int sync() override { return drain() ? 0 : -1; }

private:
    // The device may take fewer bytes than offered, so the rest is offered again; zero counts as
    // failure, or the loop could spin. Failure is permanent: later calls send nothing, so no data
    // can follow a gap.
    bool put(const char* s, std::streamsize n)
    {
        while (!failed_ && n > 0) {
            const qint64 written = device_.write(s, n);
            if (written <= 0)
                failed_ = true;
            else {
                s += written;
                n -= written;
            }
        }
        return !failed_;
    }

    // The length is taken before setp resets the pointers. The bytes themselves stay in buffer_
    // until put has sent them; after a failure they are dropped.
    bool drain()
    {
        const std::streamsize n = pptr() - pbase();
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return put(buffer_.data(), n);
    }

    QIODevice& device_;
    std::vector<char> buffer_;
    bool failed_ = false;
};

const char* const kOpenError = "ERROR: SaveVWF: Error opening \"%s\"\n";
const char* const kWriteError = "ERROR: SaveVWF: Error writing.\n";

} // namespace

// Absent arrays are null, which delete[] ignores. The arrays must come from new std::uint8_t[].
VWB_WarpBlend::~VWB_WarpBlend()
{
    delete[] warpMap;
    delete[] blendMap;
    delete[] blackMap;
    delete[] auxMap;
}

void VWB_WarpBlend::setUInt32(std::size_t offset, std::uint32_t value)
{
    putUInt32(header + offset, value);
}

void VWB_WarpBlend::setInt32(std::size_t offset, std::int32_t value)
{
    putUInt32(header + offset, std::uint32_t(value));
}

// Copies the bit pattern, not the numeric value: 1.0f is 0x3F800000 and lies in the header as 00
// 00 80 3F.
void VWB_WarpBlend::setFloat(std::size_t offset, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putUInt32(header + offset, bits);
}

std::uint32_t VWB_WarpBlend::uint32At(std::size_t offset) const
{
    return getUInt32(header + offset);
}

std::int32_t VWB_WarpBlend::int32At(std::size_t offset) const
{
    return std::int32_t(getUInt32(header + offset));
}

float VWB_WarpBlend::floatAt(std::size_t offset) const
{
    const std::uint32_t bits = getUInt32(header + offset);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool VWB_WarpBlend::setText(const VWFHeader::Text& field, const std::string& utf8)
{
    std::size_t length = utf8.size();
    // Strictly less, because one byte belongs to the NUL: a span of 832 holds at most 831 bytes of
    // text.
    const bool whole = length < field.span;
    if (!whole) {
        // utf8[length] is the first byte left out. With a span of 832 and a two-byte character at
        // bytes 830 and 831, length starts at 831, meets the continuation byte and drops to 830,
        // leaving out the whole character.
        length = field.span - 1;
        // Back off continuation bytes so the cut never splits a character.
        while (length > 0 && (std::uint8_t(utf8[length]) & 0xC0) == 0x80)
            --length;
    }
    std::uint8_t* at = header + field.offset;
    std::memcpy(at, utf8.data(), length);
    // Clears the rest of the field too, so nothing of a longer earlier text remains in the file.
    std::memset(at + length, 0, field.span - length);
    return whole;
}

std::string VWB_WarpBlend::text(const VWFHeader::Text& field) const
{
    const char* at = reinterpret_cast<const char*>(header + field.offset);
    return std::string(at, strnlen(at, field.span));
}

// Ok does not vouch for the write itself: a failure here stays in the stream's bad bit and is
// reported by the next SaveVWFRecord.
int SaveVWFHeader(std::uint32_t maps, std::ostream& out)
{
    if (out.bad())
        return VWFResult::NothingToSave;
    std::uint8_t fileHeader[16] = { 'v', 'w', 'f', '1' };
    putUInt32(fileHeader + 4, maps);
    putUInt32(fileHeader + 8, sizeof fileHeader);
    out.write(reinterpret_cast<const char*>(fileHeader), sizeof fileHeader);
    return VWFResult::Ok;
}

// Array lengths are taken from the header's Width and Height, so both must be set and match the
// allocated arrays before the call. The images follow in the fixed order blend, black, aux.
int SaveVWFRecord(VWB_WarpBlend& record, std::ostream& out)
{
    if (!record.warpMap)
        return VWFResult::MissingWarp;
    std::memcpy(record.header + VWFHeader::Magic, "vwf0", 4);
    record.setUInt32(VWFHeader::HeaderSize, std::uint32_t(VWFHeader::Size));
    out.write(reinterpret_cast<const char*>(record.header), VWFHeader::Size);
    out.write(reinterpret_cast<const char*>(record.warpMap), std::streamsize(pixelCount(record) * 16));

    const int w = record.width(), h = record.height();
    if (record.blendMap) {
        // The flags must agree with how blendMap was allocated, since they set how much is read: 4
        // bytes per pixel for 8-bit, 8 for 16-bit and 16 for float.
        const std::uint32_t flags = record.uint32At(VWFHeader::Flags);
        const int depth = flags & VWFHeader::Flag::BlendFloat ? CV_32F
            : flags & VWFHeader::Flag::Blend16                ? CV_16U
                                                              : CV_8U;
        writeBmp(out, record.blendMap, w, h, depth, 0);
    }
    if (record.blackMap)
        writeBmp(out, record.blackMap, w, h, CV_8U, 2);
    if (record.auxMap)
        writeBmp(out, record.auxMap, w, h, CV_8U, 3);
    // The bad bit sticks and later writes do nothing, so one check covers every write above.
    if (out.bad()) {
        logStr(0, kWriteError);
        return VWFResult::WriteFailed;
    }
    return VWFResult::Ok;
}

int SaveVWF(const std::vector<VWB_WarpBlend*>& records, std::ostream& out)
{
    if (out.bad())
        return VWFResult::NothingToSave;
    // Counts maps, not records: a record with warp, blend and black level adds 3. The whole list
    // is checked before the first byte goes out, so a missing warp leaves the stream untouched.
    std::uint32_t maps = 0;
    for (const VWB_WarpBlend* record : records) {
        if (!record || !record->warpMap)
            return VWFResult::MissingWarp;
        maps += 1 + (record->blendMap ? 1 : 0) + (record->blackMap ? 1 : 0) + (record->auxMap ? 1 : 0);
    }
    if (maps == 0) {
        logStr(0, "ERROR: SaveVWF: no maps in set, nothing to save.");
        return VWFResult::NothingToSave;
    }
    SaveVWFHeader(maps, out);
    for (VWB_WarpBlend* record : records) {
        const int result = SaveVWFRecord(*record, out);
        if (result != VWFResult::Ok)
            return result;
    }
    return VWFResult::Ok;
}

int SaveVWF(const char* path, const std::function<int(std::ostream&)>& write)
{
    const char* given = path ? path : "";
    // Zero-filled, so the copy of at most size - 1 characters is terminated. A null path becomes
    // an empty one, which MkPath refuses.
    std::vector<char> buffer(kPathBuffer, '\0');
    if (std::strlen(given) >= buffer.size()
        || !MkPath(std::strncpy(buffer.data(), given, buffer.size() - 1), buffer.size(), ".vwf")) {
        logStr(0, kOpenError, given);
        return VWFResult::WriteFailed;
    }

    // Stays a failure unless the callback runs and reports something else.
    int result = VWFResult::WriteFailed;
    bool opened = true;
    const bool committed = AtomicFile::write(
        QString::fromUtf8(buffer.data()),
        [&](QIODevice& device) {
            DeviceBuffer sink(device);
            std::ostream out(&sink);
            result = write(out);
            // Pushes out what is still in the 64 KiB buffer while the outcome can still change;
            // without it the file's tail would be lost.
            if (result == VWFResult::Ok && !out.flush()) {
                logStr(0, kWriteError);
                result = VWFResult::WriteFailed;
            }
            return result == VWFResult::Ok;
        },
        &opened);
    if (!opened) {
        logStr(0, kOpenError, buffer.data());
        return VWFResult::WriteFailed;
    }
    // The records were written but the file could not be put in place. Other codes, such as
    // MissingWarp, are returned as they are.
    if (result == VWFResult::Ok && !committed) {
        logStr(0, kWriteError);
        return VWFResult::WriteFailed;
    }
    return result;
}

int SaveVWF(const std::vector<VWB_WarpBlend*>& records, const char* path)
{
    return SaveVWF(path, [&records](std::ostream& out) { return SaveVWF(records, out); });
}

bool DeleteVWF(std::vector<VWB_WarpBlend*>& records)
{
    for (VWB_WarpBlend* record : records) {
        if (!record)
            continue;
        delete[] record->warpMap;
        delete[] record->blendMap;
        delete[] record->blackMap;
        delete[] record->auxMap;
        // Must precede the delete below: the destructor frees the same pointers and would free
        // them a second time. For the same reason a record may be in the list only once.
        record->warpMap = record->blendMap = record->blackMap = record->auxMap = nullptr;
        record->setInt32(VWFHeader::Width, 0);
        record->setInt32(VWFHeader::Height, 0);
        delete record;
    }
    records.clear();
    return true;
}

char* MkPath(char* buffer, std::size_t size, const char* defaultExtension)
{
    namespace fs = std::filesystem;
    if (!buffer || size == 0 || !*buffer)
        return nullptr;
    // All work is done on a copy; the buffer is changed only by the final memcpy, once the result
    // is known to fit.
    std::string text(buffer, strnlen(buffer, size));
    const char* const blanks = "\t\n\v\f\r ";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return nullptr;
    text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    // One matching pair is removed, and blanks inside it are kept; the size test spares a lone
    // quote.
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        text = text.substr(1, text.size() - 2);
    if (text.empty())
        return nullptr;

    // A value may hold references in turn; one that names itself would expand for ever. Scanned by
    // hand: the standard regex recurses once per character and a long path would exhaust the stack.
    for (int expansions = 0;; ++expansions) {
        // Finds the first reference with a name. In "${}/${X}" the first match closes at once, so
        // the search moves on and finds X at index 4. An unclosed "${" ends the expansion and
        // stays in the path as text.
        std::size_t at = 0;
        std::size_t close = 0;
        for (std::size_t from = 0;; from = at + 1) {
            at = text.find("${", from);
            close = at == std::string::npos ? at : text.find('}', at + 2);
            if (close == std::string::npos || close > at + 2)
                break; // "${}" names nothing: look further on
        }
        if (close == std::string::npos)
            break;
        // Tested only when another reference was found, so exactly 64 expansions still succeed.
        if (expansions == kMaxExpansions)
            return nullptr;
        const char* value = std::getenv(text.substr(at + 2, close - at - 2).c_str());
        text.replace(at, close - at + 1, value ? value : "");
    }

    fs::path result(text);
    if (!result.has_root_directory()) {
        std::error_code error;
        std::string cwd = fs::current_path(error).string();
        if (!cwd.empty() && cwd.back() != '/')
            cwd += '/';
        result = fs::path(cwd + text);
    }
    // "out/wall" becomes "out/wall.vwf", while "wall.v2" already has an extension and keeps it.
    if (defaultExtension && *defaultExtension && !result.has_extension())
        result.replace_extension(defaultExtension);
    std::error_code error;
    // The weak form accepts a file that does not exist yet; if it fails, the path is used without
    // normalising.
    const fs::path normal = fs::weakly_canonical(result, error);
    const std::string out = error ? result.string() : normal.string();
    if (out.size() >= size)
        return nullptr;
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    return buffer;
}

int logStr(int level, const char* format, ...)
{
    if (level > 2)
        return 0;
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d ", local.tm_hour, local.tm_min, local.tm_sec);

    std::va_list args;
    va_start(args, format);
    std::va_list again;
    // The measuring pass below uses up args, so the second pass needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // One byte more for the NUL that vsnprintf writes, removed again by the resize. A negative
    // length from a format error gives an empty message.
    std::string message(std::size_t(std::max(length, 0)) + 1, '\0');
    std::vsnprintf(message.data(), message.size(), format, again);
    va_end(again);
    message.resize(std::size_t(std::max(length, 0)));
    sorel::writeStandardOutput(QString::fromUtf8(stamp) + QString::fromUtf8(message.c_str()));
    return 0;
}
