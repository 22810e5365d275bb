#pragma once

#include <QSize>
#include <QString>

#include <opencv2/core.hpp>

#include <functional>

class SorelProject;
struct ProjectorData;

// Builds one projector's MPCDI package for a Norxe Unify projector: profile by mapping mode, buffer
// and region at the native raster, the blend map (and black-level map) letterboxed into it, the warp
// grid and, in 3D, the frustum.
class NorxeUnifyPackage
{
public:
    struct Settings
    {
        int mode = 1; // 1 2D, 2 3D
        int width = 4096; // the native raster
        int height = 2176;
        bool blending = true;
        bool clipping = true;
        bool uniformity = true;
        bool blackLevel = true;
        bool letterboxing = true;
    };
    enum class Result {
        Written,
        NoWarpFunction, // nothing written, with a warning
        Refused, // the package library refused the buffer, region or a map; nothing written
        WriteFailed // the library's error text in *error
    };

    // A projector image of three float channels (blue, green, red) at width × height.
    using ImageSource = std::function<cv::Mat(int width, int height)>;

    // Writes the package to path (replacing a file there); the maps come from blend and blackLevel at
    // the letterboxed size.
    static Result write(SorelProject& project, const Settings& settings, const ProjectorData& projector,
        const ImageSource& blend, const ImageSource& blackLevel, const QString& path, QString* error);

    // The blend image's size inside the raster: with letterboxing the projector's aspect fitted into
    // it (single precision, truncated), else the raster.
    static QSize blendSize(const Settings& settings, int resX, int resY);
    // image in the middle of a width × height black image; the odd pixel of a margin goes to the
    // bottom and the right.
    static cv::Mat centred(const cv::Mat& image, int width, int height);
    // The blend components of the switches (all of 0xFFFF but the ones switched off).
    static int blendFlags(const Settings& settings);
};
