#include "MainwindowPlover.h"

#include "apps/plover/widgets/ui_MainwindowPlover.h"

#include <QResizeEvent>
#include <QShowEvent>

void MainwindowPlover::setup2dView() {}

void MainwindowPlover::update2dView() {}

void MainwindowPlover::fit2DView() {}

void MainwindowPlover::on_tb_view_fit_clicked(bool) {}

void MainwindowPlover::on_tb_view_plus_clicked() {}

void MainwindowPlover::on_tb_view_minus_clicked() {}

void MainwindowPlover::on_tb_view_norm_clicked() {}

void MainwindowPlover::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
}

void MainwindowPlover::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
}
