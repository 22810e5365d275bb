#pragma once

#include <QPixmap>
#include <QSize>

#include <opencv2/core/mat.hpp>

#include <vector>

// The layers of a picture view: images kept as they came, each turned into a pixmap only when it is
// shown, since converting every layer of a large picture at each change costs more than the change.
// GUI thread only (pixmaps).
class LayerPixmaps
{
public:
    // Replaces all layers; the matrices are shared, not copied, so callers must not write into them.
    void setLayers(std::vector<cv::Mat> images);

    size_t count() const { return layers.size(); }
    // The layer's size without making its pixmap; empty for a missing or empty layer.
    QSize size(size_t index) const;
    // The layer as a pixmap (ImagingTools' automatic colour conversion); null for a missing layer or
    // one that does not convert.
    QPixmap pixmap(size_t index);

private:
    struct Layer
    {
        cv::Mat image;
        QPixmap pixmap;
        bool made = false;
    };
    std::vector<Layer> layers;
};
