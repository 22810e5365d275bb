#include "MainwindowPlover.h"

#include "apps/plover/widgets/MappingScene.h"
#include "apps/plover/widgets/View2dContent.h"
#include "apps/plover/widgets/ui_MainwindowPlover.h"

#include <QAction>
#include <QCoreApplication>
#include <QGraphicsView>
#include <QMenu>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>

namespace {

// The reference square the view fits and zooms around, in scene units.
const QRectF kReferenceRect(0, 0, 1000, 1000);
constexpr double kMaximumZoom = 4.0;
constexpr double kMinimumZoom = 0.03125;

} // namespace

void MainwindowPlover::setup2dView()
{
    menu2dViewOptions = new QMenu(tr("Add"), this);
    menu2dViewOptions->setObjectName(QStringLiteral("menu2dViewOptions"));
    auto addOption = [this](const QString& name, const QString& text) {
        QAction* action = menu2dViewOptions->addAction(text);
        action->setObjectName(name);
        action->setCheckable(true);
        action->setChecked(true);
        connect(action, &QAction::triggered, this, &MainwindowPlover::update2dView);
        return action;
    };
    actionShowTexture = addOption(QStringLiteral("actionShowTexture"), tr("Show Texture"));
    actionShowFadeout = addOption(QStringLiteral("actionShowFadeout"), tr("Show Fadeout"));
    actionShowUvLayout = addOption(QStringLiteral("actionShowUvLayout"), tr("Show UV-Layout"));
    ui->tb_view_options->setMenu(menu2dViewOptions);

    mappingScene = new MappingScene(this);
    mappingScene->setBackgroundBrush(QBrush(QColor(128, 128, 128), Qt::SolidPattern));
    mappingScene->addReferenceRect(1000, 1000);
    View2dContent::addLogo(*mappingScene);
    mappingScene->setSceneRect(kReferenceRect);
    ui->graphicsView->setScene(mappingScene);
    // How far the user can pan around the square.
    ui->graphicsView->setSceneRect(-500, -500, 2000, 2000);
}

void MainwindowPlover::update2dView()
{
    View2dContent content;
    content.showTexture = actionShowTexture->isChecked();
    content.showFadeout = actionShowFadeout->isChecked();
    content.showUvLayout = actionShowUvLayout->isChecked();
    content.currentMapping = ui->cb_mappings->currentIndex();
    content.selected = selectedProjectors();
    content.rebuild(*mappingScene, project, referenceImage);
}

void MainwindowPlover::fit2DView()
{
    QGraphicsView* view = ui->graphicsView;
    const QSize before = view->viewport()->size();
    view->fitInView(kReferenceRect, Qt::KeepAspectRatio);
    // The view pans beyond the square, so fitting can bring up its scroll bars, which narrow the
    // viewport the square was fitted to; once they are laid out, fitting again settles it.
    QCoreApplication::sendPostedEvents(view, QEvent::LayoutRequest);
    if (view->viewport()->size() != before)
        view->fitInView(kReferenceRect, Qt::KeepAspectRatio);
}

void MainwindowPlover::on_tb_view_fit_clicked(bool checked)
{
    if (checked)
        fit2DView();
}

void MainwindowPlover::on_tb_view_plus_clicked()
{
    ui->tb_view_fit->setChecked(false);
    QGraphicsView* view = ui->graphicsView;
    // Capped at the limit itself rather than refusing the step, so the limit is always reachable.
    if (view->transform().m11() * 2.0 <= kMaximumZoom) {
        view->scale(2.0, 2.0);
    } else {
        view->resetTransform();
        view->scale(kMaximumZoom, kMaximumZoom);
    }
}

void MainwindowPlover::on_tb_view_minus_clicked()
{
    ui->tb_view_fit->setChecked(false);
    QGraphicsView* view = ui->graphicsView;
    if (view->transform().m11() * 0.5 >= kMinimumZoom) {
        view->scale(0.5, 0.5);
    } else {
        view->resetTransform();
        view->scale(kMinimumZoom, kMinimumZoom);
    }
}

void MainwindowPlover::on_tb_view_norm_clicked()
{
    ui->tb_view_fit->setChecked(false);
    ui->graphicsView->setTransform(QTransform());
}

void MainwindowPlover::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (ui->tb_view_fit->isChecked())
        fit2DView();
    // The view's scroll bars show only once the window is on screen; fit again when they have.
    QTimer::singleShot(0, this, [this] {
        if (ui->tb_view_fit->isChecked())
            fit2DView();
    });
}

void MainwindowPlover::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (ui->tb_view_fit->isChecked())
        fit2DView();
}
