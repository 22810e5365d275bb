#include "core/database/ViewData.h"

#include "core/database/DbText.h"

SqlStatement ViewData::getQueryStringAll(int viewpoint)
{
    return SqlStatement(
        "select id,viewpoint,x,y,z,pitch,heading,roll,top,bottom,left,right,projector,phi,kappa,"
        "theta,nearPlane,targetPlane,farPlane from view where viewpoint=?")
        .add(viewpoint);
}

void ViewData::updateValues(char** cells, int first)
{
    using namespace dbtext;
    char** c = cells + first;
    id = parseInt(c[0], id);
    viewpoint = parseInt(c[1], viewpoint);
    x = parseFloat(c[2], x);
    y = parseFloat(c[3], y);
    z = parseFloat(c[4], z);
    pitch = parseFloat(c[5], pitch);
    heading = parseFloat(c[6], heading);
    roll = parseFloat(c[7], roll);
    top = parseFloat(c[8], top);
    bottom = parseFloat(c[9], bottom);
    left = parseFloat(c[10], left);
    right = parseFloat(c[11], right);
    projector = parseInt(c[12], projector);
    phi = parseFloat(c[13], phi);
    kappa = parseFloat(c[14], kappa);
    theta = parseFloat(c[15], theta);
    nearPlane = parseFloat(c[16], nearPlane);
    targetPlane = parseFloat(c[17], targetPlane);
    farPlane = parseFloat(c[18], farPlane);
}

SqlStatement ViewData::getUpdateQueryString() const
{
    SqlStatement statement("update view set projector=?,viewpoint=?,x=?,y=?,z=?,pitch=?,heading=?,roll=?,"
                           "top=?,bottom=?,left=?,right=?,phi=?,kappa=?,theta=?,nearPlane=?,targetPlane=?,"
                           "farPlane=? where id=?");
    statement.add(projector)
        .add(viewpoint)
        .add(x)
        .add(y)
        .add(z)
        .add(pitch)
        .add(heading)
        .add(roll)
        .add(top)
        .add(bottom)
        .add(left)
        .add(right)
        .add(phi)
        .add(kappa)
        .add(theta)
        .add(nearPlane)
        .add(targetPlane)
        .add(farPlane)
        .add(id);
    return statement;
}

SqlStatement ViewData::getInsertQueryString() const
{
    SqlStatement statement("insert into view (viewpoint,x,y,z,pitch,heading,roll,top,bottom,left,right,"
                           "projector,phi,kappa,theta,nearPlane,targetPlane,farPlane) "
                           "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    statement.add(viewpoint)
        .add(x)
        .add(y)
        .add(z)
        .add(pitch)
        .add(heading)
        .add(roll)
        .add(top)
        .add(bottom)
        .add(left)
        .add(right)
        .add(projector)
        .add(phi)
        .add(kappa)
        .add(theta)
        .add(nearPlane)
        .add(targetPlane)
        .add(farPlane);
    return statement;
}

SqlStatement ViewData::getDeleteQueryString() const
{
    return SqlStatement("delete from view where id=?").add(id);
}

bool ViewData::operator==(const ViewData& o) const
{
    return projector == o.projector && viewpoint == o.viewpoint && x == o.x && y == o.y && z == o.z
        && pitch == o.pitch && heading == o.heading && roll == o.roll && top == o.top && bottom == o.bottom
        && left == o.left && right == o.right && phi == o.phi && kappa == o.kappa && theta == o.theta
        && nearPlane == o.nearPlane && targetPlane == o.targetPlane && farPlane == o.farPlane;
}
