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

#include <memory>
#include <string>
#include <vector>

class CalibratedCamera;
class DbSqlite3;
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

    // Neither reads settings nor touches the output. Pointers are not owned.
    Cprojector_base(int projectorNumber, Tpath path, DbSqlite3* database, SorelProject* project,
        SorelProjectKestrel* kestrel, QObject* parent = nullptr);
    ~Cprojector_base() override;

    // Connects and clears the output; the initialised flag is set only when there was an output.
    bool init();

    // The "Control-AlgParam" section below the cursor; a missing section keeps every value.
    void readFromXML(qtXmlSettings& settings);
    void writeToXML(qtXmlSettings& settings);

    // Shows this projector's markers of "codemarker_all.txt" (code folder); false when the file is
    // missing or unreadable (the output is then cleared but not swapped).
    bool projectionCodePage(bool drawCodes, bool withLabels);
    // Lays out the dot grid (Tarvik margins with tarvik) and shows the dots the mask leaves on, the
    // masked ones dark grey with showMasked.
    void prjPointList(cv::Mat& mask, bool tarvik, bool showMasked);
    // The effective dot mask of a position (-1: the general mask only), ny rows by nx columns; a
    // non-zero pixel masks its dot. Masks of another size are ignored.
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

signals:
    void settingsChanged();
    // The display sync; the owner of the sync socket emits it on every capture object.
    void wakeOnOsc();

private:
    // The picture the selected camera takes now as 8-bit grey; empty, with a warning, when none came.
    cv::Mat snapGrey(const char* operation);
};
