/*
 * Builds the SQL for table osc_multi and copies a result row into the struct. The select names its
 * 11 columns and updateValues reads the cells by the same positions, so the two lists must change
 * together. Rows are fetched by projector, which several rows may share, but updated and deleted
 * by id.
 */
#include "core/database/OscMultiData.h"

#include "core/database/DbText.h"

SqlStatement OscMultiData::getQueryStringByNum(int n)
{
    return SqlStatement(
        "select id,projector,ip,port,binary_port,binary_tcp_port,channel,pos_x,pos_y,res_x,res_y "
        "from osc_multi where projector=?")
        .add(n);
}

// An existing table is left as it is, so a column or default changed here does not reach older
// databases. The insert below sets every column except id, so the defaults do not come into play
// there.
std::string OscMultiData::getCreateTableQuery()
{
    // clang-format off
    return R"sql(CREATE TABLE IF NOT EXISTS osc_multi (id INTEGER PRIMARY KEY AUTOINCREMENT,projector INTEGER NOT NULL,ip TEXT NOT NULL,port INTEGER NOT NULL DEFAULT 11000,binary_port INTEGER NOT NULL DEFAULT 11002,binary_tcp_port INTEGER NOT NULL DEFAULT 11001,channel INTEGER NOT NULL,pos_x INTEGER NOT NULL DEFAULT 0,pos_y INTEGER NOT NULL DEFAULT 0,res_x INTEGER NOT NULL DEFAULT 1920,res_y INTEGER NOT NULL DEFAULT 1080))sql";
    // clang-format on
}

void OscMultiData::updateValues(char** cells, int first)
{
    using namespace dbtext;
    // In a flat result array whose first 11 cells are the header, first = 11 makes c[0] the id of
    // the first row.
    char** c = cells + first;
    id = parseInt(c[0], id);
    projector = parseInt(c[1], projector);
    if (c[2])
        ip = c[2];
    port = parseInt(c[3], port);
    binary_port = parseInt(c[4], binary_port);
    binary_tcp_port = parseInt(c[5], binary_tcp_port);
    channel = parseInt(c[6], channel);
    pos_x = parseInt(c[7], pos_x);
    pos_y = parseInt(c[8], pos_y);
    res_x = parseInt(c[9], res_x);
    res_y = parseInt(c[10], res_y);
}

SqlStatement OscMultiData::getUpdateQueryString() const
{
    SqlStatement statement("update osc_multi set projector=?,ip=?,port=?,binary_port=?,binary_tcp_port=?,"
                           "channel=?,pos_x=?,pos_y=?,res_x=?,res_y=? where id=?");
    // Values are added in the order of the question marks, with id last for the where clause.
    statement.add(projector).add(ip).add(port).add(binary_port).add(binary_tcp_port).add(channel);
    statement.add(pos_x).add(pos_y).add(res_x).add(res_y).add(id);
    return statement;
}

SqlStatement OscMultiData::getInsertQueryString() const
{
    SqlStatement statement("insert into osc_multi (projector,ip,port,binary_port,binary_tcp_port,channel,"
                           "pos_x,pos_y,res_x,res_y) values (?,?,?,?,?,?,?,?,?,?)");
    statement.add(projector).add(ip).add(port).add(binary_port).add(binary_tcp_port).add(channel);
    statement.add(pos_x).add(pos_y).add(res_x).add(res_y);
    return statement;
}

SqlStatement OscMultiData::getDeleteQueryString() const
{
    return SqlStatement("delete from osc_multi where id=?").add(id);
}
