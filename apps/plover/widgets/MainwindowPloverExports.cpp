#include "MainwindowPlover.h"

#include "apps/plover/widgets/ui_MainwindowPlover.h"

void MainwindowPlover::setupExportMenu() {}

void MainwindowPlover::updateClippingEditor() {}

void MainwindowPlover::showClippingEditor() {}

void MainwindowPlover::openExporter(QString) {}

void MainwindowPlover::showPreview() {}
