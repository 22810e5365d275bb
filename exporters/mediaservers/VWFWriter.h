#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

// Byte offsets of the 6040-byte record header of a VWF file; every value is little-endian.
namespace VWFHeader {
constexpr std::size_t Size = 6040;

struct Text
{
    std::size_t offset;
    std::size_t span; // bytes reserved, the terminating NUL included
};

constexpr std::size_t Magic = 0; // "vwf0", stamped by the writer
constexpr std::size_t HeaderSize = 4; // uint32 6040, stamped by the writer
constexpr std::size_t Flags = 8; // uint32, the Flag bits below
constexpr std::size_t Monitor = 12; // uint32, the display output
constexpr std::size_t WarpBytes = 16; // uint32, width x height x 16
constexpr std::size_t Width = 20; // int32, pixels of every map of the record
constexpr std::size_t Height = 24; // int32
constexpr std::size_t ColourGain = 28; // 4 x float32, 1.0 each
constexpr std::size_t SplitCell = 60; // 4 x float32: row, column, rows, columns of a split output
constexpr std::size_t SplitSize = 76; // 2 x float32: width and height of the whole split output
constexpr std::size_t SplitMarker = 84; // float32 2.0 for a part of a split output
constexpr std::size_t OutputPosition = 88; // 2 x float32
constexpr std::size_t BlackScale = 96; // float32: the black-level image holds value x 255 / scale
constexpr std::size_t BlackRange = 100; // 2 x float32: dark and bright black level
constexpr std::size_t MappingNumber = 108; // int32: 1 for projection mapping, else mapping number + 1
constexpr Text ProjectorName { 124, 4360 }; // UTF-8
constexpr std::size_t ProjectorSize = 4492; // 2 x float32: projector width - 1, height - 1
constexpr std::size_t ContentScale = 4500; // 2 x float32
constexpr std::size_t ContentRect = 4512; // 4 x float32: 0, 0, 1, 1
constexpr Text MappingName { 4548, 832 };
constexpr Text HostName { 5380, 660 }; // UTF-8

namespace Flag {
constexpr std::uint32_t SplitPart = 0x02;
constexpr std::uint32_t BlackLevel = 0x20;
constexpr std::uint32_t Points3D = 0x40; // warp entries (x, y, z, 1) instead of (u, v, 1, 0)
constexpr std::uint32_t Blend16 = 0x100;
constexpr std::uint32_t BlendFloat = 0x200; // wins over Blend16
} // namespace Flag
} // namespace VWFHeader

// Results of both SaveVWF forms.
namespace VWFResult {
constexpr int Ok = 0;
constexpr int MissingWarp = -1; // nothing written
constexpr int NothingToSave = -2; // bad stream or no maps
constexpr int WriteFailed = -8; // not opened, not written, or the path refused
} // namespace VWFResult

// One map of a VWF file: the header written byte for byte, then the arrays, all width x height
// entries row by row from the top left. The record owns its arrays (new[] of bytes): warpMap 16 bytes
// per entry (four float32, required); blendMap RGBA with 8-bit, 16-bit (Flag::Blend16) or float
// (Flag::BlendFloat) channels; blackMap and auxMap RGBA 8-bit. Absent images are null.
struct VWB_WarpBlend
{
    VWB_WarpBlend() = default;
    VWB_WarpBlend(const VWB_WarpBlend&) = delete;
    VWB_WarpBlend& operator=(const VWB_WarpBlend&) = delete;
    ~VWB_WarpBlend();

    void setUInt32(std::size_t offset, std::uint32_t value);
    void setInt32(std::size_t offset, std::int32_t value);
    void setFloat(std::size_t offset, float value);
    std::uint32_t uint32At(std::size_t offset) const;
    std::int32_t int32At(std::size_t offset) const;
    float floatAt(std::size_t offset) const;
    // Stores UTF-8 text NUL-terminated and zero-filled; a text longer than the span loses its tail
    // at a character boundary. False when it was cut.
    bool setText(const VWFHeader::Text& field, const std::string& utf8);
    std::string text(const VWFHeader::Text& field) const;

    int width() const { return int32At(VWFHeader::Width); }
    int height() const { return int32At(VWFHeader::Height); }

    std::uint8_t header[VWFHeader::Size] = {};
    std::uint8_t* warpMap = nullptr;
    std::uint8_t* blendMap = nullptr;
    std::uint8_t* blackMap = nullptr;
    std::uint8_t* auxMap = nullptr;
};

// Writes the records as one VWF file, in list order; stamps "vwf0" and the header size into each
// record. The path (UTF-8) goes through MkPath with ".vwf"; the file replaces an old one only when
// complete, so on any failure the old file stays. Returns a VWFResult.
int SaveVWF(const std::vector<VWB_WarpBlend*>& records, const char* path);
int SaveVWF(const std::vector<VWB_WarpBlend*>& records, std::ostream& stream);

// A file written record by record, so a caller need hold only the records not yet written: the path
// form below hands write() the file's stream; write() puts SaveVWFHeader, then every record with
// SaveVWFRecord, and returns a VWFResult. The file replaces an old one only when write() returned Ok
// and all was written; otherwise the old file stays.
int SaveVWF(const char* path, const std::function<int(std::ostream&)>& write);
// The 16-byte file header of a file of `maps` maps. NothingToSave on a bad stream.
int SaveVWFHeader(std::uint32_t maps, std::ostream& stream);
// One record as SaveVWF writes it, "vwf0" and the header size stamped. MissingWarp, nothing written,
// without a warp array; WriteFailed, logged, when the stream went bad.
int SaveVWFRecord(VWB_WarpBlend& record, std::ostream& stream);

// Frees every record and its arrays and empties the list; always true.
bool DeleteVWF(std::vector<VWB_WarpBlend*>& records);

// Rewrites a user's path in place as an absolute, normalised file path: blanks and matching quotes
// dropped, ${NAME} expanded (unset names to nothing), the default extension added when there is
// none. Null when there is no path, the references do not end after 64 expansions, or the result
// does not fit the buffer (left unchanged then).
char* MkPath(char* buffer, std::size_t size, const char* defaultExtension);

// A time-stamped printf-style line on standard output; levels above 2 print nothing. Always 0.
int logStr(int level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
