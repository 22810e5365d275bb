/*
 * Turns a profile into a zip package: an XML description first, then PNG and PFM entries for each
 * region's maps. Both Write overloads run refusal() before touching the disk; writePackage() then
 * builds the XML and hands AtomicFile a callback that streams entries through ZipOut into its
 * device. The XML and the archive take entry names from the same helpers, so they agree. With a
 * fill callback, regions are filled, written and released one by one, so the pixels of all regions
 * need not be in memory together. Failures leave a code and text in ErrorHelper.
 */
#include "platform/mpcdi/Writer.h"

#include "platform/mpcdi/Profile.h"

#include "core/project/AtomicFile.h"

#include <QFile>
#include <QIODevice>

#include <minizip/ioapi.h>
#include <minizip/zip.h>
#include <png.h>
#include <tinyxml2.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <sys/stat.h>
#include <utility>

namespace mpcdi {

namespace {

// Shortest text that reads back to the same value; std::to_chars ignores the locale.
template <typename T> std::string number(T value)
{
    char text[64];
    // to_chars writes no terminator, so the string is cut at the returned end pointer.
    const std::to_chars_result result = std::to_chars(text, text + sizeof(text), value);
    return std::string(text, result.ptr);
}

const char* profileTypeText(ProfileType type)
{
    switch (type) {
    case ProfileType2d:
        return "2d";
    case ProfileType3d:
        return "3d";
    case ProfileTypesl:
        return "sl";
    case ProfileTypea3:
        return "a3";
    }
    // Reached only by a value outside the enum. Leaving out a default lets compilers warn when an
    // enumerator has no case.
    return "2d";
}

const char* unitText(GeometricUnit unit)
{
    switch (unit) {
    case GeometricUnitmm:
        return "mm";
    case GeometricUnitcm:
        return "cm";
    case GeometricUnitdm:
        return "dm";
    case GeometricUnitm:
        return "m";
    case GeometricUnitin:
        return "in";
    case GeometricUnitft:
        return "ft";
    case GeometricUnityd:
        return "yd";
    // Breaks out to the shared return, so this value and one outside the enum both read "unknown".
    case GeometricUnitUnknown:
        break;
    }
    return "unknown";
}

const char* interpolationText(Interpolation interpolation)
{
    switch (interpolation) {
    case InterpolationLinear:
        return "linear";
    case InterpolationCubic:
        return "cubic";
    case InterpolationUnknown:
        break;
    }
    return "unknown";
}

std::string utcDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts {};
    // gmtime_r fills the caller's struct, where gmtime would use one shared by all threads.
    gmtime_r(&now, &parts);
    char text[80];
    // tm counts years from 1900 and months from 0, so 124 and 0 print as 2024-01.
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
        parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

// Children are appended, so the order of calls is the order in the XML. SetText copies the text,
// which lets callers pass temporaries.
void addText(tinyxml2::XMLElement* parent, const char* name, const std::string& text)
{
    tinyxml2::XMLElement* child = parent->InsertNewChildElement(name);
    child->SetText(text.c_str());
}

void addMapElement(
    tinyxml2::XMLElement* fileset, const char* name, const std::string& path, const DataMap& map)
{
    tinyxml2::XMLElement* element = fileset->InsertNewChildElement(name);
    addText(element, "path", path);
    addText(element, "componentDepth", std::to_string(int(map.GetComponentDepth())));
    addText(element, "bitDepth", std::to_string(map.GetBitDepth()));
    // The cast gives null for a beta map, which has no gamma, and the element is then left out.
    if (const auto* alpha = dynamic_cast<const AlphaMap*>(&map))
        addText(element, "gammaEmbedded", number(alpha->GetGammaEmbedded()));
}

// One archive member, held whole in memory: its name inside the zip and its bytes before
// compression.
struct Entry
{
    std::string name;
    std::vector<uint8_t> bytes;
};

bool pathExists(const std::string& path)
{
    // stat follows symbolic links, so a link whose target is gone counts as absent.
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

MPCDI_Error fail(MPCDI_Error code, const std::string& text)
{
    ErrorHelper::SetLastError(code, text);
    return code;
}

// A region "r1" gives AlphaMap-r1.png. The names carry no buffer id, so regions in different
// buffers need different ids to keep their entries apart.
std::string alphaName(const Region& region)
{
    return "AlphaMap-" + region.GetId() + ".png";
}
std::string betaName(const Region& region)
{
    return "BetaMap-" + region.GetId() + ".png";
}
std::string warpName(const Region& region)
{
    return "GeometryWarpFile-" + region.GetId() + ".pfm";
}
std::string distortionName(const Region& region)
{
    return "DistortionMapFile-" + region.GetId() + ".pfm";
}

// minizip's file calls on the device AtomicFile hands over; the stream is the device itself.
voidpf ZCALLBACK deviceOpen(voidpf opaque, const void*, int)
{
    // opaque is the pointer stored in the ZipOut constructor as a QIODevice*; the calls below must
    // cast back to exactly that type. Name and mode are not used, as the device comes already
    // open.
    return opaque;
}
uLong ZCALLBACK deviceRead(voidpf, voidpf stream, void* buffer, uLong size)
{
    const qint64 got = static_cast<QIODevice*>(stream)->read(static_cast<char*>(buffer), qint64(size));
    // Qt reports failure as -1, which would become a huge count in the unsigned result; 0 reads as
    // a short read instead.
    return got < 0 ? 0 : uLong(got);
}
uLong ZCALLBACK deviceWrite(voidpf, voidpf stream, const void* buffer, uLong size)
{
    const qint64 put = static_cast<QIODevice*>(stream)->write(static_cast<const char*>(buffer), qint64(size));
    // minizip compares the count with the size it asked for, so 0 makes it report a failed write.
    return put < 0 ? 0 : uLong(put);
}
ZPOS64_T ZCALLBACK deviceTell(voidpf, voidpf stream)
{
    return ZPOS64_T(static_cast<QIODevice*>(stream)->pos());
}
long ZCALLBACK deviceSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* device = static_cast<QIODevice*>(stream);
    // QIODevice seeks to absolute positions only, so the other two origins are converted first: at
    // position 100, a CUR offset of 20 becomes 120.
    qint64 to = qint64(offset);
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        to += device->pos();
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        to += device->size();
    return device->seek(to) ? 0 : -1;
}
int ZCALLBACK deviceClose(voidpf, voidpf)
{
    return 0; // AtomicFile closes it
}
int ZCALLBACK deviceError(voidpf, voidpf stream)
{
    // The cast gives null for a device that is not a file; no error is reported then, and failures
    // show only through the counts and the seek result.
    const auto* file = qobject_cast<const QFileDevice*>(static_cast<QIODevice*>(stream));
    return file && file->error() != QFileDevice::NoError ? 1 : 0;
}

// An archive written entry by entry into a device; every call false once any minizip call failed.
class ZipOut
{
public:
    // The device must outlive this object, because the destructor may still write to it.
    explicit ZipOut(QIODevice& device)
    {
        zlib_filefunc64_def calls {};
        calls.zopen64_file = deviceOpen;
        calls.zread_file = deviceRead;
        calls.zwrite_file = deviceWrite;
        calls.ztell64_file = deviceTell;
        calls.zseek64_file = deviceSeek;
        calls.zclose_file = deviceClose;
        calls.zerror_file = deviceError;
        calls.opaque = &device;
        // The name goes only to deviceOpen, which ignores it. If opening fails, m_zip stays null
        // and add() and close() return false.
        m_zip = zipOpen2_64("package", APPEND_STATUS_CREATE, nullptr, &calls);
        const std::time_t now = std::time(nullptr);
        std::tm parts {};
        gmtime_r(&now, &parts);
        m_info.tmz_date.tm_sec = uInt(parts.tm_sec);
        m_info.tmz_date.tm_min = uInt(parts.tm_min);
        m_info.tmz_date.tm_hour = uInt(parts.tm_hour);
        m_info.tmz_date.tm_mday = uInt(parts.tm_mday);
        m_info.tmz_date.tm_mon = uInt(parts.tm_mon);
        // minizip takes months from 0, as tm does, but the full year, so only the year is shifted.
        m_info.tmz_date.tm_year = uInt(parts.tm_year + 1900);
    }
    // Covers early returns; after an explicit close() it does nothing. The result is lost here, so
    // success has to be taken from close().
    ~ZipOut() { close(); }
    ZipOut(const ZipOut&) = delete;
    ZipOut& operator=(const ZipOut&) = delete;

    bool add(const Entry& entry)
    {
        if (!m_zip || !m_ok)
            return false;
        // The last argument asks for zip64 sizes. It must be settled now, since the entry's header
        // goes out ahead of its data. When this call fails no entry is open, so there is none to
        // close.
        if (zipOpenNewFileInZip64(m_zip, entry.name.c_str(), &m_info, nullptr, 0, nullptr, 0, nullptr,
                Z_DEFLATED, Z_DEFAULT_COMPRESSION, entry.bytes.size() >= 0xffffffffu ? 1 : 0)
            != ZIP_OK)
            return m_ok = false;
        // Written in pieces: zipWriteInFileInZip takes an unsigned length.
        std::size_t done = 0;
        // Pieces are at most 1 GiB: 2.5 GiB goes out as 1, 1 and 0.5. An entry without bytes skips
        // the loop and still becomes a member.
        while (m_ok && done < entry.bytes.size()) {
            const unsigned piece = unsigned(std::min<std::size_t>(entry.bytes.size() - done, 1u << 30));
            m_ok = zipWriteInFileInZip(m_zip, entry.bytes.data() + done, piece) == ZIP_OK;
            done += piece;
        }
        // The entry is open even after a failed write, so it is closed either way; a good close
        // does not reset m_ok.
        if (zipCloseFileInZip(m_zip) != ZIP_OK)
            m_ok = false;
        return m_ok;
    }

    // Writes the central directory, which readers need to find the entries. A second call returns
    // false because the handle is gone, so only the first result tells how the archive ended.
    bool close()
    {
        if (!m_zip)
            return false;
        if (zipClose(m_zip, nullptr) != ZIP_OK)
            m_ok = false;
        // zipClose releases the handle even when it reports an error, so the pointer is dropped in
        // both cases.
        m_zip = nullptr;
        return m_ok;
    }

private:
    zipFile m_zip = nullptr;
    // Shared by every entry, so all members of one package carry the same UTC time.
    zip_fileinfo m_info {};
    bool m_ok = true;
};

// Earlier versions wrote the package through "<name>.temp"; a killed export left it. AtomicFile
// removes its own temporaries itself.
void removeOldTemporary(const QString& path)
{
    const QString stale = path + QStringLiteral(".temp");
    struct stat info;
    // lstat does not follow links, so a symbolic link or a directory of that name is left alone. A
    // failed removal does not stop the export.
    if (::lstat(QFile::encodeName(stale).constData(), &info) == 0 && S_ISREG(info.st_mode))
        QFile::remove(stale);
}

// libpng calls this repeatedly with pieces of the file; the io pointer is the vector given to
// png_set_write_fn.
void appendPng(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Memory needs no flushing, but the function must exist: given null, libpng falls back to a
// default that treats the io pointer as a FILE.
void flushPng(png_structp) { }

} // namespace

// Walks the buffers and regions once, filling "display" and "files" side by side. It reads the
// maps' settings but no pixels, so it works before they are filled and after Release().
std::string WriterIntern::xmlText(const Profile& profile)
{
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    // The document owns every node it creates; the raw pointers here are valid as long as it
    // lives.
    tinyxml2::XMLElement* root = document.NewElement("MPCDI");
    document.InsertEndChild(root);
    const ProfileVersion version = profile.GetVersion();
    const bool two = version.MajorVersion >= 2;
    root->SetAttribute("profile", profileTypeText(profile.GetProfileType()));
    root->SetAttribute("version",
        (std::to_string(version.MajorVersion) + "." + std::to_string(version.MinorVersion)).c_str());
    if (two) {
        root->SetAttribute("geometry", std::to_string(profile.GetGeometryLevel()).c_str());
        root->SetAttribute("color", std::to_string(profile.GetColorLevel()).c_str());
    } else {
        root->SetAttribute("level", std::to_string(profile.GetLevel()).c_str());
    }
    root->SetAttribute("date", utcDate().c_str());

    tinyxml2::XMLElement* display = root->InsertNewChildElement("display");
    tinyxml2::XMLElement* files = root->InsertNewChildElement("files");
    for (const auto& buffer : profile.GetDisplay()->GetBuffers()) {
        tinyxml2::XMLElement* bufferElement = display->InsertNewChildElement("buffer");
        bufferElement->SetAttribute("id", buffer->GetId().c_str());
        bufferElement->SetAttribute("xResolution", std::to_string(buffer->GetXresolution()).c_str());
        bufferElement->SetAttribute("yResolution", std::to_string(buffer->GetYresolution()).c_str());
        for (const auto& region : buffer->GetRegions()) {
            tinyxml2::XMLElement* element = bufferElement->InsertNewChildElement("region");
            element->SetAttribute("id", region->GetId().c_str());
            element->SetAttribute("xResolution", std::to_string(region->GetXresolution()).c_str());
            element->SetAttribute("yResolution", std::to_string(region->GetYresolution()).c_str());
            const std::pair<const char*, const std::optional<float>*> fractions[]
                = { { "x", &region->GetX() }, { "y", &region->GetY() }, { "xSize", &region->GetXsize() },
                      { "ySize", &region->GetYsize() } };
            // An unset fraction leaves its attribute out, which a reader can tell from a written
            // 0.
            for (const auto& [name, value] : fractions)
                if (value->has_value())
                    element->SetAttribute(name, number(**value).c_str());
            if (const Frustum* f = region->GetFrustum()) {
                tinyxml2::XMLElement* frustum = element->InsertNewChildElement("frustum");
                addText(frustum, "yaw", number(f->yaw));
                addText(frustum, "pitch", number(f->pitch));
                addText(frustum, "roll", number(f->roll));
                addText(frustum, "rightAngle", number(f->rightAngle));
                addText(frustum, "leftAngle", number(f->leftAngle));
                addText(frustum, "upAngle", number(f->upAngle));
                addText(frustum, "downAngle", number(f->downAngle));
            }
            if (const CoordinateFrame* c = region->GetCoordinateFrame()) {
                tinyxml2::XMLElement* frame = element->InsertNewChildElement("coordinateFrame");
                const std::pair<const char*, double> values[] = { { "posx", c->posx }, { "posy", c->posy },
                    { "posz", c->posz }, { "yawx", c->yawx }, { "yawy", c->yawy }, { "yawz", c->yawz },
                    { "pitchx", c->pitchx }, { "pitchy", c->pitchy }, { "pitchz", c->pitchz },
                    { "rollx", c->rollx }, { "rolly", c->rolly }, { "rollz", c->rollz } };
                for (const auto& [name, value] : values)
                    addText(frame, name, number(value));
            }
            // Below version 2 a region's colour information is left out without an error.
            if (two) {
                if (const ColorInfo* colour = region->GetColorInfo()) {
                    tinyxml2::XMLElement* color = element->InsertNewChildElement("color");
                    tinyxml2::XMLElement* decode = color->InsertNewChildElement("decode");
                    decode->SetAttribute("type", "gamma");
                    decode->SetAttribute("gamma", number(colour->decodeGamma).c_str());
                    tinyxml2::XMLElement* encode = color->InsertNewChildElement("encode");
                    encode->SetAttribute("type", "gamma");
                    encode->SetAttribute("gamma", number(colour->encodeGamma).c_str());
                }
            }

            const FileSet* set = region->GetFileSet();
            // A region without maps keeps its element under "display" but gets no fileset. Since
            // this skips the rest of the loop body, anything meant for every region belongs above
            // it.
            if (!set->GetAlphaMap() && !set->GetBetaMap() && !set->GetGeometryWarpFile()
                && !set->GetDistortionMap())
                continue;
            tinyxml2::XMLElement* fileset = files->InsertNewChildElement("fileset");
            fileset->SetAttribute("region", region->GetId().c_str());
            if (const GeometryWarpFile* warp = set->GetGeometryWarpFile()) {
                tinyxml2::XMLElement* warpElement = fileset->InsertNewChildElement("geometryWarpFile");
                addText(warpElement, "path", warpName(*region));
                addText(warpElement, "geometricUnit", unitText(warp->GetGeometricUnit()));
                addText(warpElement, "interpolation", interpolationText(warp->GetInterpolation()));
            }
            if (const AlphaMap* alpha = set->GetAlphaMap())
                addMapElement(fileset, "alphaMap", alphaName(*region), *alpha);
            if (const BetaMap* beta = set->GetBetaMap())
                addMapElement(fileset, "betaMap", betaName(*region), *beta);
            if (set->GetDistortionMap()) {
                tinyxml2::XMLElement* distortion = fileset->InsertNewChildElement("distortionMap");
                addText(distortion, "path", distortionName(*region));
            }
        }
    }
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    // The text belongs to the printer, so it is copied before the printer goes away.
    return std::string(printer.CStr());
}

// Encodes in memory. An empty result means failure, which is unambiguous because a finished PNG
// has at least its signature.
std::vector<uint8_t> WriterIntern::pngBytes(const DataMap& map)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return out;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return out;
    }
    // With no error handlers given above, libpng reports an error by jumping back here with a
    // nonzero value, so this must precede the calls below. A new empty vector is returned because
    // out may already hold part of a file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendPng, flushPng);
    const int colourType = map.GetComponentDepth() == CD_THREE ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
    png_set_IHDR(png, info, map.GetSizeX(), map.GetSizeY(), 8, colourType, PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows have no padding, matching DataMap's layout: 1920 pixels of three components take 5760
    // bytes.
    const std::size_t stride = std::size_t(map.GetSizeX()) * unsigned(map.GetComponentDepth());
    // The pixels must still be present: after Release() the map keeps its size but has no data
    // behind this pointer.
    const uint8_t* data = map.GetData().data();
    for (unsigned y = 0; y < map.GetSizeY(); ++y)
        png_write_row(png, const_cast<png_bytep>(data + y * stride));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint8_t> WriterIntern::pfmBytes(const PFM& map)
{
    // "PF" announces three floats per sample, and the negative scale marks them as little-endian.
    // A 4 x 2 map gets a 10-byte header and 96 bytes of samples.
    const std::string header
        = "PF\n" + std::to_string(map.GetSizeX()) + " " + std::to_string(map.GetSizeY()) + "\n-1\n";
    std::vector<uint8_t> out(header.begin(), header.end());
    // Twelve bytes are three 32-bit floats; reserving them avoids regrowing during the byte-wise
    // appends.
    out.reserve(header.size() + std::size_t(map.GetSizeX()) * map.GetSizeY() * 12);
    auto put = [&out](float value) {
        uint32_t bits;
        // memcpy takes the bits without breaking aliasing rules, and shifting from the low byte up
        // gives the same order on any host: 1.0f, 0x3f800000, goes out as 00 00 80 3f.
        std::memcpy(&bits, &value, sizeof(bits));
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(uint8_t(bits >> shift));
    };
    for (unsigned y = 0; y < map.GetSizeY(); ++y)
        for (unsigned x = 0; x < map.GetSizeX(); ++x) {
            const NODE& node = map(x, y);
            put(node.r);
            put(node.g);
            put(node.b);
        }
    return out;
}

// Stops at the first region that lacks either map; beta and distortion maps are optional. Only
// presence is checked, so maps that fill will complete must be set before Write. A profile without
// regions passes.
MPCDI_Error WriterIntern::validate(const Profile& profile)
{
    for (const auto& buffer : profile.GetDisplay()->GetBuffers())
        for (const auto& region : buffer->GetRegions())
            if (!region->GetFileSet()->GetAlphaMap() || !region->GetFileSet()->GetGeometryWarpFile())
                return fail(MPCDI_PROFILE_INVALID,
                    "region " + region->GetId() + " lacks an alpha map or a geometry warp file");
    return MPCDI_SUCCESS;
}

// The first check that fails records its error and ends the call. MPCDI_SUCCESS is 0, which is why
// callers can test the result directly as a condition.
MPCDI_Error WriterIntern::refusal(const std::string& path, const Profile& profile) const
{
    if (path.empty())
        return fail(MPCDI_FILE_WRITE_ERROR, "no package path given");
    if (!m_overwrite && pathExists(path))
        return fail(MPCDI_FILE_EXISTS, "package " + path + " exists already");
    if (m_validate)
        if (const MPCDI_Error refused = validate(profile))
            return refused;
    return MPCDI_SUCCESS;
}

MPCDI_Error WriterIntern::Write(const std::string& path, const Profile& profile)
{
    if (const MPCDI_Error refused = refusal(path, profile))
        return refused;
    // Without a fill function nothing is released either, so the maps must hold their pixels now
    // and keep them afterwards.
    return writePackage(path, profile, nullptr);
}

// fill is called for each region just before its maps are encoded. The pixels are freed after
// that, so another Write of the same profile has to supply them again.
MPCDI_Error WriterIntern::Write(
    const std::string& path, Profile& profile, const std::function<bool(Region&)>& fill)
{
    if (const MPCDI_Error refused = refusal(path, profile))
        return refused;
    return writePackage(path, profile, fill);
}

MPCDI_Error WriterIntern::writePackage(
    const std::string& path, const Profile& profile, const std::function<bool(Region&)>& fill)
{
    // Built before any region is filled, because mpcdi.xml is the first entry. Sizes, gamma, units
    // and levels must therefore be final by now; changes that fill makes to them do not reach the
    // description.
    const std::string xml = xmlText(profile);
    // Set when encoding or filling fails. If it stays empty after a failure, the archive or the
    // file was the cause and the general text below is used.
    std::string refusal;
    MPCDI_Error code = MPCDI_FILE_WRITE_ERROR;
    const auto writeRegion = [&](ZipOut& zip, const Region& region) {
        const FileSet* set = region.GetFileSet();
        for (const auto& [map, name] :
            { std::pair<const DataMap*, std::string>(set->GetAlphaMap(), alphaName(region)),
                std::pair<const DataMap*, std::string>(set->GetBetaMap(), betaName(region)) }) {
            // A map that was never set has no entry, just as xmlText() lists none for it.
            if (!map)
                continue;
            std::vector<uint8_t> bytes = pngBytes(*map);
            if (bytes.empty()) {
                refusal = "could not encode " + name;
                return false;
            }
            if (!zip.add({ name, std::move(bytes) }))
                return false;
        }
        if (const GeometryWarpFile* warp = set->GetGeometryWarpFile())
            if (!zip.add({ warpName(region), pfmBytes(*warp) }))
                return false;
        if (const DistortionMap* distortion = set->GetDistortionMap())
            if (!zip.add({ distortionName(region), pfmBytes(*distortion) }))
                return false;
        return true;
    };
    // Returning false from here makes the export fail; the ZipOut destructor then closes the
    // archive handle while the device still exists.
    const auto writeAll = [&](QIODevice& device) {
        ZipOut zip(device);
        if (!zip.add({ "mpcdi.xml", std::vector<uint8_t>(xml.begin(), xml.end()) }))
            return false;
        for (const auto& buffer : profile.GetDisplay()->GetBuffers())
            for (const auto& region : buffer->GetRegions()) {
                // The profile is const, but its region pointers lead to non-const regions, which
                // lets fill and Release() change the maps.
                if (fill && !fill(*region)) {
                    code = MPCDI_FAILURE;
                    refusal = "region " + region->GetId() + " could not be filled";
                    return false;
                }
                // The result is held back until after Release(), so the pixels are freed even when
                // writing failed.
                const bool written = writeRegion(zip, *region);
                if (fill)
                    region->GetFileSet()->Release();
                if (!written)
                    return false;
            }
        // Closed explicitly because errors in the final directory count as a failed export, and
        // the destructor could not report them.
        return zip.close();
    };

    // decodeName turns the 8-bit path into a QString; encodeName in removeOldTemporary() goes the
    // other way.
    const QString target = QFile::decodeName(path.c_str());
    removeOldTemporary(target);
    bool opened = true;
    if (!AtomicFile::write(target, writeAll, &opened)) {
        // A cause noted by the callbacks is more exact than the general text, so it goes first,
        // with its own code: MPCDI_FAILURE for a region that could not be filled.
        if (!refusal.empty())
            return fail(code, refusal);
        const std::string why = opened ? "could not write package " : "could not create package ";
        return fail(MPCDI_FILE_WRITE_ERROR, why + path);
    }
    return MPCDI_SUCCESS;
}

} // namespace mpcdi
