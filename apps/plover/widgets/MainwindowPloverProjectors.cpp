#include "MainwindowPlover.h"

#include "apps/plover/widgets/ui_MainwindowPlover.h"

std::vector<ProjectorData> MainwindowPlover::selectedProjectors()
{
    return {};
}

std::vector<HvlChannel*> MainwindowPlover::selectedChannels()
{
    return {};
}

void MainwindowPlover::setupProjectorDock() {}

void MainwindowPlover::setupStatusBar() {}

void MainwindowPlover::updateProjectorListView() {}

void MainwindowPlover::onProjectorSelectionChanged(const QItemSelection&, const QItemSelection&) {}

void MainwindowPlover::updateProjectorSettingsView() {}

void MainwindowPlover::updateUI() {}

void MainwindowPlover::updateStatusBar() {}

void MainwindowPlover::onMappingChanged() {}
