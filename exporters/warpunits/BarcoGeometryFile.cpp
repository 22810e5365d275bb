#include "exporters/warpunits/BarcoGeometryFile.h"

#include <QString>

QByteArray BarcoGeometryFile::build(const std::vector<amath::Avec2<double>>& mapped,
    const std::vector<amath::Avec2<double>>& grid, int resX, int resY)
{
    const size_t count = std::min(mapped.size(), grid.size());
    QByteArray out;
    out.reserve(int(count) * 24 + 400);
    out += "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
    out += "<GeometryFile>\n";
    out += "  <GeometryDefinition>\n";
    out += "    <X-FlatParameters>";
    for (size_t k = 0; k < count; ++k)
        out += QByteArray::number((mapped[k].x - grid[k].x) * resX, 'f', 6) + ' ';
    out += "    </X-FlatParameters>\n";
    out += "    <Y-FlatParameters>";
    for (size_t k = 0; k < count; ++k)
        out += QByteArray::number((mapped[k].y - grid[k].y) * resY, 'f', 6) + ' ';
    out += "    </Y-FlatParameters>\n";
    out += "    <TDRmode>1</TDRmode>\n";
    out += "    <TDRvalue>0</TDRvalue>\n";
    out += "    <Sharpness>0</Sharpness>\n";
    out += "  </GeometryDefinition>\n";
    out += "</GeometryFile>\n";
    return out;
}
