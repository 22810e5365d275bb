/*
 * Exports the per-pixel warp, blend and black-level maps of a project's projectors as one VWF
 * file. run() counts the channels due to each record and then streams the file: for each enabled
 * channel, Run::add() checks it, finds or makes its record and fills the maps, and
 * Run::writeFilled() writes and frees finished records. When splits are stitched, channels of one
 * monitor share a record and each fills its own cell; otherwise each channel has its own. Channel
 * entries pair with projectors by list position alone. One channel that cannot be exported ends
 * the whole export.
 */
#include "exporters/mediaservers/VWFExporter.h"

#include "core/blending/BlendGenerators.h"
#include "core/blending/DitherNoise.h"
#include "core/database/ProjectorData.h"
#include "core/geometry/CviewCam.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/InterpolationBuilder.h"
#include "core/geometry/Mapping.h"
#include "core/geometry/MappingData.h"
#include "core/geometry/ParallelFor.h"
#include "core/project/Logging.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/ProjectorRows.h"
#include "exporters/mediaservers/VWFWriter.h"
#include "exporters/mediaservers/widgets/VWFEditor.h"

#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

using amath::Avec2;
using amath::Avec3;

namespace {

// Black-level images of stitched splits share one fixed scale, so the cells of a monitor agree.
constexpr float kStitchedBlackScale = 0.125f;

void warn(const QString& text)
{
    // noquote() is needed because QDebug otherwise puts a QString in quotes and escapes the quotes
    // that already surround the projector's name.
    qCWarning(lcExporters).noquote() << text;
}

QString projectorName(const ProjectorData& record)
{
    return QStringLiteral("Projector %1 (\"%2\")").arg(record.num).arg(QString::fromStdString(record.name));
}

// floor(x), plus 1 when the fraction x 1000 exceeds the next C-library number % 1000, within 0 .. 255
// (NaN gives 0); every call draws, so the bytes follow the generator's sequence one to one.
std::uint8_t dither(double x)
{
    // Drawn before the early returns, so that values at or beyond the limits use up a number too.
    // For x = 100.25 the fraction gives 250: r = 249 yields 101 and r = 250 yields 100.
    const int r = DitherNoise::next() % 1000;
    if (!(x > 0.0))
        return 0;
    // Below this point the whole part is at most 254, so adding 1 cannot overflow the byte.
    if (x >= 255.0)
        return 255;
    const int whole = int(x);
    return std::uint8_t(whole + ((x - whole) * 1000.0 > r ? 1 : 0));
}

// Joins a thread however its scope is left, so a failing or throwing warp still waits for it.
class JoinedThread
{
public:
    // The thread must be joinable here and must not be joined elsewhere, since the destructor
    // joins it unconditionally.
    explicit JoinedThread(std::thread& thread)
        : t(thread)
    {
    }
    ~JoinedThread() { t.join(); }
    JoinedThread(const JoinedThread&) = delete;
    JoinedThread& operator=(const JoinedThread&) = delete;

private:
    std::thread& t;
};

// Stores one warp entry of four floats, 16 bytes. The index counts entries, not bytes; memcpy is
// used because the map is a plain byte array.
void putEntry(std::uint8_t* map, std::size_t index, float a, float b, float c, float d)
{
    const float entry[4] = { a, b, c, d };
    std::memcpy(map + index * 16, entry, sizeof entry);
}

// The projector's pixel grid spanning 0 to 1 inclusive; a single pixel sits at 0.
std::vector<double> spanning(int count)
{
    // Five pixels sit at 0, 0.25, 0.5, 0.75 and 1, so the first and last pixels lie exactly on the
    // image's edges. The separate case for one pixel avoids 0 / 0.
    std::vector<double> at(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        at[std::size_t(i)] = count > 1 ? double(i) / double(count - 1) : 0.0;
    return at;
}

// The pixel grid with each sample in the middle of its pixel: four pixels sit at 0.125, 0.375,
// 0.625 and 0.875, and neither 0 nor 1 is reached.
std::vector<double> centres(int count)
{
    std::vector<double> at(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        at[std::size_t(i)] = (i + 0.5) / count;
    return at;
}

} // namespace

// Compares field by field, so a field added to the struct takes part only once it is listed here.
bool VWFChannelInfo::operator==(const VWFChannelInfo& other) const
{
    return hostName == other.hostName && output_x == other.output_x && output_y == other.output_y
        && hMonitor == other.hMonitor && splitRows == other.splitRows && splitColumns == other.splitColumns
        && splitRow == other.splitRow && splitColumn == other.splitColumn && enabled == other.enabled;
}

// The records of one export: each channel's cell in its record, filled in list order. Frees the
// records when done, written or not.
class VWFExporter::Run
{
public:
    Run(const VWFExporter& exporter, SorelProject& project)
        : e(exporter)
        , p(project)
    {
    }
    ~Run() { DeleteVWF(records); }

    // False, with a warning, when the channel cannot be exported: the run then writes nothing.
    bool add(const ProjectorData& record, const VWFChannelInfo& channel);
    // Writes and frees the leading records that every channel due to them has filled; channelsDue
    // holds how many enabled channels each record gets, in the order the records are made.
    int writeFilled(const std::vector<int>& channelsDue, std::ostream& out);

    // Owning pointers. records[i] belongs to layouts[written + i]: newRecord() appends to both
    // lists, while writeFilled() removes only from this one and advances written.
    std::vector<VWB_WarpBlend*> records;
    std::size_t written = 0; // records already written and freed; records holds those after them

private:
    // What a record's first channel fixed: every channel merged into it must share it.
    struct Layout
    {
        // Null once the record has been written and freed; the rest of the layout stays, because
        // written indexes this list.
        VWB_WarpBlend* record;
        // Width and height are those of a single channel, not of the merged record.
        int monitor, width, height, rows, columns;
        std::vector<int> owners; // projector number per cell, row by row; -1 while free
        int filled = 0; // channels added
    };
    // Where one channel's pixels land: entry (top + j) x stride + left + k for its pixel (k, j).
    struct Cell
    {
        VWB_WarpBlend* record;
        std::size_t stride, top, left;
        int width, height;
        std::size_t index(int j, int k) const
        {
            // In a 2 x 2 split of 1920 x 1080 channels, the cell at row 1, column 1 has stride
            // 3840, top 1080 and left 1920. Its pixel k = 10, j = 5 is entry 1085 x 3840 + 1930 =
            // 4168330.
            return (top + std::size_t(j)) * stride + left + std::size_t(k);
        }
    };

    bool checked(const ProjectorData& record, const VWFChannelInfo& channel) const;
    VWB_WarpBlend* newRecord(const ProjectorData& record, const VWFChannelInfo& channel);
    bool warp(const ProjectorData& record, const Cell& cell);
    bool warp2d(const ProjectorData& record, const Cell& cell);
    bool warp3d(const ProjectorData& record, const Cell& cell);
    bool warpPM(const ProjectorData& record, const Cell& cell);
    // A channel's blend and black-level masks; problem says why they cannot be exported, if so.
    struct Shades
    {
        cv::Mat blend, black;
        double blackScale = 0.0;
        QString problem;
    };
    Shades shades(const ProjectorData& record) const;
    void shade(const Shades& masks, const Cell& cell) const;
    const Mapping* mappingOf(int projector);

    const VWFExporter& e;
    SorelProject& p;
    std::vector<Layout> layouts;
};

// Runs before anything is allocated for the channel. The order of the tests matters: the cell must
// be known to lie in its split, and the split to match the record's, before the list of owners is
// indexed further down.
bool VWFExporter::Run::checked(const ProjectorData& record, const VWFChannelInfo& c) const
{
    const QString who = projectorName(record);
    if (record.res_x < 1 || record.res_y < 1) {
        warn(QStringLiteral("%1 has no resolution (%2 x %3); no VWF file is written.")
                 .arg(who)
                 .arg(record.res_x)
                 .arg(record.res_y));
        return false;
    }
    if (c.splitRows < 1 || c.splitColumns < 1) {
        warn(QStringLiteral("%1: a split of %2 rows and %3 columns holds no cell; no VWF file is written.")
                 .arg(who)
                 .arg(c.splitRows)
                 .arg(c.splitColumns));
        return false;
    }
    // The cell places the pixels of a merged record and is read by the runtime for a split part.
    const bool cellUsed = e.stitchSplits || c.splitRows > 1 || c.splitColumns > 1;
    // An unsplit channel outside stitching may carry any cell numbers, since nothing reads them
    // then.
    if (cellUsed
        && (c.splitRow < 0 || c.splitRow >= c.splitRows || c.splitColumn < 0
            || c.splitColumn >= c.splitColumns)) {
        warn(QStringLiteral("%1: cell row %2, column %3 lies outside its split of %4 rows and %5 columns; "
                            "no VWF file is written.")
                 .arg(who)
                 .arg(c.splitRow)
                 .arg(c.splitColumn)
                 .arg(c.splitRows)
                 .arg(c.splitColumns));
        return false;
    }
    // A stitched record spans every cell of the split, any other just the one channel. The type is
    // long long so that the product below is not computed in int.
    const long long columns = e.stitchSplits ? c.splitColumns : 1, rows = e.stitchSplits ? c.splitRows : 1;
    // The byte count of the warp map, at 16 bytes a pixel, has to fit the signed 32-bit header
    // field. Sixteen stitched 3840 x 2160 cells take 2123366400 bytes and fit; twenty take
    // 2654208000 and are refused.
    if (columns * record.res_x * rows * record.res_y * 16 > std::numeric_limits<std::int32_t>::max()) {
        warn(QStringLiteral("%1: a record of %2 x %3 pixels is too large for a VWF file; no VWF file is "
                            "written.")
                 .arg(who)
                 .arg(columns * record.res_x)
                 .arg(rows * record.res_y));
        return false;
    }
    // Without stitching a record is never shared, so there is no earlier channel to agree with.
    if (!e.stitchSplits)
        return true;
    for (const Layout& l : layouts) {
        if (l.monitor != c.hMonitor)
            continue;
        // A different resolution or split would give this channel another stride and cell origin
        // than the record was allocated for, and its pixels would land in other cells or beyond
        // the maps.
        if (l.width != record.res_x || l.height != record.res_y || l.rows != c.splitRows
            || l.columns != c.splitColumns) {
            warn(QStringLiteral("%1 (%2 x %3, split %4 x %5) does not fit the record of monitor %6 "
                                "(%7 x %8, split %9 x %10); no VWF file is written.")
                     .arg(who)
                     .arg(record.res_x)
                     .arg(record.res_y)
                     .arg(c.splitRows)
                     .arg(c.splitColumns)
                     .arg(c.hMonitor)
                     .arg(l.width)
                     .arg(l.height)
                     .arg(l.rows)
                     .arg(l.columns));
            return false;
        }
        // Cells are numbered row by row: with 3 columns, row 1, column 2 is cell 5. A second
        // channel for a taken cell is refused, as it would overwrite the first one's pixels.
        const int owner = l.owners[std::size_t(c.splitRow * c.splitColumns + c.splitColumn)];
        if (owner >= 0) {
            warn(QStringLiteral(
                "%1: cell row %2, column %3 of monitor %4 is taken by projector %5; no VWF file "
                "is written.")
                     .arg(who)
                     .arg(c.splitRow)
                     .arg(c.splitColumn)
                     .arg(c.hMonitor)
                     .arg(owner));
            return false;
        }
    }
    return true;
}

// Gives null when the projector has no mapping or its index lies outside the list; warp2d() then
// wraps neither coordinate.
const Mapping* VWFExporter::Run::mappingOf(int projector)
{
    const int index = p.mappingIndexOf(projector);
    return index >= 0 && std::size_t(index) < p.mappings.size() ? p.mappings[std::size_t(index)] : nullptr;
}

// Allocates the maps and fills in the header for the first channel of a record. Output position,
// host name, projector name and projector size are set only here, so a merged record keeps those
// of the channel that created it.
VWB_WarpBlend* VWFExporter::Run::newRecord(const ProjectorData& record, const VWFChannelInfo& c)
{
    using namespace VWFHeader;
    // The unique_ptr owns the record until release() hands it to records, whose entries ~Run()
    // frees.
    auto owned = std::make_unique<VWB_WarpBlend>();
    VWB_WarpBlend* r = owned.get();
    const int width = e.stitchSplits ? c.splitColumns * record.res_x : record.res_x;
    const int height = e.stitchSplits ? c.splitRows * record.res_y : record.res_y;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    r->setInt32(Monitor, c.hMonitor);
    r->setInt32(Width, width);
    r->setInt32(Height, height);
    // The cast cannot overflow, because checked() has already bounded this same product.
    r->setInt32(WarpBytes, std::int32_t(pixels * 16));
    // A merged record may keep cells no channel fills, and those stay zero; any other is written whole.
    const auto bytes = [&](std::size_t perPixel) {
        // The trailing parentheses zero the array; the other form leaves the bytes indeterminate
        // until the warp and the shading fill them.
        return e.stitchSplits ? new std::uint8_t[pixels * perPixel]() : new std::uint8_t[pixels * perPixel];
    };
    r->warpMap = bytes(16);
    r->blendMap = bytes(4);
    std::uint32_t flags = 0;
    if (e.blackLevelAdjust) {
        // Allocated under the same switch by which run() counts three maps a record instead of
        // two, so the two places must change together.
        r->blackMap = bytes(4);
        flags = Flag::BlackLevel;
        r->setFloat(BlackRange, e.blackDark);
        r->setFloat(BlackRange + 4, e.blackBright);
    }
    // Only an unstitched part needs to tell the runtime its place. Row 0, column 1 of a split with
    // 1 row and 2 columns is stored as 0, 1, 1, 2, and for 1920 x 1080 channels the full size is
    // 3840 x 1080.
    if (!e.stitchSplits && (c.splitRows > 1 || c.splitColumns > 1)) {
        flags |= Flag::SplitPart;
        const float cell[4]
            = { float(c.splitRow), float(c.splitColumn), float(c.splitRows), float(c.splitColumns) };
        for (std::size_t i = 0; i < 4; ++i)
            r->setFloat(SplitCell + 4 * i, cell[i]);
        r->setFloat(SplitSize, float(c.splitColumns) * float(record.res_x));
        r->setFloat(SplitSize + 4, float(c.splitRows) * float(record.res_y));
        r->setFloat(SplitMarker, 2.0f);
    }
    // Has to come before the warp, which adds its own bit to this field.
    r->setUInt32(Flags, flags);

    for (std::size_t i = 0; i < 4; ++i)
        r->setFloat(ColourGain + 4 * i, 1.0f);
    r->setFloat(OutputPosition, float(c.output_x));
    r->setFloat(OutputPosition + 4, float(c.output_y));
    const bool pm = e.mode == Exporter::ModeProjectionMapping;
    const int mappingIndex = p.mappingIndexOf(record.num);
    // The stored number counts from 1 while the mapping name below keeps the zero-based index:
    // index 2 gives number 3 and "Mapping 2". An index of -1 gives number 0.
    r->setInt32(MappingNumber, pm ? 1 : mappingIndex + 1);
    r->setText(ProjectorName, record.name);
    // The highest pixel index rather than the pixel count: a width of 1920 is stored as 1919.
    r->setFloat(ProjectorSize, float(record.res_x - 1));
    r->setFloat(ProjectorSize + 4, float(record.res_y - 1));
    float scaleX = 1.0f, scaleY = 1.0f;
    if (e.mode == Exporter::Mode2D) {
        const MappingData data = p.getMappingData(record.num);
        // Content size relative to the projector's: a mapping 3840 wide on a projector 1920 wide
        // gives 2. In the other modes the scale stays 1.
        scaleX = float(data.width / record.res_x);
        scaleY = float(data.height / record.res_y);
    }
    r->setFloat(ContentScale, scaleX);
    r->setFloat(ContentScale + 4, scaleY);
    r->setFloat(ContentRect + 8, 1.0f);
    r->setFloat(ContentRect + 12, 1.0f);
    r->setText(MappingName,
        pm ? std::string("ProjectionMapping") : QStringLiteral("Mapping %1").arg(mappingIndex).toStdString());
    r->setText(HostName, c.hostName.toStdString());

    records.push_back(owned.release());
    layouts.push_back({ r, c.hMonitor, record.res_x, record.res_y, c.splitRows, c.splitColumns,
        std::vector<int>(std::size_t(c.splitRows) * std::size_t(c.splitColumns), -1) });
    return r;
}

// Fills one channel's cell in all maps of its record. On false a warning has been issued and the
// record may be left half filled, so the caller must not write it.
bool VWFExporter::Run::add(const ProjectorData& record, const VWFChannelInfo& channel)
{
    if (!checked(record, channel))
        return false;
    Layout* layout = nullptr;
    if (e.stitchSplits)
        for (Layout& l : layouts)
            if (l.monitor == channel.hMonitor)
                layout = &l;
    // newRecord() may reallocate layouts, so the reference below is bound only afterwards. The
    // pointer found above stays valid because no layout is added when one was found.
    VWB_WarpBlend* r = layout ? layout->record : newRecord(record, channel);
    Layout& l = layout ? *layout : layouts.back();
    // Counted before the pixels exist, which is why writeFilled() may run only after add() has
    // returned true.
    ++l.filled;
    if (e.stitchSplits)
        l.owners[std::size_t(channel.splitRow * channel.splitColumns + channel.splitColumn)] = record.num;
    // The stride is the record's full width, so in a merged record one row of a cell skips over
    // its neighbours' pixels to reach the next.
    Cell cell { r, std::size_t(r->width()), 0, 0, record.res_x, record.res_y };
    if (e.stitchSplits) {
        cell.top = std::size_t(channel.splitRow) * std::size_t(record.res_y);
        cell.left = std::size_t(channel.splitColumn) * std::size_t(record.res_x);
    }
    // The masks come first: the dithering, the one part bound to a single thread (it draws the C
    // library's numbers in order), then runs beside the warp's rays, which draw none.
    const Shades masks = shades(record);
    if (!masks.problem.isEmpty()) {
        // The warp runs even though its result is discarded: if it fails, its own warning is the
        // one given, and the mask problem is reported only when the warp would have succeeded.
        if (warp(record, cell))
            warn(masks.problem);
        return false;
    }
    if (QThreadPool::globalInstance()->maxThreadCount() < 2) {
        if (!warp(record, cell))
            return false;
        shade(masks, cell);
    } else {
        // Both sides work on the same record without a lock. shade() writes only the blend and
        // black maps, the warp only the warp map and the flags field; a step added to either must
        // keep to that division.
        std::thread beside([&] { shade(masks, cell); });
        // Declared after the thread so that it is destroyed first: a std::thread destroyed while
        // still joinable terminates the program.
        const JoinedThread joined(beside);
        if (!warp(record, cell))
            return false;
    }
    // Set after both branches have finished with the record. It must be the same float that
    // shade() divides by, or stored levels and scale no longer match.
    if (e.blackLevelAdjust)
        cell.record->setFloat(VWFHeader::BlackScale, float(masks.blackScale));
    return true;
}

// Only the front record is ever written, which keeps the file in creation order. With channels on
// monitors 0, 1, 0 the counts due are 2 and 1: after the second channel record 1 is full but waits
// behind record 0, and after the third both are written.
int VWFExporter::Run::writeFilled(const std::vector<int>& channelsDue, std::ostream& out)
{
    while (!records.empty() && layouts[written].filled == channelsDue[written]) {
        const int result = SaveVWFRecord(*records.front(), out);
        // The record that failed stays in records and is freed by ~Run().
        if (result != VWFResult::Ok)
            return result;
        std::vector<VWB_WarpBlend*> done { records.front() };
        DeleteVWF(done);
        // Has to follow the deletion, as a pointer left in the list would be freed again by
        // ~Run().
        records.erase(records.begin());
        layouts[written].record = nullptr;
        ++written;
    }
    return VWFResult::Ok;
}

bool VWFExporter::Run::warp(const ProjectorData& record, const Cell& cell)
{
    switch (e.mode) {
    case Exporter::Mode2D:
        return warp2d(record, cell);
    case Exporter::Mode3D:
        return warp3d(record, cell);
    // Projection mapping is the one mode left here, because run() turns away all others.
    default:
        return warpPM(record, cell);
    }
}

// Evaluates the projector-to-image function a row at a time and stores u, v, 1, 0 for each pixel.
bool VWFExporter::Run::warp2d(const ProjectorData& record, const Cell& cell)
{
    const math::Interpolation* f = p.getTransformationProjToImg(record.num);
    if (!f) {
        warn(QStringLiteral("%1 has no warp function from projector to image; no VWF file is written.")
                 .arg(projectorName(record)));
        return false;
    }
    const Mapping* mapping = mappingOf(record.num);
    const bool wrapU = mapping && mapping->wrapU, wrapV = mapping && mapping->wrapV;
    const std::vector<double> xs = spanning(cell.width), ys = spanning(cell.height);
    std::vector<Avec2<double>> row(std::size_t(cell.width));
    for (int j = 0; j < cell.height; ++j) {
        f->perform_row(xs.data(), ys[std::size_t(j)], cell.width, row.data());
        for (int k = 0; k < cell.width; ++k) {
            const Avec2<double>& q = row[std::size_t(k)];
            // fmod drops the whole part where the mapping wraps: 1.25 becomes 0.25 and 1.0 becomes
            // 0. The sign is kept, so -1.25 becomes -0.25.
            putEntry(cell.record->warpMap, cell.index(j, k), float(wrapU ? std::fmod(q.x, 1.0) : q.x),
                float(wrapV ? std::fmod(q.y, 1.0) : q.y), 1.0f, 0.0f);
        }
    }
    return true;
}

// Fits functions to the projector's pairs of 2D coordinate and 3D point, then samples them over
// the pixel grid. A function returns only two values, so two are fitted over the same coordinates:
// one yields x and y, the other x and z.
bool VWFExporter::Run::warp3d(const ProjectorData& record, const Cell& cell)
{
    std::vector<Avec2<double>> coords;
    std::vector<Avec3<double>> points;
    if (!p.getCoordPairsNormalized(record.num, coords, points, p.useTarvik, true, true, true)
        || coords.empty()) {
        warn(
            QStringLiteral("%1 has no coordinate pairs; no VWF file is written.").arg(projectorName(record)));
        return false;
    }
    std::vector<Avec2<double>> xy, xz;
    xy.reserve(points.size());
    xz.reserve(points.size());
    for (const Avec3<double>& q : points) {
        xy.emplace_back(q.x, q.y);
        xz.emplace_back(q.x, q.z);
    }
    math::InterpolationBuilder* builder = p.getInterpolationBuilder(SorelProject::FULL_MESH, true);
    const std::shared_ptr<math::Interpolation> f1 = builder ? builder->getPtr(coords, xy) : nullptr;
    const std::shared_ptr<math::Interpolation> f2 = builder ? builder->getPtr(coords, xz) : nullptr;
    if (!f1 || !f2) {
        warn(QStringLiteral("%1: no warp function fits its coordinate pairs; no VWF file is written.")
                 .arg(projectorName(record)));
        return false;
    }
    const std::vector<double> xs = spanning(cell.width), ys = spanning(cell.height);
    std::vector<Avec2<double>> a(std::size_t(cell.width)), b(std::size_t(cell.width));
    for (int j = 0; j < cell.height; ++j) {
        f1->perform_row(xs.data(), ys[std::size_t(j)], cell.width, a.data());
        f2->perform_row(xs.data(), ys[std::size_t(j)], cell.width, b.data());
        // The entry is x, z, -y, 1, the same axis order as in warpPM(): the point (1, 2, 3) is
        // stored as 1, 3, -2, 1. The x of the second function is a duplicate and goes unused.
        for (int k = 0; k < cell.width; ++k)
            putEntry(cell.record->warpMap, cell.index(j, k), float(a[std::size_t(k)].x),
                float(b[std::size_t(k)].y), float(-a[std::size_t(k)].y), 1.0f);
    }
    VWB_WarpBlend& r = *cell.record;
    // Combined with the bits newRecord() set, which a plain assignment would lose. Further
    // channels of a merged record set the same bit again without effect.
    r.setUInt32(VWFHeader::Flags, r.uint32At(VWFHeader::Flags) | VWFHeader::Flag::Points3D);
    return true;
}

// Sends a ray through each pixel: the function takes the pixel's centre to the ideal image, the
// device camera turns that position into a ray, and the nearest screen hit supplies the entry,
// either its texture coordinates or its 3D point.
bool VWFExporter::Run::warpPM(const ProjectorData& record, const Cell& cell)
{
    const math::Interpolation* g = p.getTransformationProjToIdeal(record.num);
    if (!g) {
        warn(QStringLiteral("%1 has no warp function from projector to ideal image; no VWF file is written.")
                 .arg(projectorName(record)));
        return false;
    }
    VWB_WarpBlend& r = *cell.record;
    if (!e.pixelMapping)
        r.setUInt32(VWFHeader::Flags, r.uint32At(VWFHeader::Flags) | VWFHeader::Flag::Points3D);
    const math::CviewCam camera = p.getDeviceCamera(record.num);
    const std::vector<Mapping*> screens = p.mappings;
    // Called once before the rows are spread over threads, so this step itself is not run
    // concurrently.
    Mapping::prepareTracing(screens);
    const std::vector<double> xs = centres(cell.width), ys = centres(cell.height);
    const bool textures = e.pixelMapping;
    // Each row writes only its own entries: the same bytes on any number of threads.
    math::ParallelFor::run(std::size_t(cell.height), [&](std::size_t row) {
        const int j = int(row);
        // Each row has its own buffer, since a shared one would be overwritten by rows running at
        // the same time.
        std::vector<Avec2<double>> ideal(std::size_t(cell.width));
        g->perform_row(xs.data(), ys[row], cell.width, ideal.data());
        for (int k = 0; k < cell.width; ++k) {
            Avec3<double> origin, direction, point, normal;
            Avec2<double> uv;
            camera.generateRay(ideal[std::size_t(k)], origin, direction);
            const std::size_t at = cell.index(j, k);
            // A negative result means that the ray meets no screen. The entry is then all zero,
            // which differs from a hit in either form: texture entries have 1 in third place and
            // points have 1 in fourth.
            if (Mapping::traceNearest(screens, origin, direction, point, normal, uv) < 0)
                putEntry(r.warpMap, at, 0.0f, 0.0f, 0.0f, 0.0f);
            else if (textures)
                putEntry(r.warpMap, at, float(uv.x), float(uv.y), 1.0f, 0.0f);
            else
                putEntry(r.warpMap, at, float(point.x), float(point.z), float(-point.y), 1.0f);
        }
    });
    return true;
}

// Generates the masks for the current mode at the projector's resolution. A mismatch is returned
// as text instead of being logged, because add() decides which warning is given.
VWFExporter::Run::Shades VWFExporter::Run::shades(const ProjectorData& record) const
{
    const BlendGenerators& generators = BlendGenerators::current();
    const int word = BlendGenerators::flags(e.blending, e.clipping, e.uniformity);
    const int n = record.num, w = record.res_x, h = record.res_y;
    const bool pm = e.mode == Exporter::ModeProjectionMapping;
    Shades s;
    s.blend = e.mode == Exporter::Mode2D ? generators.projector2d(p, n, w, h, word)
        : e.mode == Exporter::Mode3D     ? generators.projector3d(p, n, w, h, word, false)
                                         : generators.projectorPM(p, n, w, h, word);
    if (e.blackLevelAdjust)
        s.black = pm ? generators.blackLevelPM(p, n, true, w, h, true)
                     : generators.blackLevel(p, n, true, w, h, true);
    const cv::Mat* masks[] = { &s.blend, e.blackLevelAdjust ? &s.black : nullptr };
    for (const cv::Mat* mask : masks) {
        // shade() reads rows as cv::Vec3f without checks of its own, so any other type or size
        // would be read wrongly or out of bounds. An empty mask fails here as well, the resolution
        // being at least 1 x 1.
        if (mask && (mask->type() != CV_32FC3 || mask->cols != w || mask->rows != h)) {
            s.problem = QStringLiteral(
                "%1: a shading mask of %2 x %3 pixels (type %4) is not the projector's %5 x %6 "
                "colour image; no VWF file is written.")
                            .arg(projectorName(record))
                            .arg(mask->cols)
                            .arg(mask->rows)
                            .arg(mask->type())
                            .arg(w)
                            .arg(h);
            return s;
        }
    }
    s.blackScale = kStitchedBlackScale;
    if (e.blackLevelAdjust && !e.stitchSplits) {
        double low = 0.0;
        // minMaxLoc takes a single channel, so reshape(1) lays the three colours side by side and
        // the maximum is taken over all of them. An unstitched record thereby uses the full byte
        // range for its own brightest value.
        cv::minMaxLoc(s.black.reshape(1), &low, &s.blackScale);
    }
    return s;
}

// Converts the float masks to bytes. The order of the loops and of the three calls per pixel is
// part of the result, because each call takes the next number of the sequence: the whole blend map
// comes first, then the black map.
void VWFExporter::Run::shade(const Shades& masks, const Cell& cell) const
{
    const int w = cell.width, h = cell.height;
    for (int j = 0; j < h; ++j) {
        const cv::Vec3f* in = masks.blend.ptr<cv::Vec3f>(j);
        std::uint8_t* out = cell.record->blendMap + cell.index(j, 0) * 4;
        for (int k = 0; k < w; ++k, out += 4) {
            // The channels are stored in reverse, turning OpenCV's customary BGR order into RGB. A
            // level of 0.5 gives 127.5 and so becomes 127 or 128, depending on the number drawn.
            out[0] = dither(255.0f * in[k][2]);
            out[1] = dither(255.0f * in[k][1]);
            out[2] = dither(255.0f * in[k][0]);
            out[3] = 255;
        }
    }
    // Without black levels there is neither a mask nor a map to fill, and no numbers are drawn for
    // them.
    if (!e.blackLevelAdjust)
        return;
    // The scale is rounded to float first because the header stores it as a float. A scale of
    // 0.125 gives the factor 2040, so 0.0625 becomes 127.5, and anything from 0.125 up becomes
    // 255. An entirely black mask has scale 0, where the plain 255 avoids dividing by zero.
    const double factor = float(masks.blackScale) > 0.0f ? 255.0 / double(float(masks.blackScale)) : 255.0;
    for (int j = 0; j < h; ++j) {
        const cv::Vec3f* in = masks.black.ptr<cv::Vec3f>(j);
        std::uint8_t* out = cell.record->blackMap + cell.index(j, 0) * 4;
        for (int k = 0; k < w; ++k, out += 4) {
            out[0] = dither(factor * double(in[k][2]));
            out[1] = dither(factor * double(in[k][1]));
            out[2] = dither(factor * double(in[k][0]));
            out[3] = 255;
        }
    }
}

VWFExporter::VWFExporter(int numericId_, QObject* parent, SorelProject* project_, int mode_)
    : Exporter(parent, project_, mode_)
    , numericId(numericId_)
{
    if (project_)
        connect(project_, &SorelProjectBase::databaseChanged, this, &VWFExporter::onProjectorCountChanged);
    // Called once directly, since the signal reports only later changes of the database.
    onProjectorCountChanged();
}

VWFExporter::~VWFExporter() = default;

void VWFExporter::setExportPath(QString value)
{
    change(exportPath, value);
}

void VWFExporter::setBlending(bool value)
{
    change(blending, value);
}

void VWFExporter::setClipping(bool value)
{
    change(clipping, value);
}

void VWFExporter::setUniformity(bool value)
{
    change(uniformity, value);
}

void VWFExporter::setBlackLevelAdjust(bool value)
{
    change(blackLevelAdjust, value);
}

void VWFExporter::setBlackDark(float value)
{
    change(blackDark, value);
}

void VWFExporter::setBlackBright(float value)
{
    change(blackBright, value);
}

void VWFExporter::setStitchSplits(bool value)
{
    change(stitchSplits, value);
}

void VWFExporter::setPixelMapping(bool value)
{
    change(pixelMapping, value);
}

// Replaces the whole list and signals even if nothing differs. The length is not adjusted to the
// projectors here; run() refuses a projector that has no entry.
void VWFExporter::setChannelInfos(std::vector<VWFChannelInfo> value)
{
    channelInfos = std::move(value);
    emit settingsChanged();
}

void VWFExporter::onProjectorCountChanged()
{
    if (followProjectorCount(channelInfos, project, [](VWFChannelInfo&, const ProjectorData&) {}))
        emit settingsChanged();
}

// Assigns the members directly instead of through the setters, so no signal is sent. A missing tag
// takes the default given here, and the tag names must stay the same as in writeToXML().
void VWFExporter::readFromXML(qtXmlSettings& settings)
{
    const auto flag
        = [&](const char* key, int fallback) { return settings.getValue(QLatin1String(key), fallback) != 0; };
    exportPath = settings.getValue(QStringLiteral("export_path"), QString());
    blending = flag("blending", 1);
    clipping = flag("clipping", 1);
    uniformity = flag("uniformity", 1);
    blackLevelAdjust = flag("blackLevelAdjust", 1);
    blackDark = float(settings.getValue(QStringLiteral("blackDark"), 0.0));
    blackBright = float(settings.getValue(QStringLiteral("blackBright"), 1.0));
    stitchSplits = flag("stitchSplits", 1);
    pixelMapping = flag("pixelMapping", 0);
    // Cleared first because the rows are appended; a second read would otherwise add to the old
    // list.
    channelInfos.clear();
    readRowGroup(settings, QStringLiteral("channelInfos"), QStringLiteral("channel"),
        [&](int, const QDomElement& element) {
            // Missing attributes take the fallback text, so an entry without "enabled" counts as
            // enabled. Split and cell numbers are taken as they are; checked() tests them at
            // export.
            const auto integer = [&element](const char* name, const char* fallback) {
                return qtXmlSettings::parseInt(
                    element.attribute(QLatin1String(name), QLatin1String(fallback)));
            };
            VWFChannelInfo c;
            c.hostName = element.attribute(QStringLiteral("hostName"), QStringLiteral("localhost"));
            c.output_x = integer("output_x", "0");
            c.output_y = integer("output_y", "0");
            c.hMonitor = integer("hMonitor", "0");
            c.enabled = integer("enabled", "1") != 0;
            c.splitRows = integer("splitRows", "1");
            c.splitColumns = integer("splitColumns", "1");
            c.splitRow = integer("splitRow", "0");
            c.splitColumn = integer("splitColumn", "0");
            channelInfos.push_back(c);
        });
    // Cut or padded without a signal: reading announces nothing.
    followProjectorCount(channelInfos, project, [](VWFChannelInfo&, const ProjectorData&) {});
}

void VWFExporter::writeToXML(qtXmlSettings& settings)
{
    // Written as 1 or 0 because reading treats any number other than 0 as on.
    const auto flag = [&](const char* key, bool value) {
        settings.writeTag(QLatin1String(key), value ? QStringLiteral("1") : QStringLiteral("0"));
    };
    settings.writeTag(QStringLiteral("export_path"), exportPath);
    flag("blending", blending);
    flag("clipping", clipping);
    flag("uniformity", uniformity);
    flag("blackLevelAdjust", blackLevelAdjust);
    settings.writeTag(QStringLiteral("blackDark"), qtXmlSettings::formatDouble(double(blackDark)));
    settings.writeTag(QStringLiteral("blackBright"), qtXmlSettings::formatDouble(double(blackBright)));
    flag("stitchSplits", stitchSplits);
    flag("pixelMapping", pixelMapping);
    writeRowGroup(settings, QStringLiteral("channelInfos"), QStringLiteral("channel"), channelInfos,
        [](QDomElement& element, const VWFChannelInfo& c) {
            element.setAttribute(QStringLiteral("hostName"), c.hostName);
            element.setAttribute(QStringLiteral("output_x"), QString::number(c.output_x));
            element.setAttribute(QStringLiteral("output_y"), QString::number(c.output_y));
            element.setAttribute(QStringLiteral("hMonitor"), QString::number(c.hMonitor));
            element.setAttribute(QStringLiteral("enabled"), QString::number(c.enabled ? 1 : 0));
            element.setAttribute(QStringLiteral("splitRows"), QString::number(c.splitRows));
            element.setAttribute(QStringLiteral("splitColumns"), QString::number(c.splitColumns));
            element.setAttribute(QStringLiteral("splitRow"), QString::number(c.splitRow));
            element.setAttribute(QStringLiteral("splitColumn"), QString::number(c.splitColumn));
        });
}

// Makes a new editor on each call and keeps no pointer to it, so its lifetime is up to the caller.
QWidget* VWFExporter::getControlWidget()
{
    return new VWFEditor(this, nullptr);
}

bool VWFExporter::run(SorelProject* project_)
{
    if (mode != Mode2D && mode != Mode3D && mode != ModeProjectionMapping) {
        warn(QStringLiteral("The VWF export runs in 2D, 3D and projection mapping only, not in mode %1; no "
                            "file is written.")
                 .arg(mode));
        return false;
    }
    if (!project_)
        return false;
    const std::vector<ProjectorData> records = project_->projectors;
    // The records the channels make, in the order they are made, and how many channels fill each:
    // a record is written as soon as its last channel is in, so memory holds only unfinished ones.
    std::vector<int> channelsDue;
    // Runs parallel to channelsDue. Channels on monitors 0, 0, 1 give the counts 2, 1 when
    // stitched and 1, 1, 1 otherwise, where a monitor is listed once per channel. This has to
    // mirror how add() picks records, or writeFilled() would compare against the wrong count.
    std::vector<int> monitors;
    for (std::size_t i = 0; i < records.size() && i < channelInfos.size(); ++i) {
        if (!channelInfos[i].enabled)
            continue;
        const auto same = std::find(monitors.begin(), monitors.end(), channelInfos[i].hMonitor);
        if (stitchSplits && same != monitors.end())
            ++channelsDue[std::size_t(same - monitors.begin())];
        else {
            monitors.push_back(channelInfos[i].hMonitor);
            channelsDue.push_back(1);
        }
    }
    const QByteArray path = exportPath.toUtf8();
    // Returns false in every case, so that it can end the return expressions below.
    const auto failed = [&](bool empty) {
        warn(empty ? QStringLiteral("No enabled channel to export; the VWF file %1 is not written.")
                         .arg(exportPath)
                   : QStringLiteral("Could not write the VWF file %1.").arg(exportPath));
        return false;
    };
    // With no channel enabled, SaveVWF gets an empty list and anything but Ok is reported. If some
    // projector lacks an entry, the loop below is used instead, since it names that projector.
    if (channelsDue.empty() && records.size() <= channelInfos.size())
        return SaveVWF(std::vector<VWB_WarpBlend*>(), path.constData()) == VWFResult::Ok || failed(true);

    Run run(*this, *project_);
    // Set when a specific warning has already been given, so that the general one at the end is
    // left out.
    bool refused = false;
    const int result = SaveVWF(path.constData(), [&](std::ostream& out) {
        const std::uint32_t mapsPerRecord = blackLevelAdjust ? 3 : 2;
        // The header holds the total number of maps and comes before any record exists, which is
        // why the channels were counted beforehand: two records with black levels make 6 maps.
        int status = SaveVWFHeader(std::uint32_t(channelsDue.size()) * mapsPerRecord, out);
        for (std::size_t i = 0; i < records.size() && status == VWFResult::Ok; ++i) {
            if (i >= channelInfos.size()) {
                warn(QStringLiteral("%1 has no channel entry; no VWF file is written.")
                         .arg(projectorName(records[i])));
                refused = true;
                return VWFResult::NothingToSave;
            }
            if (!channelInfos[i].enabled)
                continue;
            if (!run.add(records[i], channelInfos[i])) {
                refused = true;
                return VWFResult::NothingToSave;
            }
            // A write error ends the loop through its condition, and the status goes back to
            // SaveVWF.
            status = run.writeFilled(channelsDue, out);
        }
        return status;
    });
    return result == VWFResult::Ok || (!refused && failed(false));
}
