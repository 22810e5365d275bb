#pragma once

#include "core/database/SqlStatement.h"

#include <string>

// One row of table physicalDevice: the physical device of a projector with its frustum, pose and
// housing box.
struct PhysicalDeviceData
{
    static constexpr int columnCount = 18;

    int id = -1;
    int projector = -1;
    float left = 0, right = 0, top = 0, bottom = 0;
    float pos_x = 0, pos_y = 0, pos_z = 0;
    float heading = 0, pitch = 0, bank = 0;
    float boxLeft = 100;
    float boxRight = 100;
    float boxFront = 0;
    float boxBack = 200;
    float boxBottom = 100;
    float boxTop = 100;

    static std::string getQueryStringAll();
    static SqlStatement getQueryStringByNum(int n);

    // A null cell (the schema allows them here) keeps the field's value.
    void updateValues(char** cells, int first);

    SqlStatement getUpdateQueryString() const;
    SqlStatement getInsertQueryString() const;
    SqlStatement getDeleteQueryString() const;
};
