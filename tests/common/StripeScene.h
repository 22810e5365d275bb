#pragma once

#include <QThreadPool>

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

class GraycodeStripes;

// Camera frames of one stripe scan, rendered from projector patterns through a homography.
struct StripeScan
{
    cv::Mat black, white;
    std::vector<cv::Mat> frames[2], inverses[2]; // [direction][plane − 1]; inverses empty unless captured
};

struct StripeCamera
{
    cv::Size size;
    cv::Matx33d projectorToCamera;
    int supersample = 1; // samples per camera pixel and axis
    double blurSigma = 0.0;
    double noiseSigma = 0.0;
    unsigned seed = 1;
};

// A homography that puts the projector slightly turned and in perspective into most of the camera.
cv::Matx33d tiltedView(cv::Size projector, cv::Size camera);

// Projector image (lit 255) → camera frame: 20 where the projector is dark or absent, 220 where lit,
// then blur and noise.
cv::Mat renderFrame(const cv::Mat& projectorImage, const StripeCamera& camera, unsigned frameSeed);

// Renders every plane the capture shows for the settings, with the scanner's own plane generator.
StripeScan renderStripeScan(
    cv::Size projector, int lineWidth, int codeType, bool withInverse, const StripeCamera& camera);

// Hands the frames to the scanner as the capture does: setParameter, buildProjection (25 × 15), black
// subtracted, inverses captured or derived from white.
void loadScan(
    GraycodeStripes& stripes, const StripeScan& scan, cv::Size projector, int lineWidth, int codeType);

// The grouping written out as the literal rule: per code pair the column-major pixel list, grouped by
// growing from the first remaining pixel; the largest group's mean (first formed on ties). Cloud
// points row-major, NaN where nothing lands.
std::vector<cv::Vec2f> literalEvaluate(
    const cv::Mat& rowMap, const cv::Mat& columnMap, uint32_t cloudWidth, uint32_t cloudHeight);

// Narrows the global pool for one scope, to show that a result does not depend on the thread count.
struct PoolThreads
{
    explicit PoolThreads(int n)
        : saved(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(n);
    }
    ~PoolThreads() { QThreadPool::globalInstance()->setMaxThreadCount(saved); }
    PoolThreads(const PoolThreads&) = delete;
    PoolThreads& operator=(const PoolThreads&) = delete;
    int saved;
};
