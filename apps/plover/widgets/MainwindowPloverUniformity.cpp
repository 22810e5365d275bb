#include "MainwindowPlover.h"

#include "apps/plover/widgets/ui_MainwindowPlover.h"

void MainwindowPlover::generateUniformityCorrection() {}

void MainwindowPlover::resetUniformityCorrection() {}

void MainwindowPlover::mappingAssistant() {}

void MainwindowPlover::compensateAspectRatio() {}
