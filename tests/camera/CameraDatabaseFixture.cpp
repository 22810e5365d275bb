#include "CameraDatabaseFixture.h"

#include "core/database/DbCamera.h"

CameraCalibration::TcamParam hdSensor()
{
    CameraCalibration::TcamParam sensor;
    sensor.xp_max = 1920;
    sensor.yp_max = 1080;
    sensor.dxp = sensor.dyp = 0.003;
    sensor.delay = 40;
    return sensor;
}

calCV::TcalParam pinholeLens(double focal)
{
    calCV::TcalParam lens;
    lens.fx = lens.fy = focal;
    lens.cx = 959.5;
    lens.cy = 539.5;
    lens.confidence = 0.9;
    return lens;
}

bool openCameraDatabase(DbCamera& database, const QString& path)
{
    if (database.openCrypt(path) != 0)
        return false;
    database.create();
    CameraCalibration::TcamParam existing;
    int typeID = 0, subTypeID = 0, mode = 0;
    return database.getParam("cam2k", existing, typeID, subTypeID, mode)
        || database.addParam("cam2k", hdSensor(), 3, 1, 2);
}

bool addPinhole(DbCamera& database, const std::string& serial, const std::string& lens, double focal,
    const std::string& level)
{
    return database.addCameraCalibrationOcv(
        serial, lens, "cam2k", pinholeLens(focal), "2024_1_1", level, "t");
}
