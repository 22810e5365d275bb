/*
 * Samples one warp grid per projector and writes it as a CSV file, then, with blending on, writes
 * a 16-bit mask per projector in a second pass. The run method drives both: sampleGrid fills two
 * parallel lists, grid points and their images, which writeWarpmap3DP joins line by line, while
 * blendValue converts the mask pixels. A failed projector or file clears the result flag and the
 * loops go on. The full-mesh switch is the setting kept here; mode, warpType, blending and the
 * resolution override come from the base class.
 */
#include "exporters/warpunits/Perception3DExporter.h"

#include "core/blending/ShadingGeneratorCV.h"
#include "core/geometry/CviewCam.h"
#include "core/geometry/MappingData.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/project/AtomicFile.h"
#include "core/project/Logging.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/warpunits/WarpUnitFile.h"
#include "exporters/warpunits/widgets/Perception3DEditor.h"

#include <QDir>
#include <QIODevice>

#include <cmath>

using amath::Avec2;
using amath::Avec3;

namespace {

void noWarpFunction(int projector)
{
    qCWarning(lcExporters).noquote() << QStringLiteral(
        "Projector %1 has no warp function; its warpmap3DP file is left out.")
                                            .arg(projector);
}

} // namespace

Perception3DExporter::Perception3DExporter(int numericId_, QObject* parent, SorelProject* project, int mode)
    : GenericExporter(parent, project, mode)
    , numericId(numericId_)
{
}

Perception3DExporter::~Perception3DExporter() = default;

void Perception3DExporter::readFromXML(qtXmlSettings& settings)
{
    GenericExporter::readFromXML(settings);
    useFullMesh = settings.getValue(QStringLiteral("use_full_mesh"), 0);
}

void Perception3DExporter::writeToXML(qtXmlSettings& settings)
{
    GenericExporter::writeToXML(settings);
    settings.setValue(QStringLiteral("use_full_mesh"), useFullMesh);
}

QWidget* Perception3DExporter::getControlWidget()
{
    return new Perception3DEditor(this, nullptr);
}

// Fills both lists index by index: first becomes the x,y columns of the file, second the u,v
// columns. The full mesh is tested before the mode and so overrides it; after that the mode
// decides, and within it warpType, where 2 picks the function towards the projector and any other
// value the one from it.
bool Perception3DExporter::sampleGrid(SorelProject& project_, const ProjectorData& projector,
    std::vector<Avec2<double>>& first, std::vector<Avec2<double>>& second)
{
    const int columns = projector.dim_x;
    const int rows = projector.dim_y;
    const Avec2<double> low(0, 0), high(1, 1);
    if (useFullMesh == 1) {
        math::InterpolationBuilder* builder = project_.getInterpolationBuilder(SorelProject::FULL_MESH, true);
        std::vector<Avec3<double>> points;
        // A projector without measured pairs gives an empty file.
        if (project_.getFullMesh(projector.num, columns, rows, points, first, builder, low, high)) {
            // The mesh points lie in space, so they are projected through a camera with the
            // position, angles and frustum of the projector's view. Pivot 0 and scale 1 keep the
            // pose to just these values.
            const ViewData view = project_.getViewData(projector.num);
            math::CviewCam camera;
            camera.frustum.left = view.left;
            camera.frustum.right = view.right;
            camera.frustum.bottom = view.bottom;
            camera.frustum.top = view.top;
            camera.transform.setPos(view.x, view.y, view.z);
            camera.transform.setPivot(0, 0, 0);
            camera.transform.setScale(1, 1, 1);
            camera.transform.setHeading(view.heading);
            camera.transform.setPitch(view.pitch);
            camera.transform.setBank(view.roll);
            camera.projiPointsToCamera(points, second);
        }
        // True even when getFullMesh had nothing to give: two empty lists agree in length, so the
        // writer accepts them.
        return true;
    }
    if (mode == Mode2D) {
        const MappingData mapping = project_.getMappingData(projector.num);
        const Avec2<double> centre(mapping.centreX, mapping.centreY);
        const Avec2<double> size(mapping.width, mapping.height);
        if (warpType == 2) {
            if (!mapping.imageToProj) {
                noWarpFunction(projector.num);
                return false;
            }
            // The vertex generator takes the image list before the grid list, the UV generator
            // below the other way round. Both lists have the same type, so a swapped pair would
            // compile and exchange the file's columns.
            WarpingGenerator::generateVertexWarpingCutted(columns, rows, centre, mapping.angle, size,
                mapping.imageToProj.get(), second, first, Avec2<double>(1, 1));
            return true;
        }
        if (!mapping.projToImage) {
            noWarpFunction(projector.num);
            return false;
        }
        WarpingGenerator::generateUVWarpingCutted(
            columns, rows, centre, mapping.angle, size, mapping.projToImage.get(), first, second, low, high);
        return true;
    }
    // Outside the 2D mode one generator serves both directions; the direction lies in the function
    // handed over, so the order of the lists stays the same.
    const math::Interpolation* function = warpType == 2 ? project_.getTransformationCamToProj(projector.num)
                                                        : project_.getTransformationProjToCam(projector.num);
    if (!function) {
        noWarpFunction(projector.num);
        return false;
    }
    WarpingGenerator::generateUVWarpingBasic(columns, rows, 0, function, first, second, low, high);
    return true;
}

bool Perception3DExporter::run(SorelProject* project_)
{
    if (!project_)
        return false;
    bool ok = true;
    const QDir folder(exportPath);
    for (const ProjectorData& projector : project_->projectors) {
        // Tested ahead of sampleGrid, so the limit holds for the full mesh too. The blend pass has
        // no such test: a projector skipped here still gets its mask.
        if (projector.dim_x < 2 || projector.dim_y < 2) {
            qCWarning(lcExporters).noquote() << QStringLiteral(
                "Projector %1 has a warp grid of %2 x %3, below 2 x 2; its warpmap3DP file is left out.")
                                                    .arg(projector.num)
                                                    .arg(projector.dim_x)
                                                    .arg(projector.dim_y);
            ok = false;
            continue;
        }
        std::vector<Avec2<double>> first, second;
        if (!sampleGrid(*project_, projector, first, second)) {
            ok = false;
            continue;
        }
        // The right side of &= is evaluated whatever ok holds, so an earlier failure does not keep
        // a later file from being written.
        ok &= writeWarpmap3DP(
            folder.filePath(QStringLiteral("warpmap3DP_%1.csv").arg(projector.num)), first, second);
    }
    if (blending) {
        for (const ProjectorData& projector : project_->projectors) {
            const int width = overrideExportResolution ? resX : projector.res_x;
            const int height = overrideExportResolution ? resY : projector.res_y;
            const cv::Mat mask = mode == Mode2D ? ShadingGeneratorCV::generateBlendingProjector2d(
                                     *project_, projector.num, width, height, 0xffff)
                                                : ShadingGeneratorCV::generateBlendingProjector3d(
                                                    *project_, projector.num, width, height, 0xffff, false);
            const cv::Mat gray = ShadingGeneratorCV::color2Gray_32f(mask);
            // Sized from the grey image rather than the requested width and height, so the loops
            // stay inside both buffers.
            cv::Mat image(gray.rows, gray.cols, CV_16UC1);
            for (int y = 0; y < gray.rows; ++y) {
                const float* in = gray.ptr<float>(y);
                unsigned short* out = image.ptr<unsigned short>(y);
                for (int x = 0; x < gray.cols; ++x)
                    out[x] = blendValue(in[x]);
            }
            ok &= WarpUnitFile::writeMat(
                folder.filePath(QStringLiteral("blending_%1.png").arg(projector.num)), image);
        }
    }
    return ok;
}

// A mask value of 0.5 gives 0.5^2.2 = 0.2176, times 65535 = 14262.9, stored as 14263.
unsigned short Perception3DExporter::blendValue(float v)
{
    const double value = std::round(std::pow(double(v), 2.2) * 65535.0);
    // Written as a negation so that NaN, which pow gives for a negative base, also ends as 0;
    // converting NaN to an integer is undefined.
    if (!(value > 0.0))
        return 0;
    // Saturated before the cast, because a double beyond the range of the target type has no
    // defined conversion.
    return value >= 65535.0 ? 65535 : static_cast<unsigned short>(value);
}

bool Perception3DExporter::writeWarpmap3DP(
    const QString& path, const std::vector<Avec2<double>>& first, const std::vector<Avec2<double>>& second)
{
    // Compared before the file is opened, so a mismatch leaves the path untouched and the loop
    // below can index both lists by one counter.
    if (first.size() != second.size()) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("%1: %2 grid points for %3 values; nothing written.")
                   .arg(path)
                   .arg(first.size())
                   .arg(second.size());
        return false;
    }
    bool opened = true;
    const bool written = AtomicFile::write(
        path,
        [&](QIODevice& device) {
            QByteArray text;
            // Four values from 0 to 1 take 8 characters each, with three commas and the line feed
            // 36 bytes; 40 leaves a little room, and longer numbers just make the text grow.
            text.reserve(int(first.size()) * 40);
            // QByteArray::number ignores the system locale, so the decimal sign is a point and
            // cannot be mistaken for the separating comma.
            const auto number = [&](double v) { text += QByteArray::number(v, 'f', 6); };
            for (size_t i = 0; i < first.size(); ++i) {
                number(first[i].x);
                text += ',';
                number(first[i].y);
                text += ',';
                number(second[i].x);
                text += ',';
                number(second[i].y);
                text += '\n';
            }
            // A short write or an error return differs from the text's size and fails the file.
            return device.write(text) == text.size();
        },
        &opened);
    if (!opened)
        qCDebug(lcExporters) << "Failed to open file for writing.";
    if (!written)
        qCWarning(lcExporters).noquote() << QStringLiteral("Could not write %1.").arg(path);
    return written;
}
