/*
 * Publishes the in-memory picture as NDI video frames, with a second, transparent layer kept apart
 * from it. Both kinds of buffer swap compose the two layers into a temporary image, while
 * activation and deactivation bypass the layer. All of them end in sendImage, which creates the
 * sender on demand.
 */
#include "core/output/NDIProjector.h"

#include <QPainter>

NDIProjector::NDIProjector(QString name, int width, int height)
    : ImageProjector(width, height)
    , name(std::move(name))
    , imageL1(width, height, QImage::Format_ARGB32_Premultiplied)
{
    imageL1.fill(Qt::transparent);
}

NDIProjector::~NDIProjector()
{
    if (sender)
        NDIlib_send_destroy(sender);
}

bool NDIProjector::connect()
{
    if (sender)
        return true;
    // Named local on purpose: settings holds a bare pointer into these bytes, so they must live
    // until the create call returns.
    const QByteArray sourceName = name.toUtf8();
    NDIlib_send_create_t settings;
    settings.p_ndi_name = sourceName.constData();
    settings.p_groups = nullptr;
    settings.clock_video = true;
    settings.clock_audio = true;
    sender = NDIlib_send_create(&settings);
    return sender != nullptr;
}

bool NDIProjector::connected()
{
    return sender != nullptr;
}

bool NDIProjector::isLiveOutput()
{
    return true;
}

void NDIProjector::clearL1()
{
    imageL1.fill(Qt::transparent);
}

void NDIProjector::drawLineRGBL1(int x1, int y1, int x2, int y2, int r, int g, int b)
{
    QPainter painter(&imageL1);
    painter.setPen(QPen(QBrush(opaqueColor(r, g, b)), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(x1, y1, x2, y2);
}

void NDIProjector::bufferSwapRequestL1()
{
    bufferSwapRequest();
}

void NDIProjector::bufferSwapRequest()
{
    // Composing on a copy keeps the L1 lines out of picture, so clearL1 can remove them from the
    // next swap.
    QImage composed = picture.copy();
    {
        // The inner scope ends the painter before the image is handed on.
        QPainter painter(&composed);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(0, 0, imageL1);
    }
    sendImage(composed);
}

void NDIProjector::activateProjector()
{
    sendImage(picture);
}

void NDIProjector::deactivateProjector()
{
    sendImage(blackPicture());
}

void NDIProjector::sendImage(QImage frame)
{
    if (!connect())
        return;
    // Straight alpha: NDI receivers do not expect premultiplied colour.
    QImage converted = frame.convertToFormat(QImage::Format_RGBA8888);
    videoFrame.xres = converted.width();
    videoFrame.yres = converted.height();
    videoFrame.FourCC = NDIlib_FourCC_video_type_RGBA;
    videoFrame.p_data = converted.bits();
    // Four bytes per pixel leave no row padding in a QImage: 1920 pixels give 7680 bytes.
    videoFrame.line_stride_in_bytes = converted.width() * 4;
    // The synchronous send: the library is done with the pixels on return, so converted may be a
    // local.
    NDIlib_send_send_video_v2(sender, &videoFrame);
    // The frame's pixels die with `converted`; leave no pointer to them behind.
    videoFrame.p_data = nullptr;
}

QImage NDIProjector::getPictureL1() const
{
    return imageL1;
}
