/*
 * Presets the general exporter for MXWendler and puts two gates before its run: the mode must be
 * 2D, and a projector that uses part of the texture needs the user's consent. The files themselves
 * come from GenericExporter::run(), which is reached once both gates are passed.
 */
#include "exporters/mediaservers/MXWendlerExporter.h"

#include "core/geometry/MappingData.h"
#include "core/project/SorelProject.h"
#include "core/project/UserPrompt.h"
#include "exporters/mediaservers/widgets/MXWendlerEditor.h"

namespace {

// Compares two opposite corners exactly, so even 0.999999 counts as cut. It reads index 2, so
// callers must make sure of three corners first, as run() does.
bool coversWholeTexture(const MappingData& data)
{
    const std::vector<amath::Avec2<double>>& c = data.corners;
    return c[0].x == 0.0 && c[0].y == 0.0 && c[2].x == 1.0 && c[2].y == 1.0;
}

} // namespace

MXWendlerExporter::MXWendlerExporter(int numericId_, QObject* parent, SorelProject* project_, int mode_)
    : GenericExporter(parent, project_, mode_)
    , numericId(numericId_)
{
    setWarpType(3);
    setShadingType(1);
    setBlending(true);
    setClipping(true);
    setBlackLevelAdjust(true);
}

MXWendlerExporter::~MXWendlerExporter() = default;

QWidget* MXWendlerExporter::getControlWidget()
{
    if (mode != Mode2D)
        return refusalLabel(tr("3D mode not supported."));
    // Created without a parent; the caller has to take it over.
    return new MXWendlerEditor(this, nullptr);
}

bool MXWendlerExporter::run(SorelProject* project_)
{
    if (mode != Mode2D || !project_)
        return false;
    const std::vector<ProjectorData> records = project_->projectors;
    for (const ProjectorData& record : records) {
        const MappingData data = project_->getMappingData(record.num);
        // Without warp functions there is no rectangle to judge; the export reports that projector.
        if (data.corners.size() < 3 || coversWholeTexture(data))
            continue;
        const UserPrompt::Button answer = UserPrompt::ask(UserPrompt::Icon::Warning, tr("MXWendler Exporter"),
            tr("Cutting rectangles are used, which is currently not supported by MXWendler.\n"
               "Use Extras->Layout Cutting Rectangles... with 100% overlap to fix this problem.\n"
               "Do you want continue export?"),
            UserPrompt::Ok | UserPrompt::Cancel, UserPrompt::Cancel);
        if (answer != UserPrompt::Ok)
            return false;
        // One Ok stands for the whole export; the remaining rectangles are not asked about.
        break;
    }
    return GenericExporter::run(project_);
}
