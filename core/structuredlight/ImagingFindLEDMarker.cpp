#include "core/structuredlight/ImagingFindLEDMarker.h"

#include "core/structuredlight/Cgraycode.h"
#include "core/structuredlight/Imaging.h"
#include "core/structuredlight/Marker.h"

ImagingFindLEDMarker::ImagingFindLEDMarker(int threshold)
    : threshold(threshold)
{
}

bool ImagingFindLEDMarker::findAll(
    std::map<int, Marker>& markers, cv::Mat& on, cv::Mat& off, Cgraycode& codes)
{
    cv::Mat d;
    cv::subtract(on, off, d); // saturates at 0
    const std::vector<cv::KeyPoint> blobs = Imaging::brightBlobs(d, threshold, 0.05);
    std::vector<cv::Vec2d> points;
    points.reserve(blobs.size());
    for (const cv::KeyPoint& k : blobs)
        points.emplace_back(k.pt.x, k.pt.y);
    const auto release = [&codes] {
        codes.codeImages.clear();
        codes.referenceImage.release();
    };
    if (points.empty()) {
        release();
        return false;
    }
    std::vector<cv::Vec3i> assignments;
    codes.sort(points, assignments);
    if (codes.grid) {
        for (int i = 1; i < int(codes.columns); ++i) {
            const DotCell& cell = (*codes.grid)(0, i);
            if (cell.imagePoints.empty())
                continue;
            const cv::Vec2d p = cell.imagePoints.front();
            Marker m;
            m.code = i;
            m.type = 5;
            m.x = int(p[0]);
            m.y = int(p[1]);
            m.sx = m.sy = 50;
            m.mx = p[0];
            m.my = p[1];
            markers[i] = m;
        }
    }
    release();
    return true;
}
