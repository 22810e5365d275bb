/*
 * Translates a physicalDevice row to and from the struct. The select fixes the order of 18 cells
 * that updateValues reads, and addValues supplies the 17 values after id for both update and
 * insert. A new column therefore has to go into the select, the cell reader, addValues and both
 * statement texts at the same place.
 */
#include "core/database/PhysicalDeviceData.h"

#include "core/database/DbText.h"

namespace {

// The order is that of the SQL texts, not of the struct: the angles come before the position, and
// boxTop and boxBottom before boxFront and boxBack. A swap would store values in the wrong columns
// without an error, since all but the first are floats.
void addValues(SqlStatement& statement, const PhysicalDeviceData& d)
{
    statement.add(d.projector)
        .add(d.left)
        .add(d.right)
        .add(d.top)
        .add(d.bottom)
        .add(d.heading)
        .add(d.pitch)
        .add(d.bank)
        .add(d.pos_x)
        .add(d.pos_y)
        .add(d.pos_z)
        .add(d.boxLeft)
        .add(d.boxRight)
        .add(d.boxTop)
        .add(d.boxBottom)
        .add(d.boxFront)
        .add(d.boxBack);
}

} // namespace

std::string PhysicalDeviceData::getQueryStringAll()
{
    return "select id,projector,left,right,top,bottom,heading,pitch,bank,pos_x,pos_y,pos_z,boxLeft,boxRight,"
           "boxTop,boxBottom,boxFront,boxBack from physicalDevice";
}

SqlStatement PhysicalDeviceData::getQueryStringByNum(int n)
{
    // The condition is appended to the full select, which must therefore end without a where or
    // order by clause.
    return SqlStatement(getQueryStringAll() + " where projector=?").add(n);
}

void PhysicalDeviceData::updateValues(char** cells, int first)
{
    using namespace dbtext;
    // Cells are counted from the start of the row, so c[0] to c[17] must all exist; only the
    // content of a cell may be null.
    char** c = cells + first;
    id = parseInt(c[0], id);
    projector = parseInt(c[1], projector);
    left = parseFloat(c[2], left);
    right = parseFloat(c[3], right);
    top = parseFloat(c[4], top);
    bottom = parseFloat(c[5], bottom);
    heading = parseFloat(c[6], heading);
    pitch = parseFloat(c[7], pitch);
    bank = parseFloat(c[8], bank);
    pos_x = parseFloat(c[9], pos_x);
    pos_y = parseFloat(c[10], pos_y);
    pos_z = parseFloat(c[11], pos_z);
    boxLeft = parseFloat(c[12], boxLeft);
    boxRight = parseFloat(c[13], boxRight);
    boxTop = parseFloat(c[14], boxTop);
    boxBottom = parseFloat(c[15], boxBottom);
    boxFront = parseFloat(c[16], boxFront);
    boxBack = parseFloat(c[17], boxBack);
}

SqlStatement PhysicalDeviceData::getUpdateQueryString() const
{
    SqlStatement statement("update physicalDevice set projector=?,left=?,right=?,top=?,bottom=?,heading=?,"
                           "pitch=?,bank=?,pos_x=?,pos_y=?,pos_z=?,boxLeft=?,boxRight=?,boxTop=?,"
                           "boxBottom=?,boxFront=?,boxBack=? where id=?");
    // The shared values fill the first 17 question marks, so id has to be added after them to land
    // in the where clause.
    addValues(statement, *this);
    statement.add(id);
    return statement;
}

SqlStatement PhysicalDeviceData::getInsertQueryString() const
{
    SqlStatement statement("insert into physicalDevice (projector,left,right,top,bottom,heading,pitch,bank,"
                           "pos_x,pos_y,pos_z,boxLeft,boxRight,boxTop,boxBottom,boxFront,boxBack) "
                           "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    addValues(statement, *this);
    return statement;
}

SqlStatement PhysicalDeviceData::getDeleteQueryString() const
{
    return SqlStatement("delete from physicalDevice where id=?").add(id);
}
