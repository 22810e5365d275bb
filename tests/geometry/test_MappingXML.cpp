/*
 * Checks how a Mapping is written to and read from the screen element of a project document. The
 * tests fill a Mapping or build a screen from XML text, put the settings cursor on that element,
 * and then call writeToXML or readFromXML, both of which must leave the cursor there. Numbers pass
 * through text with six significant digits, so expected values are rounded the same way. A
 * reference mesh may come as plain number lists or in an older form with one element per entry,
 * and a mesh whose lists disagree is dropped with a message while the rest of the screen is still
 * read.
 */
#include "core/geometry/Mapping.h"
#include "core/project/qtXmlSettings.h"
#include "tests/common/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

using amath::Avec2;
using amath::Avec3;

namespace {

// A store whose cursor stands on an empty screen element.
void openScreen(qtXmlSettings& settings)
{
    settings.CreateDocument(QStringLiteral("project"), QStringLiteral("4.0"));
    settings.writeTag(QStringLiteral("screen"), QString(), -1);
    // ASSERT_TRUE returns from this helper alone: a failure is recorded, but the calling test runs
    // on. One pushTag below the root gives level 1, the value the cursor test expects.
    ASSERT_TRUE(settings.pushTag(QStringLiteral("screen")));
}

// A store loaded from XML text, with the cursor on its first "screen" element.
void loadScreen(qtXmlSettings& settings, const QString& screenXml)
{
    // loadFile takes a path, so the text has to go through a temporary file.
    const QString dir = makeTempDir();
    const QString path = QDir(dir).filePath(QStringLiteral("screen.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        QStringLiteral("<project version=\"4.0\"><screen>%1</screen></project>").arg(screenXml).toUtf8());
    // Closing flushes the buffered text to disk before loadFile opens the same path.
    file.close();
    ASSERT_TRUE(settings.loadFile(path, false, false));
    ASSERT_TRUE(settings.pushTag(QStringLiteral("screen")));
    QDir(dir).removeRecursively();
}

// Passes a value through the text form the writer uses and returns the double a reader gets back:
// 1234.56789 becomes 1234.57, and -0.000123456789 becomes -0.000123457.
double six(double value)
{
    return QString::number(value, 'g', 6).toDouble();
}

// Lists the direct children in document order and repeats a name that occurs twice, so a single
// comparison covers order, duplicates and gaps.
QStringList childNames(const QDomElement& element)
{
    QStringList names;
    for (QDomElement c = element.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        names << c.tagName();
    return names;
}

// Sets mostly distinct values, so that an exchanged or skipped field shows up. Several have more
// than six digits to make the rounding visible; the others are short enough to come back exactly.
void fillEverything(Mapping& m)
{
    m.setMappingType(Mapping::SphericalLongLat);
    m.transform.setPos(1234.56789, -0.000123456789, 3e7);
    m.transform.setHeading(-12.3456789);
    m.transform.setPitch(45.0000001);
    m.transform.setBank(7);
    m.transform.setScale(1, 2.5, 3);
    m.transform.setPivot(-1, -2, -3);
    m.uvTransform.setPos(0.333333333, 0.75);
    m.uvTransform.setRot(90.123456789);
    m.uvTransform.setScale(-1, 2);
    m.uvTransform.setPivot(0.1, 0.2);
    // The first pair is the height and the second the width, as the round trip test reads them
    // back; plane has the same order.
    m.planePerspective = { { -11.1111111, 22.2222222 }, { -33.3333333, 44.4444444 }, 555.555555 };
    m.plane = { { -1, 2 }, { -3, 4 }, 5 };
    m.cylinder.radius = 777.777777;
    m.cylinder.height = { -5, 1234.56789 };
    m.cylinder.headingMin = -90;
    m.cylinder.headingMax = 100.5;
    m.sphere.radius = 3000;
    m.sphere.pitchMin = -10;
    m.sphere.pitchMax = 80;
    m.sphere.headingMin = -170;
    m.sphere.headingMax = 170;
    m.sphereLongLat.radius = 2500.123456;
    m.sphereLongLat.pitchMin = -20;
    m.sphereLongLat.pitchMax = 70;
    m.sphereLongLat.headingMin = -60;
    m.sphereLongLat.headingMax = 60;
    m.torus.radius = 400;
    m.torus.radius2 = 1600;
    m.torus.pitchMin = -45;
    m.torus.pitchMax = 135;
    m.torus.headingMin = -30;
    m.torus.headingMax = 30;
    math::CMesh mesh;
    // Each vertex list has four entries and the indices go up to 3. The counts have to agree,
    // because the reader drops an inconsistent mesh and the mesh comparisons would then fail.
    mesh.coords = { { 0.123456789, 1, 2 }, { 3, 4, 5 }, { 6, 7, 8.87654321 }, { 9, 10, 11 } };
    mesh.uvs = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0.333333333, 1 } };
    mesh.normals = { { 0, 0, 1 }, { 0, 1, 0 }, { 1, 0, 0 }, { 0.57735, 0.57735, 0.57735 } };
    // Filled so that the round trip can show that this list is left out of the document.
    mesh.normals2 = mesh.normals;
    mesh.indices = { 0, 1, 2, 0, 2, 3 };
    m.setMesh(mesh);
    m.culling = 2;
    // The two flags differ so that an exchange of them would be noticed.
    m.wrapU = true;
    m.wrapV = false;
    m.traceMode = 3;
}

} // namespace

// The store is read straight after writing, without moving the cursor, which works because
// writeToXML returns it to the screen element. The values go through text here but not through a
// file.
TEST(MappingXML, RoundTripKeepsEveryMemberToSixDigits)
{
    Mapping a;
    fillEverything(a);
    qtXmlSettings settings;
    openScreen(settings);
    a.writeToXML(settings);

    Mapping b;
    QSignalSpy spy(&b, &Mapping::settingsChanged);
    b.readFromXML(settings);
    // One signal for the whole read, however many members it sets.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(b.getMappingType(), Mapping::SphericalLongLat);
    EXPECT_DOUBLE_EQ(b.transform.getPos().x, six(1234.56789));
    EXPECT_DOUBLE_EQ(b.transform.getPos().y, six(-0.000123456789));
    EXPECT_DOUBLE_EQ(b.transform.getPos().z, 3e7);
    EXPECT_DOUBLE_EQ(b.transform.getHeading(), six(-12.3456789));
    // 45.0000001 rounds to exactly 45 in six digits.
    EXPECT_DOUBLE_EQ(b.transform.getPitch(), 45);
    EXPECT_EQ(b.transform.getScale(), Avec3<double>(1, 2.5, 3));
    EXPECT_EQ(b.transform.getPivot(), Avec3<double>(-1, -2, -3));
    EXPECT_DOUBLE_EQ(b.uvTransform.getPos().x, six(0.333333333));
    EXPECT_DOUBLE_EQ(b.uvTransform.getRot(), six(90.123456789));
    EXPECT_EQ(b.uvTransform.getScale(), Avec2<double>(-1, 2));
    // Short decimals parse back to the same double, so an exact comparison holds.
    EXPECT_EQ(b.uvTransform.getPivot(), Avec2<double>(0.1, 0.2));
    EXPECT_DOUBLE_EQ(b.planePerspective.height.min, six(-11.1111111));
    EXPECT_DOUBLE_EQ(b.planePerspective.height.max, six(22.2222222));
    EXPECT_DOUBLE_EQ(b.planePerspective.width.min, six(-33.3333333));
    EXPECT_DOUBLE_EQ(b.planePerspective.width.max, six(44.4444444));
    EXPECT_DOUBLE_EQ(b.planePerspective.distance, six(555.555555));
    EXPECT_DOUBLE_EQ(b.plane.width.max, 4);
    EXPECT_DOUBLE_EQ(b.cylinder.radius, six(777.777777));
    EXPECT_DOUBLE_EQ(b.cylinder.height.max, six(1234.56789));
    EXPECT_DOUBLE_EQ(b.cylinder.headingMax, 100.5);
    EXPECT_DOUBLE_EQ(b.sphere.pitchMax, 80);
    EXPECT_DOUBLE_EQ(b.sphere.headingMin, -170);
    EXPECT_DOUBLE_EQ(b.sphereLongLat.radius, six(2500.123456));
    EXPECT_DOUBLE_EQ(b.sphereLongLat.headingMax, 60);
    EXPECT_DOUBLE_EQ(b.torus.radius2, 1600);
    EXPECT_DOUBLE_EQ(b.torus.pitchMax, 135);
    EXPECT_DOUBLE_EQ(b.torus.headingMin, -30);
    ASSERT_EQ(b.referenceMesh.coords.size(), 4u);
    EXPECT_DOUBLE_EQ(b.referenceMesh.coords[0].x, six(0.123456789));
    EXPECT_DOUBLE_EQ(b.referenceMesh.coords[2].z, six(8.87654321));
    EXPECT_DOUBLE_EQ(b.referenceMesh.uvs[3].x, six(0.333333333));
    // No component has more than five digits, so the normals survive the text exactly.
    EXPECT_EQ(b.referenceMesh.normals, a.referenceMesh.normals);
    EXPECT_EQ(b.referenceMesh.indices, a.referenceMesh.indices);
    EXPECT_TRUE(b.referenceMesh.normals2.empty()); // not stored
    EXPECT_EQ(b.culling, 2);
    EXPECT_TRUE(b.wrapU);
    EXPECT_FALSE(b.wrapV);
    EXPECT_EQ(b.traceMode, 3);
}

// The second write has to replace the first. A writer that appended would leave two elements of
// the same name, and one that merged would leave old vertices behind.
TEST(MappingXML, WritingTwiceLeavesOneElementOfEach)
{
    Mapping m;
    fillEverything(m);
    qtXmlSettings settings;
    openScreen(settings);
    settings.writeTag(QStringLiteral("name"), QStringLiteral("dome"), 0); // unrelated content stays
    m.writeToXML(settings);
    // Takes the last vertex out of all three lists and, with the resize, the triangle 0 2 3 that
    // used it. The smaller mesh stays consistent, and leftovers of the larger one would be easy to
    // see.
    m.referenceMesh.coords.pop_back();
    m.referenceMesh.uvs.pop_back();
    m.referenceMesh.normals.pop_back();
    m.referenceMesh.indices.resize(3);
    m.setMappingType(Mapping::Torus);
    m.writeToXML(settings);

    const QDomElement screen = settings.current;
    // The name element comes first because it was written first; two writes of the mapping neither
    // move nor remove it.
    EXPECT_EQ(childNames(screen),
        (QStringList {
            "name", "transform", "uvTransform", "projection", "culling", "wrapU", "wrapV", "traceMode" }));
    const QDomElement projection = screen.firstChildElement(QStringLiteral("projection"));
    EXPECT_EQ(projection.attribute(QStringLiteral("type")), QStringLiteral("6"));
    EXPECT_EQ(childNames(projection),
        (QStringList {
            "planePerspective", "plane", "cylinder", "sphere", "sphereLongLat", "torus", "referenceMesh" }));
    EXPECT_EQ(childNames(projection.firstChildElement(QStringLiteral("plane"))),
        (QStringList { "distance", "width", "height" }));
    EXPECT_EQ(childNames(projection.firstChildElement(QStringLiteral("cylinder"))),
        (QStringList { "radius", "headingMin", "headingMax", "height" }));
    EXPECT_EQ(childNames(projection.firstChildElement(QStringLiteral("torus"))),
        (QStringList { "radius", "radius2", "headingMin", "headingMax", "pitchMin", "pitchMax" }));
    const QDomElement mesh = projection.firstChildElement(QStringLiteral("referenceMesh"));
    EXPECT_EQ(childNames(mesh), (QStringList { "coords", "uvs", "normals", "indices" }));
    // Nine numbers for three vertices: the removed 9 10 11 is gone, and 8.87654321 is rounded to
    // six digits.
    EXPECT_EQ(mesh.firstChildElement(QStringLiteral("coords")).text(),
        QStringLiteral("0.123457 1 2 3 4 5 6 7 8.87654"));
    EXPECT_EQ(mesh.firstChildElement(QStringLiteral("indices")).text(), QStringLiteral("0 1 2"));
    EXPECT_EQ(projection.firstChildElement(QStringLiteral("plane"))
                  .firstChildElement(QStringLiteral("width"))
                  .text(),
        QStringLiteral("-3 4"));
    EXPECT_EQ(screen.firstChildElement(QStringLiteral("wrapU")).text(), QStringLiteral("1"));
    // Six-digit output switches to the exponent form for a value as large as 3e7, and the reader
    // has to accept it.
    EXPECT_EQ(screen.firstChildElement(QStringLiteral("transform"))
                  .firstChildElement(QStringLiteral("posZ"))
                  .text(),
        QStringLiteral("3e+07"));
}

// A reader or writer that returned with the cursor elsewhere would make whatever uses the store
// next work in the wrong element.
TEST(MappingXML, ReadingAndWritingLeaveTheCursorOnTheScreen)
{
    Mapping full;
    fillEverything(full);
    qtXmlSettings written;
    openScreen(written);
    // Comparing QDomElements is true for the same node, not for equal content, so the check below
    // tests the position itself.
    const QDomElement screen = written.current;
    full.writeToXML(written);
    EXPECT_EQ(written.current, screen);
    EXPECT_EQ(written.level, 1);

    // Every section present, some, and none: each reader comes back to where it started.
    for (const QString& screenXml : { QString(), QStringLiteral("<projection><torus/></projection>") }) {
        // The empty screen has no section to enter. The other text leads into projection and from
        // there to an empty torus, so the reader has two levels to climb back.
        qtXmlSettings settings;
        loadScreen(settings, screenXml);
        const QDomElement start = settings.current;
        Mapping m;
        m.readFromXML(settings);
        EXPECT_EQ(settings.current, start) << screenXml.toStdString();
        EXPECT_EQ(settings.level, 1);
    }
    // The remaining case, a screen with every section present, uses the store written above.
    Mapping m;
    m.readFromXML(written);
    EXPECT_EQ(written.current, screen);
    EXPECT_EQ(written.level, 1);
    EXPECT_EQ(m.referenceMesh.indices, full.referenceMesh.indices);
}

TEST(MappingXML, CompressedProjectFileRoundTrip)
{
    Mapping a;
    fillEverything(a);
    // A second store does the reading below, so nothing can come from the memory of this one. Both
    // saveFile and loadFile get true here, where loadScreen passes false for its plain text.
    qtXmlSettings out;
    openScreen(out);
    a.writeToXML(out);
    const QString dir = makeTempDir();
    const QString path = QDir(dir).filePath(QStringLiteral("config.hvlconfig"));
    ASSERT_TRUE(out.saveFile(path, true));

    qtXmlSettings in;
    ASSERT_TRUE(in.loadFile(path, true, false));
    // After loading, the cursor is still above the screen element and has to be moved down before
    // reading.
    ASSERT_TRUE(in.pushTag(QStringLiteral("screen")));
    Mapping b;
    b.readFromXML(in);
    EXPECT_EQ(b.referenceMesh.indices, a.referenceMesh.indices);
    EXPECT_DOUBLE_EQ(b.torus.radius, 400);
    EXPECT_EQ(b.getMappingType(), Mapping::SphericalLongLat);
    QDir(dir).removeRecursively();
}

// Two rules apply. A missing section leaves its members as they are, while a section that is
// present but lacks children sets those members to read defaults, which can differ from the
// constructor's. sphere.pitchMin shows both: it stays -90 without a projection element, but
// becomes 0 when a sphere element gives only its radius.
TEST(MappingXML, MissingElementsTakeReadDefaults)
{
    qtXmlSettings settings;
    loadScreen(settings, QStringLiteral("<culling>1</culling>"));
    Mapping m;
    // A distinctive value, so that an untouched heading can be told from one that was reset.
    m.transform.setHeading(33);
    m.readFromXML(settings);
    EXPECT_EQ(m.getMappingType(), Mapping::SphericalPolar);
    EXPECT_DOUBLE_EQ(m.transform.getHeading(), 33); // no "transform": unchanged
    EXPECT_DOUBLE_EQ(m.sphere.pitchMin, -90); // no "projection": constructor shapes stay
    EXPECT_EQ(m.culling, 1);

    qtXmlSettings partial;
    // Each shape here lacks something: sphere and cylinder give only a radius, torus is empty, and
    // the plane's width has one number where two are needed. sphereLongLat is left out altogether.
    loadScreen(partial,
        QStringLiteral(
            "<projection type=\"2\"><sphere><radius>500</radius></sphere><cylinder><radius>7</radius>"
            "</cylinder><torus/><plane><width>1</width></plane></projection>"));
    Mapping p;
    {
        MessageCatcher catcher;
        p.readFromXML(partial);
        EXPECT_TRUE(catcher.contains(QStringLiteral("\"width\" needs two numbers")));
    }
    EXPECT_EQ(p.getMappingType(), Mapping::Cylindrical);
    EXPECT_DOUBLE_EQ(p.sphere.radius, 500);
    EXPECT_DOUBLE_EQ(p.sphere.pitchMin, 0); // a dome
    EXPECT_DOUBLE_EQ(p.sphere.pitchMax, 90);
    EXPECT_DOUBLE_EQ(p.sphere.headingMin, -180);
    // A cylinder without a height element gets an empty range, not the one it had before.
    EXPECT_DOUBLE_EQ(p.cylinder.height.min, 0);
    EXPECT_DOUBLE_EQ(p.cylinder.height.max, 0);
    EXPECT_DOUBLE_EQ(p.torus.radius2, 1000);
    EXPECT_DOUBLE_EQ(p.torus.pitchMin, 0);
    EXPECT_DOUBLE_EQ(p.plane.distance, 0);
    // The single number 1 is not taken as the upper limit, which reads as 0.
    EXPECT_DOUBLE_EQ(p.plane.width.max, 0);
    EXPECT_DOUBLE_EQ(p.sphereLongLat.pitchMin, -90); // element absent: untouched
}

// The older form has one element per entry, with values in attributes or, for indices, as text;
// the current form has one number list per kind. Both texts describe the same four vertices and
// two triangles, so the lists must be equal.
TEST(MappingXML, OlderMeshFormReadsLikeTheCurrentOne)
{
    const QString older = QStringLiteral(
        "<projection type=\"5\"><referenceMesh>"
        "<coords><c x=\"0\" y=\"0\" z=\"1\"/><c x=\"1\" y=\"0\" z=\"1\"/><c x=\"1\" y=\"1\" z=\"1\"/><c "
        "x=\"0\" y=\"1\"/></coords>"
        "<uvs><uv u=\"0\" v=\"0\"/><uv u=\"1\" v=\"0\"/><uv u=\"1\" v=\"1\"/><uv u=\"0\" v=\"1\"/></uvs>"
        "<indices><i>0</i><i>1</i><i>2</i><i>0</i><i>2</i><i>3</i></indices>"
        "</referenceMesh></projection>");
    const QString current = QStringLiteral(
        "<projection type=\"5\"><referenceMesh>"
        "<coords>0 0 1 1 0 1 1 1 1 0 1 0</coords><uvs>0 0 1 0 1 1 0 1</uvs><normals></normals>"
        "<indices>0 1 2 0 2 3</indices></referenceMesh></projection>");
    qtXmlSettings a, b;
    loadScreen(a, older);
    loadScreen(b, current);
    Mapping fromOlder, fromCurrent;
    fromOlder.readFromXML(a);
    fromCurrent.readFromXML(b);
    EXPECT_EQ(fromOlder.referenceMesh.coords, fromCurrent.referenceMesh.coords);
    EXPECT_EQ(fromOlder.referenceMesh.uvs, fromCurrent.referenceMesh.uvs);
    EXPECT_EQ(fromOlder.referenceMesh.indices, fromCurrent.referenceMesh.indices);
    // A missing normals element and an empty one both give an empty list, and neither is a reason
    // to reject the mesh.
    EXPECT_TRUE(fromOlder.referenceMesh.normals.empty());
    EXPECT_EQ(fromOlder.referenceMesh.coords.size(), 4u);
    EXPECT_EQ(fromOlder.referenceMesh.coords[3], Avec3<double>(0, 1, 0)); // missing attribute: 0
    // Reading leaves bvhValid false. The tracing checks further down call traceScreen straight
    // after a read, with no step in between.
    EXPECT_FALSE(fromOlder.bvhValid);
}

// Meshes from project files whose lists disagree are rejected with a message instead of being
// traced with out-of-range indices; the rest of the screen is still read.
TEST(MappingXML, InconsistentMeshesAreRejected)
{
    // The fragments form one valid triangle with corners (0, 0, 0), (1, 0, 0) and (0, 1, 0). The
    // cases combine them with one list that is wrong or left out, so that the reason names a known
    // cause.
    const QString threeVertices = QStringLiteral("<coords>0 0 0 1 0 0 0 1 0</coords>");
    const QString threeUvs = QStringLiteral("<uvs>0 0 1 0 0 1</uvs>");
    const QString olderVertices = QStringLiteral("<coords><c x=\"0\" y=\"0\" z=\"0\"/><c x=\"1\" y=\"0\" "
                                                 "z=\"0\"/><c x=\"0\" y=\"1\" z=\"0\"/></coords>");
    const QString olderUvs
        = QStringLiteral("<uvs><uv u=\"0\" v=\"0\"/><uv u=\"1\" v=\"0\"/><uv u=\"0\" v=\"1\"/></uvs>");
    struct Case
    {
        const char* name;
        QString mesh;
        // Part of the expected message, enough to tell which check rejected the mesh.
        const char* reason;
    } cases[] = {
        { "index past the vertices", threeVertices + threeUvs + "<indices>0 1 3</indices>",
            "triangle 0 uses vertex 3, but the mesh has 3 vertices" },
        { "negative index", threeVertices + threeUvs + "<indices>0 -1 2</indices>", "uses vertex -1" },
        { "incomplete triangle", threeVertices + threeUvs + "<indices>0 1 2 0</indices>",
            "4 vertex indices" },
        { "coords not in threes", "<coords>0 0 0 1 0 0 0 1</coords>" + threeUvs + "<indices>0 1 2</indices>",
            "\"coords\" holds 8 numbers, which is not 3 per vertex" },
        { "odd uvs", threeVertices + "<uvs>0 0 1 0 0</uvs><indices>0 1 2</indices>",
            "\"uvs\" holds 5 numbers" },
        { "too few uvs", threeVertices + "<uvs>0 0 1 0</uvs><indices>0 1 2</indices>",
            "2 texture coordinates for 3 vertices" },
        { "no uvs", threeVertices + "<indices>0 1 2</indices>", "0 texture coordinates for 3 vertices" },
        { "normals disagree", threeVertices + threeUvs + "<normals>0 0 1</normals><indices>0 1 2</indices>",
            "1 normals for 3 vertices" },
        { "not a number", threeVertices + threeUvs + "<indices>0 1 x</indices>", "\"indices\" holds \"x\"" },
        { "older form, index past the vertices",
            olderVertices + olderUvs + "<indices><i>0</i><i>1</i><i>7</i></indices>",
            "triangle 0 uses vertex 7" },
        { "older form, uvs short",
            olderVertices + "<uvs><uv u=\"0\" v=\"0\"/></uvs><indices><i>0</i><i>1</i><i>2</i></indices>",
            "1 texture coordinates for 3 vertices" },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        qtXmlSettings settings;
        // culling follows the mesh in the text, so reading 2 below shows that a rejection does not
        // end the read.
        loadScreen(settings,
            QStringLiteral(
                "<projection type=\"5\"><referenceMesh>%1</referenceMesh></projection><culling>2</culling>")
                .arg(k.mesh));
        Mapping m;
        m.setMesh(math::CMesh()); // an earlier mesh does not survive a rejected one
        MessageCatcher catcher;
        m.readFromXML(settings);
        EXPECT_TRUE(catcher.contains("sorel.geometry", QStringLiteral("Mapping: reference mesh rejected")));
        EXPECT_TRUE(catcher.contains(QLatin1String(k.reason))) << catcher.messages().join('\n').toStdString();
        // The mesh is emptied as a whole; lists that parsed without trouble are not kept.
        EXPECT_TRUE(m.referenceMesh.coords.empty());
        EXPECT_TRUE(m.referenceMesh.indices.empty());
        EXPECT_EQ(m.culling, 2);
        Avec3<double> p, n;
        Avec2<double> w;
        // This ray runs down z at x = y = 0.2 and would hit the triangle of the fragments, since
        // 0.2 + 0.2 is below 1. With the mesh dropped it hits nothing.
        EXPECT_FALSE(m.traceScreen({ 0.2, 0.2, 1 }, { 0, 0, -1 }, p, n, w));
    }

    // The consistent version of the same mesh is accepted silently.
    qtXmlSettings fine;
    loadScreen(fine,
        QStringLiteral(
            "<projection type=\"5\"><referenceMesh>%1%2<indices>0 1 2</indices></referenceMesh></projection>")
            .arg(threeVertices, threeUvs));
    Mapping m;
    MessageCatcher catcher;
    m.readFromXML(fine);
    // The text has no normals, yet no message appears: they are optional, and their count matters
    // only when some are given.
    EXPECT_TRUE(catcher.messages().isEmpty());
    EXPECT_EQ(m.referenceMesh.indices.size(), 3u);
    Avec3<double> p, n;
    Avec2<double> w;
    // The same ray now hits, which shows that the misses above came from the rejection and not
    // from the choice of ray.
    EXPECT_TRUE(m.traceScreen({ 0.2, 0.2, 1 }, { 0, 0, -1 }, p, n, w));
}

// Index texts that are numbers but no vertex index (undefined behaviour when cast to an integer) reject
// the mesh like any other inconsistency, in both forms.
TEST(MappingXML, IndicesThatAreNoWholeNumbersAreRejected)
{
    const QString current = QStringLiteral("<coords>0 0 0 1 0 0 0 1 0</coords><uvs>0 0 1 0 0 1</uvs>"
                                           "<indices>0 1 %1</indices>");
    const QString older
        = QStringLiteral("<coords><c x=\"0\" y=\"0\" z=\"0\"/><c x=\"1\" y=\"0\" z=\"0\"/><c x=\"0\" y=\"1\" "
                         "z=\"0\"/></coords>"
                         "<uvs><uv u=\"0\" v=\"0\"/><uv u=\"1\" v=\"0\"/><uv u=\"0\" v=\"1\"/></uvs>"
                         "<indices><i>0</i><i>1</i><i>%1</i></indices>");
    // The reasons separate two checks. A text that is not a finite whole number, or does not fit,
    // is no vertex index at all; 1e19 is whole but past the signed 64-bit limit of about 9.2e18.
    // Whole numbers that fit go on to the range check against the 3 vertices: -1, 3 and
    // 9007199254740992, which is 2 to the power of 53, exact as a double, and so appears in the
    // message digit by digit.
    struct Case
    {
        const char* index;
        const char* reason; // after the token
    } cases[] = {
        { "1e300", "which is not a vertex index" },
        { "nan", "which is not a vertex index" },
        { "inf", "which is not a vertex index" },
        { "-inf", "which is not a vertex index" },
        { "1.5", "which is not a vertex index" },
        { "1e19", "which is not a vertex index" },
        { "-1e19", "which is not a vertex index" },
        { "-1", "triangle 0 uses vertex -1" },
        { "3", "triangle 0 uses vertex 3, but the mesh has 3 vertices" },
        { "9007199254740992", "uses vertex 9007199254740992" },
    };
    for (const Case& k : cases) {
        for (const bool olderForm : { false, true }) {
            SCOPED_TRACE(std::string(k.index) + (olderForm ? " (older form)" : ""));
            qtXmlSettings settings;
            // The inner arg puts the index into the mesh text, then the outer one puts that mesh
            // into the projection.
            loadScreen(settings,
                QStringLiteral("<projection type=\"5\"><referenceMesh>%1</referenceMesh></projection>")
                    .arg((olderForm ? older : current).arg(QLatin1String(k.index))));
            Mapping m;
            MessageCatcher catcher;
            m.readFromXML(settings);
            // Exactly one message: a bad token must not lead to a second rejection by the checks
            // that follow.
            EXPECT_EQ(catcher.count(QStringLiteral("Mapping: reference mesh rejected")), 1);
            EXPECT_TRUE(catcher.contains("sorel.geometry", QLatin1String(k.reason)))
                << catcher.messages().join('\n').toStdString();
            EXPECT_TRUE(m.referenceMesh.indices.empty());
            EXPECT_TRUE(m.referenceMesh.coords.empty());
        }
    }
}

// A large mesh in the older form (one element per value) reads into the same lists as the current form.
TEST(MappingXML, LargeOlderFormMeshReadsLikeTheCurrentOne)
{
    const int columns = 120, rows = 100; // 12,221 vertices, 23,760 triangles
    QString olderCoords, olderUvs, olderIndices, coords, uvs, indices;
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= columns; ++i) {
            const QString x = QString::number(i * 0.5), y = QString::number(j * 0.25),
                          z = QString::number((i + j) % 7);
            // Both forms receive the same text, so rounding to six digits cannot make them differ
            // and exact comparison is possible.
            const QString u = QString::number(double(i) / columns, 'g', 6),
                          v = QString::number(double(j) / rows, 'g', 6);
            olderCoords += QStringLiteral("<c x=\"%1\" y=\"%2\" z=\"%3\"/>").arg(x, y, z);
            olderUvs += QStringLiteral("<uv u=\"%1\" v=\"%2\"/>").arg(u, v);
            coords += QStringLiteral("%1 %2 %3 ").arg(x, y, z);
            uvs += QStringLiteral("%1 %2 ").arg(u, v);
        }
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            // A row has columns + 1 = 121 vertices, so a is the lowest vertex index of cell (i,
            // j). The first cell gives the triangles 0 1 121 and 1 122 121, which share the
            // diagonal from 1 to 121.
            const int a = j * (columns + 1) + i;
            for (const int index : { a, a + 1, a + columns + 1, a + 1, a + columns + 2, a + columns + 1 }) {
                olderIndices += QStringLiteral("<i>%1</i>").arg(index);
                indices += QStringLiteral("%1 ").arg(index);
            }
        }
    qtXmlSettings a, b;
    loadScreen(a,
        QStringLiteral("<projection type=\"5\"><referenceMesh><coords>%1</coords><uvs>%2</uvs>"
                       "<indices>%3</indices></referenceMesh></projection>")
            .arg(olderCoords, olderUvs, olderIndices));
    // The number lists end in a space, which the reader must not take for another number.
    loadScreen(b,
        QStringLiteral("<projection type=\"5\"><referenceMesh><coords>%1</coords><uvs>%2</uvs><normals/>"
                       "<indices>%3</indices></referenceMesh></projection>")
            .arg(coords, uvs, indices));
    Mapping fromOlder, fromCurrent;
    fromOlder.readFromXML(a);
    fromCurrent.readFromXML(b);
    // A fatal check on the count, 121 * 101 = 12221: two empty lists, as left by a rejected mesh,
    // would also compare equal below.
    ASSERT_EQ(fromOlder.referenceMesh.coords.size(), size_t((columns + 1) * (rows + 1)));
    EXPECT_EQ(fromOlder.referenceMesh.coords, fromCurrent.referenceMesh.coords);
    EXPECT_EQ(fromOlder.referenceMesh.uvs, fromCurrent.referenceMesh.uvs);
    EXPECT_EQ(fromOlder.referenceMesh.indices, fromCurrent.referenceMesh.indices);
    // Six indices per cell: 120 * 100 * 6 = 72000.
    EXPECT_EQ(fromOlder.referenceMesh.indices.size(), size_t(columns * rows * 6));
}
