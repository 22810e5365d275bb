#include "exporters/warpunits/NorxeUnifyPackage.h"

#include "core/blending/ShadingGeneratorCV.h"
#include "core/project/Logging.h"
#include "core/project/SorelProject.h"

QSize NorxeUnifyPackage::blendSize(const Settings& settings, int resX, int resY)
{
    int w = settings.width;
    int h = settings.height;
    if (!settings.letterboxing || resX <= 0 || resY <= 0)
        return QSize(w, h);
    // Single precision throughout, as the projector's own scaler computes it.
    const float raster = float(settings.width) / float(settings.height);
    const float projector = float(resX) / float(resY);
    if (raster > projector)
        w = int(projector * float(settings.width) / raster);
    else if (projector > raster)
        h = int(raster * float(settings.height) / projector);
    return QSize(w, h);
}

cv::Mat NorxeUnifyPackage::centred(const cv::Mat& image, int width, int height)
{
    cv::Mat result = cv::Mat::zeros(height, width, image.type());
    const int top = (height - image.rows) / 2;
    const int left = (width - image.cols) / 2;
    image.copyTo(result(cv::Rect(left, top, image.cols, image.rows)));
    return result;
}

int NorxeUnifyPackage::blendFlags(const Settings& settings)
{
    int flags = 0xFFFF;
    if (!settings.blending)
        flags &= ~int(ShadingGeneratorCV::SHADING_PARTNERS);
    if (!settings.clipping)
        flags &= ~int(ShadingGeneratorCV::SHADING_GLOBAL_CLIP);
    if (!settings.uniformity)
        flags &= ~int(ShadingGeneratorCV::SHADING_UNIFORMITY);
    return flags;
}

NorxeUnifyPackage::Result NorxeUnifyPackage::write(SorelProject&, const Settings&, const ProjectorData&,
    const ImageSource&, const ImageSource&, const QString& path, QString* error)
{
    if (error)
        *error = QStringLiteral("This build has no MPCDI package writer; %1 was not written.").arg(path);
    return Result::WriteFailed;
}
