#include "SorelProject.h"

#include "core/blending/ImageWarp.h"
#include "core/database/DbSqlite3.h"
#include "core/geometry/Mapping.h"
#include "core/geometry/ParallelFor.h"
#include "core/geometry/TriangleMerge.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/ShadingInfo.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace {

// The number a field starts with, read in the C notation whatever the user's locale; a field without
// one reads as 0. False for a number that is not finite ("nan", "inf", "1e999"): C conventions read
// those as numbers, and no rectangle may hold them.
bool leadingNumber(const QStringRef& field, double& value)
{
    static const QRegularExpression number(QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)"));
    // C conventions also read hexadecimal numbers ("0x1p-1" is 0.5); we write none, so such a field is
    // refused rather than read as its leading 0.
    static const QRegularExpression nonFinite(
        QStringLiteral(R"(^\s*[+-]?(nan|inf|0x))"), QRegularExpression::CaseInsensitiveOption);
    if (nonFinite.match(field).hasMatch())
        return false;
    const QRegularExpressionMatch match = number.match(field);
    value = match.hasMatch() ? match.capturedRef(0).trimmed().toDouble() : 0.0;
    return std::isfinite(value);
}

} // namespace

bool CuttingData::readFromCSV(QString path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    stream.readLine(); // the header
    const QString line = stream.readLine();
    // Only the first seven fields count; a line of millions of fields is not split any further.
    constexpr int kFields = 7;
    QStringRef fields[kFields];
    int count = 0;
    for (int start = 0; count < kFields;) {
        const int end = line.indexOf(QLatin1Char(';'), start);
        fields[count++] = end < 0 ? line.midRef(start) : line.midRef(start, end - start);
        if (end < 0)
            break;
        start = end + 1;
    }
    if (count < kFields)
        return false;
    double values[kFields];
    for (int i = 0; i < kFields; ++i)
        if (!leadingNumber(fields[i], values[i]))
            return false;
    // The extents are kept in single precision, where a huge finite value still overflows.
    if (!std::isfinite(float(values[3])) || !std::isfinite(float(values[4])))
        return false;
    // A rectangle without extent cuts nothing and turns every cut and mapping into a division by zero.
    if (!(float(values[3]) > 0.0f) || !(float(values[4]) > 0.0f))
        return false;
    transform.setPos(values[0], values[1]);
    transform.setRot(values[2]);
    width = float(values[3]);
    height = float(values[4]);
    transform.setPivot(width / 2.0f, height / 2.0f);
    autoGenerate = false;
    return true;
}

const ProjectorInfo* SorelProject::findProjectorInfo(int projector) const
{
    const auto found = projectorInfos.find(projector);
    return found == projectorInfos.end() ? nullptr : found->second;
}

int SorelProject::mappingIndexOf(int projector) const
{
    const ProjectorInfo* info = findProjectorInfo(projector);
    return info ? info->getMappingIndex() : 0;
}

std::shared_ptr<MappingData> SorelProject::getMappingDataPtr(int projector)
{
    return std::make_shared<MappingData>(getMappingData(projector));
}

QString SorelProject::getImageFilename(bool relative)
{
    if (relative)
        return fnmImage;
    return QDir(projectFolder).filePath(fnmImage);
}

void SorelProject::duplicateMapping(int index)
{
    if (index < 0 || size_t(index) >= mappings.size())
        return;
    const Mapping* source = mappings[size_t(index)];
    Mapping* copy = appendMapping();
    // Culling, wrap and trace mode keep the new screen's defaults.
    copy->mappingType = source->mappingType;
    copy->plane = source->plane;
    copy->planePerspective = source->planePerspective;
    copy->cylinder = source->cylinder;
    copy->sphere = source->sphere;
    copy->sphereLongLat = source->sphereLongLat;
    copy->torus = source->torus;
    {
        // setMesh reports a change of its own; the one report below covers the whole copy.
        const QSignalBlocker quiet(copy);
        copy->setMesh(source->referenceMesh);
    }
    // Copies take the parameters only: their matrices are recomputed on first use.
    copy->transform = source->transform;
    copy->uvTransform = source->uvTransform;

    ShadingInfo* shading = appendShadingInfo();
    shading->type = 2;

    imageWarpsValid = false;
    reportChange();
}

void SorelProject::getCoords(
    int projector, std::vector<size_t>& codes, std::vector<amath::Avec3<double>>& coords, bool tarvik)
{
    if (tarvik) {
        std::vector<double> errors;
        database->getTarvikCoords(projector, codes, coords, errors, true);
    } else {
        std::vector<std::string> names;
        database->getCoords(projector, codes, coords, names, true);
    }
}

bool SorelProject::projectorHasTarvik(int projector)
{
    std::vector<size_t> codes;
    std::vector<amath::Avec3<double>> coords;
    getCoords(projector, codes, coords, true);
    return !coords.empty();
}

void SorelProject::getTrianglesMerged(int projector, std::vector<amath::Avec3<double>>& vertices,
    std::vector<amath::Avec2<double>>& uvs, std::vector<long>& indices)
{
    std::vector<amath::Avec3<double>> corners;
    std::vector<unsigned long> cornerIndices;
    database->getTriangles(projector, corners, cornerIndices);
    math::mergeTriangleCorners(corners, cornerIndices, vertices, uvs, indices);
}

QStringList SorelProject::cutImage(QImage& image, QString folder, QStringList* written)
{
    QStringList notWritten;
    QStringList saved;
    for (const ProjectorData& record : std::vector<ProjectorData>(projectors)) {
        const MappingData data = getMappingData(record.num);
        const QImage piece = Blending::cutImage(image, data.centreX, data.centreY, data.angle, data.width,
            data.height, record.res_x, record.res_y, 1, 1);
        const QString path = QDir(folder).filePath(QStringLiteral("cut_%1.png").arg(record.num));
        if (piece.isNull() || !piece.save(path)) {
            if (!notWritten.contains(path))
                notWritten.append(path);
            saved.removeAll(path);
        } else if (!saved.contains(path)) {
            saved.append(path);
        }
    }
    if (written)
        *written = saved;
    return notWritten;
}

QStringList SorelProject::warpImage(QImage& image, QString folder, QString nameTemplate, QStringList* written)
{
    // The warps are built here, on the calling thread, so the tasks only read them.
    std::vector<Blending::SaveWarpImageData> tasks;
    std::vector<std::shared_ptr<math::Interpolation>> keepAlive;
    for (const ProjectorData& record : std::vector<ProjectorData>(projectors)) {
        const math::Interpolation* warp = getTransformationProjToImg(record.num);
        if (!warp)
            continue;
        keepAlive.push_back(transformationsProjToImg.at(record.num));
        Blending::SaveWarpImageData task;
        task.path = QDir(folder).filePath(nameTemplate.arg(record.num));
        task.warp = warp;
        task.source = &image;
        task.width = record.res_x;
        task.height = record.res_y;
        task.interpolation = 2;
        task.border = 1;
        // Two projectors naming one file (one number twice, or a name without %1) would write it from
        // two threads at once; the later record's picture is the one that stays, as in a plain loop.
        const auto same = std::find_if(tasks.begin(), tasks.end(),
            [&](const Blending::SaveWarpImageData& other) { return other.path == task.path; });
        if (same != tasks.end())
            tasks.erase(same);
        tasks.push_back(task);
    }
    std::vector<char> saved(tasks.size(), 0);
    math::ParallelFor::run(tasks.size(), [&](size_t i) { saved[i] = Blending::saveWarpImage(tasks[i]); });
    QStringList notWritten;
    if (written)
        written->clear();
    for (size_t i = 0; i < tasks.size(); ++i)
        if (!saved[i])
            notWritten.append(tasks[i].path);
        else if (written)
            written->append(tasks[i].path);
    return notWritten;
}
