#pragma once

#include <cstddef>
#include <memory>

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include <pcl/register_point_struct.h>

// The point of the point-cloud editor's clouds and of the scan clouds: position (mm), normal, colour
// (bytes blue, green, red, alpha), intensity and curvature, each 32 bits, in three 16-byte groups.
struct EIGEN_ALIGN16 PointNT
{
    PCL_ADD_POINT4D;
    PCL_ADD_NORMAL4D;
    union {
        struct
        {
            PCL_ADD_UNION_RGB;
            float intensity;
            float curvature;
        };
        float data_c[4];
    };
    // Fields a file does not have stay at these values.
    PointNT()
    {
        x = y = z = 0.0f;
        data[3] = 1.0f;
        normal_x = normal_y = normal_z = data_n[3] = 0.0f;
        rgba = 0;
        intensity = curvature = data_c[3] = 0.0f;
    }
    PCL_MAKE_ALIGNED_OPERATOR_NEW
};

POINT_CLOUD_REGISTER_POINT_STRUCT(PointNT,
    (float, x, x)(float, y, y)(float, z, z)(float, normal_x, normal_x)(float, normal_y, normal_y)(
        float, normal_z, normal_z)(float, rgb, rgb)(float, intensity, intensity)(float, curvature, curvature))

// Files and the drawing read the point by these offsets.
static_assert(sizeof(PointNT) == 48, "PointNT is three 16-byte groups");
static_assert(offsetof(PointNT, x) == 0 && offsetof(PointNT, normal_x) == 16 && offsetof(PointNT, rgba) == 32
        && offsetof(PointNT, intensity) == 36 && offsetof(PointNT, curvature) == 40,
    "PointNT field offsets");

using PointCloudT = pcl::PointCloud<PointNT>;

// The library's pointer to data the caller keeps alive for the call; nothing is freed through it.
template <typename T> std::shared_ptr<const T> borrowed(const T& value)
{
    return std::shared_ptr<const T>(&value, [](const T*) {});
}
