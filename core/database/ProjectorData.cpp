/*
 * Translates a projector row to and from the struct and compares two such rows. Three lists at the
 * top serve the statements: the column names check a requested sort order, the select fixes the 21
 * cell positions for updateValues, and the assignments fix the order in which addValues supplies
 * the 20 values after id. The insert repeats that order in its own text. A column change has to
 * touch all of these, the cell reader and the comparison.
 */
#include "core/database/ProjectorData.h"

#include "core/database/DbText.h"

#include <array>

namespace {

// The array size is tied to columnCount: too many names do not compile, but too few leave null
// pointers at the end, which isColumn must not compare with a string.
const std::array<const char*, ProjectorData::columnCount> kColumns = { "id", "num", "name", "channel", "ip",
    "port", "res_x", "res_y", "dim_x", "dim_y", "transpose", "curvature", "ist_x_invert", "ist_y_invert",
    "soll_x_invert", "soll_y_invert", "v_adjust", "v_adjust_factor", "h_adjust", "h_adjust_factor", "type" };

const char* const kSelectAll
    = "select id,num,name,channel,ip,port,res_x,res_y,dim_x,dim_y,transpose,curvature,ist_x_invert,"
      "ist_y_invert,soll_x_invert,soll_y_invert,v_adjust,v_adjust_factor,h_adjust,h_adjust_factor,type "
      "from projector";

// There are 20 assignments and no id, which is number 21 and is added by the update for its where
// clause.
const char* const kAssignments = "num=?,name=?,channel=?,ip=?,port=?,res_x=?,res_y=?,dim_x=?,dim_y=?,"
                                 "transpose=?,curvature=?,ist_x_invert=?,ist_y_invert=?,soll_x_invert=?,"
                                 "soll_y_invert=?,v_adjust=?,v_adjust_factor=?,h_adjust=?,h_adjust_factor=?,"
                                 "type=?";

// Only a null cell gives the fallback; an empty text is a value and replaces the old one.
std::string cellText(char** cells, int index, const std::string& fallback)
{
    return cells[index] ? std::string(cells[index]) : fallback;
}

// Update and insert both rely on this order, so a value moved here must move in kAssignments and
// in the insert's column list too.
void addValues(SqlStatement& statement, const ProjectorData& p)
{
    statement.add(p.num)
        .add(p.name)
        .add(p.channel)
        .add(p.ip)
        .add(p.port)
        .add(p.res_x)
        .add(p.res_y)
        .add(p.dim_x)
        .add(p.dim_y)
        .add(p.transpose)
        .add(p.curvature)
        .add(p.ist_x_invert)
        .add(p.ist_y_invert)
        .add(p.soll_x_invert)
        .add(p.soll_y_invert)
        .add(p.v_adjust)
        .add(p.v_adjust_factor)
        .add(p.h_adjust)
        .add(p.h_adjust_factor)
        .add(p.type);
}

} // namespace

// The comparison is exact and respects case, so "num" is accepted while "Num" and "num desc" are
// not.
bool ProjectorData::isColumn(const std::string& name)
{
    for (const char* column : kColumns)
        if (name == column)
            return true;
    return false;
}

// A column name cannot be bound as a parameter, so it has to become part of the text. With "num"
// the select ends in " order by num"; a refused name gives the same unsorted select as an empty
// one, without an error.
std::string ProjectorData::getQueryStringAll(std::string order)
{
    std::string sql = kSelectAll;
    if (order.empty())
        return sql;
    // Only a known column name reaches the statement text.
    if (isColumn(order))
        sql += " order by " + order;
    return sql;
}

// The lookup goes by num, while update and delete go by id, so an update can give a projector a
// new num and still hit its row.
SqlStatement ProjectorData::getQueryStringByNum(int n)
{
    return SqlStatement(std::string(kSelectAll) + " where num=?").add(n);
}

void ProjectorData::updateValues(char** cells, int first)
{
    using namespace dbtext;
    // From here indexes count within the row, from c[0] for id to c[20] for type, in the order of
    // kSelectAll.
    char** c = cells + first;
    id = parseInt(c[0], id);
    num = parseInt(c[1], num);
    name = cellText(c, 2, name);
    channel = parseInt(c[3], channel);
    ip = cellText(c, 4, ip);
    port = parseInt(c[5], port);
    res_x = parseInt(c[6], res_x);
    res_y = parseInt(c[7], res_y);
    dim_x = parseInt(c[8], dim_x);
    dim_y = parseInt(c[9], dim_y);
    transpose = parseInt(c[10], transpose);
    curvature = parseInt(c[11], curvature);
    ist_x_invert = parseInt(c[12], ist_x_invert);
    ist_y_invert = parseInt(c[13], ist_y_invert);
    soll_x_invert = parseInt(c[14], soll_x_invert);
    soll_y_invert = parseInt(c[15], soll_y_invert);
    v_adjust = parseFloat(c[16], v_adjust);
    v_adjust_factor = parseFloat(c[17], v_adjust_factor);
    h_adjust = parseFloat(c[18], h_adjust);
    h_adjust_factor = parseFloat(c[19], h_adjust_factor);
    type = cellText(c, 20, type);
}

SqlStatement ProjectorData::getUpdateQueryString() const
{
    SqlStatement statement(std::string("update projector set ") + kAssignments + " where id=?");
    addValues(statement, *this);
    statement.add(id);
    return statement;
}

SqlStatement ProjectorData::getInsertQueryString() const
{
    SqlStatement statement(
        "insert into projector (num,name,channel,ip,port,res_x,res_y,dim_x,dim_y,transpose,curvature,"
        "ist_x_invert,ist_y_invert,soll_x_invert,soll_y_invert,v_adjust,v_adjust_factor,h_adjust,"
        "h_adjust_factor,type) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    // The id is not among the values: the database numbers the row, and the object keeps the id it
    // had.
    addValues(statement, *this);
    return statement;
}

SqlStatement ProjectorData::getDeleteQueryString() const
{
    return SqlStatement("delete from projector where id=?").add(id);
}

// The id counts too, so a copy not yet stored differs from its stored row even if all else
// matches. Floats are compared exactly, without a tolerance: 0.1f and 0.1000001f are different.
bool ProjectorData::operator==(const ProjectorData& o) const
{
    return id == o.id && num == o.num && name == o.name && channel == o.channel && ip == o.ip
        && port == o.port && res_x == o.res_x && res_y == o.res_y && dim_x == o.dim_x && dim_y == o.dim_y
        && transpose == o.transpose && curvature == o.curvature && ist_x_invert == o.ist_x_invert
        && ist_y_invert == o.ist_y_invert && soll_x_invert == o.soll_x_invert
        && soll_y_invert == o.soll_y_invert && v_adjust == o.v_adjust && v_adjust_factor == o.v_adjust_factor
        && h_adjust == o.h_adjust && h_adjust_factor == o.h_adjust_factor && type == o.type;
}
