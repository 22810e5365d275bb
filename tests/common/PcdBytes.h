#pragma once

#include <pcl/io/pcd_io.h>
#include <pcl/point_cloud.h>

#include <QByteArray>

#include <functional>
#include <string>

enum class Pcd { Ascii, Binary, Compressed };

// The bytes that `write` puts into a file of a fresh folder.
QByteArray writtenBytes(const std::function<void(const std::string& file)>& write);

// The bytes the point library writes for a cloud in the format.
template <typename PointT> QByteArray pcdBytes(const pcl::PointCloud<PointT>& cloud, Pcd format)
{
    return writtenBytes([&](const std::string& file) {
        if (format == Pcd::Ascii)
            pcl::io::savePCDFileASCII(file, cloud);
        else if (format == Pcd::Binary)
            pcl::io::savePCDFileBinary(file, cloud);
        else
            pcl::io::savePCDFileBinaryCompressed(file, cloud);
    });
}

// Where the data starts after the DATA line; -1 without one.
int dataStart(const QByteArray& pcd);
// The header line `from` replaced by `to`; the data stays as it was.
QByteArray withHeaderLine(QByteArray pcd, const QByteArray& from, const QByteArray& to);
// The header keyword `from` at the start of its line replaced by `to`.
QByteArray withKeyword(QByteArray pcd, const QByteArray& from, const QByteArray& to);
// The little-endian word at `offset` after the header set to value.
QByteArray withDataWord(QByteArray pcd, int offset, quint32 value);
