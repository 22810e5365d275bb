/*
 * Sends test pictures to the projectors: flat colours, warping, shading, grids, outlines and
 * stripes. Each preview goes through forEachProjector(), which walks the project's projectors in
 * order and hands the preview call a projector's number and whether its row is selected in the
 * list. Most previews are a single such pass; the outlines need one pass to collect and a second
 * to draw, and the stripes ask for their settings first.
 */
#include "MainwindowPlover.h"

#include "apps/plover/widgets/ui_MainwindowPlover.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/output/ProjectorPreview.h"
#include "core/project/UserPrompt.h"

#include <QItemSelectionModel>

#include <functional>
#include <optional>
#include <vector>

namespace {

// Points per side of the grid a projector's outline is sampled on.
constexpr int kOutlineSamples = 10;

// The border of the sample grid (row after row) as 36 segments: for each step along it, the top
// row's, the bottom row's, the left column's and the right column's, two points each.
void appendOutline(const std::vector<amath::Avec2<double>>& grid, std::vector<amath::Avec2<double>>& segments)
{
    const int n = kOutlineSamples;
    // A grid with too few points adds no outline; indexing it would read past its end.
    if (grid.size() < size_t(n) * size_t(n))
        return;
    // The grid is stored row by row: with 10 samples per side, row 2, column 3 is element 23.
    const auto at = [&](int row, int column) { return grid[size_t(row) * size_t(n) + size_t(column)]; };
    // The loop stops one short of the last sample because each step also reads m + 1. Nine steps
    // with four segments each give the 36 segments, appended as 72 points.
    for (int m = 0; m + 1 < n; ++m) {
        segments.push_back(at(0, m));
        segments.push_back(at(0, m + 1));
        segments.push_back(at(n - 1, m));
        segments.push_back(at(n - 1, m + 1));
        segments.push_back(at(m, 0));
        segments.push_back(at(m + 1, 0));
        segments.push_back(at(m, n - 1));
        segments.push_back(at(m + 1, n - 1));
    }
}

} // namespace

// The index k serves both as list row and as position in project.projectors, so the list must show
// the projectors in the project's order or the wrong one is highlighted. The callback gets the
// projector's number, never the index. Without a selection model nothing is highlighted.
void MainwindowPlover::forEachProjector(const std::function<void(int num, bool highlight)>& preview)
{
    const QItemSelectionModel* selection = ui->lv_projector->selectionModel();
    for (int k = 0; k < static_cast<int>(project.projectors.size()); ++k) {
        const bool highlight = selection && selection->isRowSelected(k, QModelIndex());
        preview(project.getProjectorDataAt(k).num, highlight);
    }
}

void MainwindowPlover::previewBlack()
{
    previewColor(QColor(0, 0, 0));
}

void MainwindowPlover::previewWhite()
{
    previewColor(QColor(255, 255, 255));
}

void MainwindowPlover::previewColor(QColor colour)
{
    forEachProjector([&](int num, bool) {
        projectorPreview->previewColor(num, colour.red(), colour.green(), colour.blue());
    });
}

void MainwindowPlover::previewClipping()
{
    forEachProjector([&](int num, bool) { projectorPreview->previewWarping2d(num, false, false); });
}

void MainwindowPlover::previewWarping()
{
    forEachProjector([&](int num, bool) { projectorPreview->previewWarping2d(num, true, true); });
}

void MainwindowPlover::previewGeneralShading()
{
    previewShading(0);
}

void MainwindowPlover::previewShading()
{
    previewShading(0);
}

void MainwindowPlover::previewBlackLevelAdjust()
{
    previewShading(1);
}

// All shading previews end here: type 0 comes from previewGeneralShading() and the overload
// without arguments, type 1 from previewBlackLevelAdjust().
void MainwindowPlover::previewShading(int type)
{
    forEachProjector([&](int num, bool) { projectorPreview->previewShading(num, type); });
}

void MainwindowPlover::previewFadeout()
{
    forEachProjector([&](int num, bool highlight) { projectorPreview->previewFadeout(num, highlight); });
}

void MainwindowPlover::previewUniformity()
{
    forEachProjector([&](int num, bool) { projectorPreview->previewUniformity(num, 255, 255, 255); });
}

void MainwindowPlover::previewRectangularGrid()
{
    forEachProjector([&](int num, bool highlight) {
        projectorPreview->previewRectangularGridSubdivided(num, 50, 50, highlight, false);
    });
}

void MainwindowPlover::previewPolarGrid()
{
    forEachProjector([&](int num, bool highlight) {
        projectorPreview->previewRectangularGridSubdivided(num, 72, 36, highlight, false);
    });
}

// Differs from previewPolarGrid() only in the second count, 18 instead of 36.
void MainwindowPlover::previewHalfPolarGrid()
{
    forEachProjector([&](int num, bool highlight) {
        projectorPreview->previewRectangularGridSubdivided(num, 72, 18, highlight, false);
    });
}

// Every projector receives the outlines of all of them, so the list must be complete before the
// first one is drawn. With three projectors that have a transformation, the list holds 108
// segments and each projector gets all 108.
void MainwindowPlover::previewOutlines()
{
    std::vector<amath::Avec2<double>> segments;
    forEachProjector([&](int num, bool) {
        const math::Interpolation* toImage = project.getTransformationProjToImg(num);
        // A projector without a transformation adds no outline of its own, but the second pass
        // still shows it the others.
        if (!toImage)
            return;
        std::vector<amath::Avec2<double>> grid;
        WarpingGenerator::generateUVWarpingBasic(kOutlineSamples, kOutlineSamples, 0, toImage, grid,
            amath::Avec2<double>(0, 0), amath::Avec2<double>(1, 1));
        appendOutline(grid, segments);
    });
    forEachProjector(
        [&](int num, bool highlight) { projectorPreview->previewLines(num, segments, highlight); });
}

// Both questions come before any output is touched, so cancelling either leaves the projectors as
// they were.
void MainwindowPlover::previewStripes()
{
    UserPrompt::ItemRequest orientation;
    orientation.title = tr("Line Orientation");
    orientation.label = tr("Orientation:");
    orientation.items = QStringList { tr("Horizontal"), tr("Vertical") };
    orientation.current = 0;
    orientation.editable = false;
    orientation.parent = this;
    const std::optional<QString> choice = UserPrompt::askItem(orientation);
    if (!choice || choice->isEmpty())
        return;

    UserPrompt::NumberRequest width;
    width.kind = UserPrompt::NumberRequest::Kind::Integer;
    width.title = tr("Line Width");
    width.label = tr("Width:");
    width.value = 1;
    width.minimum = 1;
    width.maximum = 100;
    width.step = 1;
    width.parent = this;
    const std::optional<double> pixels = UserPrompt::askNumber(width);
    if (!pixels)
        return;

    // Compared with the same translated text that was offered, so the test holds in any interface
    // language. The other item, Horizontal, gives false.
    const bool vertical = *choice == tr("Vertical");
    const int stripeWidth = static_cast<int>(*pixels);
    forEachProjector([&](int num, bool) { projectorPreview->previewStripes(num, vertical, stripeWidth); });
}
