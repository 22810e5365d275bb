/*
 * Prepares projectors with small warp grids and known cutting rectangles, and checks exported
 * render setups through an embedded Python script. The C++ methods pass paths and expected values
 * to the script as arguments, JSON where they are structured, and return its printed verdict as
 * text. checkPoints relies on cuts and cameraOf matching what the project really holds, so a test
 * that changes the warps or cuttings must update these maps too.
 */
#include "tests/exporters/VentuzVRSFixture.h"

#include "tests/common/TestUtil.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

// The header's extern declaration gives this constant external linkage; without that include it
// would be local to this file. The foreign namespace, the comments, the escaped ampersand and the
// repeated system id are there to be found unchanged after patching, which sameBesideLayers
// compares.
const char* const kVentuzVRSSetup = R"(<?xml version="1.0" encoding="utf-8"?>
<!-- machine setup of the test hall -->
<RenderSetup xmlns="http://www.ventuz.com/RenderSetup/1.0/" version="http://www.ventuz.com/RenderSetup/1.0/" Name="Hall">
  <Machines>
    <Machine Name="render-1" Ip="10.0.0.5"><Gpu Index="0"/></Machine>
  </Machines>
  <Shaping Mode="Warp">
    <!-- left wall -->
    <Output SystemId="1.1.1" Name="first">
      <Resolution X="1920" Y="1200"/>
      <WarpGroup Name="g"><Layer SizeX="0" SizeY="0" BinaryPoints="UG9pbgEAAAAAAAAA" Opacity="1"/></WarpGroup>
    </Output>
    <Custom xmlns:x="urn:example:foreign"><x:Note level="2">keep me</x:Note></Custom>
    <Output SystemId="1.1.1" Name="second">
      <WarpGroup Name="g"><Layer SizeX="0" SizeY="0" BinaryPoints="UG9pbgEAAAAAAAAA" Opacity="0.5"/></WarpGroup>
      <Extra>text &amp; more</Extra>
    </Output>
    <Output SystemId="1.1.2">
      <WarpGroup><Blend Curve="0.3"/><Layer Name="old"/><Layer Name="last"/></WarpGroup>
    </Output>
  </Shaping>
  <Timing Fps="60"/>
</RenderSetup>
)";

namespace {

// The first argument picks the mode: summary, points, or a comparison for anything else. In points
// mode a layer is 12 header bytes plus 45 per record, so a 3 x 2 grid must be 282 bytes. Each
// record's grid position is placed in the rotated cutting rectangle, sent through the inverse
// homography, scaled by the resolution and rounded to single precision before comparing. The
// comparison keeps element order, sorts attributes, trims surrounding white space and drops added
// outputs from the patched file only.
const char* const kScript = R"(
import base64, json, math, struct, sys
import xml.etree.ElementTree as ET

def load(path):
    parser = ET.XMLParser(target=ET.TreeBuilder(insert_comments=True, insert_pis=True))
    return ET.parse(path, parser).getroot()

def name(e):
    return e.tag.split('}')[-1] if isinstance(e.tag, str) else '#comment'

def kids(e, tag):
    return [c for c in e if isinstance(c.tag, str) and name(c) == tag]

def outputs(root):
    return [o for s in kids(root, 'Shaping')[:1] for o in kids(s, 'Output')]

def layers(o):
    return [l for g in kids(o, 'WarpGroup')[:1] for l in kids(g, 'Layer')]

def summary(path):
    root = load(path)
    print(name(root), root.get('version'))
    for o in outputs(root):
        line = o.get('SystemId', '') + ':'
        for l in layers(o):
            b = l.get('BinaryPoints')
            if b is None:
                line += ' %s/%s/-/-' % (l.get('SizeX', '-'), l.get('SizeY', '-'))
                continue
            raw = base64.b64decode(b, validate=True)
            magic, one, count = struct.unpack('<4sIi', raw[:12])
            assert magic == b'Poin' and one == 1, 'header'
            line += ' %s/%s/%d/%d' % (l.get('SizeX'), l.get('SizeY'), len(raw), count)
        print(line)

def points(path, system_id, layer, known):
    root = load(path)
    found = [o for o in outputs(root) if o.get('SystemId', '') == system_id]
    if not found:
        return 'no output ' + system_id
    raw = base64.b64decode(layers(found[-1])[layer].get('BinaryPoints'), validate=True)
    cols, rows = known['cols'], known['rows']
    magic, one, count = struct.unpack_from('<4sIi', raw, 0)
    if (magic, one, count) != (b'Poin', 1, cols * rows):
        return 'header %r %r %r' % (magic, one, count)
    if len(raw) != 12 + 45 * count:
        return 'length %d' % len(raw)
    h = known['H']
    # The inverse of the projector's forward homography, by cofactors.
    a, b, c, d, e, f, g, hh, i = h
    inv = [e*i - f*hh, c*hh - b*i, b*f - c*e, f*g - d*i, a*i - c*g, c*d - a*f, d*hh - e*g, b*g - a*hh, a*e - b*d]
    cx, cy, w, ht, ang = known['cut']
    ca, sa = math.cos(math.radians(ang)), math.sin(math.radians(ang))
    for k in range(count):
        r, col = divmod(k, cols)
        u = col / (cols - 1) if cols > 1 else 0.0
        v = r / (rows - 1) if rows > 1 else 0.0
        sx, sy = (u - 0.5) * w, (v - 0.5) * ht
        qx, qy = cx + ca * sx - sa * sy, cy + sa * sx + ca * sy
        z = inv[6] * qx + inv[7] * qy + inv[8]
        px, py = (inv[0] * qx + inv[1] * qy + inv[2]) / z, (inv[3] * qx + inv[4] * qy + inv[5]) / z
        rec = struct.unpack_from('<4sIffff12sii1s', raw, 12 + 45 * k)
        if rec[0] != b'Poin' or rec[1] != 1 or rec[6] != bytes(12) or rec[7:] != (5, 5, b'\0'):
            return 'record %d framing %r' % (k, rec)
        want = [struct.unpack('<f', struct.pack('<f', x))[0] for x in (px * known['res'][0], py * known['res'][1], u, v)]
        for got, exp in zip(rec[2:6], want):
            if not math.isclose(got, exp, rel_tol=2.5e-7, abs_tol=1e-6):
                return 'record %d: %r, expected %r' % (k, rec[2:6], want)
    return 'ok'

def canonical(e, added):
    if not isinstance(e.tag, str):
        return ('#', (e.text or '').strip())
    attrib = dict(e.attrib)
    if name(e) == 'Layer':
        for key in ('SizeX', 'SizeY', 'BinaryPoints'):
            attrib.pop(key, None)
    children = [canonical(c, added) for c in e
                if not (isinstance(c.tag, str) and name(c) == 'Output' and c.get('SystemId') in added)]
    return (e.tag, sorted(attrib.items()), (e.text or '').strip(), (e.tail or '').strip(), children)

mode = sys.argv[1]
if mode == 'summary':
    summary(sys.argv[2])
elif mode == 'points':
    print(points(sys.argv[2], sys.argv[3], int(sys.argv[4]), json.loads(sys.argv[5])))
else:
    added = json.loads(sys.argv[4])
    a, b = canonical(load(sys.argv[2]), []), canonical(load(sys.argv[3]), added)
    print('same' if a == b else 'differ:\n%r\n%r' % (a, b))
)";

// A failed assert or exception in the script ends Python with a non-zero code. That is recorded as
// a test failure and gives an empty string, which can be mistaken for neither "ok" nor "same".
QString python(const QStringList& args)
{
    int exitCode = -1;
    QString errors;
    const QString out = runPython(QString::fromLatin1(kScript), args, &exitCode, &errors);
    EXPECT_EQ(exitCode, 0) << errors.toStdString();
    return exitCode == 0 ? out.trimmed() : QString();
}

} // namespace

std::map<int, int> separateWarpChains(SorelProject& project, const std::vector<int>& numbers,
    const std::map<int, std::shared_ptr<MatrixWarp>>& forwards,
    const std::map<int, std::shared_ptr<MatrixWarp>>& inverses)
{
    std::map<int, int> cameraOf;
    const size_t count = numbers.size();
    for (size_t i = 0; i < count; ++i) {
        // Neighbours wrap around at both ends; adding count before subtracting 1 keeps the
        // unsigned index from underflowing at i = 0. For numbers 0, 2, 5, projector 0 gets the
        // camera functions of 2 and the ideal functions of 5. At least three numbers are needed
        // for the chains to differ: with two, next and previous are the same projector.
        const int n = numbers[i], next = numbers[(i + 1) % count],
                  previous = numbers[(i + count - 1) % count];
        cameraOf[n] = next;
        // The forward functions lead from projector to content, so the chains towards the
        // projector take the inverses. Both maps need an entry for each number, since at() throws
        // on a missing one.
        project.transformationsCamToProj[n] = inverses.at(next);
        project.transformationsProjToCam[n] = forwards.at(next);
        project.transformationsIdealToProj[n] = inverses.at(previous);
        project.transformationsProjToIdeal[n] = forwards.at(previous);
    }
    return cameraOf;
}

void VentuzVRSTest::SetUp()
{
    // The base fixture must come first, because record and setCutting below work on the projectors
    // it creates.
    ExportTest::SetUp();
    const int dims[3][2] = { { 3, 2 }, { 2, 2 }, { 4, 3 } };
    const Cut cutting[3] = { { 0.45, 0.55, 0.8, 0.7 }, { 0.5, 0.5, 1.0, 1.0 }, { 0.4, 0.5, 0.6, 0.9 } };
    const int numbers[3] = { big, small, tiny };
    for (int i = 0; i < 3; ++i) {
        record(numbers[i]).dim_x = dims[i][0];
        record(numbers[i]).dim_y = dims[i][1];
        cuts[numbers[i]] = cutting[i];
        // By default each camera chain holds the projector's own functions. A test that calls
        // separateWarpChains has to store the returned map here, or the 3D check would expect the
        // wrong projector's warp.
        cameraOf[numbers[i]] = numbers[i];
        setCutting(numbers[i], cutting[i].x, cutting[i].y, 0.0, cutting[i].width, cutting[i].height);
    }
}

ProjectorData& VentuzVRSTest::record(int num)
{
    // The result refers into the project's own list, so writing through it, as SetUp does with the
    // grid sizes, changes the project. Do not keep it across additions or deletions of projectors.
    for (ProjectorData& r : project.projectors)
        if (r.num == num)
            return r;
    ADD_FAILURE() << "no projector " << num;
    return project.projectors.front();
}

QString VentuzVRSTest::writeSetup(const QString& name, const QByteArray& text)
{
    const QString path = QDir(projectFolder).filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // The file is flushed and closed when f goes out of scope, before the caller can use the path.
    f.write(text);
    return path;
}

VentuzVRSTest::Lines VentuzVRSTest::summary(const QString& path)
{
    Lines lines;
    for (const QString& line : python({ QStringLiteral("summary"), path }).split(QLatin1Char('\n')))
        lines.push_back(line.toStdString());
    return lines;
}

VentuzVRSTest::Lines VentuzVRSTest::outputs(const QString& path)
{
    Lines ids;
    const Lines lines = summary(path);
    for (size_t i = 1; i < lines.size(); ++i)
        ids.push_back(lines[i].substr(0, lines[i].find(':')));
    return ids;
}

std::string VentuzVRSTest::checkPoints(
    const QString& path, const QString& systemId, int num, bool twoD, int columns, int rows, int layer)
{
    // The 2D check uses the projector's own function, the 3D check that of the projector named in
    // cameraOf. The forward matrix is passed on, and the script inverts it itself instead of using
    // the fixture's inverse.
    const Eigen::Matrix3d& h = forward(twoD ? num : cameraOf.at(num)).H;
    // Written row by row, the order in which the script unpacks the nine values.
    QJsonArray matrix;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            matrix.append(h(r, c));
    const Cut cut = twoD ? cuts.at(num) : Cut { 0.5, 0.5, 1.0, 1.0 };
    const ProjectorData& r = record(num);
    // Width and height go through float because the clip frames store them so: 0.8 becomes about
    // 0.800000012. Passing the plain double would move the expected points slightly. The last cut
    // value is the rotation in degrees, 0 here.
    const QJsonObject known { { "H", matrix }, { "cols", columns }, { "rows", rows },
        { "res", QJsonArray { r.res_x, r.res_y } },
        { "cut", QJsonArray { cut.x, cut.y, double(float(cut.width)), double(float(cut.height)), 0.0 } } };
    // The layer number is used as a Python list index, so the default of -1 selects the last
    // layer.
    return python({ QStringLiteral("points"), path, systemId, QString::number(layer),
                      QString::fromUtf8(QJsonDocument(known).toJson(QJsonDocument::Compact)) })
        .toStdString();
}

std::string VentuzVRSTest::sameBesideLayers(
    const QString& original, const QString& patched, const QStringList& added)
{
    return python({ QStringLiteral("same"), original, patched,
                      QString::fromUtf8(
                          QJsonDocument(QJsonArray::fromStringList(added)).toJson(QJsonDocument::Compact)) })
        .toStdString();
}
