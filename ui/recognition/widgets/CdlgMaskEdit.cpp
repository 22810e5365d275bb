/*
 * Lets the user mask and activate the dots of one projector and shows the result on its output.
 * The dots vector is the working state: selections in the scene change it, paintCircle draws it as
 * ellipses that carry their index into it, and preview and accept write it into the mask matrix.
 * Grid, radius and margin edits go straight into the projector object, so reject has to put back
 * the values saved at construction. setBaseMask belongs before setMask, which falls back on the
 * base mask when the file does not fit the grid.
 */
#include "CdlgMaskEdit.h"

#include "MaskEditGraphicsScene.h"
#include "ui_CdlgMaskEdit.h"

#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraCalibration.h"
#include "core/database/DbSqlite3.h"
#include "core/output/RemoteProjector.h"
#include "core/project/HvlChannel.h"
#include "core/project/ImagingTools.h"
#include "core/project/Logging.h"
#include "core/project/UserPrompt.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/SorelProjectKestrel.h"

#include <QAbstractSpinBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsEllipseItem>
#include <QGraphicsSimpleTextItem>
#include <QKeyEvent>
#include <QPen>

#include <algorithm>

namespace {

// Entries of the channel list may be null and are passed over; the first channel with the number
// wins.
HvlChannel* channelOf(SorelProjectKestrel* project, int number)
{
    if (!project)
        return nullptr;
    for (HvlChannel* channel : project->channels)
        if (channel && channel->getNumber() == number)
            return channel;
    return nullptr;
}

} // namespace

CdlgMaskEdit::CdlgMaskEdit(SorelProjectKestrel* project, int projector, int position, bool, QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::dlg_MaskEdit>())
    , project(project)
    , projector(projector)
    , position(position)
    , scene(new MaskEditGraphicsScene(this))
{
    ui->setupUi(this);
    // Looked up without getBaseProjector's critical line: a missing projector is told once, below.
    if (project) {
        const auto found = project->baseProjectors.find(projector);
        capture = found != project->baseProjectors.end() ? found->second : nullptr;
    }
    // From here on capture must not be null, since grid, layout, margin and gridSettings use it
    // unchecked. A projector object made here belongs to standIn and lives as long as the dialog.
    if (!capture) {
        standIn = std::make_unique<Cprojector_base>(projector, project ? project->getPath() : Tpath(),
            project ? project->database : nullptr, project, project);
        capture = standIn.get();
    }

    ui->graphicsViewMask->setScene(scene);
    scene->setBackgroundBrush(QBrush(Qt::black, Qt::SolidPattern));
    connect(scene, &MaskEditGraphicsScene::dragged, this, &CdlgMaskEdit::drawOverlay);
    attachSelection(true);
    // The scene is laid out from the size of the view, so every resize needs a repaint. Until
    // setMask has run the mask is empty and paintCircle stops after clearing the scene.
    connect(ui->graphicsViewMask, &MaskEditGraphicsView::resized, this, &CdlgMaskEdit::paintCircle);

    // Taken before the boxes can change anything; reject writes these values back by the same
    // index.
    const std::array<int*, 11> settings = gridSettings();
    for (size_t i = 0; i < settings.size(); ++i)
        savedGrid[i] = *settings[i];

    HvlChannel* channel = channelOf(project, projector);
    QString name;
    if (channel && channel->project)
        name = QString::fromStdString(channel->project->getProjectorDataByNum(projector).name);
    else
        qCWarning(lcUi).noquote() << QStringLiteral(
            "Mask Edit: the project has no channel of projector %1; nothing is shown on it.")
                                         .arg(projector);
    setWindowTitle(tr("Mask Edit - ") + name);

    // Filling the boxes must not count as an edit.
    QSpinBox* const boxes[] = { ui->sb_dim_x, ui->sb_dim_y, ui->sb_radius, ui->sb_paddingLeft,
        ui->sb_paddingRight, ui->sb_paddingTop, ui->sb_paddingBottom };
    // setupUi connects slots by their on_object_signal names, so these connections already exist.
    // They are cut here and made again, once each, after the boxes are filled. Otherwise filling
    // sb_dim_x would run gridSizeChanged, and with it setMask, before a mask path is known.
    for (QSpinBox* box : boxes)
        disconnect(box, QOverload<int>::of(&QSpinBox::valueChanged), nullptr, nullptr);
    ui->sb_dim_x->setValue(capture->dotCount[0]);
    ui->sb_dim_y->setValue(capture->dotCount[1]);
    ui->sb_radius->setValue(capture->dotRadius);
    ui->sb_paddingLeft->setValue(margin(Left));
    ui->sb_paddingRight->setValue(margin(Right));
    ui->sb_paddingTop->setValue(margin(Top));
    ui->sb_paddingBottom->setValue(margin(Bottom));
    const auto valueChanged = QOverload<int>::of(&QSpinBox::valueChanged);
    connect(ui->sb_dim_x, valueChanged, this, &CdlgMaskEdit::on_sb_dim_x_valueChanged);
    connect(ui->sb_dim_y, valueChanged, this, &CdlgMaskEdit::on_sb_dim_y_valueChanged);
    connect(ui->sb_radius, valueChanged, this, &CdlgMaskEdit::on_sb_radius_valueChanged);
    connect(ui->sb_paddingLeft, valueChanged, this, &CdlgMaskEdit::on_sb_paddingLeft_valueChanged);
    connect(ui->sb_paddingRight, valueChanged, this, &CdlgMaskEdit::on_sb_paddingRight_valueChanged);
    connect(ui->sb_paddingTop, valueChanged, this, &CdlgMaskEdit::on_sb_paddingTop_valueChanged);
    connect(ui->sb_paddingBottom, valueChanged, this, &CdlgMaskEdit::on_sb_paddingBottom_valueChanged);

    ui->tb_guessPattern->hide();
}

CdlgMaskEdit::~CdlgMaskEdit()
{
    // The scene has the dialog as its parent and goes after this body, when the dialog's members
    // are already destroyed, so none of its signals may reach a slot by then.
    detachAll();
    if (const auto out = output()) {
        out->clear(0, 0, 0);
        out->bufferSwapRequest();
    }
}

cv::Size CdlgMaskEdit::grid() const
{
    return cv::Size(capture->dotCount[0], capture->dotCount[1]);
}

bool CdlgMaskEdit::tarvik() const
{
    return project && project->tarvikMode;
}

// Looked up on every call instead of being kept, so the callers have to expect null each time.
std::shared_ptr<RemoteProjector> CdlgMaskEdit::output() const
{
    HvlChannel* channel = channelOf(project, projector);
    return channel ? channel->getRemoteProjector() : nullptr;
}

bool CdlgMaskEdit::canDrawLive() const
{
    const auto out = output();
    return out && out->isLiveOutput();
}

MaskEdit::PatternLayout CdlgMaskEdit::layout() const
{
    MaskEdit::PatternLayout l;
    const auto out = output();
    if (out) {
        l.width = out->getWidth();
        l.height = out->getHeight();
    }
    l.radius = capture->dotRadius;
    l.top = margin(Top);
    l.bottom = margin(Bottom);
    l.left = margin(Left);
    l.right = margin(Right);
    return l;
}

void CdlgMaskEdit::attachSelection(bool attached)
{
    // The flag makes repeated calls harmless to the connection: a second connect would run the
    // slot twice per change, and detachAll runs in accept or reject and again in the destructor.
    if (attached == selectionAttached)
        return;
    if (attached)
        connect(scene, &QGraphicsScene::selectionChanged, this, &CdlgMaskEdit::onSelectionChanged);
    else
        disconnect(scene, &QGraphicsScene::selectionChanged, this, &CdlgMaskEdit::onSelectionChanged);
    selectionAttached = attached;
}

void CdlgMaskEdit::detachAll()
{
    attachSelection(false);
    disconnect(scene, &MaskEditGraphicsScene::dragged, this, &CdlgMaskEdit::drawOverlay);
}

void CdlgMaskEdit::setMask(QString path)
{
    // Remembered because gridSizeChanged reads this file again and accept writes to it.
    maskPath = path;
    mask = MaskEdit::fittingMask(MaskEdit::readMask(path), baseMask, grid());
    // The dots are replaced as a whole, so changes not yet saved do not survive this call.
    dots = MaskEdit::dotsOf(mask);
    paintCircle();
    preview();
}

void CdlgMaskEdit::setBaseMask(QString path)
{
    // Fitted to the grid of this moment and not again after a grid change, which is why recolour
    // and the reset compare sizes before reading it. A file that does not fit gives a mask with
    // all dots active.
    baseMask = MaskEdit::fittingMask(MaskEdit::readMask(path), cv::Mat(), grid());
}

void CdlgMaskEdit::preview()
{
    // Comes before the output check, so that the mask matches the dots even when nothing can be
    // shown.
    MaskEdit::writeDots(dots, mask);
    if (!output())
        return;
    capture->prjPointList(mask, tarvik(), true);
    drawOverlay();
}

// Selections and edits of radius or margins come through here. On an output that is not live they
// stay invisible until preview is called directly, for instance by the P key.
void CdlgMaskEdit::previewIfLive()
{
    if (canDrawLive())
        preview();
}

void CdlgMaskEdit::recolour(QGraphicsEllipseItem& item, int index, const cv::Mat& usage) const
{
    const MaskEdit::Dot& dot = dots[size_t(index)];
    // Without a database usage is empty, its rows and cols are 0, and the count falls back to 0.
    // The global mask may likewise be smaller than the grid.
    const bool inUsage = dot.row < usage.rows && dot.column < usage.cols;
    const bool inBase = !baseMask.empty() && dot.row < baseMask.rows && dot.column < baseMask.cols;
    const MaskEdit::DotLook look = MaskEdit::dotLook(dot.masked,
        inUsage ? usage.at<int>(dot.row, dot.column) : 0, ui->cb_viewAllPositions->isChecked(),
        inBase && MaskEdit::masks(baseMask.at<uchar>(dot.row, dot.column)));
    // Qt draws a pen of width 0 one screen pixel wide at any zoom. The wide outline is in scene
    // units: 3 for a dot of width 24.
    QPen pen(look.outline, look.wideOutline ? item.rect().width() / 8.0 : 0.0, Qt::SolidLine, Qt::SquareCap,
        Qt::BevelJoin);
    item.setPen(pen);
    item.setBrush(QBrush(look.fill, Qt::SolidPattern));
}

void CdlgMaskEdit::paintCircle()
{
    // This deletes the ellipses, so no pointer to one may be kept across a repaint. The dots live
    // outside the scene and are not touched.
    scene->clear();
    QGraphicsView* view = ui->graphicsViewMask;
    // The view's rotation is part of this mapping: turned by 90 degrees, an 800 by 600 view covers
    // 600 by 800 scene units, and the grid is spread over that shape.
    const QRectF visible = view->mapToScene(view->rect()).boundingRect();
    const double w = visible.width() - 2 * sceneMargin - 100;
    const double h = visible.height() - 2 * sceneMargin - 100;
    scene->setSceneRect(0, 0, w, h);
    // The spacing below divides by one less than the number of columns and rows, so a single
    // column or row cannot be laid out.
    if (mask.empty() || mask.cols < 2 || mask.rows < 2)
        return;
    // The first and last dots sit on the edges of the scene rectangle: a width of 780 and 40
    // columns give a spacing of 20, with centres from 0 to 780. projectorPixel relies on this
    // placement.
    const double gx = w / (mask.cols - 1);
    const double gy = h / (mask.rows - 1);
    const QFont font = this->font();
    for (int i = 0; i < mask.cols; ++i) {
        auto* text = scene->addSimpleText(QString::number(i), font);
        text->setBrush(QColor(128, 128, 128));
        text->setPos(int(gx * i) - 10, -40);
    }
    for (int j = 0; j < mask.rows; ++j) {
        auto* text = scene->addSimpleText(QString::number(j), font);
        text->setBrush(QColor(128, 128, 128));
        text->setPos(-40, int(gy * j) - 10);
    }
    const cv::Size g = grid();
    // The diameter is half a grid cell in the tighter direction, so neighbours do not touch. A
    // view of 800 by 600 with 40 by 20 dots gives min(10, 15) = 10.
    const int d = std::max(0,
        std::min(int(view->width() * 0.5 / std::max(1, g.width)),
            int(view->height() * 0.5 / std::max(1, g.height))));
    const int r = int(d * 0.5 + 0.5);
    // Fetched once for the whole paint, since the counts come from the database and the masks of
    // other positions.
    const cv::Mat usage = project && project->database
        ? MaskEdit::usageCounts(*project->database, project->getPath(), tarvik(), projector, position, g)
        : cv::Mat();
    for (size_t k = 0; k < dots.size(); ++k) {
        const MaskEdit::Dot& dot = dots[k];
        auto* item = scene->addEllipse(int(gx * dot.column) - r, int(gy * dot.row) - r, d, d);
        item->setFlag(QGraphicsItem::ItemIsSelectable, true);
        // This index is the only link from an ellipse back to its dot. Replacing or reordering
        // dots therefore calls for a repaint before the next selection is handled.
        item->setData(0, int(k));
        recolour(*item, int(k), usage);
    }
}

void CdlgMaskEdit::onSelectionChanged()
{
    const cv::Mat usage = project && project->database
        ? MaskEdit::usageCounts(*project->database, project->getPath(), tarvik(), projector, position, grid())
        : cv::Mat();
    // Alt or the right button turns a selection into activating dots; otherwise selecting masks
    // them.
    const bool reactivate = (ui->graphicsViewMask->heldModifiers() & Qt::AltModifier)
        || (ui->graphicsViewMask->heldButtons() & Qt::RightButton);
    for (QGraphicsItem* selected : scene->selectedItems()) {
        auto* item = qgraphicsitem_cast<QGraphicsEllipseItem*>(selected);
        if (!item)
            continue;
        bool valid = false;
        const int k = item->data(0).toInt(&valid);
        if (!valid || k < 0 || size_t(k) >= dots.size())
            continue;
        // Set, not toggled: while a rubber band grows the slot runs repeatedly over dots that are
        // still selected, and toggling would flip them each time.
        dots[size_t(k)].masked = !reactivate;
        recolour(*item, k, usage);
    }
    previewIfLive();
}

void CdlgMaskEdit::keyPressEvent(QKeyEvent* event)
{
    // A number field has taken its value when Return reaches here; it must not press Save as well.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && qobject_cast<QAbstractSpinBox*>(focusWidget())) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_R) {
        sorel::writeStandardOutput(QStringLiteral("r"));
        on_tb_Reset_clicked();
    } else if (event->key() == Qt::Key_P) {
        sorel::writeStandardOutput(QStringLiteral("p"));
        preview();
    }
    QDialog::keyPressEvent(event);
}

void CdlgMaskEdit::on_tb_Project_clicked()
{
    preview();
}

void CdlgMaskEdit::drawOverlay()
{
    const auto out = output();
    if (!out)
        return;
    // Cross and band are drawn with the L1 calls, apart from the pattern, so they can follow the
    // mouse without sending the mask again.
    out->clearL1();
    const MaskEdit::PatternLayout l = layout();
    const QRectF rect = scene->sceneRect();
    QGraphicsView* view = ui->graphicsViewMask;
    // The cursor goes from screen to viewport to scene to projector pixels. The viewport step
    // matters because mapToScene expects viewport coordinates.
    const QPoint cursor = MaskEdit::projectorPixel(
        view->mapToScene(view->viewport()->mapFromGlobal(QCursor::pos())), rect, l);
    const int r = 255, g = 128, b = 64;
    out->drawLineRGBL1(cursor.x(), 0, cursor.x(), l.height, r, g, b);
    out->drawLineRGBL1(0, cursor.y(), l.width, cursor.y(), r, g, b);
    const QRect band = view->rubberBandRect();
    if (!band.isNull()) {
        // Two opposite corners are enough even in a turned view, as the buttons turn it by 90
        // degrees: p1 may become another corner, but the four lines still close the same
        // rectangle.
        const QPoint p1 = MaskEdit::projectorPixel(view->mapToScene(band.topLeft()), rect, l);
        const QPoint p2 = MaskEdit::projectorPixel(view->mapToScene(band.bottomRight()), rect, l);
        out->drawLineRGBL1(p1.x(), p1.y(), p2.x(), p1.y(), r, g, b);
        out->drawLineRGBL1(p2.x(), p1.y(), p2.x(), p2.y(), r, g, b);
        out->drawLineRGBL1(p2.x(), p2.y(), p1.x(), p2.y(), r, g, b);
        out->drawLineRGBL1(p1.x(), p2.y(), p1.x(), p1.y(), r, g, b);
    }
    out->bufferSwapRequestL1();
}

void CdlgMaskEdit::settingChanged()
{
    emit capture->settingsChanged();
    previewIfLive();
}

// Returns a reference into the projector object, so the same call reads and writes. The project's
// mode at the time of the call picks the ordinary or the Tarvik set; the default branch is Right.
int& CdlgMaskEdit::margin(Side side) const
{
    Cprojector_base& c = *capture;
    const bool t = tarvik();
    switch (side) {
    case Top:
        return t ? c.tarvikPaddingTop : c.paddingTop;
    case Bottom:
        return t ? c.tarvikPaddingBottom : c.paddingBottom;
    case Left:
        return t ? c.tarvikPaddingLeft : c.paddingLeft;
    default:
        return t ? c.tarvikPaddingRight : c.paddingRight;
    }
}

// Holds both sets of margins, because margin can write to either. The constructor and reject pair
// these pointers with savedGrid by index, so a new setting needs a place in both arrays.
std::array<int*, 11> CdlgMaskEdit::gridSettings() const
{
    Cprojector_base& c = *capture;
    return { &c.dotCount[0], &c.dotCount[1], &c.dotRadius, &c.paddingTop, &c.paddingBottom, &c.paddingLeft,
        &c.paddingRight, &c.tarvikPaddingTop, &c.tarvikPaddingBottom, &c.tarvikPaddingLeft,
        &c.tarvikPaddingRight };
}

void CdlgMaskEdit::on_sb_radius_valueChanged(int value)
{
    capture->dotRadius = value;
    settingChanged();
}

void CdlgMaskEdit::on_sb_paddingTop_valueChanged(int value)
{
    margin(Top) = value;
    settingChanged();
}

void CdlgMaskEdit::on_sb_paddingBottom_valueChanged(int value)
{
    margin(Bottom) = value;
    settingChanged();
}

void CdlgMaskEdit::on_sb_paddingLeft_valueChanged(int value)
{
    margin(Left) = value;
    settingChanged();
}

void CdlgMaskEdit::on_sb_paddingRight_valueChanged(int value)
{
    margin(Right) = value;
    settingChanged();
}

void CdlgMaskEdit::on_sb_dim_x_valueChanged(int value)
{
    gridSizeChanged(0, value);
}

void CdlgMaskEdit::on_sb_dim_y_valueChanged(int value)
{
    gridSizeChanged(1, value);
}

void CdlgMaskEdit::gridSizeChanged(int axis, int value)
{
    // Detached while dots and scene are exchanged, so that no selection change during the rebuild
    // is applied to the new dots. The count is set before setMask because fitting the mask reads
    // it through grid.
    attachSelection(false);
    capture->dotCount[axis] = value;
    emit capture->settingsChanged();
    // Rereading the file paints the new grid and previews it.
    setMask(maskPath);
    attachSelection(true);
}

void CdlgMaskEdit::on_tb_Reset_clicked()
{
    attachSelection(false);
    // After a grid change the base mask still has its former size. It then no longer fits, and the
    // reset makes every dot active.
    const bool fits = !baseMask.empty() && baseMask.size() == grid();
    for (MaskEdit::Dot& dot : dots)
        dot.masked = fits && dot.row < baseMask.rows && dot.column < baseMask.cols
            && MaskEdit::masks(baseMask.at<uchar>(dot.row, dot.column));
    paintCircle();
    preview();
    attachSelection(true);
}

void CdlgMaskEdit::rebuildFrom(const cv::Mat& pattern)
{
    // Neither the mask matrix nor the projector is updated here; that waits for the next preview
    // or accept. paintCircle takes its spacing from the mask, so the pattern should have the
    // mask's size.
    dots = MaskEdit::dotsOf(pattern);
    paintCircle();
}

void CdlgMaskEdit::on_tb_fromDB_clicked()
{
    if (!project || !project->database)
        return;
    const std::vector<unsigned long> codes
        = MaskEdit::detectedCodes(*project->database, projector, position, tarvik());
    // Without this exit an empty result would mask every dot, since only dots with a code stay
    // active.
    if (codes.empty()) {
        if (position < 0)
            qCDebug(lcUi).nospace() << "No results for Projector " << projector
                                    << ". Global Mask not changed.";
        else
            qCDebug(lcUi).nospace() << "No results for Projector " << projector << " on Position " << position
                                    << ". Local Mask not changed.";
        return;
    }
    rebuildFrom(MaskEdit::measuredDotMask(projector, codes, mask.size()));
}

void CdlgMaskEdit::on_tb_guessPattern_clicked()
{
    if (!project || !project->database)
        return;
    DbSqlite3& database = *project->database;
    // Called with false here and with true only once visible dots are known, so each early return
    // below leaves the false in place.
    database.updatePosition(position, projector, false, true);
    const Tpath path = project->getPath();
    const QString tarvikGlobal = dotMaskFile(path, true, projector, -1);
    // The first guess starts the Tarvik global mask as a copy of the ordinary one; an existing
    // file is left as it is.
    if (!QFileInfo::exists(tarvikGlobal))
        QFile::copy(dotMaskFile(path, false, projector, -1), tarvikGlobal);

    cv::Vec3d translation, rotation, angles;
    std::string cameraId;
    if (!database.getCal(position, translation, rotation, angles, cameraId, true)) {
        UserPrompt::ask(UserPrompt::Icon::Information, tr("Information"),
            tr("Position not calculated, guess not possible"), UserPrompt::Ok, UserPrompt::Ok, this);
        return;
    }
    std::vector<unsigned long> codes;
    std::vector<cv::Vec3d> points;
    database.getCoords(projector, codes, points);
    // The known 3-D coordinates of the projector's dots are projected through the camera at its
    // calculated pose. The codes that come back as visible are the dots to keep active.
    CalibratedCamera* camera = project->getCamera(cameraId);
    std::vector<cv::Vec2d> pixels;
    std::vector<unsigned long> visible;
    if (camera && camera->calibration)
        camera->calibration->projectPoints2Camera(
            points, codes, rotation, angles, translation, pixels, visible);
    if (visible.empty())
        return;
    database.updatePosition(position, projector, true, true);
    cv::Mat pattern = MaskEdit::measuredDotMask(projector, visible, grid());
    const cv::Mat global = ImagingTools::imRead(tarvikGlobal, cv::IMREAD_UNCHANGED);
    // The comparison is used as a per-pixel mask, so size and type must match. A dot above 125 in
    // the global mask is masked here even when the camera would see it.
    if (!global.empty() && global.size() == pattern.size() && global.type() == CV_8UC1)
        pattern.setTo(255, global > 125);
    rebuildFrom(pattern);
}

void CdlgMaskEdit::on_cb_viewAllPositions_clicked()
{
    paintCircle();
}

void CdlgMaskEdit::rotate(double degrees)
{
    // The turn adds to the earlier ones. The repaint follows because the visible scene area has
    // changed its shape.
    ui->graphicsViewMask->rotate(degrees);
    paintCircle();
}

void CdlgMaskEdit::on_tb_minus90_clicked()
{
    rotate(-90.0);
}

void CdlgMaskEdit::on_tb_plus90_clicked()
{
    rotate(90.0);
}

void CdlgMaskEdit::clearOutput()
{
    if (const auto out = output()) {
        out->clearL1();
        out->clear(0, 0, 0);
    }
}

void CdlgMaskEdit::accept()
{
    // On an output that is not live the selections have changed only the dots, so they must reach
    // the mask before it is saved.
    MaskEdit::writeDots(dots, mask);
    // A mask that did not reach its file must not close as saved.
    if (!ImagingTools::imWrite(maskPath, mask)) {
        UserPrompt::ask(UserPrompt::Icon::Warning, tr("Mask Edit"),
            tr("The dot mask could not be written to %1.").arg(QDir::toNativeSeparators(maskPath)),
            UserPrompt::Ok, UserPrompt::Ok, this);
        // Returns before anything is detached, so the dialog stays open and can still be edited
        // after a failed write.
        return;
    }
    // Comes before the output is cleared, so that a late drag signal cannot draw the overlay
    // again.
    detachAll();
    clearOutput();
    QDialog::accept();
}

void CdlgMaskEdit::reject()
{
    detachAll();
    // Grid, radius and margins were changed directly in the projector object and are restored
    // there; the signal afterwards tells its listeners. The edited dots need no undo, because only
    // accept writes them to the file.
    const std::array<int*, 11> settings = gridSettings();
    for (size_t i = 0; i < settings.size(); ++i)
        *settings[i] = savedGrid[i];
    emit capture->settingsChanged();
    clearOutput();
    QDialog::reject();
}
