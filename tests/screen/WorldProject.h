#pragma once

#include "core/geometry/Avec3.h"
#include "core/project/SorelProject.h"

#include "tests/common/RawDb.h"
#include "tests/project/ProjectTestUtil.h"

#include <gtest/gtest.h>

#include <QString>

#include <map>
#include <string>
#include <vector>

// A project whose database holds one row of every kind a world move rewrites, written with raw SQL:
// projector records 0 and 3; coordinates and Tarvik coordinates under -1 (old reference storage), 0, 3
// and 7 (no record); triangles of 0 and 9 (no record); a reference point and a new one; camera poses
// at positions 0 and 1 and a Tarvik pose at 5; besides the project's own screen, two with their own
// pivot and scale.
class WorldProjectTest : public ProjectTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Every stored value of one part, keyed by table and row ("coords/2", "cal/1", ...): x, y, z of
    // points, three corners of triangles, translation, rotation vector and angles of poses.
    std::map<std::string, std::vector<double>> stored();
    RawDb& raw();

    SorelProject project;

private:
    std::unique_ptr<RawDb> connection;
};

// Rotation by heading, pitch and bank (degrees): Rz(-heading) * Rx(pitch) * Ry(bank).
Eigen::Matrix3d headingPitchBank(double heading, double pitch, double bank);
// The 4 x 4 matrix of a position, pivot, scale and angles, built without Ctransform3D.
Eigen::Matrix4d frameMatrix(const amath::Avec3<double>& position, const amath::Avec3<double>& pivot,
    const amath::Avec3<double>& scale, double heading, double pitch, double bank);
