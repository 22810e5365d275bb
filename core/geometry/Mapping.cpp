#include "core/geometry/Mapping.h"
#include "core/geometry/MathConstants.h"

#include "core/geometry/BVH.h"
#include "core/project/Logging.h"
#include "core/project/qtXmlSettings.h"

#include <QDebug>
#include <QDomElement>

#include <algorithm>
#include <cmath>
#include <limits>

using amath::Avec2;
using amath::Avec3;

namespace {

using math::kPi;
using math::kTwoPi;

constexpr double kSeamMargin = kPi / 4.0;

inline double lerp(double a, double b, double f)
{
    return a * (1.0 - f) + b * f;
}

// The upper three rows of a 4×4 matrix, unpacked once per call so the per-point loops stay lean.
struct Affine
{
    double m[3][4];

    explicit Affine(const Eigen::Matrix4d& a)
    {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                m[r][c] = a(r, c);
    }
    Avec3<double> point(const Avec3<double>& p) const
    {
        return Avec3<double>(m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
            m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
            m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]);
    }
    Avec3<double> direction(const Avec3<double>& d) const
    {
        return Avec3<double>(m[0][0] * d.x + m[0][1] * d.y + m[0][2] * d.z,
            m[1][0] * d.x + m[1][1] * d.y + m[1][2] * d.z, m[2][0] * d.x + m[2][1] * d.y + m[2][2] * d.z);
    }
};

struct Affine2
{
    double a00, a01, a03, a10, a11, a13;

    explicit Affine2(const Eigen::Matrix4d& a)
        : a00(a(0, 0))
        , a01(a(0, 1))
        , a03(a(0, 3))
        , a10(a(1, 0))
        , a11(a(1, 1))
        , a13(a(1, 3))
    {
    }
    Avec2<double> apply(double u, double v) const
    {
        return Avec2<double>(a00 * u + a01 * v + a03, a10 * u + a11 * v + a13);
    }
};

// A screen's local frame both ways and its texture layout, unpacked once per call. framesOf stays inline:
// called out of line, the frames escape and the per-point loops reload them after every push_back.
struct Frames
{
    Affine toWorld, toLocal;
    Affine2 toTexture;
};

inline Frames framesOf(const amath::Ctransform3D& transform, const amath::Ctransform2D& uvTransform)
{
    return { Affine(transform.getMatrix()), Affine(transform.getInverseMatrix()),
        Affine2(uvTransform.getMatrix()) };
}

// Heading (from +y towards +x) of an azimuth measured from +x towards +y.
inline double headingFromAzimuth(double azimuth)
{
    return kPi / 2.0 - (azimuth < 0.0 ? azimuth + kTwoPi : azimuth);
}

// Brings an angle into [centre − π, centre + π].
inline double intoRange(double angle, double centre)
{
    if (angle > centre + kPi)
        return angle - kTwoPi;
    if (angle < centre - kPi)
        return angle + kTwoPi;
    return angle;
}

// Azimuth of (x, y) from +x towards +y; 0 on the axis, whatever the signs of the zeros.
inline double azimuthOf(double x, double y)
{
    return (x == 0.0 && y == 0.0) ? 0.0 : std::atan2(y, x);
}

// Raises the magnitude of a divisor to at least 1e-5, keeping its sign.
inline double guardedDivisor(double d)
{
    if (std::abs(d) < 1e-5)
        return d < 0.0 ? -1e-5 : 1e-5;
    return d;
}

// Where the line from the centre of a sphere of radius r through a local point meets the sphere, and
// the point's signed distance from it.
struct SpherePoint
{
    double azimuth, elevation, cosAzimuth, sinAzimuth;
    Avec3<double> surface;
    double distance;
};

inline SpherePoint onSphere(const Avec3<double>& l, double r)
{
    SpherePoint s;
    const double horizontal = std::sqrt(l.x * l.x + l.y * l.y);
    s.elevation = std::atan2(l.z, horizontal);
    s.azimuth = azimuthOf(l.x, l.y);
    s.cosAzimuth = std::cos(s.azimuth);
    s.sinAzimuth = std::sin(s.azimuth);
    const double ce = std::cos(s.elevation);
    s.surface = Avec3<double>(r * ce * s.cosAzimuth, r * ce * s.sinAzimuth, r * std::sin(s.elevation));
    s.distance = std::sqrt(horizontal * horizontal + l.z * l.z) - r;
    return s;
}

// Moves the headings of a point set that straddles the seam by one turn so that the set stays
// contiguous in u: only when no heading lies within 45 degrees of the centre and both outer bands hold
// headings; the smaller band moves (the band above the centre on a tie).
void keepSeamTogether(std::vector<double>& headings, double centre)
{
    size_t low = 0, high = 0, middle = 0;
    for (const double h : headings) {
        if (h < centre - kSeamMargin)
            ++low;
        else if (h > centre + kSeamMargin)
            ++high;
        else
            ++middle;
    }
    if (middle != 0 || low == 0 || high == 0)
        return;
    if (low < high) {
        for (double& h : headings)
            if (h < centre)
                h += kTwoPi;
    } else {
        for (double& h : headings)
            if (h > centre)
                h -= kTwoPi;
    }
}

void prepareOutputs(size_t count, std::vector<Avec2<double>>& uv, std::vector<Avec3<double>>& surfacePoints,
    std::vector<double>& distances)
{
    uv.clear();
    surfacePoints.clear();
    distances.clear();
    uv.reserve(count);
    surfacePoints.reserve(count);
    distances.reserve(count);
}

// Near and far ray parameters of a quadric hit, solved from the point of closest approach so that
// rays starting far away lose no precision to cancellation. a = |d|², closest = o + t0·d and
// radiusSquared − |closest|² is the squared half-chord; false when the ray misses.
inline bool chordRoots(double a, double t0, double halfChordSquared, double& t1, double& t2)
{
    if (!(a > 0.0) || !(halfChordSquared >= 0.0))
        return false;
    const double delta = std::sqrt(halfChordSquared / a);
    t1 = t0 - delta;
    t2 = t0 + delta;
    return true;
}

inline bool inUnitRange(double value)
{
    return value >= 0.0 && value <= 1.0;
}

QString formatList(const std::vector<long>& values)
{
    QString text;
    text.reserve(int(values.size() * 7));
    for (size_t i = 0; i < values.size(); ++i) {
        if (i)
            text += QLatin1Char(' ');
        text += QString::number(qlonglong(values[i]));
    }
    return text;
}

// Calls take for each whitespace-separated token of text until it returns false; false then.
template <typename Take> bool forEachToken(const QString& text, Take take)
{
    const int n = text.size();
    int i = 0;
    while (i < n) {
        while (i < n && text.at(i).isSpace())
            ++i;
        const int start = i;
        while (i < n && !text.at(i).isSpace())
            ++i;
        if (i == start)
            break;
        if (!take(text.midRef(start, i - start)))
            return false;
    }
    return true;
}

// Whitespace-separated numbers of an element's text; false (with the offending token) on anything that
// is not a number.
bool parseNumbers(const QString& text, std::vector<double>& values, QString& badToken)
{
    values.clear();
    return forEachToken(text, [&](const QStringRef& token) {
        bool ok = false;
        const double value = token.toDouble(&ok);
        if (!ok)
            badToken = token.toString();
        else
            values.push_back(value);
        return ok;
    });
}

// A vertex index as the files hold it: a finite whole number that a long holds. Whether it lies within
// the vertices is the mesh's consistency check.
bool asVertexIndex(double value, long& index)
{
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0) || std::trunc(value) != value)
        return false;
    index = long(value);
    return true;
}

// The reason an index text is refused, or an empty text when it holds a vertex index.
QString indexError(const QString& text, long& index)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        return QStringLiteral("which is not a number");
    if (!asVertexIndex(value, index))
        return QStringLiteral("which is not a vertex index");
    return QString();
}

void writeDouble(qtXmlSettings& settings, const char* name, double value)
{
    settings.writeTag(QLatin1String(name), qtXmlSettings::formatDouble(value), 0);
}

void writeInt(qtXmlSettings& settings, const char* name, int value)
{
    settings.writeTag(QLatin1String(name), QString::number(value), 0);
}

math::Crange readRange(qtXmlSettings& settings, const char* name)
{
    const std::vector<double> values
        = settings.getValue(QLatin1String(name), std::vector<double> { 0.0, 0.0 });
    if (values.size() < 2) {
        qCWarning(lcGeometry).noquote()
            << QStringLiteral("Mapping: \"%1\" needs two numbers, using 0 0").arg(QLatin1String(name));
        return math::Crange(0.0, 0.0);
    }
    return math::Crange(values[0], values[1]);
}

void readPlane(qtXmlSettings& settings, math::Cplane& plane)
{
    plane.distance = settings.getValue(QStringLiteral("distance"), 0.0);
    plane.width = readRange(settings, "width");
    plane.height = readRange(settings, "height");
}

void writePlane(qtXmlSettings& settings, const math::Cplane& plane)
{
    writeDouble(settings, "distance", plane.distance);
    settings.setValue(QStringLiteral("width"), std::vector<double> { plane.width.min, plane.width.max });
    settings.setValue(QStringLiteral("height"), std::vector<double> { plane.height.min, plane.height.max });
}

void readSphere(qtXmlSettings& settings, math::Csphere& sphere)
{
    sphere.radius = settings.getValue(QStringLiteral("radius"), 1000.0);
    sphere.headingMin = settings.getValue(QStringLiteral("headingMin"), -180.0);
    sphere.headingMax = settings.getValue(QStringLiteral("headingMax"), 180.0);
    sphere.pitchMin = settings.getValue(QStringLiteral("pitchMin"), 0.0);
    sphere.pitchMax = settings.getValue(QStringLiteral("pitchMax"), 90.0);
}

void writeSphere(qtXmlSettings& settings, const math::Csphere& sphere)
{
    writeDouble(settings, "radius", sphere.radius);
    writeDouble(settings, "headingMin", sphere.headingMin);
    writeDouble(settings, "headingMax", sphere.headingMax);
    writeDouble(settings, "pitchMin", sphere.pitchMin);
    writeDouble(settings, "pitchMax", sphere.pitchMax);
}

// The element's number list into groups of `width` values; a list of another length is rejected.
bool readGroups(
    qtXmlSettings& settings, const char* name, int width, std::vector<double>& values, QString& error)
{
    QDomElement element;
    settings.readTag(QLatin1String(name), element);
    QString badToken;
    if (!parseNumbers(element.text(), values, badToken)) {
        error
            = QStringLiteral("\"%1\" holds \"%2\", which is not a number").arg(QLatin1String(name), badToken);
        return false;
    }
    if (values.size() % size_t(width) != 0) {
        error = QStringLiteral("\"%1\" holds %2 numbers, which is not %3 per vertex")
                    .arg(QLatin1String(name))
                    .arg(values.size())
                    .arg(width);
        return false;
    }
    return true;
}

// The current form: flat number lists.
bool readMeshLists(qtXmlSettings& settings, math::CMesh& mesh, QString& error)
{
    std::vector<double> values;
    if (!readGroups(settings, "coords", 3, values, error))
        return false;
    for (size_t i = 0; i < values.size(); i += 3)
        mesh.coords.emplace_back(values[i], values[i + 1], values[i + 2]);
    if (!readGroups(settings, "uvs", 2, values, error))
        return false;
    for (size_t i = 0; i < values.size(); i += 2)
        mesh.uvs.emplace_back(values[i], values[i + 1]);
    if (!readGroups(settings, "normals", 3, values, error))
        return false;
    for (size_t i = 0; i < values.size(); i += 3)
        mesh.normals.emplace_back(values[i], values[i + 1], values[i + 2]);
    QDomElement indices;
    settings.readTag(QStringLiteral("indices"), indices);
    return forEachToken(indices.text(), [&](const QStringRef& token) {
        long index = 0;
        const QString reason = indexError(token.toString(), index);
        if (!reason.isEmpty()) {
            error = QStringLiteral("\"indices\" holds \"%1\", %2").arg(token.toString(), reason);
            return false;
        }
        mesh.indices.push_back(index);
        return true;
    });
}

// The older form: one element per vertex ("c"), texture coordinate ("uv") and index ("i"), each list
// walked once.
bool readMeshElements(qtXmlSettings& settings, math::CMesh& mesh, QString& error)
{
    const auto elements = [&settings](const char* group, const char* item, auto take) {
        const QString name = QLatin1String(item);
        const QDomElement parent = settings.getElementForAttribute(QLatin1String(group));
        int i = 0;
        for (QDomElement e = parent.firstChildElement(name); !e.isNull(); e = e.nextSiblingElement(name))
            if (!take(e, i++))
                return false;
        return true;
    };
    // A missing attribute reads as 0, an unreadable one too.
    const auto number = [](const QDomElement& e, const char* attribute) {
        const QString name = QLatin1String(attribute);
        return e.hasAttribute(name) ? qtXmlSettings::parseDouble(e.attribute(name)) : 0.0;
    };
    elements("coords", "c", [&](const QDomElement& e, int) {
        mesh.coords.emplace_back(number(e, "x"), number(e, "y"), number(e, "z"));
        return true;
    });
    elements("uvs", "uv", [&](const QDomElement& e, int) {
        mesh.uvs.emplace_back(number(e, "u"), number(e, "v"));
        return true;
    });
    return elements("indices", "i", [&](const QDomElement& e, int i) {
        long index = 0;
        const QString reason = indexError(e.text().trimmed(), index);
        if (!reason.isEmpty()) {
            error = QStringLiteral("index element %1 holds \"%2\", %3").arg(i).arg(e.text(), reason);
            return false;
        }
        mesh.indices.push_back(index);
        return true;
    });
}

} // namespace

Mapping::Mapping(QObject* parent)
    : QObject(parent)
{
    uvTransform.setPos(0.5, 0.5);
    uvTransform.setPivot(0.5, 0.5);
    mappingTypeNames = { { Perspective, "Perspective" }, { Orthographic, "Orthographic" },
        { Cylindrical, "Cylindrical" }, { SphericalPolar, "Sperical Polar" },
        { SphericalLongLat, "Spherical Longlat" }, { ReferenceMesh, "Reference Mesh" }, { Torus, "Torus" } };
}

// The triangles of one tessellation and the tree over them, with what they were built from.
struct Mapping::SearchTree
{
    SearchKey key;
    std::vector<BVHTriangle> triangles;
    std::vector<Object*> primitives; // into triangles; the tree indexes this list
    std::unique_ptr<BVH> bvh;
};

bool Mapping::SearchKey::operator==(const SearchKey& other) const
{
    if (type != other.type || culling != other.culling)
        return false;
    if (type == ReferenceMesh)
        return meshRevision == other.meshRevision;
    const math::CTorus& a = torus;
    const math::CTorus& b = other.torus;
    return a.radius == b.radius && a.radius2 == b.radius2 && a.pitchMin == b.pitchMin
        && a.pitchMax == b.pitchMax && a.headingMin == b.headingMin && a.headingMax == b.headingMax;
}

Mapping::~Mapping() = default;

void Mapping::setMappingType(int type)
{
    if (type == mappingType)
        return;
    mappingType = type;
    bvhValid = false;
    emit settingsChanged();
}

void Mapping::setMesh(const math::CMesh& mesh)
{
    if (&mesh != &referenceMesh)
        referenceMesh = mesh;
    ++meshRevision;
    bvhValid = false;
    emit settingsChanged();
}

Mapping::SearchKey Mapping::currentSearchKey() const
{
    SearchKey key;
    // Every type but the torus traces the reference mesh (only types 5 and 6 ask for a tree).
    key.type = mappingType == Torus ? Torus : ReferenceMesh;
    key.culling = culling;
    key.meshRevision = meshRevision;
    key.torus = torus;
    return key;
}

void Mapping::rebuildSearchTree(const SearchKey& key)
{
    auto built = std::make_unique<SearchTree>();
    built->key = key;
    math::CMesh tessellation;
    const math::CMesh* source = &referenceMesh;
    if (key.type == Torus) {
        tessellation = getAsMesh(73, 73);
        source = &tessellation;
    }
    if (source->indices.size() >= 3) {
        BVH::appendTriangles(*source, culling, built->triangles);
        built->primitives = BVH::primitivesOf(built->triangles);
        built->bvh = BVH::create(&built->primitives);
    }
    publishedTree.store(built.get(), std::memory_order_release);
    tree = std::move(built);
    bvhValid.store(true, std::memory_order_release);
}

void Mapping::updateBVH()
{
    const std::lock_guard<std::mutex> lock(treeMutex);
    rebuildSearchTree(currentSearchKey());
}

void Mapping::updateTransform()
{
    transform.updateMatrix();
    transform.updateInverseMatrix();
    uvTransform.updateMatrix();
    uvTransform.updateInverseMatrix();
    updateBVH();
}

const BVH* Mapping::searchTree()
{
    const SearchKey key = currentSearchKey();
    // The flag first: seen set, it was set after the tree it belongs to was published.
    const bool valid = bvhValid.load(std::memory_order_acquire);
    const SearchTree* current = publishedTree.load(std::memory_order_acquire);
    if (!(valid && current && current->key == key)) {
        const std::lock_guard<std::mutex> lock(treeMutex);
        current = tree.get();
        if (!(bvhValid.load(std::memory_order_acquire) && current && current->key == key)) {
            rebuildSearchTree(key);
            current = tree.get();
        }
    }
    return current->bvh.get();
}

void Mapping::map(const std::vector<Avec3<double>>& points, std::vector<Avec2<double>>& uv,
    std::vector<Avec3<double>>& surfacePoints, bool keepSeamTogether)
{
    if (mappingType < Perspective || mappingType > Torus)
        return;
    std::vector<double> distances;
    map(points, uv, surfacePoints, distances, keepSeamTogether);
}

void Mapping::map(const std::vector<Avec3<double>>& points, std::vector<Avec2<double>>& uv,
    std::vector<Avec3<double>>& surfacePoints, std::vector<double>& distances, bool keepSeamTogether)
{
    distances.clear();
    switch (mappingType) {
    case Perspective:
        mapPlaneCentral(planePerspective, transform, uvTransform, points, uv, surfacePoints, distances);
        break;
    case Orthographic:
        mapPlaneParallel(plane, transform, uvTransform, points, uv, surfacePoints, distances);
        break;
    case Cylindrical:
        mapCylinder(cylinder, transform, uvTransform, points, uv, surfacePoints, distances, keepSeamTogether);
        break;
    case SphericalPolar:
        mapSpherePole(sphere, transform, uvTransform, points, uv, surfacePoints, distances);
        break;
    case SphericalLongLat:
        mapSphereLongLat(
            sphereLongLat, transform, uvTransform, points, uv, surfacePoints, distances, keepSeamTogether);
        break;
    case ReferenceMesh:
        mapReferenceMeshFast(searchTree(), transform, uvTransform, points, uv, surfacePoints, traceMode);
        distances.assign(points.size(), 0.0);
        break;
    case Torus:
        mapTorus(torus, transform, uvTransform, points, uv, surfacePoints, distances);
        break;
    default:
        break;
    }
}

void Mapping::mapPlaneParallel(const math::Cplane& plane, amath::Ctransform3D transform,
    amath::Ctransform2D uvTransform, const std::vector<Avec3<double>>& points, std::vector<Avec2<double>>& uv,
    std::vector<Avec3<double>>& surfacePoints, std::vector<double>& distances)
{
    prepareOutputs(points.size(), uv, surfacePoints, distances);
    if (points.empty())
        return;
    const auto [toWorld, toLocal, toTexture] = framesOf(transform, uvTransform);
    const double widthSpan = plane.width.max - plane.width.min;
    const double heightSpan = plane.height.max - plane.height.min;
    for (const Avec3<double>& p : points) {
        const Avec3<double> l = toLocal.point(p);
        surfacePoints.push_back(toWorld.point(Avec3<double>(l.x, plane.distance, l.z)));
        distances.push_back(l.y - plane.distance);
        const double u = (l.x - plane.width.min) / widthSpan;
        const double v = 1.0 - (l.z - plane.height.min) / heightSpan;
        uv.push_back(toTexture.apply(u, v));
    }
}

void Mapping::mapPlaneCentral(const math::Cplane& plane, amath::Ctransform3D transform,
    amath::Ctransform2D uvTransform, const std::vector<Avec3<double>>& points, std::vector<Avec2<double>>& uv,
    std::vector<Avec3<double>>& surfacePoints, std::vector<double>& distances)
{
    prepareOutputs(points.size(), uv, surfacePoints, distances);
    if (points.empty())
        return;
    const auto [toWorld, toLocal, toTexture] = framesOf(transform, uvTransform);
    const double d = plane.distance;
    const double widthSpan = plane.width.max - plane.width.min;
    const double heightSpan = plane.height.max - plane.height.min;
    for (const Avec3<double>& p : points) {
        const Avec3<double> l = toLocal.point(p);
        // The surface point mirrors points behind the origin; the texture coordinates do not.
        const double a = std::max(std::abs(l.y), 1e-5);
        surfacePoints.push_back(toWorld.point(Avec3<double>(d * l.x / a, d, d * l.z / a)));
        distances.push_back(l.y - d);
        const double b = std::max(l.y, 1e-5);
        const double u = (d * l.x / b - plane.width.min) / widthSpan;
        const double v = 1.0 - (d * l.z / b - plane.height.min) / heightSpan;
        uv.push_back(toTexture.apply(u, v));
    }
}

void Mapping::mapCylinder(const math::Ccylinder& cylinder, amath::Ctransform3D transform,
    amath::Ctransform2D uvTransform, const std::vector<Avec3<double>>& points, std::vector<Avec2<double>>& uv,
    std::vector<Avec3<double>>& surfacePoints, std::vector<double>& distances, bool keepSeamTogether)
{
    prepareOutputs(points.size(), uv, surfacePoints, distances);
    if (points.empty())
        return;
    const auto [toWorld, toLocal, toTexture] = framesOf(transform, uvTransform);
    const double hMin = math::degToRad(cylinder.headingMin), hMax = math::degToRad(cylinder.headingMax);
    const double centre = (hMin + hMax) / 2.0;
    const double heightSpan = cylinder.height.max - cylinder.height.min;
    const double r = cylinder.radius;

    std::vector<double> headings, heights;
    headings.reserve(points.size());
    heights.reserve(points.size());
    for (const Avec3<double>& p : points) {
        const Avec3<double> l = toLocal.point(p);
        const double alpha = azimuthOf(l.x, l.y);
        surfacePoints.push_back(toWorld.point(Avec3<double>(r * std::cos(alpha), r * std::sin(alpha), l.z)));
        distances.push_back(std::sqrt(l.x * l.x + l.y * l.y) - r);
        headings.push_back(intoRange(headingFromAzimuth(alpha), centre));
        heights.push_back(l.z);
    }
    double headingSpan = hMax - hMin;
    if (keepSeamTogether) {
        ::keepSeamTogether(headings, centre);
        headingSpan = guardedDivisor(headingSpan);
    }
    for (size_t i = 0; i < points.size(); ++i) {
        const double u = (headings[i] - hMin) / headingSpan;
        const double v = 1.0 - (heights[i] - cylinder.height.min) / heightSpan;
        uv.push_back(toTexture.apply(u, v));
    }
}

double Mapping::sphereLongLatUV(
    const math::Csphere& sphere, const Avec3<double>& local, Avec2<double>& uv, Avec3<double>& surfacePoint)
{
    const SpherePoint s = onSphere(local, sphere.radius);
    surfacePoint = s.surface;
    const double hMin = math::degToRad(sphere.headingMin), hMax = math::degToRad(sphere.headingMax);
    const double pMin = math::degToRad(sphere.pitchMin), pMax = math::degToRad(sphere.pitchMax);
    const double heading = intoRange(headingFromAzimuth(s.azimuth), (hMin + hMax) / 2.0);
    uv = Avec2<double>((heading - hMin) / (hMax - hMin), (s.elevation - pMax) / (pMin - pMax));
    return s.distance;
}

void Mapping::mapSphereLongLat(const math::Csphere& sphere, amath::Ctransform3D transform,
    amath::Ctransform2D uvTransform, const std::vector<Avec3<double>>& points, std::vector<Avec2<double>>& uv,
    std::vector<Avec3<double>>& surfacePoints, std::vector<double>& distances, bool keepSeamTogether)
{
    prepareOutputs(points.size(), uv, surfacePoints, distances);
    if (points.empty())
        return;
    const auto [toWorld, toLocal, toTexture] = framesOf(transform, uvTransform);

    if (!keepSeamTogether) {
        for (const Avec3<double>& p : points) {
            Avec2<double> surfaceUV;
            Avec3<double> s;
            distances.push_back(sphereLongLatUV(sphere, toLocal.point(p), surfaceUV, s));
            surfacePoints.push_back(toWorld.point(s));
            uv.push_back(toTexture.apply(surfaceUV.x, surfaceUV.y));
        }
        return;
    }

    const double hMin = math::degToRad(sphere.headingMin), hMax = math::degToRad(sphere.headingMax);
    const double pMin = math::degToRad(sphere.pitchMin), pMax = math::degToRad(sphere.pitchMax);
    const double centre = (hMin + hMax) / 2.0;
    std::vector<double> headings, elevations;
    headings.reserve(points.size());
    elevations.reserve(points.size());
    for (const Avec3<double>& p : points) {
        const SpherePoint s = onSphere(toLocal.point(p), sphere.radius);
        surfacePoints.push_back(toWorld.point(s.surface));
        distances.push_back(s.distance);
        headings.push_back(intoRange(headingFromAzimuth(s.azimuth), centre));
        elevations.push_back(s.elevation);
    }
    ::keepSeamTogether(headings, centre);
    const double headingSpan = guardedDivisor(hMax - hMin);
    for (size_t i = 0; i < points.size(); ++i) {
        const double u = (headings[i] - hMin) / headingSpan;
        const double v = (elevations[i] - pMax) / (pMin - pMax);
        uv.push_back(toTexture.apply(u, v));
    }
}

void Mapping::mapSpherePole(const math::Csphere& sphere, amath::Ctransform3D transform,
    amath::Ctransform2D uvTransform, const std::vector<Avec3<double>>& points, std::vector<Avec2<double>>& uv,
    std::vector<Avec3<double>>& surfacePoints, std::vector<double>& distances)
{
    prepareOutputs(points.size(), uv, surfacePoints, distances);
    if (points.empty())
        return;
    const auto [toWorld, toLocal, toTexture] = framesOf(transform, uvTransform);
    const double pMin = math::degToRad(sphere.pitchMin), pMax = math::degToRad(sphere.pitchMax);
    for (const Avec3<double>& p : points) {
        const SpherePoint s = onSphere(toLocal.point(p), sphere.radius);
        surfacePoints.push_back(toWorld.point(s.surface));
        distances.push_back(s.distance);
        const double rho = 0.5 * (s.elevation - pMax) / (pMin - pMax);
        uv.push_back(toTexture.apply(0.5 + rho * s.cosAzimuth, 0.5 + rho * s.sinAzimuth));
    }
}

void Mapping::mapTorus(const math::CTorus& torus, amath::Ctransform3D transform,
    amath::Ctransform2D uvTransform, const std::vector<Avec3<double>>& points, std::vector<Avec2<double>>& uv,
    std::vector<Avec3<double>>& surfacePoints, std::vector<double>& distances)
{
    prepareOutputs(points.size(), uv, surfacePoints, distances);
    if (points.empty())
        return;
    const auto [toWorld, toLocal, toTexture] = framesOf(transform, uvTransform);
    const double hMin = math::degToRad(torus.headingMin), hMax = math::degToRad(torus.headingMax);
    const double pMin = math::degToRad(torus.pitchMin), pMax = math::degToRad(torus.pitchMax);
    const double headingCentre = (hMin + hMax) / 2.0, pitchCentre = (pMin + pMax) / 2.0;

    std::vector<double> headings, pitches;
    headings.reserve(points.size());
    pitches.reserve(points.size());
    for (const Avec3<double>& p : points) {
        const Avec3<double> l = toLocal.point(p);
        double a = std::atan2(l.x, l.y);
        if (a <= -kPi) // keep the heading in (−π, π] also for a negative zero x
            a = kPi;
        const double rho = std::sqrt(l.x * l.x + l.y * l.y) - torus.radius2;
        const double phi = std::atan2(l.z, rho);
        const double s = torus.radius2 + torus.radius * std::cos(phi);
        surfacePoints.push_back(
            toWorld.point(Avec3<double>(std::sin(a) * s, std::cos(a) * s, torus.radius * std::sin(phi))));
        distances.push_back(std::sqrt(rho * rho + l.z * l.z) - torus.radius);
        headings.push_back(intoRange(a, headingCentre));
        pitches.push_back(intoRange(phi, pitchCentre));
    }
    ::keepSeamTogether(headings, headingCentre);
    const double headingSpan = guardedDivisor(hMax - hMin);
    const double pitchSpan = guardedDivisor(pMin - pMax);
    for (size_t i = 0; i < points.size(); ++i)
        uv.push_back(toTexture.apply((headings[i] - hMin) / headingSpan, (pitches[i] - pMax) / pitchSpan));
}

void Mapping::mapReferenceMeshFast(const BVH* bvh, amath::Ctransform3D transform,
    amath::Ctransform2D uvTransform, const std::vector<Avec3<double>>& points, std::vector<Avec2<double>>& uv,
    std::vector<Avec3<double>>& surfacePoints, int traceMode)
{
    uv.clear();
    surfacePoints.clear();
    if (points.empty())
        return;
    uv.reserve(points.size());
    surfacePoints.reserve(points.size());
    const auto [toWorld, toLocal, toTexture] = framesOf(transform, uvTransform);
    const Avec3<double> pivot = transform.getPivot();
    for (const Avec3<double>& p : points) {
        Avec3<double> hit(0.0, 0.0, 0.0);
        Avec2<double> surfaceUV(0.0, 0.0);
        if (bvh)
            bvh->trace(BVH::traceRay(traceMode, toLocal.point(p), pivot), hit, surfaceUV);
        surfacePoints.push_back(toWorld.point(hit));
        uv.push_back(toTexture.apply(surfaceUV.x, surfaceUV.y));
    }
}

bool Mapping::traceLocal(const Avec3<double>& o, const Avec3<double>& d, Avec3<double>& p, Avec3<double>& n,
    Avec2<double>& surfaceUV)
{
    switch (mappingType) {
    case Perspective:
    case Orthographic: {
        const math::Cplane& record = mappingType == Perspective ? planePerspective : plane;
        const double dy = d.y;
        if ((culling == 1 && dy < 0.0) || (culling == 2 && dy > 0.0) || (dy >= -1e-4 && dy <= 1e-4))
            return false;
        const double t = (record.distance - o.y) / dy;
        if (!(t > 0.0))
            return false;
        Avec3<double> hit = o + d * t;
        hit.y = record.distance; // exactly on the plane, however far the ray came from
        const double u = (hit.x - record.width.min) / (record.width.max - record.width.min);
        const double v = 1.0 - (hit.z - record.height.min) / (record.height.max - record.height.min);
        if (!inUnitRange(u) || !inUnitRange(v))
            return false;
        p = hit;
        n = Avec3<double>(0.0, dy < 0.0 ? 1.0 : -1.0, 0.0);
        surfaceUV = Avec2<double>(u, v);
        return true;
    }
    case Cylindrical: {
        const double a = d.x * d.x + d.y * d.y;
        const double t0 = a > 0.0 ? -(o.x * d.x + o.y * d.y) / a : 0.0;
        const double cx = o.x + t0 * d.x, cy = o.y + t0 * d.y;
        const double r = cylinder.radius;
        double t1, t2;
        if (!chordRoots(a, t0, r * r - (cx * cx + cy * cy), t1, t2))
            return false;
        const double hMin = math::degToRad(cylinder.headingMin), hMax = math::degToRad(cylinder.headingMax);
        const double lowest = (hMin + hMax) / 2.0 - kPi;
        const auto candidate = [&](double t, double side) {
            if (!(t > 0.0))
                return false;
            Avec3<double> hit = o + d * t;
            const double radial = std::sqrt(hit.x * hit.x + hit.y * hit.y);
            if (radial > 0.0) { // onto the surface to full precision
                hit.x *= r / radial;
                hit.y *= r / radial;
            }
            double alpha = std::atan2(hit.y, hit.x);
            if (alpha < 0.0)
                alpha += kTwoPi;
            double h = kPi / 2.0 - alpha;
            if (h > lowest + kTwoPi)
                h -= kTwoPi;
            else if (h < lowest)
                h += kTwoPi;
            const double u = (h - hMin) / (hMax - hMin);
            const double v
                = 1.0 - (hit.z - cylinder.height.min) / (cylinder.height.max - cylinder.height.min);
            if (!inUnitRange(u) || !inUnitRange(v))
                return false;
            p = hit;
            n = Avec3<double>(hit.x, hit.y, 0.0).normalized() * side;
            surfaceUV = Avec2<double>(u, v);
            return true;
        };
        if ((culling == 0 || culling == 2) && candidate(t1, 1.0))
            return true;
        return (culling == 0 || culling == 1) && candidate(t2, -1.0);
    }
    case SphericalPolar:
    case SphericalLongLat: {
        const math::Csphere& record = mappingType == SphericalPolar ? sphere : sphereLongLat;
        const double a = d.lengthSquared();
        if (a == 0.0)
            return false;
        const double t0 = -o.dot(d) / a;
        const Avec3<double> closest = o + d * t0;
        const double r = record.radius;
        double t1, t2;
        if (!chordRoots(a, t0, r * r - closest.lengthSquared(), t1, t2))
            return false;
        const auto candidate = [&](double t, double side) {
            if (!(t > 0.0))
                return false;
            Avec3<double> hit = o + d * t;
            const double length = hit.length();
            if (length > 0.0)
                hit *= r / length;
            Avec2<double> longLat;
            Avec3<double> unused;
            sphereLongLatUV(record, hit, longLat, unused);
            if (!inUnitRange(longLat.x) || !inUnitRange(longLat.y))
                return false;
            p = hit;
            n = hit.normalized() * side;
            if (mappingType == SphericalPolar) {
                const double theta = kPi / 2.0 - kTwoPi * longLat.x;
                surfaceUV = Avec2<double>(
                    0.5 + 0.5 * longLat.y * std::cos(theta), 0.5 + 0.5 * longLat.y * std::sin(theta));
            } else {
                surfaceUV = longLat;
            }
            return true;
        };
        if ((culling == 0 || culling == 2) && candidate(t1, 1.0))
            return true;
        return (culling == 0 || culling == 1) && candidate(t2, -1.0);
    }
    case ReferenceMesh:
    case Torus: {
        const BVH* bvh = searchTree();
        if (!bvh)
            return false;
        Avec3<double> hit, normal;
        Avec2<double> w;
        if (!bvh->trace(Ray(o, d), hit, w, &normal))
            return false;
        p = hit;
        n = normal;
        surfaceUV = w;
        return true;
    }
    default:
        return false;
    }
}

void Mapping::prepareTracing(const std::vector<Mapping*>& screens)
{
    for (Mapping* screen : screens)
        if (screen)
            screen->updateTransform();
}

int Mapping::traceNearest(const std::vector<Mapping*>& screens, const Avec3<double>& origin,
    const Avec3<double>& direction, Avec3<double>& point, Avec3<double>& normal, Avec2<double>& uv)
{
    int nearest = -1;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t s = 0; s < screens.size(); ++s) {
        Avec3<double> p, n;
        Avec2<double> t;
        if (!screens[s] || !screens[s]->traceScreen(origin, direction, p, n, t))
            continue;
        const double distance = (p - origin).lengthSquared();
        if (distance < best) {
            nearest = int(s);
            best = distance;
            point = p;
            normal = n;
            uv = t;
        }
    }
    return nearest;
}

bool Mapping::traceScreen(const Avec3<double>& origin, const Avec3<double>& direction, Avec3<double>& point,
    Avec3<double>& normal, Avec2<double>& uv)
{
    if (mappingType < Perspective || mappingType > Torus)
        return false;
    // From copies: the members' matrix caches are filled lazily, and other threads may trace too.
    const amath::Ctransform3D frame(transform);
    const amath::Ctransform2D layout(uvTransform);
    const auto [toWorld, toLocal, toTexture] = framesOf(frame, layout);
    const Avec3<double> o = toLocal.point(origin);
    const Avec3<double> d = toLocal.direction(direction).normalized();
    if (d.lengthSquared() == 0.0)
        return false;
    Avec3<double> p, n;
    Avec2<double> surfaceUV;
    if (!traceLocal(o, d, p, n, surfaceUV))
        return false;
    point = toWorld.point(p);
    normal = toWorld.direction(n).normalized();
    uv = toTexture.apply(surfaceUV.x, surfaceUV.y);
    return true;
}

math::CMesh Mapping::getAsMesh(int countU, int countV)
{
    if (mappingType == ReferenceMesh)
        return referenceMesh;
    math::CMesh mesh;
    if (countU < 1 || countV < 1)
        return mesh;
    const size_t total = size_t(countU) * size_t(countV);
    mesh.coords.reserve(total);
    mesh.uvs.reserve(total);
    mesh.normals.reserve(total);
    for (int i = 0; i < countV; ++i) {
        // A single row or column sits at the first edge.
        const double fv = countV > 1 ? double(i) / double(countV - 1) : 0.0;
        for (int j = 0; j < countU; ++j) {
            const double fu = countU > 1 ? double(j) / double(countU - 1) : 0.0;
            Avec3<double> vertex, n;
            Avec2<double> w(fu, fv);
            switch (mappingType) {
            case Perspective:
            case Orthographic: {
                const math::Cplane& record = mappingType == Perspective ? planePerspective : plane;
                vertex = Avec3<double>(lerp(record.width.min, record.width.max, fu), record.distance,
                    lerp(record.height.max, record.height.min, fv));
                n = Avec3<double>(0.0, 1.0, 0.0);
                break;
            }
            case Cylindrical: {
                const double a = math::degToRad(lerp(cylinder.headingMin, cylinder.headingMax, fu));
                const double r = cylinder.radius;
                vertex = Avec3<double>(
                    r * std::sin(a), r * std::cos(a), lerp(cylinder.height.max, cylinder.height.min, fv));
                n = Avec3<double>(std::sin(a), std::cos(a), 0.0);
                break;
            }
            case SphericalPolar:
            case SphericalLongLat: {
                const bool polar = mappingType == SphericalPolar;
                const math::Csphere& record = polar ? sphere : sphereLongLat;
                const double pitchDeg
                    = polar ? lerp(90.0, record.pitchMin, fv) : lerp(record.pitchMax, record.pitchMin, fv);
                const double headingDeg
                    = polar ? lerp(-180.0, 180.0, fu) : lerp(record.headingMin, record.headingMax, fu);
                const double pr = math::degToRad(pitchDeg), hr = math::degToRad(headingDeg);
                const double r = record.radius;
                vertex = Avec3<double>(
                    r * std::cos(pr) * std::sin(hr), r * std::cos(pr) * std::cos(hr), r * std::sin(pr));
                n = vertex.normalized();
                if (polar)
                    w = Avec2<double>(0.5 + 0.5 * fv * std::sin(hr), 0.5 + 0.5 * fv * std::cos(hr));
                break;
            }
            case Torus: {
                const double pr = math::degToRad(lerp(torus.pitchMax, torus.pitchMin, fv));
                const double hr = math::degToRad(lerp(torus.headingMin, torus.headingMax, fu));
                const double s = torus.radius2 + torus.radius * std::cos(pr);
                vertex = Avec3<double>(s * std::sin(hr), s * std::cos(hr), torus.radius * std::sin(pr));
                n = Avec3<double>(std::sin(hr) * std::cos(pr), std::cos(hr) * std::cos(pr), std::sin(pr));
                break;
            }
            default:
                w = Avec2<double>(0.0, 0.0);
                break;
            }
            mesh.coords.push_back(vertex);
            mesh.normals.push_back(n);
            mesh.uvs.push_back(w);
        }
    }
    if (countU > 1 && countV > 1) {
        mesh.indices.reserve(size_t(countU - 1) * size_t(countV - 1) * 6);
        for (int i = 0; i < countV - 1; ++i) {
            for (int j = 0; j < countU - 1; ++j) {
                const long a = long(countU) * i + j;
                mesh.indices.insert(
                    mesh.indices.end(), { a, a + 1, a + countU, a + 1, a + countU + 1, a + countU });
            }
        }
    }
    mesh.fixWinding();
    return mesh;
}

math::CMesh Mapping::getAsMesh(double angleStep, double lengthStep, int maxSteps, bool applyCulling)
{
    // Angular and linear extent along the first (u) and second (v) grid direction.
    double a1 = 180.0, l1 = 1.0, a2 = 90.0, l2 = 1.0;
    switch (mappingType) {
    case Perspective:
    case Orthographic: {
        const math::Cplane& record = mappingType == Perspective ? planePerspective : plane;
        a1 = a2 = 0.0;
        l1 = record.width.max - record.width.min;
        l2 = record.height.max - record.height.min;
        break;
    }
    case Cylindrical:
        a1 = cylinder.headingMax - cylinder.headingMin;
        l1 = cylinder.radius * math::degToRad(a1);
        a2 = 0.0;
        l2 = cylinder.height.max - cylinder.height.min;
        break;
    case SphericalPolar:
        a1 = 360.0;
        l1 = sphere.radius * std::cos(math::degToRad((sphere.pitchMin + 90.0) / 2.0)) * kTwoPi;
        a2 = 90.0 - sphere.pitchMin;
        l2 = sphere.radius * math::degToRad(a2);
        break;
    case SphericalLongLat:
        a1 = sphereLongLat.headingMax - sphereLongLat.headingMin;
        l1 = sphereLongLat.radius * math::degToRad(a1)
            * std::cos(math::degToRad((sphereLongLat.pitchMin + sphereLongLat.pitchMax) / 2.0));
        a2 = sphereLongLat.pitchMax - sphereLongLat.pitchMin;
        l2 = sphereLongLat.radius * math::degToRad(a2);
        break;
    case Torus:
        a1 = torus.headingMax - torus.headingMin;
        l1 = math::degToRad(a1)
            * (torus.radius2
                + torus.radius * std::cos(math::degToRad((torus.pitchMin + torus.pitchMax) / 2.0)));
        a2 = torus.pitchMax - torus.pitchMin;
        l2 = torus.radius * math::degToRad(a2);
        break;
    default:
        break;
    }
    auto cells = [&](double angle, double length) {
        const double n
            = std::max(std::round(std::abs(angle / angleStep)), std::round(std::abs(length / lengthStep)));
        int count = std::isfinite(n) && n >= 2.0 ? int(std::min(n, double(std::max(1, maxSteps)))) : 1;
        return std::min(count, std::max(1, maxSteps));
    };
    math::CMesh mesh = getAsMesh(cells(a1, l1) + 1, cells(a2, l2) + 1);
    if (!applyCulling || (culling != 0 && culling != 2))
        return mesh;

    math::CMesh turned = mesh;
    for (size_t t = 0; t + 2 < turned.indices.size(); t += 3)
        std::swap(turned.indices[t + 1], turned.indices[t + 2]);
    for (auto& n : turned.normals)
        n = n * -1.0;
    for (auto& n : turned.normals2)
        n = n * -1.0;
    if (culling == 2)
        return turned;
    mesh.append(turned);
    return mesh;
}

Avec3<double> Mapping::uvTo3dLocal(const double& u, const double& v, const double& depth) const
{
    switch (mappingType) {
    case Perspective: {
        const math::Cplane& record = planePerspective;
        const double s = (record.distance + depth) / std::max(record.distance, 1e-5);
        return Avec3<double>(s * lerp(record.width.min, record.width.max, u), record.distance + depth,
            s * lerp(record.height.max, record.height.min, v));
    }
    case Orthographic:
        return Avec3<double>(lerp(plane.width.min, plane.width.max, u), plane.distance + depth,
            lerp(plane.height.max, plane.height.min, v));
    case Cylindrical: {
        const double a = math::degToRad(lerp(cylinder.headingMin, cylinder.headingMax, u));
        const double r = cylinder.radius + depth;
        return Avec3<double>(
            r * std::sin(a), r * std::cos(a), lerp(cylinder.height.max, cylinder.height.min, v));
    }
    case SphericalPolar: {
        const double x = 2.0 * u - 1.0, y = 2.0 * v - 1.0;
        const double alpha = std::atan2(y, x);
        const double p = math::degToRad(lerp(90.0, sphere.pitchMin, std::sqrt(x * x + y * y)));
        const double r = sphere.radius + depth;
        return Avec3<double>(
            r * std::cos(p) * std::cos(alpha), r * std::cos(p) * std::sin(alpha), r * std::sin(p));
    }
    case SphericalLongLat: {
        const double p = math::degToRad(lerp(sphereLongLat.pitchMax, sphereLongLat.pitchMin, v));
        const double h = math::degToRad(lerp(sphereLongLat.headingMin, sphereLongLat.headingMax, u));
        const double r = sphereLongLat.radius + depth;
        return Avec3<double>(r * std::cos(p) * std::sin(h), r * std::cos(p) * std::cos(h), r * std::sin(p));
    }
    case Torus: {
        const double p = math::degToRad(lerp(torus.pitchMax, torus.pitchMin, v));
        const double h = math::degToRad(lerp(torus.headingMin, torus.headingMax, u));
        const double tube = torus.radius + depth;
        const double s = torus.radius2 + tube * std::cos(p);
        return Avec3<double>(s * std::sin(h), s * std::cos(h), tube * std::sin(p));
    }
    default:
        return Avec3<double>(0.0, 0.0, 0.0);
    }
}

void Mapping::readFromXML(qtXmlSettings& settings)
{
    if (const auto inTransform = settings.enter(QStringLiteral("transform"))) {
        transform.readFromXML(settings);
    }
    if (const auto inUvTransform = settings.enter(QStringLiteral("uvTransform"))) {
        uvTransform.readFromXML(settings);
    }
    mappingType = settings.getAttribute(QStringLiteral("projection"), QStringLiteral("type"), 3);

    if (const auto inProjection = settings.enter(QStringLiteral("projection"))) {
        if (const auto inPlanePerspective = settings.enter(QStringLiteral("planePerspective"))) {
            readPlane(settings, planePerspective);
        }
        if (const auto inPlane = settings.enter(QStringLiteral("plane"))) {
            readPlane(settings, plane);
        }
        if (const auto inCylinder = settings.enter(QStringLiteral("cylinder"))) {
            cylinder.radius = settings.getValue(QStringLiteral("radius"), 1000.0);
            cylinder.headingMin = settings.getValue(QStringLiteral("headingMin"), -180.0);
            cylinder.headingMax = settings.getValue(QStringLiteral("headingMax"), 180.0);
            cylinder.height = readRange(settings, "height");
        }
        if (const auto inSphere = settings.enter(QStringLiteral("sphere"))) {
            readSphere(settings, sphere);
        }
        if (const auto inSphereLongLat = settings.enter(QStringLiteral("sphereLongLat"))) {
            readSphere(settings, sphereLongLat);
        }
        if (const auto inTorus = settings.enter(QStringLiteral("torus"))) {
            torus.radius = settings.getValue(QStringLiteral("radius"), 1000.0);
            torus.radius2 = settings.getValue(QStringLiteral("radius2"), 1000.0);
            torus.headingMin = settings.getValue(QStringLiteral("headingMin"), -180.0);
            torus.headingMax = settings.getValue(QStringLiteral("headingMax"), 180.0);
            torus.pitchMin = settings.getValue(QStringLiteral("pitchMin"), 0.0);
            torus.pitchMax = settings.getValue(QStringLiteral("pitchMax"), 90.0);
            bvhValid = false;
        }
        if (const auto inReferenceMesh = settings.enter(QStringLiteral("referenceMesh"))) {
            ++meshRevision;
            referenceMesh.coords.clear();
            referenceMesh.uvs.clear();
            referenceMesh.normals.clear();
            referenceMesh.indices.clear();
            bool olderForm = false;
            if (const auto inCoords = settings.enter(QStringLiteral("coords"))) {
                olderForm = settings.getNumTags(QStringLiteral("c")) > 0;
            }
            math::CMesh mesh;
            QString error;
            const bool read
                = olderForm ? readMeshElements(settings, mesh, error) : readMeshLists(settings, mesh, error);
            // The second normals are not stored; keep them only while they still match the vertices.
            if (referenceMesh.normals2.size() == mesh.coords.size())
                mesh.normals2 = referenceMesh.normals2;
            if (read)
                error = mesh.consistencyError(true);
            if (error.isEmpty()) {
                referenceMesh = std::move(mesh);
            } else {
                referenceMesh = math::CMesh();
                qCWarning(lcGeometry).noquote()
                    << QStringLiteral("Mapping: reference mesh rejected, %1").arg(error);
            }
            bvhValid = false;
        }
    }

    culling = settings.getValue(QStringLiteral("culling"), 0);
    wrapU = settings.getValue(QStringLiteral("wrapU"), 0) != 0;
    wrapV = settings.getValue(QStringLiteral("wrapV"), 0) != 0;
    traceMode = settings.getValue(QStringLiteral("traceMode"), 0);
    emit settingsChanged();
}

void Mapping::writeToXML(qtXmlSettings& settings)
{
    {
        const auto inTransform = settings.enterGroup(QStringLiteral("transform"));
        transform.writeToXML(settings);
    }
    {
        const auto inUvTransform = settings.enterGroup(QStringLiteral("uvTransform"));
        uvTransform.writeToXML(settings);
    }

    settings.ensureTag(QStringLiteral("projection"));
    settings.setAttribute(QStringLiteral("projection"), QStringLiteral("type"), mappingType);
    if (const auto inProjection = settings.enter(QStringLiteral("projection"))) {
        {
            const auto inPlanePerspective = settings.enterGroup(QStringLiteral("planePerspective"));
            writePlane(settings, planePerspective);
        }
        {
            const auto inPlane = settings.enterGroup(QStringLiteral("plane"));
            writePlane(settings, plane);
        }

        {
            const auto inCylinder = settings.enterGroup(QStringLiteral("cylinder"));
            writeDouble(settings, "radius", cylinder.radius);
            writeDouble(settings, "headingMin", cylinder.headingMin);
            writeDouble(settings, "headingMax", cylinder.headingMax);
            settings.setValue(
                QStringLiteral("height"), std::vector<double> { cylinder.height.min, cylinder.height.max });
        }

        {
            const auto inSphere = settings.enterGroup(QStringLiteral("sphere"));
            writeSphere(settings, sphere);
        }
        {
            const auto inSphereLongLat = settings.enterGroup(QStringLiteral("sphereLongLat"));
            writeSphere(settings, sphereLongLat);
        }

        {
            const auto inTorus = settings.enterGroup(QStringLiteral("torus"));
            writeDouble(settings, "radius", torus.radius);
            writeDouble(settings, "radius2", torus.radius2);
            writeDouble(settings, "headingMin", torus.headingMin);
            writeDouble(settings, "headingMax", torus.headingMax);
            writeDouble(settings, "pitchMin", torus.pitchMin);
            writeDouble(settings, "pitchMax", torus.pitchMax);
        }

        const auto inReferenceMesh = settings.enterGroup(QStringLiteral("referenceMesh"));
        settings.clear();
        std::vector<double> values;
        values.reserve(referenceMesh.coords.size() * 3);
        for (const Avec3<double>& c : referenceMesh.coords)
            values.insert(values.end(), { c.x, c.y, c.z });
        settings.setValue(QStringLiteral("coords"), values);
        values.clear();
        for (const Avec2<double>& w : referenceMesh.uvs)
            values.insert(values.end(), { w.x, w.y });
        settings.setValue(QStringLiteral("uvs"), values);
        values.clear();
        for (const Avec3<double>& n : referenceMesh.normals)
            values.insert(values.end(), { n.x, n.y, n.z });
        settings.setValue(QStringLiteral("normals"), values);
        settings.writeTag(QStringLiteral("indices"), formatList(referenceMesh.indices), 0);
    }

    writeInt(settings, "culling", culling);
    writeInt(settings, "wrapU", wrapU ? 1 : 0);
    writeInt(settings, "wrapV", wrapV ? 1 : 0);
    writeInt(settings, "traceMode", traceMode);
}

double Mapping::getAspectRatio()
{
    double width = 0.0;
    double height = 0.0;
    switch (mappingType) {
    case Perspective:
    case Orthographic: {
        const math::Cplane& record = mappingType == Perspective ? planePerspective : plane;
        width = std::abs(record.width.max - record.width.min);
        height = std::abs(record.height.max - record.height.min);
        break;
    }
    case Cylindrical:
        width = cylinder.radius * std::abs(math::degToRad(cylinder.headingMax - cylinder.headingMin));
        height = std::abs(cylinder.height.max - cylinder.height.min);
        break;
    case SphericalLongLat:
        // Degrees against degrees: the texture area of the segment, not its arc lengths.
        width = std::abs(sphereLongLat.headingMax - sphereLongLat.headingMin);
        height = std::abs(sphereLongLat.pitchMax - sphereLongLat.pitchMin);
        break;
    case Torus:
        width = std::abs(math::degToRad(torus.headingMax - torus.headingMin)
            * (torus.radius * std::cos(math::degToRad((torus.pitchMin + torus.pitchMax) / 2.0))
                + torus.radius2));
        height = std::abs(torus.radius * math::degToRad(torus.pitchMax - torus.pitchMin));
        break;
    default:
        return 1.0;
    }
    return width / std::max(height, 0.001);
}
