#pragma once

#include "FixtureCameraScript.h"
#include "tests/common/StripeScene.h"
#include "tests/output/RecordingProjector.h"

#include <QHostAddress>
#include <QImage>
#include <QString>
#include <QUdpSocket>

#include <opencv2/imgproc.hpp>

#include <memory>

// A render client with the fixture camera in front of it: it paints what it is told into its picture
// and, at each swap, renders that picture through the camera's homography into the camera's scripted
// still and sends the display sync from its host to the sync port. Only the lit projector swaps while
// it is measured, so the still is always the measured projector's.
class LiveRenderClient : public RecordingProjector
{
public:
    LiveRenderClient(int width, int height, FixtureCameraScript& script)
        : RecordingProjector(width, height)
        , picture(cv::Mat::zeros(height, width, CV_8UC1))
        , script(script)
    {
    }

    void clear(int r, int g, int b) override
    {
        RecordingProjector::clear(r, g, b);
        picture.setTo(cv::Scalar((r + g + b) / 3));
    }
    void pointList(int radius, const std::vector<amath::Avec2<int>>& points) override
    {
        RecordingProjector::pointList(radius, points);
        draw(radius, points, 255);
    }
    void pointListRGB(int radius, const std::vector<amath::Avec2<int>>& points, int r, int g, int b) override
    {
        RecordingProjector::pointListRGB(radius, points, r, g, b);
        draw(radius, points, (r + g + b) / 3);
    }
    void drawRectangle(int x, int y, int w, int h) override
    {
        RecordingProjector::drawRectangle(x, y, w, h);
        const cv::Rect band = cv::Rect(x, y, w, h) & cv::Rect(0, 0, picture.cols, picture.rows);
        picture(band).setTo(cv::Scalar(255));
    }
    void bufferSwapRequest() override
    {
        RecordingProjector::bufferSwapRequest();
        ++swaps;
        const cv::Mat frame = renderFrame(picture, camera, swaps);
        QImage still(frame.data, frame.cols, frame.rows, int(frame.step), QImage::Format_Grayscale8);
        script.still = still.convertToFormat(QImage::Format_RGB32);
        if (!socket) {
            socket = std::make_unique<QUdpSocket>();
            socket->bind(QHostAddress(host), 0);
        }
        socket->writeDatagram(QByteArray("/bufferSwap\0,\0\0\0", 16), QHostAddress::LocalHost, syncPort);
    }

    // Sends from another host from now on.
    void moveTo(const QString& address)
    {
        host = address;
        socket.reset();
    }

    StripeCamera camera;
    quint16 syncPort = 0;
    unsigned swaps = 0;

private:
    void draw(int radius, const std::vector<amath::Avec2<int>>& points, int value)
    {
        for (const auto& p : points)
            cv::circle(picture, { p.x, p.y }, radius, cv::Scalar(value), cv::FILLED);
    }

    cv::Mat picture;
    FixtureCameraScript& script;
    QString host = QStringLiteral("127.0.0.2");
    std::unique_ptr<QUdpSocket> socket;
};
