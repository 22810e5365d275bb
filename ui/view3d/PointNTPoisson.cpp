// The point library's Poisson reconstruction for PointNT, compiled here alone: its templates are slow to
// build.
#define PCL_NO_PRECOMPILE
#include "ui/view3d/CloudCleaning.h"

#include "core/geometry/CMesh.h"
#include "ui/view3d/PointNT.h"

#include <pcl/PolygonMesh.h>
#include <pcl/conversions.h>
#include <pcl/surface/poisson.h>

namespace CloudCleaning {

namespace {

std::string typeName(std::uint8_t datatype)
{
    switch (datatype) {
    case pcl::PCLPointField::INT8:
        return "  INT8";
    case pcl::PCLPointField::UINT8:
        return "  UINT8";
    case pcl::PCLPointField::INT16:
        return "  INT16";
    case pcl::PCLPointField::UINT16:
        return "  UINT16";
    case pcl::PCLPointField::INT32:
        return "  INT32";
    case pcl::PCLPointField::UINT32:
        return "  UINT32";
    case pcl::PCLPointField::FLOAT32:
        return "  FLOAT32";
    case pcl::PCLPointField::FLOAT64:
        return "  FLOAT64";
    default:
        return std::to_string(int(datatype));
    }
}

} // namespace

bool poissonMesh(const Cloud& cloud, int depth, math::CMesh& mesh, std::vector<std::string>* vertexFields)
{
    // Without normals, and below the library's minimum depth, its octree reads beyond its arrays.
    if (depth < kPoissonMinimumDepth || !hasNormals(cloud))
        return false;
    pcl::Poisson<PointNT> poisson;
    poisson.setDepth(depth);
    // The reconstruction only reads the input, which the caller keeps alive for the call.
    poisson.setInputCloud(borrowed(cloud));
    pcl::PolygonMesh reconstructed;
    poisson.reconstruct(reconstructed);
    if (reconstructed.polygons.empty())
        return false;
    if (vertexFields) {
        vertexFields->clear();
        for (const pcl::PCLPointField& field : reconstructed.cloud.fields)
            vertexFields->push_back(field.name + " " + std::to_string(field.offset) + typeName(field.datatype)
                + " " + std::to_string(field.count));
    }

    // The vertex blob holds positions only; the normals come from the triangles below.
    pcl::PointCloud<pcl::PointXYZ> vertices;
    pcl::fromPCLPointCloud2(reconstructed.cloud, vertices);
    math::CMesh made;
    made.coords.reserve(vertices.size());
    for (const pcl::PointXYZ& v : vertices)
        made.coords.push_back({ double(v.x), double(v.y), double(v.z) });
    made.uvs.assign(made.coords.size(), { 0.0, 0.0 });
    made.indices.reserve(3 * reconstructed.polygons.size());
    for (const pcl::Vertices& polygon : reconstructed.polygons) {
        if (polygon.vertices.size() < 3)
            continue;
        for (int corner = 0; corner < 3; ++corner)
            made.indices.push_back(long(polygon.vertices[std::size_t(corner)]));
    }
    if (made.indices.empty() || !made.isConsistent())
        return false;
    made.generateNormals();
    mesh = std::move(made);
    return true;
}

} // namespace CloudCleaning
