#pragma once

#include "core/geometry/Avec2.h"
#include "core/geometry/Avec3.h"
#include "core/project/SorelProject.h"
#include "core/structuredlight/MarkerControl.h"
#include "core/structuredlight/PosFinderConfig.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/Tpath.h"

#include <QString>

#include <map>
#include <string>
#include <vector>

class CalibratedCamera;
class CameraRay;
class DbCamera;
class HvlCapturePosition;
struct CameraIdentifier;

// The main program's project: a SorelProject with the project's calibrated cameras and its own camera
// database, one capture object per projector number, the camera positions, the position-finder and
// marker-switch settings and the settings of capture, filtering, triangulation and the Tarvik
// calculation. Settings are public members named by their project-file keys (inside "Kestrel:System"
// or the sub-section in the comment). Owns its cameras, capture objects and camera database; the
// positions are its QObject children. GUI thread only.
class SorelProjectKestrel : public SorelProject
{
    Q_OBJECT

public:
    explicit SorelProjectKestrel(QObject* parent = nullptr);
    // Re-activates the outputs of initialised capture objects, then frees what the project owns.
    ~SorelProjectKestrel() override;

    // A new project on disk: folder, database, project file, the cameras of the identifiers (a
    // camera that cannot be made is asked about: OK skips it, Cancel fails), projectorCount channels
    // of 1920 x 1080 with their capture objects, and a save. False when any of these fails.
    bool create(QString folder, QString name, int projectorCount, std::vector<CameraIdentifier> cameras,
        QString cameraDatabaseFile);

    void updateProjectorData(ProjectorData data) override;
    void addProjector(ProjectorData* projector, PhysicalDeviceData* device, ViewData* view) override;
    void delProjector(ProjectorData* projector) override;
    // The main program's part of the project document, below "Kestrel"; the marker switch keeps its
    // passwords under the project file path. Reading throws projectException for a camera database
    // that cannot be opened and for a refused camera; an empty name reads as "camera.dbz", and without
    // that file the project opens with a warning and no camera database.
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    // The main program keeps no exporter pipeline in its file.
    void readPipelineFromXML(qtXmlSettings& settings) override;
    void writePipelineToXML(qtXmlSettings& settings) override;

    // The capture object of a projector number, or null with a critical line.
    Cprojector_base* getBaseProjector(int projectorNumber);
    void setCommunicationTimeout(int milliseconds);
    // Whether the document has "Kestrel:CAMERAS_TARVIK" and the "tarvik" folder exists.
    bool isTarvikProject();
    // The working folders; all but the Tarvik ones are created when missing.
    Tpath getPath() const;
    // The hosts whose display sync is accepted: every projector's render-client hosts, then the
    // blank- or comma-separated "OscSyncHosts".
    std::vector<std::string> syncSenderHosts() const;

    // Cameras.
    // The camera whose serial number equals serialNumber byte for byte (local 8-bit encoding), or null.
    CalibratedCamera* getCamera(std::string serialNumber) const;
    // Builds the camera's model from the camera database and appends the camera; nothing changes when
    // no camera can be made.
    void addCamera(const QString& serialNumber, const QString& lensSerial, const QString& userDefinedName);
    // Deletes the first camera of the serial with the files, markers and rows measured with it.
    void removeCamera(const QString& serialNumber, const QString& lensSerial);
    // Replaces the first camera with the old serial in its place, deletes the old camera's position
    // files and markers and hands its poses to the new serial. When the new camera cannot be made the
    // old one is made again in its place, with its configurations and mirror flags, and a warning;
    // nothing else changes then.
    void changeCamera(
        const QString& oldSerial, const QString& oldLens, const QString& newSerial, const QString& newLens);
    void setSelectedCamera(QString serialNumber);
    void setCameraSystemSimulationMode(bool on);
    // False, after one warning box naming the camera, when a camera is unavailable or did not get its
    // own device; the whole camera system is then simulated.
    bool reActivateCameraSystem();
    void deActivateCameraSystem();
    // Whether a "CAM_DB" value names a file directly inside the camera folder: a bare file name.
    static bool isCameraDatabaseName(const QString& fileName);
    // Appends one "CAMERA" entry per camera to "Kestrel:CAMERAS_TARVIK" of a plain XML project file.
    static void addTarvikCameras(QString projectFile, std::vector<std::string> serialNumbers,
        std::vector<std::string> lensSerialNumbers, std::vector<std::string> labels, int);
    // The same in the project's own document, written by the cameras; not saved here.
    void addTarvikCameras(std::vector<CalibratedCamera*> cameras);

    // Positions.
    // position -1 takes one more than the largest position with a pose (0 for the first); returns the
    // number used. projectors are projector numbers.
    int addPosition(QString cameraSerialNumber, std::vector<int> projectors, int position);
    // Deletes the position's rows, its object and exactly its own files.
    void removePosition(int position);
    // Rewrites "Kestrel:POSITIONS_TARVIK" of the project's own document; not saved here.
    void setTarvikPositions(std::vector<HvlCapturePosition*> positions);

    // Triangulation (mm). Appends code, point and residual of every dot of the projector number that
    // can be placed from the stored sightings and poses, extrapolated ones with residual 1.0; sightings
    // whose position has no camera model that makes rays are skipped with one warning per position.
    void generateCoordsBundleTriangulation(int projector, std::vector<unsigned long>& codes,
        std::vector<amath::Avec3<double>>& points, std::vector<double>& residuals);
    // One point from the sightings positions[i], imagePoints[i] (image coordinates) by a
    // "MergePositionsMode" value; false, point and residual untouched, when none is found.
    bool generateCoordBundleTriangulation(std::vector<int> positions,
        std::vector<amath::Avec2<double>> imagePoints, amath::Avec3<double>& point, double& residual,
        int mode, double mergeDistance);

    DbCamera* cameraDatabase; // owned; created closed
    QString CAM_DB; // file name inside the camera folder; never a path
    bool SIMUL = false;
    int FINDER = 0;
    int FILTER = 13; // adaptive-threshold block size of dot detection
    bool DEBUG_IMAGE = true;
    double Accuracy = 100.0; // "Resection": largest accepted triangulation residual; 0 accepts all
    int MinNumberOfRays = 2; // "Resection"
    int Iteration = 2; // "Triangulation": mesh filter passes
    double Thresh = 1.8; // "Triangulation": mesh filter threshold
    bool ExtrapolateProjectors = false;
    bool SOR = true; // "ResultFilter"
    int SIGMA = 5; // "ResultFilter"
    bool RANSAC = false; // "ResultFilter"
    int ITER = 50; // "ResultFilter"
    double SIZE = 0.5; // "ResultFilter"
    int MergePositionsMode = 0;
    bool UseConfidence = false; // handed to the model of every camera made
    std::map<int, Cprojector_base*> baseProjectors; // by projector number; owned
    std::vector<CalibratedCamera*> cameras; // owned, in project-file order
    QString PosInvokeAction = QStringLiteral("take and process images");
    PosFinderConfig posFinderConfig; // "PosFinder"
    QString PATH_TASKELT; // "Taskelt"
    QString PATH_PAVRIN; // "Taskelt"
    Cprojector_base::TStructuredLightSetting structuredLight; // "StructuredLight"
    MarkerControl markerControl; // "PosFinder"
    std::vector<QObject*> rotationUnits; // RotationUnit objects; none in the main program
    std::vector<HvlCapturePosition*> positions; // children of the project
    bool Screen = true; // "Tarvik"
    bool Projection = true; // "Tarvik"
    int Mode = 4; // "Tarvik"
    bool Fill = false; // "Tarvik"
    int OscSyncPort = 12001;
    int CommunicationTimeout = 400; // ms a capture waits for the display sync
    QString OscSyncHosts; // further display-sync senders, blank- or comma-separated
    bool tarvikMode = false; // never changed by the main program
    QString selectedCamera; // serial number of the selected camera
    int CalibrationMode = 2; // dot-detection method of the capture objects
    bool resultsUpToDate = true; // not saved

signals:
    // previous: the camera selected before (null when none); the new one is selectedCamera's.
    void selectedCameraChanged(CalibratedCamera* previous);

public slots:
    void onBaseProjectorsChanged();
    void onRotationUnitsChanged();

protected:
    bool openCameraDatabase(QString fileName);
    void delBaseProjector(int projectorNumber);
    // Called by removeCamera and changeCamera before the camera's rows change.
    void deleteCameraPositionFiles(std::string cameraSerialNumber, std::string lensSerialNumber, bool tarvik);

private:
    // The camera of serial and lens with a model from the camera database, or null.
    CalibratedCamera* makeCamera(const QString& serialNumber, const QString& lensSerial,
        const QString& userDefinedName, const QString& deviceName, const QString& modelName);
    // A capture object with this project's hand-over settings, stored and connected; readSettings
    // first reads its "Control-AlgParam" at the cursor.
    Cprojector_base* makeBaseProjector(int projectorNumber, qtXmlSettings* readSettings);
    // Gives every capture object the selected camera (or null): after a camera was deleted none may
    // keep it.
    void handOverSelectedCamera();
    void markModified();
    void markModifiedOnly();
    // The working folders without creating any.
    Tpath folders() const;
    void readSystem(qtXmlSettings& settings);
    // The camera ray maker of every position with a pose, by position number.
    std::map<int, CameraRay> positionCameras(const std::vector<int>& positions);
    // The one point of sightings whose cameras all make rays.
    bool placePoint(const std::vector<const CameraRay*>& cameras,
        std::vector<amath::Avec2<double>> imagePoints, amath::Avec3<double>& point, double& residual,
        int mode, double mergeDistance) const;
    bool blendPoint(const std::vector<const CameraRay*>& cameras,
        const std::vector<amath::Avec2<double>>& imagePoints, amath::Avec3<double>& point,
        double& residual) const;
    // Places the decoded dots without a code in codes by tracing rays of the projector's pose, solved
    // from the placed dots, onto the mappings.
    void extrapolateProjector(int projector, const std::vector<unsigned long>& decodedCodes,
        const std::vector<amath::Avec2<int>>& decodedPixels,
        const std::vector<amath::Avec2<int>>& placedPixels, std::vector<unsigned long>& codes,
        std::vector<amath::Avec3<double>>& points, std::vector<double>& residuals);
};
