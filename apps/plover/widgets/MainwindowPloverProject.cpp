#include "MainwindowPlover.h"

#include "apps/plover/widgets/ui_MainwindowPlover.h"

#include <QCloseEvent>

bool MainwindowPlover::maybeSave()
{
    return true;
}

void MainwindowPlover::loadProject() {}

bool MainwindowPlover::loadProject(QString)
{
    return false;
}

void MainwindowPlover::saveProject() {}

void MainwindowPlover::saveProjectAs() {}

void MainwindowPlover::openDatabase() {}

void MainwindowPlover::openImage() {}

void MainwindowPlover::onProjectChanged() {}

void MainwindowPlover::closeEvent(QCloseEvent* event)
{
    event->accept();
}
