#pragma once

#include "core/database/SqlStatement.h"

#include <string>

// One row of table view: the view of one projector from one viewpoint (eye point); viewpoint 0 is
// the default view.
struct ViewData
{
    static constexpr int columnCount = 19;

    int id = -1;
    int projector = -1;
    int viewpoint = 0;
    float x = 0, y = 0, z = 0;
    float pitch = 0, heading = 0, roll = 0;
    float top = 0, bottom = 0, left = 0, right = 0;
    float phi = 0, kappa = 0, theta = 0;
    float nearPlane = 1000;
    float targetPlane = 3000;
    float farPlane = 5000;

    // The 19 columns in select order (id, viewpoint, x .. right, projector, phi .. farPlane) of the
    // rows of one viewpoint.
    static SqlStatement getQueryStringAll(int viewpoint);

    void updateValues(char** cells, int first);

    SqlStatement getUpdateQueryString() const;
    SqlStatement getInsertQueryString() const;
    SqlStatement getDeleteQueryString() const;

    // Compares every field but id.
    bool operator==(const ViewData& other) const;
    bool operator!=(const ViewData& other) const { return !(*this == other); }
};
