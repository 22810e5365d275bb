/*
 * Keeps shared image matrices and converts one to a pixmap at its first request.
 */
#include "ui/recognition/widgets/LayerPixmaps.h"

#include "core/project/ImagingTools.h"

void LayerPixmaps::setLayers(std::vector<cv::Mat> images)
{
    layers.clear();
    // Fresh entries have `made` false, so pixmaps of the former images cannot be returned.
    layers.resize(images.size());
    for (size_t i = 0; i < images.size(); ++i)
        layers[i].image = images[i];
}

QSize LayerPixmaps::size(size_t index) const
{
    if (index >= layers.size())
        return QSize();
    return QSize(layers[index].image.cols, layers[index].image.rows);
}

QPixmap LayerPixmaps::pixmap(size_t index)
{
    if (index >= layers.size())
        return QPixmap();
    Layer& layer = layers[index];
    if (!layer.made) {
        // The image shares the matrix's pixels; the pixmap copies them before the matrix can go.
        layer.pixmap = QPixmap::fromImage(ImagingTools::MatToQImage(layer.image));
        // Set even if the conversion gave a null pixmap, so it is not tried again at each request.
        layer.made = true;
    }
    return layer.pixmap;
}
