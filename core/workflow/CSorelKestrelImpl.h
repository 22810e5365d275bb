#pragma once

#include <QObject>
#include <QString>

#include "core/geometry/Avec3.h"

#include <functional>
#include <vector>

class CalibratedCamera;
class Cprojector_base;
class RemoteProjector;
class SorelProjectKestrel;

// The capture and processing worker: runs the capture commands of one camera position (each selected
// projector in turn the only lit output, captured by its capture object and stored), finds the camera
// pose of a position and clears the Tarvik coordinates before an automatic run. Every command reports
// exactly one outcome through runFinished() or runFinishedWithError(); a cancel, asked before every
// picture, fails the command and leaves the projector being captured without a new result. A
// selection holds one flag per projector number. Holds nothing but the project pointer (not owned), the
// command kind and the last failure's reason. GUI thread only; captures run nested event loops while they
// wait for syncs and snaps.
class CSorelKestrelImpl : public QObject
{
    Q_OBJECT

public:
    // The command kinds; "Strips" kinds run the strip scan after the dot step.
    enum CommandKind : quint32 {
        Cancel = 0,
        TakeAndProcess = 1,
        TakeImages = 2,
        ProcessImages = 3,
        FastTakeAndProcess = 4,
        TakeAndProcessStrips = 9,
        TakeImagesStrips = 10,
        ProcessImagesStrips = 11,
    };

    explicit CSorelKestrelImpl(SorelProjectKestrel* project, QObject* parent = nullptr);

    // Deletes the Tarvik coordinates (only those) of the project's database.
    void prepareRunPipeline();

    // Coordinates a refinement may thin before the mesh is made: codes, points (mm), residuals.
    using CoordsRefinement = std::function<void(
        std::vector<unsigned long>&, std::vector<amath::Avec3<double>>&, std::vector<double>&)>;
    // What the 3D generation stored for a projector.
    struct Stored3d
    {
        size_t points = 0;
        size_t triangles = 0;
        // Empty when every row went in; else why not, and the projector's rows are as they were.
        QString notStored;
    };
    // Triangulates the projector number's dots and stores them as its coordinates; after refine (when
    // given) they are stored again; then its filtered mesh replaces its triangles.
    Stored3d generateProjector3d(int projectorNumber, const CoordsRefinement& refine = CoordsRefinement());
    // Flags the 3D results current, announces the settings change and marks the project modified.
    void markResultsCurrent();

    // The failure message of a kind, in normal or Tarvik mode.
    static QString errorMessage(quint32 kind, bool tarvik);

    SorelProjectKestrel* project;
    quint32 commandKind = Cancel;
    // Why the last capture command failed, in the words of its capture objects; empty when it did not
    // fail or they said nothing.
    QString failureReason;

signals:
    void runFinished();
    void runFinishedWithError(QString errorString);

public slots:
    void fastTakeAndProcess(int position);
    void takeAndProcess(int position);
    void takeImages(int position);
    void processImages(int position);
    // Finds, stores and returns the camera pose of the position; one signal either way.
    bool findPosition(int position);
    // The running command fails before its next picture.
    void cancelProcessing();
    // Runs commandKind on the flagged projector numbers.
    void processPosition(int position, std::vector<bool> projectors);
    // Triangulates every projector's dots, stores coordinates and meshes and marks the 3D results current.
    // False with *error set when nothing could be computed. Emits none of the worker's signals.
    bool generate3d(QString* error = nullptr);
    // Locates the Tarvik sightings of every projector on the meshes or screens and stores them. False with
    // *error set when nothing could be computed. Emits none of the worker's signals.
    bool calcTarvik(QString* error = nullptr);

private:
    // Sets the kind and runs it on the position's stored selection.
    void runStoredSelection(int position, quint32 kind);
    bool findPositionSteps(int position);
    bool runSteps(quint32 kind, int position, const std::vector<bool>& projectors);

    bool captureImages(int position, const std::vector<bool>& projectors);
    bool captureAndProcessDots(int position, const std::vector<bool>& projectors);
    bool captureStripScan(int position, const std::vector<bool>& projectors);
    bool captureTarvik(int position, const std::vector<bool>& projectors, bool fast);
    bool captureTarvikImages(int position, const std::vector<bool>& projectors);

    // Runs step on each flagged projector number that has a capture object, after blanking every channel
    // and lighting only that one; stops at a cancel or at the first failed step.
    bool eachSelected(const std::vector<bool>& projectors, bool swap,
        const std::function<bool(int, Cprojector_base&)>& step);
    // Clears every channel's output to black in mode 0 with alpha and beta off, swapping when asked.
    void blankAll(bool swap);
    // Opens the shutter of the projector number's channel and closes every other one.
    void activate(int projectorNumber);
    // The capture object of a set flag, or null with a warning when it or its output is missing.
    Cprojector_base* selectedCaptureObject(int projectorNumber) const;
    // The first camera of the project whose serial is the selected one, or null.
    CalibratedCamera* selectedCamera() const;
    void markResultsOutdated();
    bool cancelled() const { return commandKind == Cancel; }
};
