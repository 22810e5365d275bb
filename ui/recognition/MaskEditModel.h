#pragma once

#include "core/workflow/Tpath.h"

#include <QColor>
#include <QPoint>
#include <QPointF>
#include <QRectF>

#include <opencv2/core/mat.hpp>

#include <vector>

class DbSqlite3;

// The dot-mask editor's logic without its widgets: the dots of a mask, the usage of each dot on the other
// camera positions, the colours a dot is drawn in, where a scene point falls on the projector and the
// mask of the dots a detection found. Masks are 8-bit grey, one pixel per dot (column x, row y).
namespace MaskEdit {

struct Dot
{
    int column = 0;
    int row = 0;
    bool masked = false;
};

// The editor takes a pixel above 128 as masked.
bool masks(uchar value);

// The dots of a mask, column by column and within a column row by row.
std::vector<Dot> dotsOf(const cv::Mat& mask);
// Every dot's flag into the mask: 255 masked, 0 active; dots outside the mask are skipped.
void writeDots(const std::vector<Dot>& dots, cv::Mat& mask);

// The file decoded as grey; empty when it is missing or cannot be read.
cv::Mat readMask(const QString& file);
// What the editor edits: the loaded mask when it has the grid's size, else a copy of the base mask when
// that has it, else all dots active.
cv::Mat fittingMask(const cv::Mat& loaded, const cv::Mat& base, cv::Size grid);

// On how many other camera positions (those with a pose, the Tarvik ones with tarvik) each dot of the
// projector number is shown: a grid-sized CV_32S matrix. A position counts where the projector is active;
// its own mask is taken, or the global one when that is missing or does not fit; with neither, every
// dot counts, else each pixel below 128.
cv::Mat usageCounts(
    DbSqlite3& database, const Tpath& path, bool tarvik, int projector, int ownPosition, cv::Size grid);

struct DotLook
{
    QColor fill;
    QColor outline;
    bool wideOutline = false; // one eighth of the dot's width instead of one screen pixel
};
// usage: the dot's usage count, shown only with viewAllPositions; baseMasked: the global mask under a
// position's mask switches the dot off, which darkens it.
DotLook dotLook(bool masked, int usage, bool viewAllPositions, bool baseMasked);

// The pattern's place on the projector: its output size, dot radius and margins.
struct PatternLayout
{
    int width = 0;
    int height = 0;
    int radius = 0;
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
};
// The projector pixel of a scene point: the scene rectangle's left and right edges fall on the centres
// of the first and the last dot column, its top and bottom edges on those of the first and last row.
QPoint projectorPixel(const QPointF& scenePoint, const QRectF& sceneRect, const PatternLayout& layout);

// The codes of the projector's detected dots at a position (all positions for a negative one), from the
// Tarvik point table with tarvik.
std::vector<unsigned long> detectedCodes(DbSqlite3& database, int projector, int position, bool tarvik);
// All dots masked but those of the codes; codes that are no dot of the projector or fall outside are
// skipped.
cv::Mat measuredDotMask(int projector, const std::vector<unsigned long>& codes, cv::Size size);

} // namespace MaskEdit
