/*
 * Turns a grid of projector positions and texture coordinates into a DirectX text mesh. The checks
 * come first and the whole text is built in memory, so a refused grid does not touch the disk.
 * Vertices, normals and texture coordinates are lists of equal length in the same row-by-row
 * order, which lets one index address all three.
 */
#include "exporters/mediaservers/DirectXMesh.h"

#include "core/project/Logging.h"
#include "exporters/general/ExportFile.h"

#include <QByteArray>

#include <algorithm>

namespace {

// Splits a grid cell into two triangles along the diagonal from k to k + columns + 1. With 3
// columns and 2 rows the first cell gives 0,4,3 and 0,1,4. The very last triangle ends in ";;" to
// close the list, the others in ";,".
void appendTriangles(QByteArray& out, int columns, int rows)
{
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c + 1 < columns; ++c) {
            const int k = r * columns + c;
            const bool last = r + 2 == rows && c + 2 == columns;
            out += "3;" + QByteArray::number(k) + ',' + QByteArray::number(k + columns + 1) + ','
                + QByteArray::number(k + columns) + ";,\n";
            out += "3;" + QByteArray::number(k) + ',' + QByteArray::number(k + 1) + ','
                + QByteArray::number(k + columns + 1) + (last ? ";;\n" : ";,\n");
        }
}

} // namespace

bool writeDirectXMesh(const QString& path, const std::vector<amath::Avec2<double>>& positions,
    const std::vector<amath::Avec2<double>>& texcoords, int columns, int rows, int width, int height)
{
    // Widened before multiplying, so the product is not bound to int; a zero or negative side
    // gives 0 and is refused below.
    const size_t n = columns > 0 && rows > 0 ? size_t(columns) * size_t(rows) : 0;
    QString refusal;
    // Longer lists pass and their surplus is ignored. The resolution is tested because the plane's
    // height is computed by dividing by width.
    if (n == 0)
        refusal = QStringLiteral("a %1 x %2 grid has no vertices").arg(columns).arg(rows);
    else if (positions.size() < n || texcoords.size() < n)
        refusal
            = QStringLiteral("%1 x %2 grid points expected, %3 positions and %4 texture coordinates given")
                  .arg(columns)
                  .arg(rows)
                  .arg(positions.size())
                  .arg(texcoords.size());
    else if (width < 1 || height < 1)
        refusal = QStringLiteral("no projector resolution (%1 x %2)").arg(width).arg(height);
    if (!refusal.isEmpty()) {
        qCWarning(lcExporters).noquote() << QStringLiteral("%1: %2; nothing written").arg(path, refusal);
        return false;
    }

    const int faces = (columns - 1) * (rows - 1) * 2;
    // Height of the plane for a width of 16: 1920 x 1080 gives 9, so x runs from -8 to 8 and y
    // from 4.5 at position 0 down to -4.5 at position 1.
    const double a = 16.0 / width * height;
    const QByteArray faceCount = QByteArray::number(faces) + ";\n";
    const QByteArray vertexCount = QByteArray::number(qulonglong(n)) + ";\n";

    QByteArray out;
    // Room for usual grids only: a reservation past QByteArray's int size would overflow; larger
    // meshes grow as they are written.
    out.reserve(int(std::min<size_t>(n, 1u << 20)) * 90 + std::min(faces, 1 << 21) * 40 + 512);
    out += "xof 0302txt 0032\n"
           "Header {\n1;\n0;\n1;\n}\n"
           "Frame Plane {\n"
           "FrameTransformMatrix {\n"
           "1.0,0.0,0.0,0.0,\n0.0,1.0,0.0,0.0,\n0.0,0.0,1.0,0.0,\n0.0,0.0,0.0,1.0;;\n"
           "}\n"
           "Mesh Plane {\n";
    out += vertexCount;
    for (size_t k = 0; k < n; ++k) {
        const double x = 16.0 * positions[k].x - 8.0;
        const double y = a * 0.5 - a * positions[k].y;
        out += ExportFile::fixed(x, 5) + ';' + ExportFile::fixed(y, 5)
            + (k + 1 < n ? ";0.0;,\n" : ";0.0;;\n");
    }
    out += faceCount;
    appendTriangles(out, columns, rows);
    out += "MeshMaterialList {\n1;\n";
    out += faceCount;
    for (int f = 0; f < faces; ++f)
        out += f + 1 < faces ? "0,\n" : "0;;\n";
    out += "Material {\n0.0;0.0;0.0;1.0;;\n0.000000;\n0.9;0.9;0.9;;\n0.0;0.0;0.0;;\n}\n"
           "}\n"
           "MeshNormals {\n";
    // One normal per vertex, so the face list after it can repeat the mesh's own indices.
    out += vertexCount;
    for (size_t k = 0; k < n; ++k)
        out += k + 1 < n ? "0.0;0.0;-1.0;,\n" : "0.0;0.0;-1.0;;\n";
    out += faceCount;
    appendTriangles(out, columns, rows);
    out += "}\n"
           "MeshTextureCoords {\n";
    out += vertexCount;
    for (size_t k = 0; k < n; ++k)
        out += ExportFile::fixed(texcoords[k].x, 5) + ';' + ExportFile::fixed(texcoords[k].y, 5)
            + (k + 1 < n ? ";,\n" : ";;\n");
    out += "}\n}\n}\n";

    if (!ExportFile::write(path, out, "Failed to open file for writing.")) {
        qCWarning(lcExporters).noquote() << QStringLiteral("%1: not written").arg(path);
        return false;
    }
    return true;
}
