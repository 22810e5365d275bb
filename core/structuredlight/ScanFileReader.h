#pragma once

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <QString>
#include <QStringList>

// Reads a stripe-scan correspondence cloud (PCD with the fields x and y as 32-bit floats). The point
// library's reader trusts the header: a damaged one makes it dereference null, read past its buffer
// or allocate gigabytes. So the header is checked against the file first. Safe on worker threads.
class ScanFileReader
{
public:
    // What makes the file unreadable as a scan, or empty when its header describes a readable one:
    // header lines of the known keywords only, the fields x and y as 32-bit floats, FIELDS, SIZE,
    // TYPE and COUNT of one length, WIDTH x HEIGHT equal to POINTS, the data the header announces
    // within the file and, when compressed, the stored sizes bounded by the file and by WIDTH x HEIGHT
    // points.
    static QString checkHeader(const QString& file);
    // The same with the named fields required as 32-bit floats instead of x and y; with doublesToo they
    // may also be 64-bit floats (for readers that narrow them).
    static QString checkHeader(const QString& file, const QStringList& floatFields, bool doublesToo = false);

    // The cloud, or null with the reason in `problem` when the header check or the point library
    // refuses the file.
    static pcl::PointCloud<pcl::PointXY>::Ptr read(const QString& file, QString* problem = nullptr);
};
