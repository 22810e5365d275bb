/*
 * Sets up a throwaway project in a temporary folder for worker tests, adds cameras that work from
 * files, and closes modal boxes while a test runs. When a creation step fails, the project's
 * constructor returns early and leaves ok false, so a test checks ready() before it uses the
 * project or the worker. The destructor removes the whole folder.
 */
#include "WorkerProject.h"

#include "core/camera/CalibratedCamera.h"
#include "core/camera/calCV.h"
#include "tests/common/TestUtil.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>

WorkerProject::WorkerProject(const std::vector<int>& projectorNumbers)
{
    parent = makeTempDir();
    isolateSettings(parent);
    if (!SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("hall")))
        return;
    folder = QDir(parent).filePath(QStringLiteral("hall"));
    if (!project.SorelProjectBase::create(folder, QStringLiteral("hall")))
        return;
    // Projector numbers count from 0, so { 0, 2 } makes 3 channels, of which number 1 is deleted
    // below to leave the gap.
    const int count = projectorNumbers.empty()
        ? 0
        : *std::max_element(projectorNumbers.begin(), projectorNumbers.end()) + 1;
    for (int i = 0; i < count; ++i)
        project.addChannel(1920, 1080);
    for (int i = 0; i < count; ++i)
        if (std::find(projectorNumbers.begin(), projectorNumbers.end(), i) == projectorNumbers.end()) {
            ProjectorData removed = project.getProjectorDataByNum(i);
            project.delProjector(&removed);
        }
    // The folders of the Tarvik captures exist only in Tarvik projects.
    const Tpath path = project.getPath();
    for (const QString& dir : { path.tarvikPict, path.tarvikPos, path.tarvikMask })
        QDir().mkpath(dir);
    ok = project.projectors.size() == projectorNumbers.size();
}

WorkerProject::~WorkerProject()
{
    // With an empty path QDir would mean the working directory, and that would be removed.
    if (!parent.isEmpty())
        QDir(parent).removeRecursively();
}

CalibratedCamera* WorkerProject::addFileCamera(const char* serial, std::shared_ptr<calCV> model)
{
    auto* c
        = new CalibratedCamera(QStringLiteral("sorel-absent"), QStringLiteral("L") + QLatin1String(serial));
    c->serialNumber = QString::fromLatin1(serial);
    c->setCalibration(model);
    c->snapTimeoutMs = 200;
    project.cameras.push_back(c);
    camera = c;
    return c;
}

struct ModalWatchdog::Impl
{
    QTimer timer;
};

ModalWatchdog::ModalWatchdog()
    : impl(std::make_unique<Impl>())
{
    impl->timer.setInterval(20);
    // The timer also fires inside the nested event loop of a modal box, which is what allows it to
    // close one.
    QObject::connect(&impl->timer, &QTimer::timeout, [this] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            seen << modal->windowTitle();
            modal->close();
        }
    });
    impl->timer.start();
}

ModalWatchdog::~ModalWatchdog() = default;
