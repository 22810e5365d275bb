#include "MainwindowPlover.h"

#include "apps/plover/widgets/ui_MainwindowPlover.h"

void MainwindowPlover::setupMappingDock() {}

void MainwindowPlover::setupSettingsDock() {}

void MainwindowPlover::bindMappingEditors(int) {}

void MainwindowPlover::on_cb_mappings_currentIndexChanged(int) {}

void MainwindowPlover::useDefaultMapping() {}

void MainwindowPlover::duplicateCurrentMapping() {}

void MainwindowPlover::updateSettingsView() {}

void MainwindowPlover::updateValue() {}

void MainwindowPlover::on_cb_tarvikment_stateChanged(int) {}

void MainwindowPlover::on_cb_automaticUniformity_clicked(bool) {}

void MainwindowPlover::on_sb_automaticUniformityAmount_editingFinished() {}

void MainwindowPlover::on_pb_oversize_test_clicked() {}
