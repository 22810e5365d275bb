#pragma once

#include <opencv2/core.hpp>

#include <functional>
#include <memory>

class SorelProject;

// The blend and black-level generators the exporters call, in one replaceable table so that a test can
// hand an exporter known masks without a calibrated project. Starts with ShadingGeneratorCV's members
// (same arguments, same meaning); the table is process-wide and read and replaced on the GUI thread.
struct BlendGenerators
{
    using Projector2d
        = std::function<cv::Mat(SorelProject&, int projector, int width, int height, int flags)>;
    using Projector3d = std::function<cv::Mat(
        SorelProject&, int projector, int width, int height, int flags, bool cullByOutline)>;
    using BlackLevel = std::function<cv::Mat(
        SorelProject&, int projector, bool splitByCoverage, int width, int height, bool applyTweak)>;
    // Every generator that takes no switch beyond the flags has the 2D generator's form.
    using Plain = Projector2d;

    Projector2d projector2d;
    Projector3d projector3d;
    BlackLevel blackLevel;
    Plain cut2d; // over the projector's cut window, 2D mode
    Plain camera3d; // in camera space, 3D mode
    Plain projectorPM; // projection mapping, projector space
    Plain cameraPM; // projection mapping, over the ideal image
    BlackLevel blackLevelPM;

    // The generators' flags with everything on but what the three export switches leave out: the
    // blend with the partners, the global clipping and the uniformity correction.
    static int flags(bool blending, bool clipping, bool uniformity);

    // ShadingGeneratorCV's generators.
    static BlendGenerators defaults();
    // The table in use.
    static const BlendGenerators& current();

    // Puts a table in place while it lives and brings back the one before; empty entries keep the
    // one before.
    class Scope
    {
    public:
        explicit Scope(const BlendGenerators& replacement);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::unique_ptr<BlendGenerators> previous;
    };
};
