#pragma once

#include "ui/mainwindow/widgets/MainWindowKestrel.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class WorkerProject;

// The hall with a known answer (tests/workflow/HeadlessProject.h) as a project a fresh process can
// open: written, copied to `folder` below `parent`, with its camera's lens in the project's camera
// database. The caller's settings are isolated again in `parent` afterwards. Returns the project file,
// empty on failure.
QString writeLoadableHall(const QString& parent, const QString& folderName);

// A hall of the projector numbers as the workflow tests write it, completed by `fill`, saved and copied
// to `folderName` below `parent`; the caller's settings are isolated again in `parent` afterwards.
// Returns the copy's folder.
QString writeHallCopy(const QString& parent, const QString& folderName, const std::vector<int>& projectors,
    const std::function<void(WorkerProject&)>& fill);

// Every file directly or indirectly below `from`, copied to the same places below `to`.
bool copyFolder(const QString& from, const QString& to);

// The bytes, written to a file whose folders are made as needed; false when not all were written.
bool writeFile(const QString& path, const QByteArray& bytes);
// Empty when the file cannot be read.
QByteArray readFile(const QString& path);

// The code of a dot of projector number p: the digits of p + 1, "00", row, "00", column.
unsigned long dotCode(int projector, int row, int column);

// The entry of a menu of the window's menu bar by their texts; null when there is none.
QAction* menuEntry(const QMainWindow& window, const QString& menu, const QString& text);

// A window test in a fresh folder `parent` that holds the settings; the window goes before the folder.
class WindowFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString parent;
    std::unique_ptr<MainWindowKestrel> window;
};
