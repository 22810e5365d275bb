/*
 * Builds an MPCDI package in two passes over the project's projectors. run() picks the profile for
 * the mapping mode, creates the buffer and declares a region with its files for each projector;
 * the writer then calls back for the regions, and only there are the maps computed. mapRules()
 * turns the version and level settings into map depths and grid resolution, alphaSource() and
 * betaSource() render the images, fillMap() copies them into the package, and MPCDIWarpData adds
 * the geometry. The first failure ends the run with its reason passed to mpcdiFailed().
 */
#include "exporters/general/MPCDIExporter.h"

#include "core/blending/ShadingGeneratorCV.h"
#include "core/database/ProjectorData.h"
#include "core/geometry/MappingData.h"
#include "core/project/Logging.h"
#include "core/project/SorelProject.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/general/MPCDIWarpData.h"
#include "exporters/general/updateSetting.h"
#include "exporters/general/widgets/MPCDIEditor.h"
#include "platform/mpcdi/Profile.h"
#include "platform/mpcdi/Writer.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Which maps a region gets and which warp data.
struct MapRules
{
    // The defaults describe the plainest package: a one-component alpha map, no beta map and a
    // coarse warp grid. mapRules() only switches things on from here.
    mpcdi::ComponentDepth alphaDepth = mpcdi::CD_ONE;
    bool beta = false;
    mpcdi::ComponentDepth betaDepth = mpcdi::CD_ONE;
    bool highResolution = false;
};

// In version 1 a single level drives everything: 2 gives three-component alpha and beta maps, 3
// gives the full-resolution warp grid, 4 gives both, and other levels keep the defaults. In
// version 2 geometry and colour are independent: geometry 2 selects the full-resolution grid,
// colour 2 or 3 adds a one-component beta map, and colour 4 or more makes both maps
// three-component. With geometry 2 and colour 3, for example, the grid is fine, alpha has one
// component and beta has one.
MapRules mapRules(bool versionTwo, int level, int geometry, int color)
{
    MapRules rules;
    if (!versionTwo) {
        rules.highResolution = level == 3 || level == 4;
        if (level == 2 || level == 4) {
            rules.alphaDepth = mpcdi::CD_THREE;
            rules.beta = true;
            rules.betaDepth = mpcdi::CD_THREE;
        }
        return rules;
    }
    rules.highResolution = geometry == 2;
    if (color >= 4) {
        rules.alphaDepth = mpcdi::CD_THREE;
        rules.beta = true;
        rules.betaDepth = mpcdi::CD_THREE;
    } else if (color >= 2) {
        rules.beta = true;
    }
    return rules;
}

} // namespace

void MPCDIExporter::fillMap(mpcdi::DataMap& map, const cv::Mat& image)
{
    // Copying a cv::Mat shares its pixels. When a conversion is needed, convertTo() allocates a
    // new buffer because the type differs, so the caller's image stays unchanged. The conversion
    // does not rescale: an 8-bit 255 becomes 255.0.
    cv::Mat floats = image;
    if (image.depth() != CV_32F)
        image.convertTo(floats, CV_32F);
    const int channels = floats.channels();
    const unsigned depth = unsigned(map.GetComponentDepth());
    // Only the area common to both is copied, so a size mismatch cannot read or write out of
    // range; map pixels beyond the image keep their earlier content.
    const int rows = std::min(int(map.GetSizeY()), floats.rows);
    const int columns = std::min(int(map.GetSizeX()), floats.cols);
    for (int y = 0; y < rows; ++y) {
        const float* in = floats.ptr<float>(y);
        for (int x = 0; x < columns; ++x)
            for (unsigned c = 0; c < depth; ++c) {
                // With three channels, components 0, 1, 2 read channels 2, 1, 0. With one channel
                // the clamp turns all of them into channel 0, so a grey image fills a
                // three-component map with equal sources.
                const int channel = std::max(0, std::min(channels - 1, 2 - int(c)));
                map(unsigned(x), unsigned(y), c)
                    = ShadingGeneratorCV::ditherTo8Bit(in[x * channels + channel]);
            }
    }
}

namespace {

// Modes 4 and 8 share the default branch; run() has already turned away modes other than 1, 2, 4
// and 8. The result has the projector's own resolution, which is also the size given to
// SetAlphaMap().
cv::Mat alphaSource(SorelProject& project, int mode, int n, int w, int h)
{
    switch (mode) {
    case 1:
        return ShadingGeneratorCV::generateBlendingProjector2d(project, n, w, h, 0xffff);
    case 2:
        return ShadingGeneratorCV::generateBlendingProjector3d(project, n, w, h, 0xffff, false);
    default:
        return ShadingGeneratorCV::generateBlendingProjectorPM(project, n, w, h, 0xffff);
    }
}

// The split differs from alphaSource(): only mode 4 takes the PM variant here, while mode 8 goes
// with modes 1 and 2.
cv::Mat betaSource(SorelProject& project, int mode, int n, int w, int h)
{
    if (mode == 4)
        return ShadingGeneratorCV::generateBlackLevelAdjustProjectorPM(project, n, true, w, h, true);
    return ShadingGeneratorCV::generateBlackLevelAdjustProjector(project, n, true, w, h, true);
}

float clamp01(double v)
{
    return float(std::max(0.0, std::min(1.0, v)));
}

// Always returns false, so a caller can log the reason and leave in one statement.
bool mpcdiFailed(const QString& why)
{
    qCWarning(lcExporters).noquote() << QStringLiteral("MPCDI export: %1; nothing written").arg(why);
    return false;
}

} // namespace

// Dynamic warping starts switched on in mode 8 alone. readFromXML() uses the same rule as its
// default, so settings without that tag agree with a newly made exporter.
MPCDIExporter::MPCDIExporter(QObject* parent, SorelProject* project_, int mode_)
    : Exporter(parent, project_, mode_)
    , dynamicWarpingEnabled(mode_ == 8)
{
}

MPCDIExporter::~MPCDIExporter() = default;

QString MPCDIExporter::getDisplayName() const
{
    return QStringLiteral("MPCDI");
}

QString MPCDIExporter::getTypeName() const
{
    return QStringLiteral("MPCDI");
}

int MPCDIExporter::supportedMappingModes() const
{
    // The mode numbers are bits: 1 + 2 + 4 + 8, which are the four cases run() has a profile for.
    return 15;
}

void MPCDIExporter::readFromXML(qtXmlSettings& settings)
{
    // The fallback numbers here and below repeat the initial values of the fields, so a missing
    // tag behaves like an untouched setting. Change both places together.
    exportPath = settings.getValue(QStringLiteral("export_path"), QString());
    bufferWidth = settings.getValue(QStringLiteral("bufferResX"), 1024);
    bufferHeight = settings.getValue(QStringLiteral("bufferResY"), 1024);
    version = settings.getValue(QStringLiteral("version"), 1);
    level = settings.getValue(QStringLiteral("level"), 4);
    geometry = settings.getValue(QStringLiteral("geometry"), 1);
    color = settings.getValue(QStringLiteral("color"), 1);
    dynamicWarpingEnabled = settings.getValue(QStringLiteral("dynamicWarping"), mode == 8 ? 1 : 0) != 0;
}

void MPCDIExporter::writeToXML(qtXmlSettings& settings)
{
    settings.writeTag(QStringLiteral("export_path"), exportPath);
    settings.writeTag(QStringLiteral("bufferResX"), QString::number(bufferWidth));
    settings.writeTag(QStringLiteral("bufferResY"), QString::number(bufferHeight));
    settings.writeTag(QStringLiteral("version"), QString::number(version));
    settings.writeTag(QStringLiteral("level"), QString::number(level));
    settings.writeTag(QStringLiteral("geometry"), QString::number(geometry));
    settings.writeTag(QStringLiteral("color"), QString::number(color));
    settings.writeTag(
        QStringLiteral("dynamicWarping"), dynamicWarpingEnabled ? QStringLiteral("1") : QStringLiteral("0"));
}

QWidget* MPCDIExporter::getControlWidget()
{
    return new MPCDIEditor(this, nullptr);
}

void MPCDIExporter::setExportPath(QString newValue)
{
    updateSetting(*this, exportPath, newValue);
}

void MPCDIExporter::setBufferWidth(int newValue)
{
    updateSetting(*this, bufferWidth, newValue);
}

void MPCDIExporter::setBufferHeight(int newValue)
{
    updateSetting(*this, bufferHeight, newValue);
}

void MPCDIExporter::setVersion(int newValue)
{
    updateSetting(*this, version, newValue);
}

void MPCDIExporter::setLevel(int newValue)
{
    updateSetting(*this, level, newValue);
}

void MPCDIExporter::setGeometry(int newValue)
{
    updateSetting(*this, geometry, newValue);
}

void MPCDIExporter::setColor(int newValue)
{
    updateSetting(*this, color, newValue);
}

void MPCDIExporter::setDynamicWarpingEnabled(bool newValue)
{
    updateSetting(*this, dynamicWarpingEnabled, newValue);
}

// A rotated rectangle raises the question in both versions, a corner outside the content area only
// in version 1. One offending projector is enough, and the user is asked once for the whole
// project, not per projector.
bool MPCDIExporter::confirmCutting(SorelProject& project, bool versionTwo)
{
    bool fails = false;
    for (const ProjectorData& record : std::vector<ProjectorData>(project.projectors)) {
        const MappingData md = project.getMappingData(record.num);
        // An exact comparison: the slightest rotation counts, since a region is written with a
        // position and a size but no angle.
        if (md.angle != 0.0) {
            fails = true;
            break;
        }
        if (versionTwo)
            continue;
        // The tolerance of 0.0001 absorbs rounding: a corner at 1.00005 passes, one at 1.001 does
        // not.
        for (const amath::Avec2<double>& corner : md.corners)
            if (corner.x < -0.0001 || corner.x > 1.0001 || corner.y < -0.0001 || corner.y > 1.0001)
                fails = true;
    }
    if (!fails)
        return true;
    const QString text = versionTwo
        ? QStringLiteral("Rotated cutting rectangles are used, which is not supported by MPCDI.\nDo you want "
                         "continue export?")
        : QStringLiteral("Unrotated cutting, within content area required. Please layout cutting rectangles "
                         "properly.\nDo you want to continue export?");
    // Only Ok continues; every other answer counts as a refusal.
    return UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("MPCDI Exporter"), text,
               UserPrompt::Ok | UserPrompt::Cancel, UserPrompt::Cancel)
        == UserPrompt::Ok;
}

bool MPCDIExporter::run(SorelProject* project_)
{
    if (!project_)
        return mpcdiFailed(QStringLiteral("no project"));
    SorelProject& project = *project_;
    // Must stay in scope until the package is written, because the profile, display, buffer and
    // region pointers below are all reached through it.
    std::unique_ptr<mpcdi::CreateProfile> builder;
    switch (mode) {
    case 1:
        builder = std::make_unique<mpcdi::Create2DMediaProfile>();
        break;
    case 2:
        builder = std::make_unique<mpcdi::Create3DSimulationProfile>();
        break;
    case 4:
        builder = std::make_unique<mpcdi::CreateShaderLampProfile>();
        break;
    case 8:
        builder = std::make_unique<mpcdi::CreateAdvanced3DProfile>();
        break;
    default:
        return mpcdiFailed(QStringLiteral("mapping mode %1 has no MPCDI profile").arg(mode));
    }
    // Every version number other than 2 is exported as 1.0.
    const bool versionTwo = version == 2;
    mpcdi::Profile* profile = builder->GetProfile();
    if (versionTwo) {
        profile->SetVersion({ 2, 0 });
        profile->SetLevel(1);
        profile->SetGeometryLevel(geometry);
        profile->SetColorLevel(color);
    } else {
        profile->SetVersion({ 1, 0 });
        profile->SetLevel(level);
    }

    // Asked before any map is computed, so cancelling costs nothing. Mode 1 is the only one that
    // writes the cutting rectangle as the region's place in the buffer.
    if (mode == 1 && !confirmCutting(project, versionTwo))
        return mpcdiFailed(QStringLiteral("the cutting rectangles were not confirmed"));

    mpcdi::Display* display = profile->GetDisplay();
    if (display->NewBuffer("buffer1") != mpcdi::MPCDI_SUCCESS)
        return mpcdiFailed(QString::fromStdString(mpcdi::ErrorHelper::GetLastError(true)));
    mpcdi::Buffer* buffer = display->GetBuffer("buffer1");
    // A negative size becomes 0 first; converted directly, -1 would turn into 4294967295.
    buffer->SetXresolution(unsigned(std::max(0, bufferWidth)));
    buffer->SetYresolution(unsigned(std::max(0, bufferHeight)));

    const MapRules rules = mapRules(versionTwo, level, geometry, color);
    const double gamma = project.gamma;
    // Both passes read this one copy, so the index used while writing refers to the same projector
    // as the region declared earlier.
    const std::vector<ProjectorData> records = project.projectors;
    // The package description needs every region's files declared; the maps themselves are made
    // region by region while the package is written, so memory holds one projector's maps.
    QString why;
    // Runs twice for each region. Without data it declares the files with their sizes and releases
    // them again; with data it creates them anew and fills them. Both calls must arrive at the
    // same sizes and depths, or the description would not match the maps. A failure leaves its
    // text in why, which therefore has to outlive the lambda.
    const auto regionFiles = [&](const ProjectorData& record, mpcdi::Region& region, bool withData) {
        const int n = record.num, w = record.res_x, h = record.res_y;
        mpcdi::FileSet* files = region.GetFileSet();
        if (files->SetAlphaMap(unsigned(w), unsigned(h), rules.alphaDepth) != mpcdi::MPCDI_SUCCESS) {
            why = QStringLiteral("projector %1: no alpha map").arg(n);
            return false;
        }
        if (withData)
            fillMap(*files->GetAlphaMap(), alphaSource(project, mode, n, w, h));
        files->GetAlphaMap()->SetGammaEmbedded(gamma);
        if (rules.beta) {
            if (files->SetBetaMap(unsigned(w), unsigned(h), rules.betaDepth) != mpcdi::MPCDI_SUCCESS) {
                why = QStringLiteral("projector %1: no beta map").arg(n);
                return false;
            }
            if (withData)
                fillMap(*files->GetBetaMap(), betaSource(project, mode, n, w, h));
        }
        const bool added
            = MPCDIWarpData::addToRegion(project, record, mode, rules.highResolution, region, &why, withData);
        if (!withData)
            files->Release();
        return added;
    };
    for (const ProjectorData& record : records) {
        const int n = record.num, w = record.res_x, h = record.res_y;
        // Warp grids need at least two samples along each axis, and the full-resolution ones take
        // these numbers directly, so 1 x 1080 is refused here.
        if (w < 2 || h < 2)
            return mpcdiFailed(
                QStringLiteral("projector %1 has a resolution of %2 x %3").arg(n).arg(w).arg(h));
        // Ids count from one: projector 0 becomes "projector1". Regions are looked up by this id,
        // so projector numbers have to be distinct.
        const std::string id = QStringLiteral("projector%1").arg(n + 1).toLocal8Bit().toStdString();
        if (buffer->NewRegion(id) != mpcdi::MPCDI_SUCCESS)
            return mpcdiFailed(QStringLiteral("projector %1: %2")
                                   .arg(n)
                                   .arg(QString::fromStdString(mpcdi::ErrorHelper::GetLastError(true))));
        mpcdi::Region* region = buffer->GetRegion(id);
        region->SetResolution(unsigned(w), unsigned(h));
        if (mode == 1) {
            // Readers need both sizes, so a 2.0 package clamps them as 1.0 does.
            const MappingData md = project.getMappingData(n);
            // MappingData holds the centre while the region wants its corner: a centre of 0.5 with
            // a width of 0.4 gives X = 0.3 and a right edge at 0.7.
            region->SetX(clamp01(md.centreX - md.width / 2));
            region->SetY(clamp01(md.centreY - md.height / 2));
            region->SetXsize(clamp01(md.width));
            region->SetYsize(clamp01(md.height));
        } else {
            // In the other modes the region spans the whole buffer; the projector's view is
            // described by the warp data instead.
            region->SetXsize(1);
            region->SetYsize(1);
            region->SetX(0);
            region->SetY(0);
        }
        if (versionTwo)
            region->SetColorInfo({ gamma, gamma });
        // The declaring pass also runs the checks that need no map data, so a missing warp
        // function is reported before the writer is started.
        if (!regionFiles(record, *region, false))
            return mpcdiFailed(why);
    }

    std::size_t next = 0;
    bool refused = false;
    // Takes the records in the order the regions were added, so the writer has to call it once per
    // region in that same order; otherwise a region would receive another projector's maps.
    const auto fill = [&](mpcdi::Region& region) {
        refused = !regionFiles(records[next++], region, true);
        return !refused;
    };
    mpcdi::WriterIntern writer;
    writer.SetOverwriteExistingFile(true);
    writer.SetDoProfileValidation(false);
    // The write fails either because fill declined a region, where why already holds the reason,
    // or inside the library, where its last error text is used. The refused flag tells the two
    // apart.
    if (writer.Write(exportPath.toLocal8Bit().toStdString(), *profile, fill) != mpcdi::MPCDI_SUCCESS) {
        if (refused)
            return mpcdiFailed(why);
        const QString error = QString::fromStdString(mpcdi::ErrorHelper::GetLastError(true));
        sorel::writeStandardOutput(error);
        return mpcdiFailed(error);
    }
    return true;
}
