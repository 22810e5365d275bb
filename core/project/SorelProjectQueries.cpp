#include "SorelProject.h"

bool CuttingData::readFromCSV(QString)
{
    return false;
}

std::shared_ptr<MappingData> SorelProject::getMappingDataPtr(int projector)
{
    return std::make_shared<MappingData>(getMappingData(projector));
}

QString SorelProject::getImageFilename(bool)
{
    return fnmImage;
}

void SorelProject::duplicateMapping(int) {}

void SorelProject::getCoords(int, std::vector<size_t>&, std::vector<amath::Avec3<double>>&, bool) {}

bool SorelProject::projectorHasTarvik(int)
{
    return false;
}

void SorelProject::getTrianglesMerged(
    int, std::vector<amath::Avec3<double>>&, std::vector<amath::Avec2<double>>&, std::vector<long>&)
{
}

void SorelProject::cutImage(QImage&, QString) {}

void SorelProject::warpImage(QImage&, QString, QString) {}
