#include "exporters/mediaservers/DirectXMesh.h"

bool writeDirectXMesh(const QString&, const std::vector<amath::Avec2<double>>&,
    const std::vector<amath::Avec2<double>>&, int, int, int, int)
{
    return false;
}
