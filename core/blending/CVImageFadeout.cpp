/*
 * Answers fade lookups from a single-channel float image. Both classes share pixelIndex, so a
 * window cut from an image picks the same pixel as the whole would: the position becomes an index
 * into the full image and is then shifted by the window's corner.
 */
#include "CVImageFadeout.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

int CVImageFadeout::pixelIndex(double position, int size)
{
    const double t = std::trunc(position * (size - 1));
    // Over 5 pixels, 0.6 scales to 2.4 and gives index 2. The negated test also sends NaN to 0.
    return !(t > 0.0) ? 0 : t >= size - 1 ? size - 1 : int(t);
}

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

WindowedImageFadeout::WindowedImageFadeout(
    cv::Mat_<float> window_, const cv::Rect& rect_, int cols_, int rows_, const cv::Vec4d& support_)
    : window(std::move(window_))
    , rect(rect_)
    , cols(cols_)
    , rows(rows_)
    , support(support_)
{
}

double WindowedImageFadeout::fadeAt(const amath::Avec2<double>& p) const
{
    if (cols < 1 || rows < 1)
        return 1.0;
    const int x = CVImageFadeout::pixelIndex(p.x, cols) - rect.x;
    const int y = CVImageFadeout::pixelIndex(p.y, rows) - rect.y;
    if (x < 0 || y < 0 || x >= window.cols || y >= window.rows) {
        // The flag is atomic because threads sharing this fade may set it at once; once set, it
        // stays set.
        if (p.x >= support[0] && p.y >= support[1] && p.x <= support[2] && p.y <= support[3])
            outside.store(true, std::memory_order_relaxed);
        return 1.0;
    }
    return window(y, x);
}
