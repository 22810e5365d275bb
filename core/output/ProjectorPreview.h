#pragma once

#include "core/geometry/Avec2.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QTimer;
class RemoteProjector;
class SorelProject;

namespace math {
class Interpolation;
}

// Preview pictures on the projectors of a project, each sent through the projector's channel output:
// colours, rectangles, the colour-tweak patterns, grids drawn through the projector's mapping and the
// view-camera and lens-model 3D views. Draws nothing locally and keeps no state between calls beyond
// the timer-driven update. A std::runtime_error of an output ends the preview it interrupts, quietly.
// GUI thread only; the waits block that thread without processing events.
class ProjectorPreview : public QObject
{
    Q_OBJECT

public:
    explicit ProjectorPreview(QObject* parent = nullptr);

    // Not owned; a project that goes away leaves the preview without one. The previous project's
    // change signal is let go.
    void setProject(SorelProject* project);
    SorelProject* getProject() const;

    void setAlphaMode(int num, bool alpha);
    void previewColor(int num, int r, int g, int b);
    void previewRectangle(int num, int x, int y, int width, int height, int r, int g, int b, int backgroundR,
        int backgroundG, int backgroundB);
    void previewBLCTweak(int num);
    void previewWhitePointTweak(int num);
    // Without a warp function for the projector only the clear and the outline are shown.
    void previewRectangularGridSubdivided(int num, int columns, int rows, bool outline, bool allWhite);
    void previewPolarGridSubdivided(int num, int sectors, int rings, bool outline, bool allWhite);
    // At most 8100 warp grid points are sent; without a warp function no grid (mode 2).
    void preview3d(int num, bool warp, bool withPosition, int columns, int rows);
    void previewPM(int num, bool warp, int columns, int rows);

    // Test pictures in projector pixels. Each starts from a plain (mode 0) output and ends with one
    // buffer swap; a number that belongs to no channel sends nothing.
    // Bars `width` pixels wide with gaps as wide, whole periods only; a width below 1 draws none.
    void previewStripes(int num, int vertical, int width);
    // The projector's mask as a Gouraud mesh of its warp grid's cells: mode 0 the 2D blend mask, 1 the
    // black-level adjustment, any other the 3D blend mask. A grid with fewer than two columns or rows
    // has no cells and leaves the projector black.
    void previewShading(int num, int mode);
    // The brightness-uniformity grid^(1/gamma) times the colour, at most 59 x 59 cells.
    void previewUniformity(int num, int r, int g, int b);
    // Test pictures of image-space geometry, drawn through the projector's two warp functions; only
    // what maps back onto itself is drawn. Without warp functions only the frame is shown.
    // The fade of the projector's mapping: white without one, white to black over its ramps.
    void previewFadeout(int num, bool highlight);
    // The warp grid over the cut rectangle, coloured blue (exact) to red (0.01 of the projector or
    // more) by the round-trip error with `coloured`, inner lines with `gridLines`; then the edge
    // blanking and the outline.
    void previewWarping2d(int num, bool coloured, bool gridLines);
    // Segments of image points taken in pairs (an odd last point is ignored); highlighted, only the
    // outline on grey.
    void previewLines(int num, std::vector<amath::Avec2<double>> points, bool highlight);

    bool autoUpdate = false;
    bool upToDate = false;
    // Which preview updatePreview shows: 0 rectangular grid, 1 polar grid, 2 and 3 the view camera
    // without and with warp grid, 4 and 5 the lens model likewise; anything else shows nothing.
    int mode = 0;
    int columns = 10;
    int rows = 10;
    // Every pause between rows, rings and bands goes through here (milliseconds).
    std::function<void(int)> sleep;

public slots:
    void onProjectChanged();
    void updatePreview();

private:
    // The output of the first channel with that number; empty without project, channel or output.
    std::shared_ptr<RemoteProjector> outputOf(int num) const;
    void previewTweak(int num, bool blackLevel);
    // Gouraud cells between min(4 x columns - 3, 60) x min(4 x rows - 3, 60) samples of a node grid
    // spread over resX x resY pixels, with a wait after every row (also one without cells). The
    // corner colour of (s, t) in 0..1 goes into rgb.
    using CornerColour = std::function<void(double s, double t, int rgb[3])>;
    void drawSampledGrid(
        RemoteProjector& output, int resX, int resY, int columns, int rows, const CornerColour& colourAt);
    // One row or ring of a grid preview, drawn through the projector's two warp functions.
    using GridLine = std::function<void(RemoteProjector& output, const math::Interpolation& toProjector,
        const math::Interpolation& toImage, int line)>;
    // Frame, then `lines` rows or rings of `perLine` cells each with a wait after every one (waits
    // only when perLine is below 1), then the buffer swap.
    void previewGrid(int num, bool outline, int lines, int perLine, const GridLine& drawLine);
    void previewCamera(int num, bool warp, bool physical, bool withPosition, int columns, int rows);

    QPointer<SorelProject> project;
    QTimer* timer;
};

// The outline frame of the output: red top, green left, light blue bottom and right, one pixel wide.
void drawOutline(SorelProject* project, RemoteProjector& output);
// A line of normalised image coordinates through the projector's mapping, as segments of 20 to 40
// mapped pixels. Nothing is drawn (with a warning) without a warp function.
void drawMappedLine(SorelProject* project, int num, RemoteProjector& output, amath::Avec2<double> p0,
    amath::Avec2<double> p1, int r, int g, int b);
// A circular arc of image coordinates (angles in degrees, 0 towards smaller y, 90 towards larger x)
// through the mapping, split like a mapped line by its mapped chord.
void drawMappedArc(SorelProject* project, int num, RemoteProjector& output, amath::Avec2<double> centre,
    float radius, float startAngle, float endAngle, int r, int g, int b);
