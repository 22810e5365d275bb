#pragma once

#include <pcl/io/pcd_io.h>
#include <pcl/point_cloud.h>

#include <QByteArray>

enum class Pcd { Ascii, Binary, Compressed };

// The bytes the point library writes for a cloud in the format.
QByteArray pcdFileBytes(const pcl::PCLPointCloud2& cloud, Pcd format);

template <typename PointT> QByteArray pcdBytes(const pcl::PointCloud<PointT>& cloud, Pcd format)
{
    pcl::PCLPointCloud2 blob;
    pcl::toPCLPointCloud2(cloud, blob);
    return pcdFileBytes(blob, format);
}

// Where the data starts after the DATA line; -1 without one.
int dataStart(const QByteArray& pcd);
// The header line `from` replaced by `to`; the data stays as it was.
QByteArray withHeaderLine(QByteArray pcd, const QByteArray& from, const QByteArray& to);
// The header keyword `from` at the start of its line replaced by `to`.
QByteArray withKeyword(QByteArray pcd, const QByteArray& from, const QByteArray& to);
// The little-endian word at `offset` after the header set to value.
QByteArray withDataWord(QByteArray pcd, int offset, quint32 value);
