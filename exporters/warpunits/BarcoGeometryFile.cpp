/*
 * Turns two parallel point lists into the XML text of a geometry file, all x offsets before all y
 * offsets, with both public builders differing just in the scale and tag attribute they hand to
 * one private function.
 */
#include "exporters/warpunits/BarcoGeometryFile.h"

#include <QString>

QByteArray BarcoGeometryFile::build(const std::vector<amath::Avec2<double>>& mapped,
    const std::vector<amath::Avec2<double>>& grid, int resX, int resY)
{
    return build(mapped, grid, double(resX), double(resY), "");
}

QByteArray BarcoGeometryFile::buildNormalised(
    const std::vector<amath::Avec2<double>>& mapped, const std::vector<amath::Avec2<double>>& grid)
{
    return build(mapped, grid, 1.0, 1.0, " range=\"1\"");
}

QByteArray BarcoGeometryFile::build(const std::vector<amath::Avec2<double>>& mapped,
    const std::vector<amath::Avec2<double>>& grid, double scaleX, double scaleY, const char* attributes)
{
    // The shorter list sets the count, so lists of unequal length lose their tail instead of being
    // read past the end.
    const size_t count = std::min(mapped.size(), grid.size());
    QByteArray out;
    out.reserve(int(count) * 24 + 400);
    out += "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
    out += "<GeometryFile>\n";
    out += "  <GeometryDefinition>\n";
    out += QByteArray("    <X-FlatParameters") + attributes + '>';
    // With mapped x 0.52, grid x 0.50 and scale 1920 this appends "38.400000 "; the last number
    // keeps its trailing space too.
    for (size_t k = 0; k < count; ++k)
        out += QByteArray::number((mapped[k].x - grid[k].x) * scaleX, 'f', 6) + ' ';
    out += "    </X-FlatParameters>\n";
    out += QByteArray("    <Y-FlatParameters") + attributes + '>';
    for (size_t k = 0; k < count; ++k)
        out += QByteArray::number((mapped[k].y - grid[k].y) * scaleY, 'f', 6) + ' ';
    out += "    </Y-FlatParameters>\n";
    out += "    <TDRmode>1</TDRmode>\n";
    out += "    <TDRvalue>0</TDRvalue>\n";
    out += "    <Sharpness>0</Sharpness>\n";
    out += "  </GeometryDefinition>\n";
    out += "</GeometryFile>\n";
    return out;
}
