/*
 * Writes project folders for the window tests and offers small file and menu helpers beside them.
 * Both hall writers build a project in a temporary WorkerProject, copy its files below the
 * caller's folder, and isolate the settings there again once that project is gone. The fixture
 * sets up the same kind of folder for each test and removes it at the end.
 */
#include "HallCopy.h"

#include "core/camera/calCV.h"
#include "core/database/DbCamera.h"
#include "core/project/SorelProjectBase.h"
#include "tests/camera/CameraDatabaseFixture.h"
#include "tests/common/TestUtil.h"
#include "tests/workflow/HeadlessProject.h"
#include "tests/workflow/WorkerProject.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>

#include <string>

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

unsigned long dotCode(int projector, int row, int column)
{
    // The zeros keep row and column apart: projector 0, row 2, column 3 gives "1", "00", "2",
    // "00", "3", so 1002003. The projector is counted from 1, so the number does not start with a
    // zero that stoul would drop.
    return std::stoul(
        std::to_string(projector + 1) + "00" + std::to_string(row) + "00" + std::to_string(column));
}

bool copyFolder(const QString& from, const QString& to)
{
    // Files alone are listed, so an empty folder of the source does not appear in the copy.
    // QFile::copy refuses an existing target, so copying over an earlier copy returns false.
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    const QDir source(from);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = QDir(to).filePath(source.relativeFilePath(file));
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(file, target))
            return false;
    }
    return true;
}

QString writeHallCopy(const QString& parent, const QString& folderName, const std::vector<int>& projectors,
    const std::function<void(WorkerProject&)>& fill)
{
    const QString target = QDir(parent).filePath(folderName);
    {
        // The inner block ends the hall's life before the settings are isolated again for the
        // caller.
        WorkerProject hall { projectors };
        EXPECT_TRUE(hall.ready());
        fill(hall);
        EXPECT_TRUE(hall.project.save(hall.project.projectFileName));
        EXPECT_TRUE(copyFolder(hall.folder, target));
    }
    isolateSettings(parent);
    return target;
}

QString writeLoadableHall(const QString& parent, const QString& folderName)
{
    const QString target = QDir(parent).filePath(folderName);
    {
        WorkerProject hall { { 0, 1 } };
        const headless::Truth truth = headless::truth();
        if (!headless::writeProject(hall, truth))
            return QString();
        if (!copyFolder(hall.folder, target))
            return QString();
        // The camera the hall made in memory comes from the camera database in a fresh process.
        DbCamera cameras;
        if (!QDir(target).mkpath(QStringLiteral("camera"))
            || !openCameraDatabase(cameras, QDir(target).filePath(QStringLiteral("camera/camera.dbz")))
            || !cameras.addCameraCalibrationOcv(
                "7031", "L7031", "cam2k", truth.model->calParam, "2024_1_1", "calibrated", "t"))
            return QString();
    }
    isolateSettings(parent);
    return QDir(target).filePath(QLatin1String(SorelProjectBase::kProjectFileName));
}

QAction* menuEntry(const QMainWindow& window, const QString& menu, const QString& text)
{
    // text() returns a copy, so stripping the ampersand leaves the menu itself unchanged. Entry
    // texts are compared as they stand, mnemonics included.
    for (QAction* top : window.menuBar()->actions())
        if (top->menu() && top->text().remove(QLatin1Char('&')) == menu)
            for (QAction* entry : top->menu()->actions())
                if (entry->text() == text)
                    return entry;
    return nullptr;
}

void WindowFixture::SetUp()
{
    parent = makeTempDir();
    isolateSettings(parent);
}

void WindowFixture::TearDown()
{
    window.reset();
    QDir(parent).removeRecursively();
}
