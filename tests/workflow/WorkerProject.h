#pragma once

#include "KestrelTestUtil.h"
#include "core/workflow/CSorelKestrelImpl.h"
#include "core/workflow/SorelProjectKestrel.h"

#include <QSignalSpy>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class CalibratedCamera;
class calCV;

// A project on disk with recording outputs of the given projector numbers (the others deleted after
// creation), one camera "7031" that needs no device and takes its pictures from files, and a worker.
class WorkerProject
{
public:
    explicit WorkerProject(const std::vector<int>& projectorNumbers);
    ~WorkerProject();

    bool ready() const { return ok; }
    // A camera without device (pictures from files) with the model, appended to the project.
    CalibratedCamera* addFileCamera(const char* serial, std::shared_ptr<calCV> model);

    QString parent;
    QString folder;
    RecordingOutputs outputs;
    SorelProjectKestrel project;
    CSorelKestrelImpl worker { &project };
    CalibratedCamera* camera = nullptr;

private:
    bool ok = false;
};

// The two outcome signals of a worker, counted.
struct Outcome
{
    explicit Outcome(CSorelKestrelImpl& worker)
        : finished(&worker, &CSorelKestrelImpl::runFinished)
        , failed(&worker, &CSorelKestrelImpl::runFinishedWithError)
    {
    }
    int total() const { return finished.count() + failed.count(); }
    QString error() const { return failed.isEmpty() ? QString() : failed.last().at(0).toString(); }

    QSignalSpy finished;
    QSignalSpy failed;
};

// Records every modal widget that opens while it lives and closes it, so a box cannot hang a test.
class ModalWatchdog
{
public:
    ModalWatchdog();
    ~ModalWatchdog();
    QStringList seen;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
