#include "MainwindowPlover.h"

#include "apps/plover/widgets/ui_MainwindowPlover.h"

void MainwindowPlover::cutImage() {}

void MainwindowPlover::warpImage() {}

void MainwindowPlover::warpImageInverse() {}
