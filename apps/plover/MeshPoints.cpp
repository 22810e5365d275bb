#include "MeshPoints.h"

namespace meshpoints {

double cellNumber(const QString&) { return 0.0; }
CellRow rowOf(const amath::Avec3<double>&) { return {}; }
CellRow rowOf(const TablePoint&) { return {}; }
TablePoint pointOf(const CellRow&) { return {}; }
std::vector<amath::Avec3<double>> readText(QIODevice&) { return {}; }
std::optional<std::vector<amath::Avec3<double>>> readTextFile(const QString&) { return std::nullopt; }
std::vector<TablePoint> readCsv(QIODevice&) { return {}; }
std::optional<std::vector<TablePoint>> readCsvFile(const QString&) { return std::nullopt; }
std::vector<CellRow> readAdvanced3d(QIODevice&) { return {}; }
std::optional<std::vector<CellRow>> readAdvanced3dFile(const QString&) { return std::nullopt; }
bool writeTable(const QString&, const std::vector<CellRow>&) { return false; }
Wall generateWall(const std::vector<amath::Avec3<double>>&, double, double, double) { return {}; }
std::vector<unsigned> gridIndices(int, int) { return {}; }
std::vector<amath::Avec3<double>> previewGrid(
    std::vector<amath::Avec3<double>>, std::vector<amath::Avec2<double>>, const PreviewSettings&)
{
    return {};
}

} // namespace meshpoints
