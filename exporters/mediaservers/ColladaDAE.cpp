/*
 * Writes a projector's warp grid as a COLLADA mesh that Ventuz can import. The document is
 * assembled in memory from fixed blocks of lines, with the computed lines put between them: the
 * texture reference, the positions, normals and texture coordinates, and the triangles. Many
 * blocks end inside an element that a later line or block closes, so their order in
 * writeWarpingDAE() is what keeps the XML well formed. The file is written in one go at the end,
 * after the grid's size has been checked.
 */
#include "exporters/mediaservers/ColladaExporter.h"

#include "core/project/Logging.h"
#include "exporters/general/ExportFile.h"

#include <QByteArray>

#include <algorithm>

using amath::Avec2;

namespace {

// The document Ventuz's importer was made against, as a template: only the texture number, the
// counts and the three arrays vary.
struct Line
{
    // Indentation depth, written as that many tab characters.
    int tabs;
    // Points to a string literal, so the tables own nothing. The texts are plain ASCII, which
    // agrees with the UTF-8 encoding the first line declares.
    const char* text;
};

// Stops inside the open image element, where the line naming the projector's texture has to
// follow.
const Line kHead[] = {
    { 0, R"(<?xml version="1.0" encoding="utf-8"?>)" },
    { 0, R"(<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.0">)" },
    { 1, "<asset>" },
    { 2, "<contributor>" },
    { 3, "<author>Jonas Weber</author>" },
    { 3, "<authoring_tool>Handmade by Ventuz</authoring_tool>" },
    { 3, "<comments></comments>" },
    { 2, "</contributor>" },
    { 2, "<created>2010-09-29T14:58:41Z</created>" },
    { 2, "<modified>2010-09-29T14:58:41Z</modified>" },
    { 2, "<revision></revision>" },
    { 2, "<title></title>" },
    { 2, "<subject></subject>" },
    { 2, "<keywords></keywords>" },
    { 2, R"(<unit meter="0.010000"/>)" },
    { 2, "<up_axis>Y_UP</up_axis>" },
    { 1, "</asset>" },
    { 1, "<library_images>" },
    { 2, R"(<image id="file1" name="file1">)" },
    { 3, "<!-- Hier wuerde eure Blend-Textur stehen -->" },
};

// Begins by completing the image element and stops inside the position source, right before its
// float array. The material defined here is the one the polygons and the scene refer to by id.
const Line kImageToPositions[] = {
    { 3, "<extra>" },
    { 4, R"(<technique profile="VENTUZ">)" },
    { 4,
        "<!-- Ueber die extra Tags kann man eigene Profile definieren und so rein Ventuz-Spezifische Daten "
        "uebertragen -->" },
    { 4, "</technique>" },
    { 3, "</extra>" },
    { 2, "</image>" },
    { 1, "</library_images>" },
    { 1, "<library_materials>" },
    { 2, R"(<material id="material1" name="material1">)" },
    { 3, R"(<instance_effect url="#material1-fx"/>)" },
    { 2, "</material>" },
    { 1, "</library_materials>" },
    { 1, "<library_effects>" },
    { 2, R"(<effect id="material1-fx" name="material1">)" },
    { 3, "<profile_COMMON>" },
    { 4, R"(<newparam sid="file1-surface">)" },
    { 5, R"(<surface type="2D">)" },
    { 6, "<init_from>file1</init_from>" },
    { 6, "<format>A8R8G8B8</format>" },
    { 5, "</surface>" },
    { 4, "</newparam>" },
    { 4, R"(<newparam sid="file1-sampler">)" },
    { 5, "<sampler2D>" },
    { 6, "<source>file1-surface</source>" },
    { 5, "</sampler2D>" },
    { 4, "</newparam>" },
    { 4, R"(<technique sid="standard">)" },
    { 5, "<phong>" },
    { 6, "<emission>" },
    { 7, R"(<color sid="emission">1.000000  1.000000 1.000000 1.000000</color>)" },
    { 6, "</emission>" },
    { 6, "<ambient>" },
    { 7, R"(<color sid="ambient">0.000000  0.000000 0.000000 1.000000</color>)" },
    { 6, "</ambient>" },
    { 6, "<diffuse>" },
    { 7,
        "<!-- Das referenzieren der Texturen ist z.Zt. ein wenig umstaendlich. Wird aber in der finalen "
        "Version vereinfacht. -->" },
    { 7, "<!-- So kannst Du aber in Ventuz schon Import Tests deiner Collada files machen. -->" },
    { 7, R"(<texture texture="file1-sampler" texcoord="TEX0"></texture>)" },
    { 7, R"(<color sid="diffuse">0.000000  0.000000 0.000000 1.000000</color>)" },
    { 6, "</diffuse>" },
    { 6, "<specular>" },
    { 7, R"(<color sid="specular">0.000000  0.000000 0.000000 1.000000</color>)" },
    { 6, "</specular>" },
    { 5, "</phong>" },
    { 4, "</technique>" },
    { 3, "</profile_COMMON>" },
    { 2, "</effect>" },
    { 1, "</library_effects>" },
    { 1, "<library_geometries>" },
    { 2, R"(<geometry id="pShape1-lib" name="pShape1Mesh">)" },
    { 3, "<mesh>" },
    { 4, R"(<source id="pShape1-lib-Position">)" },
    { 5, "<!-- Die Vertices -->" },
};

// Used twice, for positions and for normals: it starts inside an open accessor with stride 3 and
// closes the source around it.
const Line kXYZ[] = {
    { 7, R"(<param name="X" type="float"/>)" },
    { 7, R"(<param name="Y" type="float"/>)" },
    { 7, R"(<param name="Z" type="float"/>)" },
    { 6, "</accessor>" },
    { 5, "</technique_common>" },
    { 4, "</source>" },
};

const Line kNormalsHead[] = {
    { 4, R"(<source id="pShape1-lib-Normal0">)" },
    { 5,
        "<!-- Die Normal Vektoren.  Ventuz benutzt ein LeftHanded Koordinatensystem (leider). So ziemlich "
        "alle 3D Tools benutzen RightHanded. -->" },
    { 5, "<!-- Deshalb invertieren wir beim Import die Z-Komponente. -->" },
};

const Line kUVHead[] = {
    { 4, R"(<source id="pShape1-lib-UV0">)" },
    { 5, "<!-- Die UV Koordinaten -->" },
};

// The counterpart of kXYZ for two values per point. It also adds the vertices element, which has
// to come after the position source it refers to and before the polygons that use it.
const Line kUVTail[] = {
    { 7, R"(<param name="S" type="float"/>)" },
    { 7, R"(<param name="T" type="float"/>)" },
    { 6, "</accessor>" },
    { 5, "</technique_common>" },
    { 4, "</source>" },
    { 4, R"(<vertices id="pShape1-lib-Vertex">)" },
    { 5, R"(<input semantic="POSITION" source="#pShape1-lib-Position"/>)" },
    { 4, "</vertices>" },
};

// The offsets 0, 1 and 2 mean that each corner of a polygon takes three indices: position, normal,
// texture coordinate. Document::triangle() relies on this order and number.
const Line kPolygonInputs[] = {
    { 5, "<!-- Die eigentliche Geometrie wird hier aus den Einzelbestandteilen zusammengesetzt. -->" },
    { 5, "<!-- Die Faces werden Gegen-den-Uhrzeiger-Sinn zusammengesetzt. -->" },
    { 5, R"(<input semantic="VERTEX" offset="0" source="#pShape1-lib-Vertex"/>)" },
    { 5, R"(<input semantic="NORMAL" offset="1" source="#pShape1-lib-Normal0"/>)" },
    { 5, R"(<input semantic="TEXCOORD" offset="2" set="0" source="#pShape1-lib-UV0"/>)" },
};

// Closes everything from the polygons element outwards and places the mesh in the scene with an
// identity matrix.
const Line kTail[] = {
    { 4, "</polygons>" },
    { 3, "</mesh>" },
    { 2, "</geometry>" },
    { 1, "</library_geometries>" },
    { 1, "<library_visual_scenes>" },
    { 2, "<!-- Die Szenen-Hierarchie; falls das Collada File mehrer Elemente beherbergt -->" },
    { 2, R"(<visual_scene id="RootNode" name="RootNode">)" },
    { 3, R"(<node id="pShape1" name="pShape1">)" },
    { 4, "<!-- Die Matrix ist erstmal unwichtig aber stoert nicht da Identity -->" },
    { 4,
        R"(<matrix sid="matrix">1.000000 0.000000 0.000000 0.0 0.000000 1.000000 0.000000 0.0 0.000000 )"
        R"(0.000000 1.000000 0.0 0.000000 0.000000 0.000000 1.000000</matrix>)" },
    { 4, R"(<instance_geometry url="#pShape1-lib">)" },
    { 5, "<bind_material>" },
    { 6, "<technique_common>" },
    { 7, R"(<instance_material symbol="material1" target="#material1"/>)" },
    { 6, "</technique_common>" },
    { 5, "</bind_material>" },
    { 4, "</instance_geometry>" },
    { 3, "</node>" },
    { 2, "</visual_scene>" },
    { 1, "</library_visual_scenes>" },
    { 1, "<scene>" },
    { 2, R"(<instance_visual_scene url="#RootNode"/>)" },
    { 1, "</scene>" },
    { 0, "</COLLADA>" },
};

// Collects the output text. It does not check nesting; the caller has to send lines and blocks in
// document order.
class Document
{
public:
    void line(int tabs, const QByteArray& text)
    {
        bytes.append(tabs, '\t');
        bytes += text;
        bytes += '\n';
    }
    // Takes the table by reference to an array, so its length is deduced and a line added to a
    // table needs no count changed.
    template <size_t n> void lines(const Line (&block)[n])
    {
        for (const Line& l : block)
            line(l.tabs, l.text);
    }
    // "<p>" k k k, two blanks, ... for the triangle's three corners.
    void triangle(long a, long b, long c)
    {
        // Example: triangle(0, 3, 1) gives "<p>0 0 0  3 3 3  1 1 1</p>".
        QByteArray text = "<p>";
        const long corners[] = { a, b, c };
        for (int i = 0; i < 3; ++i) {
            if (i > 0)
                text += "  ";
            // One index serves all three inputs because the position, normal and texture arrays
            // each hold one entry per grid point, in the same order.
            const QByteArray k = QByteArray::number(qlonglong(corners[i]));
            text += k + ' ' + k + ' ' + k;
        }
        line(5, text + "</p>");
    }

    QByteArray bytes;
};

} // namespace

// Both vectors are read row by row: the point in row r and column c is at r * nx + c. Entries past
// nx * ny are ignored. Returns false, with a warning, for an unusable grid or a failed write.
bool ColladaExporter::writeWarpingDAE(const QString& fileName, const std::vector<Avec2<double>>& positions,
    const std::vector<Avec2<double>>& uvs, int nx, int ny, int projectorNumber)
{
    // Has to come before the conversion to size_t below, which would turn a negative size into a
    // huge one. A grid of 1 x n passes: it has points but no faces.
    if (nx < 1 || ny < 1) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("%1: a warp grid of %2 x %3 has no mesh; nothing written.")
                   .arg(fileName)
                   .arg(nx)
                   .arg(ny);
        return false;
    }
    // Each factor is widened before the multiplication, so the product is not computed in int.
    const size_t count = size_t(nx) * size_t(ny);
    // The loops below index up to count - 1 without a further check.
    if (positions.size() < count || uvs.size() < count) {
        qCWarning(lcExporters).noquote() << QStringLiteral(
            "%1: %2 positions and %3 texture coordinates for a %4 x %5 grid; nothing written.")
                                                .arg(fileName)
                                                .arg(positions.size())
                                                .arg(uvs.size())
                                                .arg(nx)
                                                .arg(ny);
        return false;
    }

    const QByteArray points = QByteArray::number(qulonglong(count));
    // The number of floats, not of points: a 2 x 2 grid has 4 points and 12 values.
    const QByteArray triples = QByteArray::number(qulonglong(3 * count));
    // The reservation assumes 120 bytes per point plus a fixed part: a 101 x 101 grid asks for
    // 10201 * 120 + 8192 = 1232312 bytes. The cap of 1048576 points keeps the product within int.
    Document d;
    // Room for the usual grids; a larger one grows as it goes.
    d.bytes.reserve(int(std::min<size_t>(count, 1u << 20)) * 120 + 8192);
    d.lines(kHead);
    // Projector 3 refers to Images/blending_3.png. The image is only named here, by a relative
    // path, not written.
    d.line(3, "<init_from>Images/blending_" + QByteArray::number(projectorNumber) + ".png</init_from>");
    d.lines(kImageToPositions);

    d.line(5, R"(<float_array id="pShape1-lib-Position-array" count=")" + triples + "\">");
    // Moves the unit square's centre to the origin and turns y upwards, as the Y_UP in the head
    // declares: (0, 0) becomes (-0.5, 0.5) and (1, 1) becomes (0.5, -0.5). The mesh is flat, with
    // z at 0.
    for (size_t k = 0; k < count; ++k)
        d.line(6,
            ExportFile::fixed(positions[k].x - 0.5, 5) + ' ' + ExportFile::fixed(0.5 - positions[k].y, 5)
                + " 0.0");
    d.line(5, "</float_array>");
    d.line(5, "<technique_common>");
    d.line(6, R"(<accessor source="#pShape1-lib-Position-array" count=")" + points + R"(" stride="3">)");
    d.lines(kXYZ);

    d.lines(kNormalsHead);
    d.line(5, R"(<float_array id="pShape1-lib-Normal0-array" count=")" + triples + "\">");
    // The same normal for every point. It is repeated because the triangles use the point's index
    // for the normal as well.
    for (size_t k = 0; k < count; ++k)
        d.line(6, "0.000000 0.000000 1.000000");
    d.line(5, " </float_array>");
    d.line(5, "<technique_common>");
    d.line(6, R"(<accessor source="#pShape1-lib-Normal0-array" count=")" + points + R"(" stride="3">)");
    d.lines(kXYZ);

    d.lines(kUVHead);
    d.line(5,
        R"(<float_array id="pShape1-lib-UV0-array" count=")" + QByteArray::number(qulonglong(2 * count))
            + "\">");
    // Unlike the positions, the texture coordinates are written as they come, neither shifted nor
    // mirrored.
    for (size_t k = 0; k < count; ++k)
        d.line(6, ExportFile::fixed(uvs[k].x, 6) + ' ' + ExportFile::fixed(uvs[k].y, 6));
    d.line(5, "</float_array>");
    d.line(5, "<technique_common>");
    d.line(6, R"(<accessor source="#pShape1-lib-UV0-array" count=")" + points + R"(" stride="2">)");
    d.lines(kUVTail);

    // Two triangles per grid cell: 3 x 2 points have 2 * 1 cells and so 4 faces. The number must
    // match the triangles the loops below emit.
    const qulonglong faces = 2ull * qulonglong(nx - 1) * qulonglong(ny - 1);
    d.line(4, R"(<polygons material="material1" count=")" + QByteArray::number(faces) + "\">");
    d.lines(kPolygonInputs);
    // Counter-clockwise in the y-up frame while x grows with the column and y with the row.
    for (long r = 0; r + 1 < ny; ++r) {
        // Both loops stop one short of the grid's edge, since each cell also uses the next column
        // and the next row.
        for (long c = 0; c + 1 < nx; ++c) {
            // The cell's upper left point, with b the one below it. For nx = 3, row 0 and column
            // 1, a is 1 and b is 4, which gives the triangles (1, 4, 2) and (2, 4, 5); they share
            // the diagonal from 4 to 2.
            const long a = r * nx + c;
            const long b = a + nx;
            d.triangle(a, b, a + 1);
            d.triangle(a + 1, b, b + 1);
        }
    }
    d.lines(kTail);

    // The first contact with the file: a grid refused above leaves an existing one as it was.
    if (!ExportFile::write(fileName, d.bytes, "Failed to open file for writing.")) {
        qCWarning(lcExporters).noquote() << QStringLiteral("Could not write %1.").arg(fileName);
        return false;
    }
    return true;
}
