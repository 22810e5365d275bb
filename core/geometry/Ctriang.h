#pragma once

#include "core/database/Triangle.h"
#include "core/geometry/Avec3.h"
#include "core/geometry/Svec3.h"

#include <opencv2/core.hpp>

#include <vector>

// Triangle meshes of projectors: the dots are triangulated by their positions in the projector's dot
// grid and each triangle is lifted to the dots' measured 3D points.
class Ctriang
{
public:
    // Appends one code triple and one triangle per Delaunay triangle of the dots' grid positions (codes and
    // points are parallel). False, with the outputs untouched, when there are fewer than 3 dots, a code
    // does not decode for this projector, or the positions admit no triangle (all on one line).
    static bool triangulateProjectorMesh(int projector, std::vector<unsigned long> codes,
        std::vector<amath::Avec3<double>> points, std::vector<amath::Svec3<unsigned long>>& codeTriples,
        std::vector<Triangle>& triangles);
    // The same with the grid positions already decoded: positions holds x0, y0, x1, y1, ... per dot.
    static bool triangulatePositions(int projector, const std::vector<double>& positions,
        const std::vector<unsigned long>& codes, const std::vector<amath::Avec3<double>>& points,
        std::vector<amath::Svec3<unsigned long>>& codeTriples, std::vector<Triangle>& triangles);

    // Repeatedly drops triangles with an edge longer than factor times the largest of the three mean edge
    // lengths (p0-p1, p0-p2, p1-p2 averaged separately), with their code triples.
    static void filterMesh(std::vector<amath::Svec3<unsigned long>>& codeTriples,
        std::vector<Triangle>& triangles, int iterations, double factor);

    // True when the ray meets the triangle strictly inside at a non-negative parameter. angle (radians) is
    // the angle between the ray and (p1 - p0) x (p2 - p0)'s opposite: below pi/2 for a ray meeting the
    // triangle's counter-clockwise front.
    static bool isectTriangelRayFront(const cv::Vec3d& origin, const cv::Vec3d& direction,
        const Triangle& triangle, cv::Vec3d& hit, double& angle);
};
