/*
 * Draws synthetic grey pictures by asking a shape predicate about 64 points per pixel. The disc,
 * the stamped disc and the cross differ only in the predicate they hand to render(), which does
 * the sampling and the blending.
 */
#include "tests/structuredlight/MarkerScene.h"

#include <cmath>

namespace markerscene {

cv::Mat render(
    cv::Size size, int background, int foreground, const std::function<bool(double, double)>& inside)
{
    constexpr int n = 8;
    cv::Mat image(size, CV_8UC1);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            int hits = 0;
            // The samples sit symmetrically about the pixel centre: for x = 0 they run from
            // -0.4375 to 0.4375 in steps of 0.125.
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i)
                    hits += inside(x - 0.5 + (i + 0.5) / n, y - 0.5 + (j + 0.5) / n) ? 1 : 0;
            // With background 10, foreground 200 and 32 of 64 hits the pixel becomes 10 + 190 ×
            // 0.5 = 105.
            image.at<uchar>(y, x) = cv::saturate_cast<uchar>(
                std::lround(background + (foreground - background) * double(hits) / (n * n)));
        }
    return image;
}

cv::Mat disc(cv::Size size, cv::Point2d c, double r, int background, int foreground)
{
    return render(size, background, foreground,
        [=](double x, double y) { return (x - c.x) * (x - c.x) + (y - c.y) * (y - c.y) <= r * r; });
}

void stampDisc(cv::Mat& image, cv::Point2d c, double r, int background, int foreground)
{
    const cv::Rect box
        = cv::Rect(int(std::floor(c.x - r)) - 1, int(std::floor(c.y - r)) - 1, int(2 * r) + 4, int(2 * r) + 4)
        & cv::Rect(0, 0, image.cols, image.rows);
    const cv::Mat patch = render(box.size(), background, foreground, [&](double x, double y) {
        // render() counts from the patch's own corner, so the box origin is added to get back to
        // image coordinates.
        x += box.x;
        y += box.y;
        return (x - c.x) * (x - c.x) + (y - c.y) * (y - c.y) <= r * r;
    });
    patch.copyTo(image(box));
}

cv::Mat cross(cv::Size size, cv::Point2d c, double half, int dark, int bright)
{
    return render(size, dark, bright, [=](double x, double y) {
        const double dx = x - c.x, dy = y - c.y;
        if (std::abs(dx) > half || std::abs(dy) > half)
            return false;
        // y grows downwards, so differing signs select the top-right and bottom-left quadrants.
        return (dx >= 0) != (dy >= 0);
    });
}

} // namespace markerscene
