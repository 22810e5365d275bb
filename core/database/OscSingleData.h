#pragma once

#include "core/database/SqlStatement.h"

#include <string>

// One row of table osc_single: the ports of a single-output render client of one projector. The
// table is created on first insert.
struct OscSingleData
{
    static constexpr int columnCount = 9;

    int id = -1;
    int projector = -1;
    int res_x = -1, res_y = -1;
    std::string ip = "127.0.0.1";
    int port = 11000; // OSC
    int binary_port = 11002;
    int binary_tcp_port = 11001;
    int channel = 0;

    static SqlStatement getQueryStringByNum(int n);
    static std::string getCreateTableQuery();

    void updateValues(char** cells, int first);

    SqlStatement getUpdateQueryString() const;
    SqlStatement getInsertQueryString() const;
};
