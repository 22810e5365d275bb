#pragma once

#include "core/database/SqlStatement.h"

#include <string>

// One row of table osc_multi: one output (slice) of a multi-output render client of a projector.
// The table is created on first insert.
struct OscMultiData
{
    static constexpr int columnCount = 11;

    int id = -1;
    int projector = -1;
    int res_x = 1920, res_y = 1200; // the table's default height is 1080
    int pos_x = 0, pos_y = 0;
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
    SqlStatement getDeleteQueryString() const;
};
