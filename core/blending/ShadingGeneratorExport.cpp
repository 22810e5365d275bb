/*
 * Writes the blend mask of each projector record to disk through one shared loop that generates,
 * names and saves the masks in turn. The four public functions differ only in the generator they
 * pass, taken from BlendGenerators::current(), so they treat file names and failures alike.
 */
#include "core/blending/ShadingGeneratorCV.h"

#include "core/blending/BlendGenerators.h"

#include "core/project/SorelProject.h"

#include <functional>

namespace {

using Generator = std::function<cv::Mat(SorelProject&, int, int, int, int)>;

bool exportEach(SorelProject& project, const QString& folder, int kind, int flags, const QString& namePattern,
    const Generator& generate)
{
    bool allWritten = true;
    // A copy: generating a mask may refresh the project's caches. The generators come from the
    // exporters' table, so a test's replacement reaches these loops too.
    const std::vector<ProjectorData> records = project.projectors;
    for (const ProjectorData& record : records) {
        // The four ints of a Generator are projector, width, height and flags; the compiler cannot
        // catch a swap, so res_x must come before res_y.
        const cv::Mat mask = generate(project, record.num, record.res_x, record.res_y, flags);
        if (!ShadingGeneratorCV::saveBlendImage(mask, folder, namePattern.arg(record.num), kind))
            allWritten = false;
    }
    return allWritten;
}

} // namespace

bool ShadingGeneratorCV::exportBlendingProjector2d(
    SorelProject& project, const QString& folder, int kind, int flags, const QString& namePattern)
{
    return exportEach(project, folder, kind, flags, namePattern, BlendGenerators::current().projector2d);
}

bool ShadingGeneratorCV::exportBlendingProjector3d(
    SorelProject& project, const QString& folder, int kind, int flags, const QString& namePattern)
{
    return exportEach(project, folder, kind, flags, namePattern,
        [](SorelProject& p, int projector, int width, int height, int f) {
            // The table's projector3d takes one argument more than a Generator passes, so the
            // lambda fixes it to false. The table is read again for each record.
            return BlendGenerators::current().projector3d(p, projector, width, height, f, false);
        });
}

bool ShadingGeneratorCV::exportBlendingCut2d(
    SorelProject& project, const QString& folder, int kind, int flags, const QString& namePattern)
{
    return exportEach(project, folder, kind, flags, namePattern, BlendGenerators::current().cut2d);
}

bool ShadingGeneratorCV::exportBlendingCamera3d(
    SorelProject& project, const QString& folder, int kind, int flags, const QString& namePattern)
{
    return exportEach(project, folder, kind, flags, namePattern, BlendGenerators::current().camera3d);
}
