/*
 * Maps one osc_single row between SQL and the struct, with values passed as parameters. There is
 * no position among the nine selected columns, so the resolution follows the channel directly, in
 * cells 7 and 8. Null cells leave their fields untouched, so filling a reused object can keep
 * values of the row it held before.
 */
#include "core/database/OscSingleData.h"

#include "core/database/DbText.h"

SqlStatement OscSingleData::getQueryStringByNum(int n)
{
    return SqlStatement("select id,projector,ip,port,binary_port,binary_tcp_port,channel,res_x,res_y from "
                        "osc_single where projector=?")
        .add(n);
}

std::string OscSingleData::getCreateTableQuery()
{
    // clang-format off
    return R"sql(CREATE TABLE IF NOT EXISTS osc_single (id INTEGER PRIMARY KEY AUTOINCREMENT,projector INTEGER NOT NULL,ip TEXT NOT NULL,port INTEGER NOT NULL DEFAULT 11000,binary_port INTEGER NOT NULL DEFAULT 11002,binary_tcp_port INTEGER NOT NULL DEFAULT 11001,channel INTEGER NOT NULL DEFAULT 0,res_x INTEGER NOT NULL DEFAULT -1,res_y INTEGER NOT NULL DEFAULT -1))sql";
    // clang-format on
}

void OscSingleData::updateValues(char** cells, int first)
{
    using namespace dbtext;
    char** c = cells + first;
    id = parseInt(c[0], id);
    projector = parseInt(c[1], projector);
    // A std::string must not be assigned from a null pointer, so this cell needs its own check
    // where parseInt brings one along.
    if (c[2])
        ip = c[2];
    port = parseInt(c[3], port);
    binary_port = parseInt(c[4], binary_port);
    binary_tcp_port = parseInt(c[5], binary_tcp_port);
    channel = parseInt(c[6], channel);
    res_x = parseInt(c[7], res_x);
    res_y = parseInt(c[8], res_y);
}

// The row is found by id alone. An object still at id -1 matches no row numbered by AUTOINCREMENT,
// and an update that matches nothing is no error in SQL.
SqlStatement OscSingleData::getUpdateQueryString() const
{
    SqlStatement statement("update osc_single set projector=?,ip=?,port=?,binary_port=?,binary_tcp_port=?,"
                           "channel=?,res_x=?,res_y=? where id=?");
    statement.add(projector)
        .add(ip)
        .add(port)
        .add(binary_port)
        .add(binary_tcp_port)
        .add(channel)
        .add(res_x)
        .add(res_y)
        .add(id);
    return statement;
}

SqlStatement OscSingleData::getInsertQueryString() const
{
    // The id is left out so that SQLite assigns it; this const method does not bring the new
    // number back into the object.
    SqlStatement statement("insert into osc_single (projector,ip,port,binary_port,binary_tcp_port,channel,"
                           "res_x,res_y) values (?,?,?,?,?,?,?,?)");
    statement.add(projector)
        .add(ip)
        .add(port)
        .add(binary_port)
        .add(binary_tcp_port)
        .add(channel)
        .add(res_x)
        .add(res_y);
    return statement;
}
