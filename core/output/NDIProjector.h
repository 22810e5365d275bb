#pragma once

#include "core/output/ImageProjector.h"

#include "platform/ndi/NDIlib.h"

#include <QString>

// Sends the picture as NDI video from a sender named after the projector record. A buffer swap sends
// the picture with the L1 layer laid over it; activation sends it without, deactivation sends black.
// The sender is created on the first connect or frame; a failed creation drops that frame and is tried
// again on the next one. Nothing is resent on its own: receivers keep the last frame.
class NDIProjector : public ImageProjector
{
public:
    NDIProjector(QString name, int width, int height);
    ~NDIProjector() override;

    // True once the sender exists; creates it when missing.
    bool connect() override;
    bool connected() override;
    bool isLiveOutput() override;

    void clearL1() override;
    // Two pixels wide, square caps, never antialiased, on the L1 layer.
    void drawLineRGBL1(int x1, int y1, int x2, int y2, int r, int g, int b) override;
    void bufferSwapRequestL1() override;
    void bufferSwapRequest() override;
    void activateProjector() override;
    void deactivateProjector() override;
    // One frame, converted to straight-alpha RGBA.
    void sendImage(QImage picture) override;

    QImage getPictureL1() const;

private:
    QString name;
    NDIlib_send_instance_t sender = nullptr;
    NDIlib_video_frame_v2_t videoFrame;
    QImage imageL1;
};
