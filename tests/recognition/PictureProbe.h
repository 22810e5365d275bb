#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>

#include <vector>

class QGraphicsView;

// What a picture view shows on screen, read back from a grab of its viewport.
namespace pictureprobe {

// The viewport as the user sees it.
QImage grabViewport(QGraphicsView& view);

// The pixels of exactly `colour`, in viewport coordinates.
std::vector<QPoint> pixelsOf(const QImage& image, QColor colour);

// Whether the pixels are exactly a cross of two 9 pixel lines centred on `centre`.
bool isCrossAt(const std::vector<QPoint>& pixels, QPoint centre, QString* why = nullptr);

// A picture of the given size and grey value, in the format its name ends with; its path.
QString writeGreyImage(const QString& folder, const QString& name, int width, int height, int grey);

} // namespace pictureprobe
