#include "ui/view3d/CloudImport.h"

#include "core/project/Logging.h"
#include "core/structuredlight/ScanFileReader.h"
#include "ui/channel/ReferenceMeshImport.h"

#include <pcl/PCLPointCloud2.h>
#include <pcl/io/pcd_io.h>
#include <pcl/io/ply_io.h>

#include <QByteArray>
#include <QFile>
#include <QList>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <string_view>

#include <sys/mman.h>

namespace CloudImport {

// Units and axes are entries of the mesh import's lists.
double unitFactor(Unit unit)
{
    return ReferenceMeshImport::unitFactor(int(unit));
}

namespace {

void setProblem(QString* problem, const QString& reason)
{
    if (problem)
        *problem = reason;
}

// Numbers beyond float, "nan" and "inf" would put points at infinity: they read as 0.
float narrowed(double value)
{
    if (!std::isfinite(value) || std::fabs(value) > double(std::numeric_limits<float>::max()))
        return 0.0f;
    return float(value);
}

// A whole field as a number, 0 when it is none.
double fieldNumber(std::string_view field)
{
    if (!field.empty() && field.front() == '+')
        field.remove_prefix(1);
    double value = 0.0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size())
        return 0.0;
    return narrowed(value);
}

// The number a field starts with (after blanks), read up to the first character that is no part of it.
bool leadingNumber(std::string_view field, double& value)
{
    while (!field.empty() && (field.front() == ' ' || field.front() == '\t'))
        field.remove_prefix(1);
    if (!field.empty() && field.front() == '+')
        field.remove_prefix(1);
    double read = 0.0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), read);
    if (end == field.data())
        return false;
    value = error == std::errc() ? narrowed(read) : 0.0;
    return true;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The whole file; text formats refuse NUL bytes, which only a binary file chosen by mistake holds.
bool readText(const QString& file, QByteArray& bytes, QString* problem)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        setProblem(problem, QStringLiteral("cannot be opened"));
        return false;
    }
    bytes = in.readAll();
    if (bytes.contains('\0')) {
        setProblem(problem, QStringLiteral("holds NUL bytes, it is no text file"));
        return false;
    }
    return true;
}

// Fields of the line split at runs of white space, without the white space at its ends; more than
// `Max` fields count as Max + 1.
template <std::size_t Max> struct Fields
{
    std::array<std::string_view, Max + 1> field;
    std::size_t count = 0;

    void split(const char* begin, const char* end)
    {
        count = 0;
        const char* p = begin;
        while (p < end) {
            while (p < end && isBlank(*p))
                ++p;
            if (p == end)
                break;
            const char* start = p;
            while (p < end && !isBlank(*p))
                ++p;
            if (count == Max + 1)
                return;
            field[count++] = std::string_view(start, std::size_t(p - start));
        }
    }
    double number(std::size_t i) const { return fieldNumber(field[i]); }
};

template <typename LineFunction> void forEachLine(const QByteArray& bytes, LineFunction&& line)
{
    const char* p = bytes.constData();
    const char* const end = p + bytes.size();
    while (p < end) {
        const char* next = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
        const char* lineEnd = next ? next : end;
        line(p, lineEnd);
        p = lineEnd + 1;
    }
}

bool noPoints(std::size_t count, QString* problem)
{
    if (count == 0) {
        setProblem(problem, QStringLiteral("holds no points"));
        return true;
    }
    return false;
}

void finish(PointCloudT& cloud)
{
    cloud.width = std::uint32_t(cloud.size());
    cloud.height = 1;
    cloud.is_dense = true;
}

template <typename Read> bool guarded(Read&& read, QString* problem)
{
    setProblem(problem, QString());
    try {
        return read();
    } catch (const std::bad_alloc&) {
        setProblem(problem, QStringLiteral("too large for the memory"));
    } catch (const std::exception& e) {
        setProblem(
            problem, QStringLiteral("the point library failed: %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        setProblem(problem, QStringLiteral("the point library failed"));
    }
    return false;
}

// A scan's points fill hundreds of megabytes: large pages spare most of the faults of their first writes.
void adviseHugePages(void* begin, std::size_t bytes)
{
    const std::uintptr_t page = 4096;
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(begin) + bytes;
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

// The first `count` points' stored fields into PointNT by name: 32-bit floats as they are, 64-bit ones
// narrowed, a 4-byte rgb or rgba of any type as its packed bytes; any other type of a known field refuses
// the file.
bool toPoints(const pcl::PCLPointCloud2& blob, std::size_t count, PointCloudT& cloud, QString* problem,
    std::size_t& dropped)
{
    struct Target
    {
        const char* name;
        std::size_t offset;
    };
    static const Target targets[] = { { "x", offsetof(PointNT, x) }, { "y", offsetof(PointNT, y) },
        { "z", offsetof(PointNT, z) }, { "normal_x", offsetof(PointNT, normal_x) },
        { "normal_y", offsetof(PointNT, normal_y) }, { "normal_z", offsetof(PointNT, normal_z) },
        // PLY writers name the normal so.
        { "nx", offsetof(PointNT, normal_x) }, { "ny", offsetof(PointNT, normal_y) },
        { "nz", offsetof(PointNT, normal_z) }, { "intensity", offsetof(PointNT, intensity) },
        { "curvature", offsetof(PointNT, curvature) }, { "rgb", offsetof(PointNT, rgba) },
        { "rgba", offsetof(PointNT, rgba) } };
    struct Copy
    {
        std::size_t from;
        std::size_t to;
        bool narrow;
        std::size_t bytes; // of the target
    };
    std::vector<Copy> copies;
    for (const pcl::PCLPointField& field : blob.fields) {
        for (const Target& target : targets) {
            if (field.name != target.name)
                continue;
            const bool colour = target.offset == offsetof(PointNT, rgba);
            const bool packed = colour
                && (field.datatype == pcl::PCLPointField::FLOAT32
                    || field.datatype == pcl::PCLPointField::UINT32
                    || field.datatype == pcl::PCLPointField::INT32);
            const bool single = !colour && field.datatype == pcl::PCLPointField::FLOAT32;
            const bool wide = !colour && field.datatype == pcl::PCLPointField::FLOAT64;
            if (field.count != 1 || !(packed || single || wide)) {
                setProblem(problem,
                    QStringLiteral("field %1 is not one number of a readable type")
                        .arg(QString::fromStdString(field.name)));
                return false;
            }
            const std::size_t size = wide ? 8 : 4;
            if (std::size_t(field.offset) + size > blob.point_step) {
                setProblem(problem,
                    QStringLiteral("field %1 lies outside the point")
                        .arg(QString::fromStdString(field.name)));
                return false;
            }
            // Neighbours in both the file and PointNT (x, y, z mostly) become one copy.
            Copy* previous = copies.empty() ? nullptr : &copies.back();
            if (!wide && previous && !previous->narrow && previous->from + previous->bytes == field.offset
                && previous->to + previous->bytes == target.offset)
                previous->bytes += 4;
            else
                copies.push_back({ field.offset, target.offset, wide, 4 });
        }
    }
    if (blob.data.size() < count * blob.point_step) {
        setProblem(problem, QStringLiteral("data shorter than its points"));
        return false;
    }
    // Each kept point is written once, its fields a word at a time: a scan has millions of points.
    cloud.points.reserve(count);
    adviseHugePages(cloud.points.data(), count * sizeof(PointNT));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* source = blob.data.data() + i * blob.point_step;
        PointNT p;
        auto* target = reinterpret_cast<std::uint8_t*>(&p);
        for (const Copy& c : copies) {
            if (c.narrow) {
                double value;
                std::memcpy(&value, source + c.from, sizeof value);
                const float f = float(value);
                std::memcpy(target + c.to, &f, sizeof f);
            } else {
                for (std::size_t k = 0; k < c.bytes; k += 4)
                    std::memcpy(target + c.to + k, source + c.from + k, 4);
            }
        }
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
            cloud.points.push_back(p);
    }
    const std::size_t kept = cloud.size();
    dropped = count - kept;
    cloud.resize(kept);
    finish(cloud);
    return true;
}

void reportDropped(const QString& file, std::size_t dropped)
{
    if (dropped > 0)
        qCWarning(lcUi).noquote()
            << QStringLiteral("%1: %2 points without finite coordinates were dropped").arg(file).arg(dropped);
}

// Bytes of one value of a PLY type; 0 for an unknown type.
int plyTypeSize(const QByteArray& type)
{
    static const std::pair<const char*, int> sizes[]
        = { { "char", 1 }, { "uchar", 1 }, { "int8", 1 }, { "uint8", 1 }, { "short", 2 }, { "ushort", 2 },
              { "int16", 2 }, { "uint16", 2 }, { "int", 4 }, { "uint", 4 }, { "int32", 4 }, { "uint32", 4 },
              { "float", 4 }, { "float32", 4 }, { "double", 8 }, { "float64", 8 } };
    for (const auto& s : sizes)
        if (type == s.first)
            return s.second;
    return 0;
}

// The point library puts a vertex's colour where red is and moves on at blue, alpha into the same word:
// byte colours in any other order write outside its points.
QString colourProblem(const QList<QByteArray>& names, const QList<bool>& bytes)
{
    // One letter a property: r, g, b, a for the byte colours, '.' for the rest.
    QByteArray kinds;
    for (int i = 0; i < names.size(); ++i) {
        QByteArray name = names[i];
        if (name.startsWith("diffuse_") && name != "diffuse_alpha")
            name = name.mid(8);
        const bool colour
            = bytes[i] && (name == "red" || name == "green" || name == "blue" || name == "alpha");
        kinds += colour ? name.front() : '.';
    }
    const int run = kinds.indexOf("rgb");
    if (run >= 0)
        kinds.replace(run, kinds.mid(run, 4) == "rgba" ? 4 : 3, ".");
    if (kinds.contains('r') || kinds.contains('g') || kinds.contains('b') || kinds.contains('a'))
        return QStringLiteral("vertex colours not as red, green, blue and alpha after them");
    return QString();
}

// Points of an organised cloud beyond its vertices are invalid ones; this many a vertex, or a grid this
// small, is still a scan and not a header claiming gigabytes.
constexpr std::uint64_t kGridPerPoint = 16;
constexpr std::uint64_t kSmallGrid = std::uint64_t(1) << 20;

// What makes the PLY header unreadable, or empty: known lines, a vertex element with x, y and z of
// properties the point library can take, its grid (obj_info num_cols x num_rows, when both are set)
// holding the vertices, and the data the elements announce (each at its least size) within the file.
// The counts of its vertices and of its range_grid element, when it has one.
QString checkPlyHeader(const QString& file, std::uint64_t& vertices, std::optional<std::uint64_t>& rangeGrid)
{
    vertices = 0;
    rangeGrid.reset();
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot be opened");
    const qint64 fileSize = in.size();
    constexpr qint64 kMaxHeaderBytes = 65536;
    if (in.readLine(16).trimmed() != "ply")
        return QStringLiteral("no PLY file");
    bool ascii = false, haveFormat = false, haveVertex = false, inVertex = false;
    QList<QByteArray> vertexProperties;
    QList<bool> vertexBytes;
    // The cloud's size as the point library sets it: from obj_info, else from the vertex element.
    std::uint32_t columns = 0, rows = 0;
    // Least bytes of all elements; doubles keep 4e9 x 8 exact enough and free of overflow.
    double leastBytes = 0.0;
    double elementCount = 0.0, elementBytes = 0.0, elementValues = 0.0;
    QByteArray elementName;
    // Records without properties cost no byte, so the file's size bounds no count of them, and the point
    // library walks (or, for a range grid, allocates) every one it is told of.
    auto closeElement = [&] {
        const bool empty = elementCount > 0.0 && elementValues == 0.0;
        leastBytes += elementCount * (ascii ? std::max(0.0, 2.0 * elementValues) : elementBytes);
        elementCount = elementBytes = elementValues = 0.0;
        return empty;
    };
    const auto emptyElement = [&elementName] {
        return QStringLiteral("element %1 without properties").arg(QString::fromLatin1(elementName.left(32)));
    };
    for (;;) {
        if (in.pos() >= kMaxHeaderBytes || in.atEnd())
            return QStringLiteral("no end_header line in the header");
        const QByteArray line = in.readLine(kMaxHeaderBytes).simplified();
        const QList<QByteArray> words = line.split(' ');
        const QByteArray& key = words.front();
        if (key == "end_header")
            break;
        if (key == "obj_info") {
            // Read as the point library does: atoi, kept unsigned.
            if (words.size() >= 3 && (words[1] == "num_cols" || words[1] == "num_rows"))
                (words[1] == "num_cols" ? columns : rows) = std::uint32_t(std::atoi(words[2].constData()));
            continue;
        }
        if (key.isEmpty() || key == "comment")
            continue;
        if (key == "format") {
            if (words.size() != 3
                || (words[1] != "ascii" && words[1] != "binary_little_endian"
                    && words[1] != "binary_big_endian"))
                return QStringLiteral("unknown format line");
            ascii = words[1] == "ascii";
            haveFormat = true;
        } else if (key == "element") {
            if (closeElement())
                return emptyElement();
            bool ok = false;
            const qulonglong count = words.size() == 3 ? words[2].toULongLong(&ok) : 0;
            if (!ok)
                return QStringLiteral("element line without a count");
            elementName = words[1];
            elementCount = double(count);
            inVertex = words[1] == "vertex";
            if (inVertex) {
                vertices = count;
                if (columns == 0 || rows == 0) {
                    columns = std::uint32_t(count);
                    rows = 1;
                }
            } else if (words[1] == "range_grid") {
                rangeGrid = count;
            }
            haveVertex = haveVertex || inVertex;
        } else if (key == "property") {
            if (words.size() == 5 && words[1] == "list") {
                if (inVertex)
                    return QStringLiteral("list property %1 in the vertex element")
                        .arg(QString::fromLatin1(words[4].left(32)));
                const int countSize = plyTypeSize(words[2]);
                if (countSize == 0 || plyTypeSize(words[3]) == 0)
                    return QStringLiteral("unknown property type");
                elementBytes += countSize;
                elementValues += 1;
            } else if (words.size() == 3) {
                const int size = plyTypeSize(words[1]);
                if (size == 0)
                    return QStringLiteral("unknown property type %1")
                        .arg(QString::fromLatin1(words[1].left(32)));
                elementBytes += size;
                elementValues += 1;
                if (inVertex) {
                    vertexProperties << words[2];
                    vertexBytes << (words[1] == "uchar" || words[1] == "uint8");
                }
            } else {
                return QStringLiteral("malformed property line");
            }
        } else {
            return QStringLiteral("header line starts with the unknown word \"%1\"")
                .arg(QString::fromLatin1(key.left(32)));
        }
    }
    if (closeElement())
        return emptyElement();
    if (!haveFormat)
        return QStringLiteral("no format line");
    if (!haveVertex || !vertexProperties.contains("x") || !vertexProperties.contains("y")
        || !vertexProperties.contains("z"))
        return QStringLiteral("no vertex element with x, y and z");
    const QString colours = colourProblem(vertexProperties, vertexBytes);
    if (!colours.isEmpty())
        return colours;
    // The last value of an ascii file needs no separator.
    if (leastBytes - (ascii ? 1.0 : 0.0) > double(fileSize - in.pos()))
        return QStringLiteral("data shorter than the elements the header announces");
    // The point library sizes its data by the grid and writes every vertex into it.
    const std::uint64_t grid = std::uint64_t(columns) * rows;
    const std::uint64_t points = rangeGrid.value_or(vertices);
    if (grid < vertices)
        return QStringLiteral("obj_info grid %1 x %2 smaller than its %3 vertices")
            .arg(columns)
            .arg(rows)
            .arg(vertices);
    if (grid > kSmallGrid && grid / kGridPerPoint > points)
        return QStringLiteral("obj_info grid %1 x %2 far beyond its %3 points")
            .arg(columns)
            .arg(rows)
            .arg(points);
    return QString();
}

bool fitsFloat(double value)
{
    return std::fabs(value) <= double(std::numeric_limits<float>::max());
}

// A finite file position can lie beyond float once in millimetres (3e38 m): such points are dropped as
// the file's own non-finite ones are. Returns how many.
std::size_t applyConvention(PointCloudT& cloud, const Convention& convention)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < cloud.size(); ++i) {
        PointNT p = cloud[i];
        const amath::Avec3<double> position = toEditor(amath::Avec3<double>(p.x, p.y, p.z), convention);
        if (!fitsFloat(position.x) || !fitsFloat(position.y) || !fitsFloat(position.z))
            continue;
        const amath::Avec3<double> normal = ReferenceMeshImport::toScreenAxes(
            amath::Avec3<double>(p.normal_x, p.normal_y, p.normal_z), int(convention.axis));
        p.x = float(position.x);
        p.y = float(position.y);
        p.z = float(position.z);
        p.normal_x = float(normal.x);
        p.normal_y = float(normal.y);
        p.normal_z = float(normal.z);
        cloud[kept++] = p;
    }
    const std::size_t dropped = cloud.size() - kept;
    cloud.resize(kept);
    finish(cloud);
    return dropped;
}

void finish(std::vector<amath::Avec3<double>>&) { }

// The frame of the text readers: the whole file, each line to `line`, no point read a failure.
template <typename Points, typename LineFunction>
bool readLines(const QString& file, Points& points, QString* problem, LineFunction&& line)
{
    points.clear();
    const bool ok = guarded(
        [&] {
            QByteArray bytes;
            if (!readText(file, bytes, problem))
                return false;
            forEachLine(bytes, line);
            finish(points);
            return !noPoints(points.size(), problem);
        },
        problem);
    if (!ok)
        points.clear();
    return ok;
}

// After the header's check (`headerProblem` empty), the point library's reader within a guard; the stored
// fields become PointNT's, the sensor pose is the file's. With `points` only the first so many are taken
// (PLY sizes its cloud by a grid the file sets apart from them).
bool readChecked(const QString& file, const QString& headerProblem, pcl::FileReader& reader,
    PointCloudT& cloud, QString* problem, std::size_t& dropped,
    std::optional<std::uint64_t> points = std::nullopt)
{
    dropped = 0;
    cloud.clear();
    if (!headerProblem.isEmpty()) {
        setProblem(problem, headerProblem);
        return false;
    }
    const bool ok = guarded(
        [&] {
            pcl::PCLPointCloud2 blob;
            Eigen::Vector4f origin;
            Eigen::Quaternionf orientation;
            int version = 0;
            if (reader.read(QFile::encodeName(file).toStdString(), blob, origin, orientation, version) < 0) {
                setProblem(problem, QStringLiteral("the point library cannot read it"));
                return false;
            }
            const std::uint64_t held = std::uint64_t(blob.width) * blob.height;
            if (points && held < *points) {
                setProblem(problem,
                    QStringLiteral("its grid %1 x %2 holds fewer than its %3 points")
                        .arg(blob.width)
                        .arg(blob.height)
                        .arg(*points));
                return false;
            }
            if (!toPoints(blob, std::size_t(points.value_or(held)), cloud, problem, dropped))
                return false;
            cloud.sensor_origin_ = origin;
            cloud.sensor_orientation_ = orientation;
            return true;
        },
        problem);
    if (!ok)
        cloud.clear();
    return ok;
}

} // namespace

amath::Avec3<double> toEditor(const amath::Avec3<double>& file, const Convention& convention)
{
    return ReferenceMeshImport::toScreenAxes(file, int(convention.axis)) * unitFactor(convention.unit);
}

bool readPCD(const QString& file, PointCloudT& cloud, QString* problem, const QStringList& required)
{
    pcl::PCDReader reader;
    std::size_t dropped = 0;
    // 64-bit coordinates pass: the field converter narrows them.
    const bool ok = readChecked(
        file, ScanFileReader::checkHeader(file, required, true), reader, cloud, problem, dropped);
    reportDropped(file, dropped);
    return ok;
}

bool readPLY(const QString& file, const Convention& convention, PointCloudT& cloud, QString* problem)
{
    pcl::PLYReader reader;
    std::uint64_t vertices = 0;
    std::optional<std::uint64_t> rangeGrid;
    const QString headerProblem = checkPlyHeader(file, vertices, rangeGrid);
    std::size_t dropped = 0;
    if (!readChecked(file, headerProblem, reader, cloud, problem, dropped, rangeGrid.value_or(vertices)))
        return false;
    dropped += applyConvention(cloud, convention);
    reportDropped(file, dropped);
    return !noPoints(cloud.size(), problem);
}

bool readTXT(const QString& file, std::vector<amath::Avec3<double>>& points, QString* problem)
{
    Fields<4> fields;
    return readLines(file, points, problem, [&](const char* begin, const char* end) {
        fields.split(begin, end);
        if (fields.count == 3)
            points.emplace_back(fields.number(0), fields.number(1), fields.number(2));
        else if (fields.count == 4)
            points.emplace_back(fields.number(1), fields.number(2), fields.number(3));
    });
}

bool readXYZ(const QString& file, PointCloudT& cloud, QString* problem)
{
    Fields<7> fields;
    return readLines(file, cloud, problem, [&](const char* begin, const char* end) {
        fields.split(begin, end);
        const std::size_t n = fields.count;
        if (n != 3 && n != 4 && n != 6 && n != 7)
            return;
        PointNT p;
        p.x = float(fields.number(0));
        p.y = float(fields.number(1));
        p.z = float(fields.number(2));
        if (n == 4 || n == 7)
            p.intensity = float(fields.number(3));
        if (n >= 6) {
            const std::size_t at = n == 6 ? 3 : 4;
            p.normal_x = float(fields.number(at));
            p.normal_y = float(fields.number(at + 1));
            p.normal_z = float(fields.number(at + 2));
        }
        cloud.push_back(p);
    });
}

bool readPTS(const QString& file, double scale, PointCloudT& cloud, QString* problem)
{
    Fields<10> fields;
    // Colours are integers; anything else reads as 0 like any field that is no number.
    const auto byte = [&fields](std::size_t i) {
        int value = 0;
        const std::string_view f = fields.field[i];
        const auto [end, error] = std::from_chars(f.data(), f.data() + f.size(), value);
        return std::uint8_t(error == std::errc() && end == f.data() + f.size() ? value : 0);
    };
    return readLines(file, cloud, problem, [&](const char* begin, const char* end) {
        fields.split(begin, end);
        const std::size_t n = fields.count;
        if ((n != 7 && n != 10) || fields.field[0].substr(0, 2) == "//")
            return;
        PointNT p;
        p.x = narrowed(fields.number(0) * scale);
        p.y = narrowed(fields.number(1) * scale);
        p.z = narrowed(fields.number(2) * scale);
        p.intensity = float(fields.number(3) / 2048.0 + 1.0);
        p.r = byte(4);
        p.g = byte(5);
        p.b = byte(6);
        if (n == 10) {
            p.normal_x = float(fields.number(7));
            p.normal_y = float(fields.number(8));
            p.normal_z = float(fields.number(9));
        }
        cloud.push_back(p);
    });
}

bool readDistoCSV(const QString& file, std::vector<amath::Avec3<double>>& points, QString* problem)
{
    amath::Avec3<double> origin(0.0, 0.0, 0.0);
    std::vector<std::string_view> fields;
    std::string line;
    return readLines(file, points, problem, [&](const char* begin, const char* end) {
        // An empty field between two semicolons becomes one blank, in one pass over the line (replacing
        // ";;" in place moves the rest of a long line for each); empty pieces are dropped.
        line.clear();
        for (const char* c = begin; c < end; ++c) {
            line += *c;
            if (*c == ';' && c + 1 < end && c[1] == ';')
                line += ' ';
        }
        fields.clear();
        for (std::size_t start = 0; start <= line.size();) {
            std::size_t stop = line.find(';', start);
            if (stop == std::string::npos)
                stop = line.size();
            if (stop > start)
                fields.emplace_back(line.data() + start, stop - start);
            start = stop + 1;
        }
        if ((fields.size() != 19 && fields.size() != 20) || fields[0].substr(0, 3) == "Lin")
            return;
        amath::Avec3<double> p;
        if (!leadingNumber(fields[2], p.x) || !leadingNumber(fields[3], p.y)
            || !leadingNumber(fields[4], p.z))
            return;
        p = p * 1000.0;
        if (fields.size() == 19 && fields[0] == " ")
            origin = p;
        points.push_back(p - origin);
    });
}

bool readOBJVertices(const QString& file, const Convention& convention, PointCloudT& cloud, QString* problem)
{
    Fields<4> fields;
    return readLines(file, cloud, problem, [&](const char* begin, const char* end) {
        fields.split(begin, end);
        if (fields.count != 4 || fields.field[0] != "v")
            return;
        amath::Avec3<double> v;
        if (!leadingNumber(fields.field[1], v.x) || !leadingNumber(fields.field[2], v.y)
            || !leadingNumber(fields.field[3], v.z))
            return;
        const amath::Avec3<double> p = toEditor(v, convention);
        PointNT point;
        point.x = narrowed(p.x);
        point.y = narrowed(p.y);
        point.z = narrowed(p.z);
        cloud.push_back(point);
    });
}

PointCloudT toCloud(const std::vector<amath::Avec3<double>>& points)
{
    PointCloudT cloud;
    cloud.reserve(points.size());
    for (const amath::Avec3<double>& position : points) {
        PointNT p;
        p.x = narrowed(position.x);
        p.y = narrowed(position.y);
        p.z = narrowed(position.z);
        cloud.push_back(p);
    }
    finish(cloud);
    return cloud;
}

} // namespace CloudImport
