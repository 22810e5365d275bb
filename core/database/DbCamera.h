#pragma once

#include "core/camera/CameraCalibration.h"
#include "core/camera/calCV.h"
#include "core/camera/calOcam.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

struct sqlite3;

// A keyed file of camera and lens calibrations, kept apart from the project database: per pair of
// camera and lens serial at most one pinhole ("ocv") and one omnidirectional ("ocam") calibration,
// and per camera type name one set of sensor parameters. Nothing is cached; every call reads or writes
// the file at once. On a closed object reads find nothing and writes change nothing. Used on the GUI
// thread only; several objects may hold different files at once.
class DbCamera
{
public:
    DbCamera();
    ~DbCamera();
    DbCamera(const DbCamera&) = delete;
    DbCamera& operator=(const DbCamera&) = delete;

    // Opens (or creates) the file under the key of the setting "databaseKey" and migrates it. 0 opened;
    // -1 the file did not open; -2 the key does not fit or the file is not keyed. On failure the
    // connection that was open before stays.
    int openCrypt(QString fileName);
    // Opens a file written without key and migrates it; false when it does not open or holds no
    // readable database, and the object is then closed.
    bool open(QString fileName);
    // Makes the three tables where they are missing.
    void create();
    // Logs the camera database's text of a non-zero result code as a critical line; true when it did.
    static bool errorDB(int resultCode);

    // Appends one entry per calibration (ocv rows, then ocam rows) to the five lists; false, after the
    // entries before it, at a calibration whose param_id names no param row.
    bool getCameraList(std::vector<std::string>& serialCameras, std::vector<std::string>& serialLenses,
        std::vector<std::string>& types, std::vector<std::string>& models, std::vector<std::string>& levels);

    // True when the row was added; false when the type name exists or the insert failed.
    bool addParam(std::string type, CameraCalibration::TcamParam param, int typeID, int subTypeID, int mode);
    // True, outputs set, when the type has a param row; otherwise the outputs stay, also when a cell of
    // the row holds no finite number (refused with a warning naming column and type).
    bool getParam(
        std::string type, CameraCalibration::TcamParam& param, int& typeID, int& subTypeID, int& mode);

    // True when the row was added; false when the pair already has a calibration of that model or the
    // insert failed. A type without param row is stored as param_id -1.
    bool addCameraCalibrationOcv(std::string serialCamera, std::string serialLens, std::string type,
        calCV::TcalParam param, std::string calDate, std::string level, std::string author);
    // True, outputs set, when the pair has a calibration of that model; the type is empty when its
    // param row is gone. Otherwise the outputs stay, also when a value column of the row holds no
    // finite number (text, NULL, a blob, an infinity): such a row is refused with a warning naming
    // table, column and serials.
    bool getCameraCalibrationOcv(std::string serialCamera, std::string serialLens, std::string& type,
        calCV::TcalParam& param, std::string& calDate, std::string& level, std::string& author);
    bool addCameraCalibrationOcam(std::string serialCamera, std::string serialLens, std::string type,
        calOcam::TcalParam param, std::string calDate, std::string level, std::string author);
    bool getCameraCalibrationOcam(std::string serialCamera, std::string serialLens, std::string& type,
        calOcam::TcalParam& param, std::string& calDate, std::string& level, std::string& author);
    // Whether the pair's calibration of that model ("ocv" or "ocam") and its camera type's param row
    // can both be read, so that a model can be made of them; a refused cell is named in a warning.
    bool isReadable(const std::string& serialCamera, const std::string& serialLens, const std::string& model);
    // The first number cell of the three tables that holds no finite number (text, NULL, a blob, an
    // infinity), named with its column, table and the camera or camera type of its row; empty when
    // every one holds a number.
    QString findUnreadableNumber();

    // Removes both calibrations of the pair; the param rows stay.
    void deleteCameraCalibration(std::string serialCamera, std::string serialLens);

    // The pair's model, ocam before ocv, with the outputs from its type's param row; empty when the
    // pair has no readable calibration or its type has no param row (a warning names camera, lens
    // and type), the outputs then untouched.
    std::shared_ptr<CameraCalibration> createCameraCalibration(std::string serialCamera,
        std::string serialLens, int& typeID, int& subTypeID, int& mode, unsigned& delay);

    // Whether some calibration names the camera (with any lens), or the pair.
    bool existCamera(std::string serialCamera);
    bool existCamera(std::string serialCamera, std::string serialLens);

private:
    template <typename Param> struct ModelTable;
    static const ModelTable<calCV::TcalParam> kOcv;
    static const ModelTable<calOcam::TcalParam> kOcam;
    template <typename Param>
    bool addModel(const ModelTable<Param>& model, const std::string& serialCamera,
        const std::string& serialLens, const std::string& type, const Param& param,
        const std::string& calDate, const std::string& level, const std::string& author);
    template <typename Param>
    bool readModel(const ModelTable<Param>& model, const std::string& serialCamera,
        const std::string& serialLens, std::string& type, Param& param, std::string& calDate,
        std::string& level, std::string& author);

    void close();
    int exec(const char* sql);
    void migrateTables();
    int columnExists(const std::string& table, const std::string& column);
    int getParamId(const std::string& type);
    std::string getParamType(long long id);
    // Whether a param row has the id; its type (empty for NULL) in `type`.
    bool findParamType(long long id, std::string& type);
    // Rows of both calibration tables matching the condition, ocam first; a failed count counts 0.
    long long countCalibrations(const char* condition, const std::vector<std::string>& serials);

    sqlite3* db = nullptr;
};
