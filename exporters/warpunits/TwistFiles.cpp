/*
 * Writes projector warps as Twist configuration files, either whole files built as text
 * (createTwistFiles) or changes to an existing file's XML tree (patchTwist15File and
 * patchTwist16File, both through patchMatches). Each way gets its mesh from twistSampleGrid in
 * relative coordinates and scales it by the projector's resolution. Where points are listed as
 * text, twistPointOrder sets their sequence and twistCurves names positions in that sequence, so
 * both must be given the same mesh size and transpose flag. A projector that cannot be sampled is
 * left out with a warning and turns the result false, while the others are still written.
 */
#include "exporters/warpunits/TwistFiles.h"

#include "core/geometry/Ctransform2D.h"
#include "core/geometry/MappingData.h"
#include "core/geometry/MathConstants.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/project/Helpers.h"
#include "core/project/Logging.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/Exporter.h"
#include "exporters/warpunits/WarpUnitFile.h"

#include <QDir>
#include <QDomElement>
#include <QFile>

#include <cmath>
#include <functional>

using amath::Avec2;

const char* const kTwistNamespace = "http://www.christiedigital.com/twist/warping";

namespace {

// Two decimals with a point whatever the system locale: 959.999 becomes "960.00".
QByteArray fixed2(double value)
{
    return QByteArray::number(value, 'f', 2);
}

// The name's bytes as the project holds them, used both for writing the Name attribute and for
// matching it, so no conversion comes between the two.
QByteArray name(const ProjectorData& record)
{
    return QByteArray::fromStdString(record.name);
}

void warnTwist(const QString& text)
{
    qCWarning(lcExporters).noquote() << QStringLiteral("Christie: ") + text;
}

QDomElement firstChild(const QDomElement& parent, const QString& tag)
{
    return parent.firstChildElement(tag);
}

QDomElement appendChild(QDomDocument& document, QDomElement& parent, const QString& tag)
{
    QDomElement child = document.createElement(tag);
    parent.appendChild(child);
    return child;
}

// Reusing an existing element keeps the attributes and children the caller does not touch. The
// returned QDomElement is a handle to the node in the tree, so changes through it reach the
// document.
QDomElement firstOrAppended(QDomDocument& document, QDomElement& parent, const QString& tag)
{
    const QDomElement existing = firstChild(parent, tag);
    return existing.isNull() ? appendChild(document, parent, tag) : existing;
}

// The Projector elements of the loaded document, below "TwistConfiguration" when the root has one.
QDomElement projectorParent(qtXmlSettings& settings)
{
    const QDomElement configuration = firstChild(settings.root, QStringLiteral("TwistConfiguration"));
    return configuration.isNull() ? settings.root : configuration;
}

// Gathers the direct children up front, so the walk is finished before a patch adds or removes
// nodes. The list holds handles, not copies of the nodes.
std::vector<QDomElement> childrenNamed(const QDomElement& parent, const QString& tag)
{
    std::vector<QDomElement> list;
    for (QDomElement e = parent.firstChildElement(tag); !e.isNull(); e = e.nextSiblingElement(tag))
        list.push_back(e);
    return list;
}

bool load(qtXmlSettings& settings, const QString& path)
{
    if (!settings.loadFile(path, false)) {
        warnTwist(QStringLiteral("the Twist file %1 cannot be read as XML; it is left as it was.").arg(path));
        return false;
    }
    return true;
}

// A file without a match is still saved and counts as success; it just earns a warning. The result
// tells whether the save worked.
bool save(qtXmlSettings& settings, const QString& path, bool matched)
{
    if (!matched)
        warnTwist(QStringLiteral("no projector of the Twist file %1 matches a projector of the project.")
                      .arg(path));
    if (!settings.saveFile(path, false)) {
        warnTwist(QStringLiteral("the Twist file %1 could not be saved; the previous file stays.").arg(path));
        return false;
    }
    return true;
}

// Loads the Twist file, hands every pair of a projector record and a Projector whose name (read by
// nameOf, as local 8-bit text) equals the record's to patch, and saves the file. False when the file
// cannot be read (untouched) or saved, or when patch said false for a pair.
bool patchMatches(SorelProject& project, const QString& path,
    const std::function<QString(const QDomElement&)>& nameOf,
    const std::function<bool(QDomDocument&, const ProjectorData&, QDomElement&)>& patch)
{
    qtXmlSettings settings;
    if (!load(settings, path))
        return false;
    const std::vector<QDomElement> projectors
        = childrenNamed(projectorParent(settings), QStringLiteral("Projector"));
    bool ok = true;
    bool matched = false;
    // Walks a copy of the records, so a change to the project's list during the patching cannot
    // invalidate the loop.
    for (const ProjectorData& record : std::vector<ProjectorData>(project.projectors))
        for (QDomElement projector : projectors) {
            // The search does not stop at the first hit: two Projector elements of one name are
            // both patched, and two records of one name patch the same element one after the
            // other.
            if (nameOf(projector).toLocal8Bit() != name(record))
                continue;
            matched = true;
            ok &= patch(settings.document, record, projector);
        }
    // The save comes first in the expression, so the pairs that were patched reach the file even
    // when another pair failed.
    return save(settings, path, matched) && ok;
}

} // namespace

// Returns the mesh indices r * cols + c in the sequence in which the file lists them. For 3
// columns and 2 rows the plain order is [0 1 2] [3 4 5]; xInvert makes it [2 1 0] [5 4 3], yInvert
// [3 4 5] [0 1 2]. The inversions are applied before the transposition, which then works on the
// inverted rows.
std::vector<std::vector<int>> twistPointOrder(int cols, int rows, bool transpose, bool xInvert, bool yInvert)
{
    std::vector<std::vector<int>> list;
    for (int r = 0; r < rows; ++r) {
        std::vector<int> row;
        for (int c = 0; c < cols; ++c) {
            if (xInvert)
                row.insert(row.begin(), r * cols + c);
            else
                row.push_back(r * cols + c);
        }
        if (yInvert)
            list.insert(list.begin(), row);
        else
            list.push_back(row);
    }
    if (!transpose)
        return list;
    std::vector<std::vector<int>> turned;
    // With no rows there is no front element to ask, so the width is 0 and the result stays empty.
    const size_t width = list.empty() ? 0 : list.front().size();
    for (size_t j = 0; j < width; ++j) {
        std::vector<int> row;
        // Inserting at the front makes this a clockwise quarter turn rather than a mirrored
        // transposition: [0 1 2] [3 4 5] becomes [3 0] [4 1] [5 2].
        for (const std::vector<int>& listRow : list)
            row.insert(row.begin(), listRow[j]);
        turned.push_back(row);
    }
    // A single inversion mirrors the mesh, and the turn must then go the other way; reversing the
    // rows and each row adds the missing half turn. With xInvert alone, [5 2] [4 1] [3 0] becomes
    // [0 3] [1 4] [2 5]. With both inversions or none the quarter turn stands.
    if (xInvert != yInvert) {
        std::reverse(turned.begin(), turned.end());
        for (std::vector<int>& row : turned)
            std::reverse(row.begin(), row.end());
    }
    return turned;
}

// Builds one curve per listed row, then one per listed column. The positions count through the
// point list as written, not through the mesh indices, which is why the inversions play no part.
// For 3 columns and 2 rows the rows are 0 1 2 and 3 4 5, the columns 0 3, 1 4 and 2 5; transposed,
// the rows are 0 1, 2 3 and 4 5, the columns 0 2 4 and 1 3 5.
std::vector<TwistCurve> twistCurves(int cols, int rows, bool transpose)
{
    // Transposed listings hold cols rows of rows points.
    const int outer = transpose ? cols : rows;
    const int length = transpose ? rows : cols;
    std::vector<TwistCurve> curves;
    for (int i = 0; i < outer; ++i) {
        TwistCurve curve;
        for (int k = 0; k < length; ++k)
            curve.positions.push_back(i * length + k);
        curves.push_back(curve);
    }
    for (int k = 0; k < length; ++k) {
        TwistCurve curve;
        curve.horizontal = false;
        for (int l = 0; l < outer; ++l)
            curve.positions.push_back(k + l * length);
        curves.push_back(curve);
    }
    return curves;
}

// Works on one input character at a time, so the "&" that begins a replacement is not escaped
// again. Bytes of multi-byte UTF-8 characters never equal one of the four characters and pass
// through unchanged.
QByteArray twistEscaped(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Expects mapped to hold dim_x * dim_y points row by row, since the indices of twistPointOrder
// address it unchecked; twistSampleGrid is the source in this code. A relative x of 0.5 at a width
// of 1920 is written as "960.00". The footer goes in unescaped after the closing Warp tag, so it
// has to be well-formed XML itself.
QByteArray twistWarpText(
    const ProjectorData& record, const std::vector<Avec2<double>>& mapped, const QByteArray& footer)
{
    const int cols = record.dim_x;
    const int rows = record.dim_y;
    QByteArray text = "\t<Warp Name=\"Warp-1\" MemoryLocation=\"0\">\n\t\t<PointList>\n";
    for (const std::vector<int>& row : twistPointOrder(
             cols, rows, record.transpose != 0, record.ist_x_invert != 0, record.ist_y_invert != 0)) {
        text += "\t\t\t";
        for (int k : row)
            text += fixed2(mapped[size_t(k)].x * record.res_x) + ' '
                + fixed2(mapped[size_t(k)].y * record.res_y) + '\t';
        text += '\n';
    }
    text += "\t\t</PointList>\n";
    // The points were listed with the same transpose flag; a different one here would make the
    // curves join points that are not neighbours.
    for (const TwistCurve& curve : twistCurves(cols, rows, record.transpose != 0)) {
        text += curve.horizontal ? "\t\t<Curve Name=\"hor\">\n\t\t\t" : "\t\t<Curve Name=\"vert\">\n\t\t\t";
        for (int p : curve.positions)
            text += QByteArray::number(p) + " a ";
        text += "\n\t\t</Curve>\n";
    }
    text += "\t</Warp>\n";
    return text + footer;
}

// The warp text is embedded as it is, so it must be finished XML. canvasX is a parameter because
// the same projector is placed differently in its own file and in the joint one.
QByteArray twistProjectorText(const ProjectorData& record, const QByteArray& warpText, int canvasX)
{
    // Names and addresses come from the user: unescaped, an "&" or a quote would make the file unreadable.
    QByteArray text = "\t<Projector";
    const std::pair<const char*, QByteArray> attributes[]
        = { { "Name", twistEscaped(name(record)) }, { "Width", QByteArray::number(record.res_x) },
              { "Height", QByteArray::number(record.res_y) }, { "CommunicationMode", "tcp" },
              { "Address", twistEscaped(QByteArray::fromStdString(record.ip) + ":3002") },
              { "ID", QByteArray::number(record.num) }, { "WarpStatus", "active" },
              { "BlendStatus", "active" }, { "UniformityStatus", "active" } };
    for (const auto& [key, value] : attributes)
        text += QByteArray(" ") + key + "=\"" + value + '"';
    text += ">\n";
    text += "\t<GUI>\n";
    text += "\t\t<Param Key=\"CanvasLocationX\" Value=\"" + QByteArray::number(canvasX) + "\"/>\n";
    text += "\t\t<Param Key=\"CanvasLocationY\" Value=\"100\"/>\n";
    text += "\t\t<Param Key=\"CanvasRotation\" Value=\"0\"/>\n";
    text += "\t</GUI>\n";
    text += "\t<GlobalIntensity>1</GlobalIntensity>\n";
    text += "\n";
    text += warpText + "\n";
    text += "\n";
    text += "\t</Projector>\n";
    return text;
}

// Takes one or many Projector blocks, so the single and the joint files share one frame; an empty
// list still gives a complete document without projectors.
QByteArray twistConfigurationText(const std::vector<QByteArray>& projectorTexts)
{
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    text += QByteArray("<TwistConfiguration version=\"1.1\" xmlns=\"") + kTwistNamespace + "\"\n";
    text += "\txmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
    text += "\t<AdvancedPointPlacement>\"inactive\"</AdvancedPointPlacement>\n";
    for (const QByteArray& projector : projectorTexts)
        text += projector;
    text += "</TwistConfiguration>\n";
    return text;
}

// With cutting the mesh covers the projector's clip frame and goes through the image-to-projector
// function; without it the mesh covers the unit square and goes through the camera-to-projector
// function. On false the output lists keep what they held, since they are assigned after the
// sampling.
bool twistSampleGrid(SorelProject& project, const ProjectorData& record, bool cutting,
    std::vector<Avec2<double>>& grid, std::vector<Avec2<double>>& mapped)
{
    const int cols = record.dim_x;
    const int rows = record.dim_y;
    const math::Interpolation* f = cutting ? project.getTransformationImgToProj(record.num)
                                           : project.getTransformationCamToProj(record.num);
    if (!f) {
        warnTwist(QStringLiteral("projector %1 has no warp function; its warp is left out.").arg(record.num));
        return false;
    }
    // Tested before the generators run, as a mesh needs two points each way to span an area.
    if (cols < 2 || rows < 2) {
        warnTwist(QStringLiteral("the %1 x %2 mesh of projector %3 cannot be sampled; its warp is left out.")
                      .arg(cols)
                      .arg(rows)
                      .arg(record.num));
        return false;
    }
    std::vector<Avec2<double>> g, m;
    if (cutting) {
        const CuttingData frame = project.getClipFrame(record.num);
        // The mapped points come before the grid in this call and after it in the other one. The
        // types are equal, so the compiler would not notice a swap that exchanges source and
        // target of the warp.
        WarpingGenerator::generateVertexWarpingCutted(cols, rows, frame.transform.getPos(),
            frame.transform.getRot(), Avec2<double>(frame.width, frame.height), f, m, g, Avec2<double>(1, 1));
    } else {
        WarpingGenerator::generateUVWarpingBasic(
            cols, rows, 0, f, g, m, Avec2<double>(0, 0), Avec2<double>(1, 1));
    }
    grid = std::move(g);
    mapped = std::move(m);
    return true;
}

// Writes one file per projector and a joint file of all of them. The mesh is sampled without
// cutting in either case, as there is no mode to choose by.
bool createTwistFiles(SorelProject& project, const QString& exportFolder, const QString& templateFolder)
{
    const QString templates
        = templateFolder.isEmpty() ? joinPath(exportFolder, QStringLiteral("templates")) : templateFolder;
    QByteArray footer;
    QFile footerFile(joinPath(templates, QStringLiteral("footer.xml")));
    // A footer that cannot be opened stays empty and does not count as a failure.
    if (footerFile.open(QIODevice::ReadOnly))
        footer = footerFile.readAll();

    bool ok = true;
    std::vector<QByteArray> all;
    for (const ProjectorData& record : std::vector<ProjectorData>(project.projectors)) {
        std::vector<Avec2<double>> grid, mapped;
        if (!twistSampleGrid(project, record, false, grid, mapped)) {
            ok = false;
            continue;
        }
        const QByteArray warp = twistWarpText(record, mapped, footer);
        ok &= WarpUnitFile::write(joinPath(exportFolder, QStringLiteral("warpmap_%1.twist").arg(record.num)),
            twistConfigurationText({ twistProjectorText(record, warp, 100) }));
        // Lines the projectors up by number with a gap of 100 when their widths agree: at a width
        // of 1920, number 1 starts at 2020 and ends at 3940, number 2 starts at 4040.
        all.push_back(twistProjectorText(record, warp, record.num * (record.res_x + 100)));
    }
    // Written even when projectors were left out; it then holds the remaining ones, and the result
    // is already false.
    ok &= WarpUnitFile::write(
        joinPath(exportFolder, QStringLiteral("all_projectors.twist")), twistConfigurationText(all));
    return ok;
}

// Matches projectors by the Name attribute of the Projector element and replaces the content of
// its Warp with a point list and curves. With warping off nothing in the elements changes, yet the
// file is still loaded, matched and saved.
bool patchTwist15File(SorelProject& project, int mode, const QString& path, bool warping)
{
    const auto nameOf
        = [](const QDomElement& projector) { return projector.attribute(QStringLiteral("Name")); };
    return patchMatches(project, path, nameOf,
        [&](QDomDocument& document, const ProjectorData& record, QDomElement& projector) {
            if (!warping)
                return true;
            std::vector<Avec2<double>> grid, mapped;
            // Sampled before the element is touched, so a failure leaves the old warp complete.
            if (!twistSampleGrid(project, record, mode == Exporter::Mode2D, grid, mapped))
                return false;
            QDomElement warp = firstChild(projector, QStringLiteral("Warp"));
            if (warp.isNull()) {
                warp = appendChild(document, projector, QStringLiteral("Warp"));
                warp.setAttribute(QStringLiteral("Name"), QStringLiteral("Warp-1"));
                warp.setAttribute(QStringLiteral("MemoryLocation"), 0);
            }
            // Clears the points and curves of the earlier warp, which would otherwise stand beside
            // the new ones. The attributes of an existing Warp stay.
            while (warp.hasChildNodes())
                warp.removeChild(warp.firstChild());
            QByteArray points;
            // The same sequence as in twistWarpText, but with four spaces after each point and no
            // line breaks, as one text node.
            for (const std::vector<int>& row : twistPointOrder(record.dim_x, record.dim_y,
                     record.transpose != 0, record.ist_x_invert != 0, record.ist_y_invert != 0))
                for (int k : row)
                    points += fixed2(mapped[size_t(k)].x * record.res_x) + ' '
                        + fixed2(mapped[size_t(k)].y * record.res_y) + "    ";
            appendChild(document, warp, QStringLiteral("PointList"))
                .appendChild(document.createTextNode(QString::fromLatin1(points)));
            for (const TwistCurve& curve : twistCurves(record.dim_x, record.dim_y, record.transpose != 0)) {
                QByteArray positions;
                for (int p : curve.positions)
                    positions += QByteArray::number(p) + " a ";
                QDomElement element = appendChild(document, warp, QStringLiteral("Curve"));
                element.appendChild(document.createTextNode(QString::fromLatin1(positions)));
                element.setAttribute(QStringLiteral("Name"),
                    curve.horizontal ? QStringLiteral("hor") : QStringLiteral("vert"));
            }
            return true;
        });
}

// Seven values in the order yaw, pitch, roll, left, right, top, bottom; patchTwist16File pairs
// them with its element names by index, so the order must not change. Outside the 2D mode they
// come from the projector's view.
std::vector<double> twistFrustum(SorelProject& project, int num, int mode)
{
    // Rounds to single precision while keeping the type: 0.1 goes on as about 0.10000000149.
    const auto single = [](double v) { return double(float(v)); };
    if (mode != Exporter::Mode2D) {
        const ViewData view = project.getViewData(num);
        return { single(view.heading), single(view.pitch), single(view.roll), single(-view.left),
            single(view.right), single(view.top), single(-view.bottom) };
    }
    const MappingData mapping = project.getMappingData(num);
    return twistFrustum2d(Avec2<double>(mapping.centreX, mapping.centreY), mapping.angle,
        Avec2<double>(mapping.width, mapping.height));
}

// Treats the picture as lying on a plane at distance 1 and turns its edges into angles. With
// centre 0, angle 0 and width 2 the right edge is at x = 1, and atan(1) gives 45 degrees.
std::vector<double> twistFrustum2d(Avec2<double> centre, double angle, Avec2<double> size)
{
    const auto single = [](double v) { return double(float(v)); };
    amath::Ctransform2D place;
    place.setPos(centre.x, centre.y);
    place.setRot(angle);
    place.setScale(1, 1);
    place.setPivot(0, 0);
    amath::Ctransform2D turn;
    turn.setPos(0, 0);
    turn.setRot(angle);
    turn.setScale(1, 1);
    turn.setPivot(0, 0);
    // Both transforms share the rotation, and only place has the shift. The inverse of turn
    // therefore cancels the rotation and leaves the shift along the picture's own axes, so
    // opposite corners are enough to give all four edges.
    const Eigen::Matrix4d m = turn.getInverseMatrix() * place.getMatrix();
    const Eigen::Vector4d p = m * Eigen::Vector4d(-size.x / 2, -size.y / 2, 0, 1);
    const Eigen::Vector4d q = m * Eigen::Vector4d(size.x / 2, size.y / 2, 0, 1);
    const double degrees = math::kRadToDeg;
    return { 0.0, 0.0, single(angle), single(std::atan(p.x()) * degrees), single(std::atan(q.x()) * degrees),
        single(std::atan(q.y()) * degrees), single(std::atan(p.y()) * degrees) };
}

// Matches by the name on the device child and replaces the mesh, the blend frustum or both. Other
// content of an existing Warp or Blend is kept, unlike in patchTwist15File, which empties the
// Warp.
bool patchTwist16File(SorelProject& project, int mode, const QString& path, bool warping, bool shading)
{
    const auto nameOf = [](const QDomElement& projector) {
        // Without a device child the null element yields an empty name rather than an error.
        return firstChild(projector, QStringLiteral("device")).attribute(QStringLiteral("name"));
    };
    return patchMatches(project, path, nameOf,
        [&](QDomDocument& document, const ProjectorData& record, QDomElement& projector) {
            std::vector<Avec2<double>> grid, mapped;
            if (warping && !twistSampleGrid(project, record, mode == Exporter::Mode2D, grid, mapped)) {
                // A half patch would pair a new blend with an old mesh: the Projector stays as it was.
                return false;
            }
            if (warping) {
                QDomElement warp = firstChild(projector, QStringLiteral("Warp"));
                if (warp.isNull()) {
                    warp = appendChild(document, projector, QStringLiteral("Warp"));
                    warp.setAttribute(QStringLiteral("Name"), QStringLiteral("Warp-1"));
                    warp.setAttribute(QStringLiteral("MemoryLocation"), 0);
                    warp.setAttribute(QStringLiteral("GUIRotation"), 0);
                    appendChild(document, warp, QStringLiteral("GainCorrection"))
                        .setAttribute(QStringLiteral("value"), QStringLiteral("false"));
                }
                // Just the mesh is taken out, so settings such as GainCorrection in an existing
                // Warp survive. The new one is appended as the last child.
                const QDomElement oldMesh = firstChild(warp, QStringLiteral("mesh"));
                if (!oldMesh.isNull())
                    warp.removeChild(oldMesh);
                QDomElement mesh = appendChild(document, warp, QStringLiteral("mesh"));
                mesh.setAttribute(QStringLiteral("rows"), record.dim_y);
                mesh.setAttribute(QStringLiteral("cols"), record.dim_x);
                mesh.setAttribute(QStringLiteral("width"), record.res_x);
                mesh.setAttribute(QStringLiteral("height"), record.res_y);
                // The points follow the order of the generator, dim_y rows of dim_x points; the
                // transpose and inversion flags are not applied here. x and y carry the warped
                // position, orgX and orgY the regular grid point of the same index, all in pixels.
                for (size_t k = 0; k < mapped.size(); ++k) {
                    QDomElement point = appendChild(document, mesh, QStringLiteral("point"));
                    point.setAttribute(
                        QStringLiteral("x"), QString::fromLatin1(fixed2(mapped[k].x * record.res_x)));
                    point.setAttribute(
                        QStringLiteral("y"), QString::fromLatin1(fixed2(mapped[k].y * record.res_y)));
                    point.setAttribute(
                        QStringLiteral("orgX"), QString::fromLatin1(fixed2(grid[k].x * record.res_x)));
                    point.setAttribute(
                        QStringLiteral("orgY"), QString::fromLatin1(fixed2(grid[k].y * record.res_y)));
                    // The tangents are siblings that follow their point inside the mesh, not its
                    // children, so the sequence of appending ties them to it.
                    appendChild(document, mesh, QStringLiteral("hTangent"))
                        .setAttribute(QStringLiteral("type"), QStringLiteral("auto"));
                    appendChild(document, mesh, QStringLiteral("vTangent"))
                        .setAttribute(QStringLiteral("type"), QStringLiteral("auto"));
                }
            }
            if (shading) {
                // Independent of the warp: with warping off, the blend alone is renewed and the
                // mesh stays as it is.
                const std::vector<double> frustum = twistFrustum(project, record.num, mode);
                QDomElement blend = firstChild(projector, QStringLiteral("Blend"));
                if (blend.isNull()) {
                    blend = appendChild(document, projector, QStringLiteral("Blend"));
                    blend.setAttribute(QStringLiteral("Name"), QStringLiteral("Blend-1"));
                    blend.setAttribute(QStringLiteral("MemoryLocation"), 0);
                    blend.setAttribute(QStringLiteral("UseMaskingInAutoBlend"), QStringLiteral("active"));
                    blend.setAttribute(QStringLiteral("BlendType"), QStringLiteral("spherical"));
                }
                QDomElement spherical = firstOrAppended(document, blend, QStringLiteral("SphericalBlend"));
                spherical.setAttribute(QStringLiteral("Status"), QStringLiteral("active"));
                const char* const names[] = { "Yaw", "Pitch", "Roll", "Left", "Right", "Top", "Bottom" };
                // Index i picks both the element name and its value from twistFrustum, whose
                // result has exactly these seven entries.
                for (size_t i = 0; i < 7; ++i) {
                    QDomElement value = firstOrAppended(document, spherical, QLatin1String(names[i]));
                    // Appending a text node does not replace an older one; without this loop the
                    // new number would run on directly after the previous one.
                    while (value.hasChildNodes())
                        value.removeChild(value.firstChild());
                    value.appendChild(document.createTextNode(qtXmlSettings::formatDouble(frustum[i])));
                }
            }
            return true;
        });
}
