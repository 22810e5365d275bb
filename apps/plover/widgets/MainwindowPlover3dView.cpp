#include "MainwindowPlover.h"

#include "apps/plover/widgets/ui_MainwindowPlover.h"
#include "ui/view3d/widgets/HvlGLWidget.h"

void MainwindowPlover::setup3dView()
{
    view3d = new HvlGLWidget(ui->tab_3D);
    ui->verticalLayout_3D->addWidget(view3d, 1);
    connect(view3d, &HvlGLWidget::initialized, this, &MainwindowPlover::init3dView);
}

void MainwindowPlover::init3dView() {}

void MainwindowPlover::updateTexture() {}

void MainwindowPlover::update3dView() {}

void MainwindowPlover::setView3dMappingVisible(bool) {}

void MainwindowPlover::onView3dOptionsChanged(QAction*) {}
