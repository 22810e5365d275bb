// Uniformity correction, the screen assistant and the aspect-ratio compensation: the tools that change
// the projectors' brightness grids and the project's first mapping and blend region.
#include "MainwindowPlover.h"

#include "apps/plover/widgets/ui_MainwindowPlover.h"
#include "core/blending/RectangularFadeout.h"
#include "core/blending/ShadingGeneratorCV.h"
#include "core/blending/UniformityCorrection.h"
#include "core/geometry/Mapping.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/ShadingInfo.h"
#include "core/project/UserPrompt.h"
#include "ui/mainwindow/widgets/ScreenAssistantDialog.h"

#include <QStringList>

#include <algorithm>
#include <memory>
#include <optional>

// Keeps the order of the selected rows; generateUniformityCorrection matches its results to
// projectors by position in this list.
std::vector<int> MainwindowPlover::selectedProjectorNumbers()
{
    std::vector<int> numbers;
    for (const ProjectorData& record : selectedProjectors())
        numbers.push_back(record.num);
    return numbers;
}

// Measures first, reports the spread and then asks how to correct; the new grids are set only
// after the user has picked a type. numbers, projectors and grids run in parallel: index i means
// the same projector in all three.
void MainwindowPlover::generateUniformityCorrection()
{
    const QString title = tr("Generate Uniformity");
    const std::vector<int> numbers = selectedProjectorNumbers();
    if (numbers.empty()) {
        UserPrompt::ask(UserPrompt::Icon::Warning, title,
            tr("No projectors selected.\nSelect at least one projector for uniformity Correction."),
            UserPrompt::Ok, UserPrompt::Ok, this);
        return;
    }

    std::vector<Blending::MeasuredBrightness> projectors(numbers.size());
    QStringList unmeasured;
    for (size_t i = 0; i < numbers.size(); ++i) {
        Blending::MeasuredBrightness& projector = projectors[i];
        // The call returns the brightness cells and fills measured through the pointer;
        // brightnessMeasured() then judges the two together.
        projector.brightness = ShadingGeneratorCV::getBrightness(project, numbers[i],
            Blending::kUniformityCells, Blending::kUniformityCells, 0.5, &projector.measured);
        if (!Blending::brightnessMeasured(projector))
            unmeasured << QString::number(numbers[i]);
    }

    // With nothing measured there is nothing that varies.
    const Blending::BrightnessRange range = Blending::brightnessRange(projectors);
    // An empty range has no minimum to divide by, so it counts as 1. A range of 80 to 120 gives
    // 1.5, shown as 1.5:1.
    const double variation = range.empty() ? 1.0 : range.maximum / range.minimum;
    UserPrompt::Request notice;
    notice.icon = UserPrompt::Icon::Information;
    notice.title = title;
    notice.text = tr("The selected projectors have a calculated brightness variation of %1:%2")
                      .arg(QString::number(variation, 'g', 6))
                      .arg(1);
    if (!unmeasured.isEmpty())
        notice.informativeText
            = tr("Projectors without a computed brightness keep their uniformity correction: %1")
                  .arg(unmeasured.join(QStringLiteral(", ")));
    notice.parent = this;
    UserPrompt::ask(notice);

    const QString separately = tr("Regard projectors separately");
    const QString global = tr("Adjust to global Minimum");
    UserPrompt::ItemRequest choice;
    choice.title = title;
    choice.label = tr("Type: ");
    choice.items = QStringList { separately, global };
    choice.current = 0;
    choice.editable = false;
    choice.parent = this;
    const std::optional<QString> chosen = UserPrompt::askItem(choice);
    if (!chosen || chosen->isEmpty())
        return;

    // Switched off only after a choice was made, so cancelling leaves the setting as it was, and
    // before the grids are read and replaced below.
    project.setAutoUniformity(false);
    // The grids as they stand now: the automatic pass may have replaced them while the brightness was
    // computed.
    for (size_t i = 0; i < numbers.size(); ++i)
        projectors[i].grid = project.getProjectorInfo(numbers[i])->grid;
    // The list offered the same translated text that is compared here, so the test holds in
    // whatever language is shown. Unmeasured projectors are passed as well, which keeps the
    // positions aligned.
    const std::vector<BrightAdjustGrid> grids = Blending::uniformityToMinimum(projectors,
        *chosen == global ? Blending::UniformityTarget::GlobalMinimum
                          : Blending::UniformityTarget::OwnMinimum);
    // Unmeasured projectors keep the grid they have, as the notice told the user.
    for (size_t i = 0; i < numbers.size() && i < grids.size(); ++i)
        if (Blending::brightnessMeasured(projectors[i]))
            project.getProjectorInfo(numbers[i])->setGrid(grids[i]);
}

void MainwindowPlover::resetUniformityCorrection()
{
    const QString title = tr("Reset Uniformity");
    const std::vector<int> numbers = selectedProjectorNumbers();
    if (numbers.empty()) {
        UserPrompt::ask(UserPrompt::Icon::Warning, title,
            tr("No projectors selected.\nSelect at least one projector to reset uniformity Correction."),
            UserPrompt::Ok, UserPrompt::Ok, this);
        return;
    }
    // Any answer but OK leaves the grids and the automatic setting alone.
    if (UserPrompt::ask(UserPrompt::Icon::Warning, title,
            tr("This will reset uniformity correction on all selected projectors."),
            UserPrompt::Ok | UserPrompt::Cancel, UserPrompt::Ok, this)
        != UserPrompt::Ok)
        return;

    project.setAutoUniformity(false);
    for (int number : numbers) {
        ProjectorInfo* info = project.getProjectorInfo(number);
        // A copy is changed and handed back through setGrid(), so the projector's own grid is not
        // altered in place.
        BrightAdjustGrid grid = info->grid;
        grid.setResolution(3, 3, false);
        info->setGrid(grid);
    }
}

void MainwindowPlover::mappingAssistant()
{
    if (!isProjectLoaded() || project.mappings.empty() || !project.mappings.front())
        return;
    // The assistant works on the mapping itself; the views are redrawn only when it returns true.
    if (runScreenAssistant(this, *project.mappings.front()))
        onMappingChanged();
}

// Squeezes the first mapping's texture coordinates to the wanted ratio and, if the user agrees,
// fits the first blend region to the area they then cover. Both have to exist before the first
// question is put.
void MainwindowPlover::compensateAspectRatio()
{
    if (!isProjectLoaded() || project.mappings.empty() || !project.mappings.front()
        || project.shadingInfos.empty() || !project.shadingInfos.front())
        return;
    Mapping* screen = project.mappings.front();
    ShadingInfo* region = project.shadingInfos.front();
    const QString title = tr("Compensate Aspect Ratio");

    UserPrompt::NumberRequest request;
    request.kind = UserPrompt::NumberRequest::Kind::Decimal;
    request.title = title;
    request.label = tr("Aspect Ratio");
    request.value = screen->getAspectRatio();
    request.minimum = 0.001;
    request.maximum = 1000;
    request.decimals = 4;
    request.parent = this;
    const std::optional<double> answer = UserPrompt::askNumber(request);
    if (!answer)
        return;
    // Clamped once more, so that the division below gets a ratio of at least 0.001 whatever the
    // prompt returned.
    const double ratio = std::clamp(*answer, request.minimum, request.maximum);
    // The longer side keeps the full texture and the other one shrinks: ratio 2 gives 1 and 0.5,
    // ratio 0.5 gives 0.5 and 1. Neither scale exceeds 1.
    const double scaleX = std::min(ratio, 1.0);
    const double scaleY = ratio > 1.0 ? 1.0 / ratio : 1.0;

    // The setters drop the cached matrices; the rotation stays.
    screen->uvTransform.setPos(0.0, 0.0);
    screen->uvTransform.setPivot(0.0, 0.0);
    screen->uvTransform.setScale(scaleX, scaleY);
    // Sent after the last setter, so listeners see position, pivot and scale together.
    emit screen->settingsChanged();

    if (UserPrompt::ask(UserPrompt::Icon::Question, title, tr("Adjust fadeout?"),
            UserPrompt::Yes | UserPrompt::No, UserPrompt::Yes, this)
        == UserPrompt::Yes) {
        // The signal is sent only when the type really changes; the fadeout is replaced in either
        // case.
        if (region->type != 2) {
            region->type = 2;
            emit region->settingsChanged();
        }
        // Hard edges around the part of texture space the squeezed mapping uses.
        auto fade = std::make_shared<RectangularFadeout>(region->rectangular);
        // Start and stop are equal on each side, which leaves no ramp. Ratio 2 sets bottom to 0.5
        // and right to 1, matching the scales given to the mapping.
        fade->bottomStart = fade->bottomStop = float(scaleY);
        fade->topStart = fade->topStop = 0.0f;
        fade->leftStart = fade->leftStop = 0.0f;
        fade->rightStart = fade->rightStop = float(scaleX);
        region->setFadeout(fade);
    }
    update2dView();
    update3dView();
}
