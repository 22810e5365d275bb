#pragma once

#include "core/structuredlight/Cgraycode.h"
#include "core/structuredlight/GraycodeStripes.h"
#include "core/structuredlight/TStructuredLightSetting.h"
#include "core/structuredlight/detectionImages.h"
#include "core/structuredlight/detectionParameter.h"
#include "core/workflow/Tpath.h"

#include <QObject>
#include <QString>

#include <opencv2/core/mat.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CalibratedCamera;
class DbSqlite3;
struct Marker;
struct TcontrolPoint;
class RemoteProjector;
class SorelProject;
class SorelProjectKestrel;
class qtXmlSettings;

// The capture object of one projector: its dot-grid layout and detector settings, the decoded dot
// grid, the stripe-scan state and the pictures held between a fast and a full capture, with the
// projector-side helpers of the dialogs and the display-sync wait that paces every capture. The
// output is never kept: each operation asks the project's first channel of the projector number for
// it and drops it at the end; without such a channel an operation warns and draws nothing. The
// captures themselves live in source files of their own beside this one. GUI thread only.
class Cprojector_base : public QObject
{
    Q_OBJECT

public:
    using TStructuredLightSetting = ::TStructuredLightSetting;

    static constexpr const char* kSettingsSection = "Control-AlgParam";
    static constexpr const char* kMarkerFileName = "codemarker_all.txt";
    // The dot grid's columns and rows as the dot-grid editor offers them; a project file's count outside
    // is not taken, and no dot mask is made for a grid beyond.
    static constexpr int kMinimumDotCount = 2;
    static constexpr int kMaximumDotCount = 100;

    // Neither reads settings nor touches the output. Pointers are not owned.
    Cprojector_base(int projectorNumber, Tpath path, DbSqlite3* database, SorelProject* project,
        SorelProjectKestrel* kestrel, QObject* parent = nullptr);
    ~Cprojector_base() override;

    // Connects and clears the output; the initialised flag is set only when there was an output.
    bool init();

    // The "Control-AlgParam" section below the cursor; a missing section keeps every value, a dot count
    // outside kMinimumDotCount ... kMaximumDotCount keeps the old one with a warning.
    void readFromXML(qtXmlSettings& settings);
    void writeToXML(qtXmlSettings& settings);

    // Shows this projector's markers of "codemarker_all.txt" (code folder); false when the file is
    // missing or unreadable (the output is then cleared but not swapped).
    bool projectionCodePage(bool drawCodes, bool withLabels);
    // Lays out the dot grid (Tarvik margins with tarvik) and shows the dots the mask leaves on, the
    // masked ones dark grey with showMasked.
    void prjPointList(cv::Mat& mask, bool tarvik, bool showMasked);
    // The effective dot mask of a position (-1: the general mask only), ny rows by nx columns; a
    // non-zero pixel masks its dot. Masks of another size are ignored. Empty when a count is not 1 ...
    // kMaximumDotCount.
    cv::Mat readDotMask(int position, bool tarvik) const;
    // Pixels of readDotMask below 128.
    int getNumbersOfMaskPoints(int position, bool tarvik) const;
    // The recognition test: black and all-dots pictures with the selected camera, then the detector.
    // False, with a warning and nothing detected, without output, camera or picture, or when the
    // detection fails.
    bool testImage(QString folder, std::vector<cv::Vec2d>& points, std::vector<cv::Mat>& images, bool tarvik,
        unsigned int calibrationMode);
    // Horizontal and vertical test bars of the given width (projector pixels, at least 1).
    void projStructuredLightTest(int stripeWidth);

    // Waits for the next wakeOnOsc() after the call while events are processed; true when it came
    // within timeoutMs. 0 returns false at once; a sync delivered before the call is not counted.
    bool waitForDisplaySync(int timeoutMs);
    // The wait of one capture step: 0 in simulation, else the communication timeout.
    int syncTimeout() const;
    // The output of this projector's channel; empty, with a warning naming the operation, without one.
    std::shared_ptr<RemoteProjector> output(const char* operation) const;
    // Builds the grid layout on the output's size with the ordinary or Tarvik margins; false, with a
    // warning, when the dot count is zero.
    bool layoutDotGrid(RemoteProjector& projector, bool tarvik);
    // Draws the qualifying dots of the laid-out grid and swaps: every unmasked dot with all, else those
    // whose column (xAxis) or row Gray code has the bit set; style 1 leaves rings, any other discs.
    void projectDotPattern(RemoteProjector& projector, int bit, bool xAxis, bool all, int radius,
        const cv::Mat& dotMask, int style);

    // The full dot capture of a position: black, all dots (rings too in calibration mode 2) and one
    // picture per code bit, then, with process, detection, decoding and the filters. count gets the
    // number of valid dots (0 when none) unless the capture failed before counting. False without
    // camera or output, when a picture is missing, or with process when no valid dot was decoded; the
    // decoded grid stays in the object for writeResultToDatabase.
    bool takeAndProcessDotGraycode(
        int position, unsigned int calibrationMode, bool process, int* count, bool tarvik);
    // The fast re-capture of a Tarvik position: new black and dot pictures against the bit pictures of
    // the last full capture; true only when exactly previousCount dots are found, all valid. A miss
    // keeps its pictures held for the full capture that follows.
    bool fastDotTarvik(int position, int previousCount, unsigned int calibrationMode);
    // Black output, swapped and awaited for timeout ms outside simulation, then a grey snap saved as file
    // (loaded from it in simulation).
    bool snapBlackImage(cv::Mat& image, QString file, int timeout);
    // Every unmasked dot (style 0 discs, 1 rings), then a grey snap as snapBlackImage.
    bool snapDotImage(cv::Mat& image, QString file, int timeout, cv::Mat dotMask, int style);
    // Shows and snaps every code bit into grid's code images ("img_%1.jpg" in folder).
    bool takeGraycodeImages(Cgraycode& grid, cv::Mat dotMask, QString folder, int timeout);
    // Reads the code images "img_%1.jpg" of folder; false at the first one missing.
    bool loadGraycodeImages(Cgraycode& grid, QString folder);
    // Labels and crosses every valid decoded dot on image and writes it as "ImageMarker.jpg" in folder.
    void writeMarkerImage(const Matrix<DotCell>& grid, QString folder, cv::Mat image, bool useOutlierFlag,
        bool useConfidenceFlag);
    // Drops the held pictures and clears their flag.
    void releaseDetectionImages();
    // The detector's debug images of a capture folder.
    static void removeDebugImages(QString folder);
    // Every "*.jpg" and "*.tif" of a capture folder.
    static void removeCaptureImages(QString folder);

    // The stripe scan of a position: black, white and the stripe planes of both directions, then, with
    // process, the decoded cloud "scan_%1_%2.pcd" and, with settings.inDatabase, the reduction onto the
    // dot grid. False without camera or output, when a frame is missing or the cloud cannot be written.
    bool takeAndProcessStripGraycode(int position, TStructuredLightSetting& settings, bool process);

    // The blend-mask capture: the dot capture rectified onto the frame of the corner markers 1-4 (their
    // measured pixels mx, my) and the scaled dot ellipses written to "ellipseData_%1.imi". validCount
    // gets the valid dots on success and 0 when none was found.
    bool takeAndProcessBlendMask(int position, std::vector<Marker>& markers,
        std::vector<TcontrolPoint> controlPoints, bool process, int* validCount);

    // A dot ellipse of the rectified frame (centre, full axes, angle in degrees) in project units, sx and
    // sy being the project units per rectified pixel along x and y.
    static cv::RotatedRect scaleEllipse(cv::RotatedRect ellipse, double sx, double sy);

    // Replaces this projector's code table and the position's measured points with the decoded grid;
    // tarvikMode writes the Tarvik tables with raw camera pixels. All of it or nothing: false, with a
    // warning, when the result was not stored (no grid, or a statement failed), and the previous result
    // is then kept whole.
    bool writeResultToDatabase(int position, bool tarvikMode, bool excludeOutliers, bool requireConfident);

    bool initialised = false;
    bool simulation = false; // the project's "SIMUL": no sync is awaited, pictures come from files
    bool debugImages = true; // the project's "DEBUG_IMAGE"
    detectionParameter detection; // filter and mode are the project's "FILTER" and "CalibrationMode"
    cv::Vec2i dotCount { 25, 15 }; // "NUM_CIRCLE": columns, rows
    int dotRadius = 20; // "PROJ_POINTS_RAD", projector pixels
    int paddingTop = 0, paddingBottom = 0, paddingLeft = 0, paddingRight = 0;
    int tarvikPaddingTop = 0, tarvikPaddingBottom = 0, tarvikPaddingLeft = 0, tarvikPaddingRight = 0;
    Tpath path;
    int projectorNumber;
    std::string markerFileName = kMarkerFileName;
    CalibratedCamera* camera = nullptr; // the project's selected camera; not owned
    unsigned int communicationTimeout = 125; // ms; the project sets its "CommunicationTimeout"
    DbSqlite3* database;
    SorelProject* project;
    SorelProjectKestrel* kestrel;
    Cgraycode graycode;
    GraycodeStripes stripes;
    detectionImages heldImages; // its flag: pictures of a fast capture wait for the full one
    // Asked before every picture of a capture; true stops the capture there, without its result.
    std::function<bool()> stopRequested;
    // Why the last capture failed, for the user ("Projector 3: ..."); empty after a success.
    QString lastFailure;

signals:
    void settingsChanged();
    // The display sync; the owner of the sync socket emits it on every capture object.
    void wakeOnOsc();

private:
    // The picture the selected camera takes now as 8-bit grey; empty, with a warning, when none came.
    cv::Mat snapGrey(const char* operation);
    // The output of a capture; empty, with a warning, also when no camera is selected.
    std::shared_ptr<RemoteProjector> captureOutput(const char* operation) const;
    // "simul_prj_%1_pos_%2" in "pict", or "tarvik_%1_pos_%2" in "tarvik/pict".
    QString dotCaptureFolder(int position, bool tarvik) const;
    // The capture folder's "mask.png" and the position's "mask_%1.png", combined; empty when neither.
    cv::Mat cameraMask(int position, const QString& folder, bool tarvik) const;
    // A grey snap of the selected camera saved as file (read from it in simulation); false without
    // snapping when a stop was requested.
    bool snapPicture(cv::Mat& image, const QString& file);
    // Keeps the reason of a failed capture in lastFailure; returns false.
    bool failWith(const QString& reason);
    // Empties an existing capture folder of the pictures a new capture replaces, or creates it.
    void prepareCaptureFolder(const QString& folder, int position);
    void dropCodeImages();
    void dropDotGrid();
    // Empties the scan cloud and drops the scan's frames and overview.
    void releaseScanState();

    QString heldFolder; // the capture folder whose pictures heldImages holds
};
