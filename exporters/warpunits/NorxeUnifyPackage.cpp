/*
 * Turns one projector's warp function and its blend and black-level images into an MPCDI package
 * file. The function is looked up first, then a library profile is filled from the outside in:
 * display, buffer, region, maps, warp grid and, in 3D, the frustum. The images come from the
 * caller's callbacks at the size blendSize works out, and centred pads them to the raster before
 * fillMap reduces them to one component. The target path is touched only by the writer at the very
 * end, and no state is kept between calls.
 */
#include "exporters/warpunits/NorxeUnifyPackage.h"

#include "core/blending/BlendGenerators.h"
#include "core/blending/ShadingGeneratorCV.h"
#include "core/geometry/MappingData.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/project/Logging.h"
#include "core/project/SorelProject.h"
#include "platform/mpcdi/Profile.h"
#include "platform/mpcdi/Writer.h"

#include <limits>
#include <memory>
#include <vector>

using amath::Avec2;

QSize NorxeUnifyPackage::blendSize(const Settings& settings, int resX, int resY)
{
    int w = settings.width;
    int h = settings.height;
    // A projector without a known resolution gets the whole raster; the test also keeps a zero
    // resY out of the division below.
    if (!settings.letterboxing || resX <= 0 || resY <= 0)
        return QSize(w, h);
    // Single precision throughout, as the projector's own scaler computes it.
    const float raster = float(settings.width) / float(settings.height);
    const float projector = float(resX) / float(resY);
    // The narrower aspect decides which side shrinks. In a 4096 × 2176 raster (about 1.88) a 1920
    // × 1200 projector (1.6) gives 3481 × 2176, cut from 3481.6, and a 1920 × 800 one (2.4) gives
    // 4096 × 1706. Equal aspects pass both tests and keep the raster.
    if (raster > projector)
        w = int(projector * float(settings.width) / raster);
    else if (projector > raster)
        h = int(raster * float(settings.height) / projector);
    return QSize(w, h);
}

cv::Mat NorxeUnifyPackage::centred(const cv::Mat& image, int width, int height)
{
    cv::Mat result = cv::Mat::zeros(height, width, image.type());
    // The image must fit into the raster, or the rectangle below leaves the result. A width of
    // 3481 in 4096 leaves 615 pixels: 307 on the left, 308 on the right.
    const int top = (height - image.rows) / 2;
    const int left = (width - image.cols) / 2;
    image.copyTo(result(cv::Rect(left, top, image.cols, image.rows)));
    return result;
}

int NorxeUnifyPackage::blendFlags(const Settings& settings)
{
    return BlendGenerators::flags(settings.blending, settings.clipping, settings.uniformity);
}

namespace {

// The red channel (the third of blue, green, red) into a one-component map, row 0 first.
void fillMap(mpcdi::DataMap& map, const cv::Mat& image)
{
    // Rows are read as float triples without a check, so the image must be of type CV_32FC3 and no
    // larger than the map. Callers here centre it to exactly the size they gave the map.
    for (int y = 0; y < image.rows; ++y) {
        const cv::Vec3f* row = image.ptr<cv::Vec3f>(y);
        for (int x = 0; x < image.cols; ++x)
            map(unsigned(x), unsigned(y)) = ShadingGeneratorCV::ditherTo8Bit(row[x][2]);
    }
}

void noFunction(int projector)
{
    qCWarning(lcExporters).noquote() << QStringLiteral(
        "Projector %1 has no warp function; it gets no Norxe Unify package.")
                                            .arg(projector);
}

} // namespace

NorxeUnifyPackage::Result NorxeUnifyPackage::write(SorelProject& project, const Settings& settings,
    const ProjectorData& projector, const ImageSource& blend, const ImageSource& blackLevel,
    const QString& path, QString* error)
{
    const int n = projector.num;
    const bool twoD = settings.mode == 1;
    // The warp function first: without it there is no package to build.
    MappingData mapping;
    // A plain pointer that owns nothing: in 2D it points at what mapping holds, so mapping is
    // declared outside the branch and lives until the grid is generated.
    const math::Interpolation* function = nullptr;
    if (twoD) {
        mapping = project.getMappingData(n);
        function = mapping.projToImage.get();
    } else {
        function = project.getTransformationProjToCam(n);
    }
    if (!function) {
        noFunction(n);
        return Result::NoWarpFunction;
    }
    // Has to come before blendSize, which divides by the height, and before the casts to unsigned,
    // where a negative size would turn into a huge one.
    if (settings.width < 1 || settings.height < 1) {
        qCWarning(lcExporters).noquote() << QStringLiteral("The native raster %1 x %2 holds no package.")
                                                .arg(settings.width)
                                                .arg(settings.height);
        return Result::Refused;
    }
    const unsigned W = unsigned(settings.width);
    const unsigned H = unsigned(settings.height);
    const QSize size = blendSize(settings, projector.res_x, projector.res_y);

    std::unique_ptr<mpcdi::CreateProfile> builder;
    if (twoD)
        builder = std::make_unique<mpcdi::Create2DMediaProfile>();
    else
        builder = std::make_unique<mpcdi::Create3DSimulationProfile>();
    mpcdi::Profile* profile = builder->GetProfile();
    profile->SetLevel(1);
    profile->SetVersion(mpcdi::ProfileVersion { 2, 0 });
    profile->SetGeometryLevel(1);
    profile->SetColorLevel(settings.blackLevel ? 2 : 1);

    mpcdi::Display* display = profile->GetDisplay();
    if (display->NewBuffer("buffer1") != mpcdi::MPCDI_SUCCESS)
        return Result::Refused;
    mpcdi::Buffer* buffer = display->GetBuffer("buffer1");
    buffer->SetXresolution(W);
    buffer->SetYresolution(H);

    const std::string regionId = QStringLiteral("projector%1").arg(n + 1).toLocal8Bit().toStdString();
    if (buffer->NewRegion(regionId) != mpcdi::MPCDI_SUCCESS)
        return Result::Refused;
    mpcdi::Region* region = buffer->GetRegion(regionId);
    region->SetResolution(W, H);
    // Size 1 at position 0 makes the single region cover the whole buffer.
    region->SetXsize(1.0f);
    region->SetYsize(1.0f);
    region->SetX(0.0f);
    region->SetY(0.0f);
    // Goes through single precision first, so a gamma of 2.2 is stored as about 2.20000005 in both
    // fields.
    const double gamma = double(float(project.gamma));
    mpcdi::ColorInfo colour;
    colour.decodeGamma = gamma;
    colour.encodeGamma = gamma;
    region->SetColorInfo(colour);

    mpcdi::FileSet* files = region->GetFileSet();
    const cv::Mat alphaImage = centred(blend(size.width(), size.height()), settings.width, settings.height);
    if (files->SetAlphaMap(W, H, mpcdi::CD_ONE) != mpcdi::MPCDI_SUCCESS)
        return Result::Refused;
    fillMap(*files->GetAlphaMap(), alphaImage);
    files->GetAlphaMap()->SetGammaEmbedded(project.gamma);
    if (settings.blackLevel) {
        const cv::Mat betaImage
            = centred(blackLevel(size.width(), size.height()), settings.width, settings.height);
        if (files->SetBetaMap(W, H, mpcdi::CD_ONE) != mpcdi::MPCDI_SUCCESS)
            return Result::Refused;
        fillMap(*files->GetBetaMap(), betaImage);
    }

    // In 2D there is a node at each fourth pixel plus the closing one: 4096 × 2176 gives 1025 ×
    // 545, 1920 × 1080 gives 481 × 271. In 3D the grid stays 1025 × 545 whatever the raster.
    const int columns = twoD ? settings.width / 4 + 1 : 1025;
    const int rows = twoD ? settings.height / 4 + 1 : 545;
    std::vector<Avec2<double>> grid, warped;
    if (twoD)
        WarpingGenerator::generateUVWarpingCutted(columns, rows,
            Avec2<double>(mapping.centreX, mapping.centreY), mapping.angle,
            Avec2<double>(mapping.width, mapping.height), function, grid, warped, Avec2<double>(0, 0),
            Avec2<double>(1, 1));
    else
        WarpingGenerator::generateUVWarpingBasic(
            columns, rows, 0, function, grid, warped, Avec2<double>(0, 0), Avec2<double>(1, 1));
    if (files->SetGeometryWarpFile(unsigned(columns), unsigned(rows)) != mpcdi::MPCDI_SUCCESS)
        return Result::Refused;
    mpcdi::GeometryWarpFile& warp = *files->GetGeometryWarpFile();
    // The package counts rows and v from the bottom.
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            // The generated points lie row by row from the top. With 545 rows, row 0 goes to node
            // row 544 and its v of 0 becomes 1, so row order and v must be flipped together.
            const Avec2<double>& p = warped[size_t(i) * size_t(columns) + size_t(j)];
            mpcdi::NODE& node = warp(unsigned(j), unsigned(rows - 1 - i));
            node.r = float(p.x);
            node.g = float(1.0 - p.y);
            node.b = std::numeric_limits<float>::quiet_NaN();
        }
    }

    if (!twoD) {
        const ViewData view = project.getViewData(n);
        region->SetFrustum();
        mpcdi::Frustum* frustum = region->GetFrustum();
        frustum->yaw = double(view.heading);
        frustum->pitch = double(view.pitch);
        frustum->roll = double(view.roll);
        // The left and bottom extents change sign while right and top keep theirs: a view.left of
        // 30 becomes a leftAngle of -30.
        frustum->leftAngle = 0.0 - double(view.left);
        frustum->rightAngle = double(view.right);
        frustum->upAngle = double(view.top);
        frustum->downAngle = 0.0 - double(view.bottom);
    }

    mpcdi::WriterIntern writer;
    writer.SetOverwriteExistingFile(true);
    writer.SetDoProfileValidation(false);
    // The writer's validation is off, so the profile is not checked against its level first. The
    // library's error text is fetched only for a caller that passed a place for it.
    if (writer.Write(path.toLocal8Bit().toStdString(), *profile) != mpcdi::MPCDI_SUCCESS) {
        if (error)
            *error = QString::fromLocal8Bit(mpcdi::ErrorHelper::GetLastError(true).c_str());
        return Result::WriteFailed;
    }
    return Result::Written;
}
