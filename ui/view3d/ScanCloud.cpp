/*
 * Holds one scan cloud behind a pointer to a forward-declared type and leaves reading and checking
 * to CloudImport.
 */
#include "ui/view3d/ScanCloud.h"

#include "ui/view3d/CloudImport.h"
#include "ui/view3d/PointNT.h"

ScanCloud::ScanCloud()
    : points(std::make_unique<pcl::PointCloud<PointNT>>())
{
}

// Defaulted here because deleting the cloud needs PointNT complete.
ScanCloud::~ScanCloud() = default;

bool ScanCloud::read(const QString& file, QString* problem)
{
    return CloudImport::readPCD(file, *points, problem,
        { QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z"), QStringLiteral("intensity") });
}

std::size_t ScanCloud::size() const
{
    return points->size();
}

void ScanCloud::point(std::size_t index, float& x, float& y, float& z, float& intensity) const
{
    // The index is not range-checked; it must be below size().
    const PointNT& p = (*points)[index];
    x = p.x;
    y = p.y;
    z = p.z;
    intensity = p.intensity;
}
