/*
 * Packs each projector's warp and masks into one float texture file. run() copies the projector
 * records and passes each to writeProjectorMap(), which samples the warp into a row-major
 * coordinate list and fetches the masks from the current blend generators; writeCombinedDDS() then
 * lays out the bytes and saves them through ExportFile. Both static steps take their settings as
 * arguments, so they work without an exporter object. A projector that fails turns the result
 * false but does not stop the ones after it.
 */
#include "exporters/general/DDSExporter.h"

#include "core/blending/BlendGenerators.h"
#include "core/blending/ShadingGeneratorCV.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/MappingData.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/project/Logging.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/general/ExportFile.h"
#include "exporters/general/GenericExporter.h"
#include "exporters/general/widgets/DDSEditor.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

namespace {

using amath::Avec2;

// Puts the low byte first whatever the host's byte order, so 0x1007 becomes 07 10 00 00. The
// caller provides four writable bytes, which need not be aligned.
void put32(char* at, quint32 value)
{
    qToLittleEndian(value, reinterpret_cast<uchar*>(at));
}

void putFloat(char* at, float value)
{
    quint32 bits;
    // Copies the bits because reading a float through an integer pointer would break the aliasing
    // rules; 1.0f becomes 0x3F800000.
    std::memcpy(&bits, &value, sizeof bits);
    put32(at, bits);
}

// An empty image fits any size, because writeCombinedDDS() puts 1.0 in its place.
bool fits(const cv::Mat_<float>& image, int width, int height)
{
    return image.empty() || (image.rows == height && image.cols == width);
}

} // namespace

DDSExporter::DDSExporter(QObject* parent, SorelProject* project_, int mode_)
    : Exporter(parent, project_, mode_)
{
}

DDSExporter::~DDSExporter() = default;

QString DDSExporter::getDisplayName() const
{
    return QStringLiteral("Direct Draw Surface");
}

QString DDSExporter::getTypeName() const
{
    return QStringLiteral("DDS");
}

int DDSExporter::supportedMappingModes() const
{
    return Mode2D | Mode3D;
}

void DDSExporter::readFromXML(qtXmlSettings& settings)
{
    // Each fallback equals the member's initial value. The members are assigned directly, so
    // loading emits no settingsChanged().
    exportPath = settings.getValue(QStringLiteral("exportPath"), QString());
    blending = settings.getValue(QStringLiteral("blending"), 1) != 0;
    blackLevelAdjust = settings.getValue(QStringLiteral("blackLevelAdjust"), 0) != 0;
    fastInterpolation = settings.getValue(QStringLiteral("fastInterpolation"), 0) != 0;
}

void DDSExporter::writeToXML(qtXmlSettings& settings)
{
    auto flag = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
    settings.writeTag(QStringLiteral("exportPath"), exportPath);
    settings.writeTag(QStringLiteral("blending"), flag(blending));
    settings.writeTag(QStringLiteral("blackLevelAdjust"), flag(blackLevelAdjust));
    settings.writeTag(QStringLiteral("fastInterpolation"), flag(fastInterpolation));
}

QWidget* DDSExporter::getControlWidget()
{
    return new DDSEditor(this, nullptr);
}

void DDSExporter::setExportPath(QString value)
{
    // An unchanged value emits nothing, so an editor that writes back what it has just been told
    // starts no signal loop.
    if (value == exportPath)
        return;
    exportPath = value;
    emit settingsChanged();
}

void DDSExporter::setBlending(bool value)
{
    if (value == blending)
        return;
    blending = value;
    emit settingsChanged();
}

void DDSExporter::setBlackLevelAdjust(bool value)
{
    if (value == blackLevelAdjust)
        return;
    blackLevelAdjust = value;
    emit settingsChanged();
}

bool DDSExporter::writeCombinedDDS(const QString& fileName, const std::vector<Avec2<double>>& uv, int width,
    int height, cv::Mat_<float> blend, cv::Mat_<float> blackLevel, float gamma)
{
    const bool pixels = width >= 1 && height >= 1;
    // Widened before the multiplication, so the product is not formed in int. An empty size gives
    // 0 pixels and skips the checks below.
    const size_t count = pixels ? size_t(width) * size_t(height) : 0;
    if (pixels && (uv.size() < count || !fits(blend, width, height) || !fits(blackLevel, width, height))) {
        qCWarning(lcExporters).noquote() << QStringLiteral(
            "%1: %2 x %3 pixels expected, %4 coordinates and images of %5 x %6 and %7 x %8 given; "
            "nothing written")
                                                .arg(fileName)
                                                .arg(width)
                                                .arg(height)
                                                .arg(uv.size())
                                                .arg(blend.cols)
                                                .arg(blend.rows)
                                                .arg(blackLevel.cols)
                                                .arg(blackLevel.rows);
        return false;
    }
    // Zeroed first: the fields not set below, such as pitch, depth and mip-map count, must read as
    // 0.
    char header[128] = {};
    std::memcpy(header, "DDS ", 4);
    // The size field leaves out the four magic bytes: 4 + 124 gives the 128 bytes of the whole
    // header.
    put32(header + 4, 124);
    put32(header + 8, 0x1007); // caps, height, width, pixel format
    // The format stores height before width; a negative size is written as 0.
    put32(header + 12, quint32(std::max(height, 0)));
    put32(header + 16, quint32(std::max(width, 0)));
    put32(header + 76, 32);
    put32(header + 80, 0x4); // FourCC
    put32(header + 84, 116); // A32B32G32R32F
    put32(header + 108, 0x1000); // texture
    QByteArray bytes(header, 128);
    // Four floats take 16 bytes per pixel, so a 1920 x 1200 map needs 128 + 16 * 2304000 =
    // 36864128 bytes.
    bytes.resize(int(128 + 16 * count));
    // Taken after the resize, which may move the buffer. The loop has to fill all the new bytes,
    // as resize() leaves them uninitialised.
    char* p = bytes.data() + 128;
    for (int i = 0; pixels && i < height; ++i) {
        const float* b = blend.empty() ? nullptr : blend[i];
        const float* l = blackLevel.empty() ? nullptr : blackLevel[i];
        for (int j = 0; j < width; ++j, p += 16) {
            const Avec2<double>& c = uv[size_t(i) * size_t(width) + size_t(j)];
            putFloat(p, float(c.x));
            putFloat(p + 4, float(c.y));
            // A mask value of 0.5 with gamma 2 is stored as 0.25.
            putFloat(p + 8, b ? std::pow(b[j], gamma) : 1.0f);
            putFloat(p + 12, l ? std::pow(l[j], gamma) : 1.0f);
        }
    }
    return ExportFile::write(fileName, bytes, "Failed to open file for writing.");
}

bool DDSExporter::writeProjectorMap(SorelProject& p, const ProjectorData& record, int mode_,
    const QString& path, bool blending_, bool blackLevelAdjust_, bool fast)
{
    const int n = record.num, W = record.res_x, H = record.res_y;
    if (W < 1 || H < 1) {
        qCWarning(lcExporters).noquote() << QStringLiteral("%1: projector %2 has no pixels").arg(path).arg(n);
        return false;
    }
    // The centres of the first and last pixel: a width of 4 gives 0.125 and 0.875. The size check
    // above keeps the divisions valid.
    const Avec2<double> lo(0.5 / W, 0.5 / H), hi(1.0 - 0.5 / W, 1.0 - 0.5 / H);
    // The fast way evaluates the warp at the mesh points only. Both ways span lo to hi, so
    // stretching the mesh to W x H does not shift the picture.
    const int columns = fast ? record.dim_x : W;
    const int rows = fast ? record.dim_y : H;
    std::vector<Avec2<double>> grid;
    if (mode_ == Mode2D) {
        const MappingData md = p.getMappingData(n);
        if (!md.projToImage) {
            qCWarning(lcExporters).noquote()
                << QStringLiteral("Projector %1 has no warp function; %2 not written").arg(n).arg(path);
            return false;
        }
        // The generator borrows the function through get(), so md has to stay alive during the
        // call.
        WarpingGenerator::generateUVWarpingCutted(columns, rows, Avec2<double>(md.centreX, md.centreY),
            md.angle, Avec2<double>(md.width, md.height), md.projToImage.get(), grid, lo, hi);
    } else {
        // A borrowed pointer: the function stays with the project and is not deleted here.
        const math::Interpolation* f = p.getTransformationProjToCam(n);
        if (!f) {
            qCWarning(lcExporters).noquote()
                << QStringLiteral("Projector %1 has no warp function; %2 not written").arg(n).arg(path);
            return false;
        }
        WarpingGenerator::generateUVWarpingBasic(columns, rows, 0, f, grid, lo, hi);
    }
    std::vector<Avec2<double>> uv;
    if (fast)
        GenericExporter::resample(grid, columns, rows, uv, W, H);
    else
        uv = std::move(grid);

    const BlendGenerators& generators = BlendGenerators::current();
    // A mask that is switched off stays empty and becomes 1.0 for every pixel in the file.
    cv::Mat_<float> blend, blackLevel;
    if (blending_) {
        const cv::Mat mask = mode_ == Mode2D ? generators.projector2d(p, n, W, H, 0xffff)
                                             : generators.projector3d(p, n, W, H, 0xffff, false);
        blend = ShadingGeneratorCV::color2Gray_32f(mask);
    }
    if (blackLevelAdjust_)
        blackLevel = ShadingGeneratorCV::color2Gray_32f(generators.blackLevel(p, n, true, W, H, true));
    if (!writeCombinedDDS(path, uv, W, H, blend, blackLevel, float(p.gamma))) {
        qCWarning(lcExporters).noquote() << QStringLiteral("Could not write %1").arg(path);
        return false;
    }
    return true;
}

bool DDSExporter::run(SorelProject* project_)
{
    if (!project_) {
        qCWarning(lcExporters) << "DDS export without a project";
        return false;
    }
    // A copy, so the loop stays valid even if a call into the project changes its list.
    const std::vector<ProjectorData> records = project_->projectors;
    bool ok = true;
    for (const ProjectorData& record : records) {
        // Projector 3 gives combined_3.dds. With an empty export path the name stands alone and is
        // resolved against the working directory.
        const QString path = ExportFile::path(exportPath, QStringLiteral("combined_%1.dds"), record.num);
        if (!writeProjectorMap(*project_, record, mode, path, blending, blackLevelAdjust, fastInterpolation))
            ok = false;
    }
    return ok;
}
