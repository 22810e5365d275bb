#pragma once

#include "core/database/SqlStatement.h"

#include <string>

// One row of table projector: a projector channel with its address, resolution, warp mesh size and
// output driver type. `num` is the number by which the whole system addresses the projector.
struct ProjectorData
{
    static constexpr int columnCount = 21;

    int id = -1;
    int num = -1;
    std::string name;
    int channel = 0;
    std::string ip;
    int port = 11000;
    int res_x = 0;
    int res_y = 0;
    int dim_x = 0; // warp mesh columns
    int dim_y = 0; // warp mesh rows
    int transpose = 0;
    int curvature = 0;
    int ist_x_invert = 0;
    int ist_y_invert = 0;
    int soll_x_invert = 0;
    int soll_y_invert = 0;
    float v_adjust = 0;
    float v_adjust_factor = 0;
    float h_adjust = 0;
    float h_adjust_factor = 0;
    std::string type = "osc_single";

    // The 21 columns in field order; `order` must name a projector column ("num"), any other text
    // is left out of the statement.
    static std::string getQueryStringAll(std::string order);
    static SqlStatement getQueryStringByNum(int n);
    static bool isColumn(const std::string& name);

    // Fills every field from the cells first .. first + 20 of a result in select order.
    void updateValues(char** cells, int first);

    SqlStatement getUpdateQueryString() const;
    SqlStatement getInsertQueryString() const;
    SqlStatement getDeleteQueryString() const;

    bool operator==(const ProjectorData& other) const;
    bool operator!=(const ProjectorData& other) const { return !(*this == other); }
};
