#include "CVImageFadeout.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

int pixelIndex(double position, int size)
{
    const double t = std::trunc(position * (size - 1));
    return !(t > 0.0) ? 0 : t >= size - 1 ? size - 1 : int(t);
}

} // namespace

CVImageFadeout::CVImageFadeout(const cv::Mat& source)
{
    // cv::Mat_<float> would reinterpret the channels of a colour image as extra columns.
    cv::Mat converted;
    source.convertTo(converted, CV_32F);
    if (converted.channels() == 3)
        cv::cvtColor(converted, converted, cv::COLOR_BGR2GRAY);
    else if (converted.channels() == 4)
        cv::cvtColor(converted, converted, cv::COLOR_BGRA2GRAY);
    else if (converted.channels() > 1)
        cv::extractChannel(converted, converted, 0);
    image = converted;
}

double CVImageFadeout::fadeAt(const amath::Avec2<double>& p) const
{
    if (image.empty())
        return 1.0;
    return image(pixelIndex(p.y, image.rows), pixelIndex(p.x, image.cols));
}
