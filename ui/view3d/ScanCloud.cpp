#include "ui/view3d/ScanCloud.h"

#include "core/structuredlight/ScanFileReader.h"
#include "ui/view3d/PointNT.h"

#include <pcl/io/pcd_io.h>

#include <QFile>
#include <QStringList>

#include <cmath>
#include <exception>

ScanCloud::ScanCloud()
    : points(std::make_unique<pcl::PointCloud<PointNT>>())
{
}

ScanCloud::~ScanCloud() = default;

bool ScanCloud::read(const QString& file, QString* problem)
{
    points->clear();
    QString reason = ScanFileReader::checkHeader(
        file, { QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z"), QStringLiteral("intensity") });
    if (reason.isEmpty()) {
        try {
            pcl::PointCloud<PointNT> read;
            pcl::PCDReader reader;
            if (reader.read(QFile::encodeName(file).toStdString(), read) < 0) {
                reason = QStringLiteral("the point library cannot read it");
            } else {
                points->reserve(read.size());
                for (const PointNT& p : read)
                    if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
                        points->push_back(p);
            }
        } catch (const std::exception& e) {
            reason = QStringLiteral("the point library failed: %1").arg(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            reason = QStringLiteral("the point library failed");
        }
    }
    if (!reason.isEmpty())
        points->clear();
    if (problem)
        *problem = reason;
    return reason.isEmpty();
}

std::size_t ScanCloud::size() const
{
    return points->size();
}

void ScanCloud::point(std::size_t index, float& x, float& y, float& z, float& intensity) const
{
    const PointNT& p = (*points)[index];
    x = p.x;
    y = p.y;
    z = p.z;
    intensity = p.intensity;
}
