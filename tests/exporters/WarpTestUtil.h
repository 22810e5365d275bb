#pragma once

#include "core/geometry/Interpolation.h"

#include <QByteArray>
#include <QString>

#include <initializer_list>

#include <opencv2/core.hpp>

// A known affine warp for the projects' warp chains: (x, y) -> (a x + b, c y + d).
class AffineWarp : public math::Interpolation
{
public:
    AffineWarp(double a, double b, double c, double d)
        : a(a)
        , b(b)
        , c(c)
        , d(d)
    {
    }
    using math::Interpolation::perform_ptn;
    amath::Avec2<double> perform_ptn(const amath::Avec2<double>& p) const override
    {
        return amath::Avec2<double>(a * p.x + b, c * p.y + d);
    }
    bool isValid() const override { return true; }
    INTERPOLATION_TYPE type() const override { return POLYNOM; }

    double a, b, c, d;
};

// A blend mask rising from 0 at the left to 1 at the right, one float channel.
inline cv::Mat horizontalRamp(int width, int height)
{
    cv::Mat mask(height, width, CV_32FC1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            mask.at<float>(y, x) = width > 1 ? float(x) / float(width - 1) : 1.0f;
    return mask;
}

// Lines of a text file.
QStringList fileLines(const QString& path);
QByteArray fileBytes(const QString& path);
// Puts the bytes into the file as they are, replacing what it held.
void writeBytes(const QString& path, const QByteArray& bytes);

// The bytes of a frame written as a list of values.
QByteArray bytes(std::initializer_list<int> values);
// The projectors' framed replies on the command port: acknowledged, refused.
extern const QByteArray kAck;
extern const QByteArray kNack;
// A loopback port on which nothing listens: a connection to it is refused at once.
int closedPort();
