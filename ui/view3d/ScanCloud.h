#pragma once

#include <QString>

#include <cstddef>
#include <memory>

struct PointNT;
namespace pcl {
template <typename PointT> class PointCloud;
}

// A high-resolution scan cloud ("scan3d_<projector>.pcd": x, y, z in mm and the point's error as
// intensity). The header is checked before the point library reads the file, so a damaged file yields
// no points instead of a crash. One object can be read again and again; each read replaces the points.
class ScanCloud
{
public:
    ScanCloud();
    ~ScanCloud();

    // The file's finite points; false, with no points and the reason in `problem`, when it is refused.
    bool read(const QString& file, QString* problem = nullptr);

    std::size_t size() const;
    void point(std::size_t index, float& x, float& y, float& z, float& intensity) const;
    const pcl::PointCloud<PointNT>& cloud() const { return *points; }

private:
    std::unique_ptr<pcl::PointCloud<PointNT>> points;
};
