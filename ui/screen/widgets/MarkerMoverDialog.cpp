/*
 * Lets the operator place markers on the picture of each projector and sends them out. A new setup
 * or a layout file creates the models and one tab for each, in the same order, so `current`
 * indexes both. The scene shows the current model, and its change signal sends that model, so a
 * rebuild sends as well as a drag. Rebuilding deletes the scene's items, so slots that redraw a
 * model already shown call updatePosition first to keep dragged positions. Saving writes the code
 * file and the layout file from the same models.
 */
#include "ui/screen/widgets/MarkerMoverDialog.h"

#include "core/output/RemoteProjector.h"
#include "core/project/Helpers.h"
#include "core/project/HvlChannel.h"
#include "core/project/SorelProject.h"
#include "core/project/UserPrompt.h"
#include "ui/screen/MarkerProjector.h"
#include "ui/screen/widgets/ProjectorWidget.h"
#include "ui/screen/widgets/SetupDialog.h"

#include "ui_MarkerMoverDialog.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPen>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>

namespace {

// The channel's output, connected; empty when the channel has none.
std::shared_ptr<RemoteProjector> connectedOutput(HvlChannel& channel)
{
    std::shared_ptr<RemoteProjector> output = channel.getRemoteProjector();
    if (output)
        output->connect();
    return output;
}

// The choosers start where the mover's files live (the project's code folder), else in the project
// folder, else in the home folder; never wherever the program was started.
QString markerMoverStartFolder(const QString& layoutFile, const SorelProject* project)
{
    // The layout path counts only while its folder exists; otherwise the chooser falls back to the
    // project folder.
    if (!layoutFile.isEmpty() && QFileInfo(layoutFile).absoluteDir().exists())
        return QFileInfo(layoutFile).absolutePath();
    if (project && !project->projectFolder.isEmpty())
        return project->projectFolder;
    return QDir::homePath();
}

} // namespace

MarkerMoverDialog::MarkerMoverDialog(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::MarkerMoverDialog)
{
    // setupUi also connects the on_<object>_<signal> slots by name, so renaming a widget or such a
    // slot breaks the connection without a compile error.
    ui->setupUi(this);
    setWindowFlags(
        Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    connect(ui->projectorTab, &QTabWidget::currentChanged, this, &MarkerMoverDialog::currentProjectorChanged);
    connect(&scene, &QGraphicsScene::changed, this, &MarkerMoverDialog::changed);
    ui->graphicsView->setScene(&scene);
    init();
    resize();
}

MarkerMoverDialog::~MarkerMoverDialog()
{
    // Going away sends nothing: the pages go without the tab changes that would resend, then the models.
    disconnect(ui->projectorTab, nullptr, this, nullptr);
    // Pages go before models because each page keeps a plain pointer to its model.
    cleanProjectorTabs();
    qDeleteAll(projectors);
    projectors.clear();
}

Projector* MarkerMoverDialog::currentProjector() const
{
    // -1 stands for no tab; the upper bound covers an index that has no model in the list.
    return current >= 0 && current < projectors.size() ? projectors[current] : nullptr;
}

void MarkerMoverDialog::init()
{
    // The tabs must go while the models still exist: removing one can fire
    // currentProjectorChanged, which looks up a model through `current`.
    cleanProjectorTabs();
    qDeleteAll(projectors);
    projectors.clear();
    updateUI();
}

void MarkerMoverDialog::cleanProjectorTabs()
{
    while (ui->projectorTab->count() > 0) {
        // removeTab takes the page out without deleting it, so the pointer is fetched first and
        // the page deleted here.
        QWidget* page = ui->projectorTab->widget(0);
        ui->projectorTab->removeTab(0);
        delete page;
    }
    // Set by hand because the destructor has already cut the tab signal that would otherwise
    // report -1.
    current = -1;
}

void MarkerMoverDialog::updateScene()
{
    Projector* shown = currentProjector();
    const int width = shown ? shown->width : canvasWidth;
    const int height = shown ? shown->height : canvasHeight;
    // The check box decides for the shown model at each redraw, so a model just created or read
    // from a file follows it too.
    if (shown)
        shown->markCenter = ui->cb_mark_center->isChecked();
    scene.setSceneRect(0, 0, width - 2, height - 2);
    scene.setBackgroundBrush(QBrush(QColor(10, 10, 10), Qt::SolidPattern));
    // Deletes the items as well, and with them any drag the model has not yet taken over.
    scene.clear();
    scene.addRect(0, 0, width, height, QPen(Qt::white), Qt::NoBrush);
    if (shown)
        shown->draw(scene);
    // scale() multiplies onto the existing transform: without the reset, two redraws at 0.5 would
    // show the scene at 0.25.
    ui->graphicsView->resetTransform();
    ui->graphicsView->scale(zoom, zoom);
    ui->graphicsView->centerOn(width / 2.0, height / 2.0);
    ui->graphicsView->update();
    // The number can be edited on the tab page, so the title is set again at each redraw.
    if (shown)
        ui->projectorTab->setTabText(current, tr("Projector %1").arg(shown->number));
}

void MarkerMoverDialog::resize()
{
    Projector* shown = currentProjector();
    if (shown)
        shown->updatePosition();
    const int width = shown ? shown->width : canvasWidth;
    const int height = shown ? shown->height : canvasHeight;
    const double w = ui->graphicsView->width();
    const double h = ui->graphicsView->height();
    // The smaller ratio makes both sides fit, and 0.9 leaves a margin. A view of 514 x 386 with a
    // 1024 x 768 picture gives 512/1024 = 0.5 and 384/768 = 0.5, so the zoom is 0.45. The zoom
    // field is not updated here.
    zoom = 0.9 * std::min((w - 2) / width, (h - 2) / height);
    updateScene();
}

void MarkerMoverDialog::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (ui->cb_auto_resize->isChecked())
        resize();
}

void MarkerMoverDialog::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
}

void MarkerMoverDialog::currentProjectorChanged(int index)
{
    // `current` still names the tab being left, so its drags are stored before the index moves on.
    if (Projector* shown = currentProjector())
        shown->updatePosition();
    current = index;
    updateScene();
    // Runs later from the event loop and fits whichever model is shown by then; with `this` as
    // context the call is dropped if the window is destroyed first.
    if (ui->cb_auto_resize->isChecked())
        QTimer::singleShot(25, this, [this] { resize(); });
}

void MarkerMoverDialog::changed(const QList<QRectF>&)
{
    // Qt emits the scene's change signal once control is back in the event loop, so several edits
    // or a whole rebuild can arrive as one send.
    if (Projector* shown = currentProjector())
        shown->send(true, shown->info ? 64 : 0);
}

void MarkerMoverDialog::resendAll()
{
    if (Projector* shown = currentProjector())
        shown->updatePosition();
    updateScene();
    // Only the shown model has items in the scene, so all are sent from stored positions, which
    // updatePosition has just brought up to date for the shown one.
    for (int i = 0; i < projectors.size(); ++i)
        projectors[i]->send(false, i == current && projectors[i]->info ? 64 : 0);
}

void MarkerMoverDialog::setFlagOfAll(bool Projector::*flag, bool value)
{
    // Hidden models get the flag too, so they are sent with the same setting as the shown one.
    for (Projector* projector : projectors)
        projector->*flag = value;
    resendAll();
}

void MarkerMoverDialog::on_cb_info_toggled(bool checked)
{
    setFlagOfAll(&Projector::info, checked);
}

void MarkerMoverDialog::on_cb_mark_center_toggled(bool checked)
{
    setFlagOfAll(&Projector::markCenter, checked);
}

void MarkerMoverDialog::on_cb_use_marker_toggled(bool checked)
{
    setFlagOfAll(&Projector::codeMarkers, checked);
}

void MarkerMoverDialog::on_pb_resend_clicked()
{
    resendAll();
}

void MarkerMoverDialog::on_sb_zoom_valueChanged(double value)
{
    if (Projector* shown = currentProjector())
        shown->updatePosition();
    // The value holds until the next fit, which comes with the next window resize or tab change
    // while auto resize is on.
    zoom = value;
    updateScene();
}

void MarkerMoverDialog::on_cb_auto_resize_toggled(bool checked)
{
    if (checked)
        resize();
}

void MarkerMoverDialog::updateUI()
{
    {
        // Without the block, setValue would call on_sb_zoom_valueChanged, which would redraw and
        // replace the zoom with the field's rounded value.
        const QSignalBlocker block(ui->sb_zoom);
        ui->sb_zoom->setValue(zoom);
    }
    updateScene();
}

void MarkerMoverDialog::addProjectorTab(Projector* projector)
{
    auto* page = new ProjectorWidget(ui->projectorTab);
    // The model must be set before updateUI, which fills the fields from it.
    page->projector = projector;
    page->updateUI();
    // The first tab added becomes current at once and triggers a redraw, so callers put the model
    // into `projectors` before calling this.
    ui->projectorTab->addTab(page, tr("Projector &") + QString::number(projector->number));
    // An edit on the page may change the picture size, so the view is fitted again even when auto
    // resize is off.
    connect(page, &ProjectorWidget::changed, this, [this] { resize(); });
    connect(this, &MarkerMoverDialog::updateProjectorWidget, page, &ProjectorWidget::updateRadius);
}

void MarkerMoverDialog::warnCodesOutsideTable()
{
    for (const Projector* projector : projectors) {
        // A negative result means the model has no such code. The message gives the highest valid
        // index: a table of 20 lines reads 0 to 19.
        const int code = projector->firstCodeOutsideTable();
        if (code < 0)
            continue;
        UserPrompt::ask(UserPrompt::Icon::Warning, tr("MarkerMover"),
            tr("Projector %1: the code index %2 has no line in the marker code table (0 to %3); its marker "
               "shows as a disc only.")
                .arg(projector->number)
                .arg(code)
                .arg(CodeMarker().count() - 1),
            UserPrompt::Ok, UserPrompt::Ok, this);
        return;
    }
}

void MarkerMoverDialog::on_pb_new_clicked()
{
    if (!project)
        return;
    SetupDialog setup;
    if (setup.exec() != QDialog::Accepted)
        return;
    // Emptied only after the setup was accepted, so cancelling keeps the present models.
    init();
    {
        // The block keeps the check box from resending everything; the new models get the flag
        // directly below.
        const QSignalBlocker block(ui->cb_use_marker);
        ui->cb_use_marker->setChecked(setup.codeMarkers);
    }
    // Counts on across channels, so no code repeats: with 2 rows and 3 columns from 10, the first
    // projector gets 10 to 15 and the second 16 to 21.
    int code = setup.startNumber;
    for (HvlChannel* channel : project->channels) {
        auto* projector = new Projector(channel->getNumber(), connectedOutput(*channel));
        projector->codeMarkers = setup.codeMarkers;
        projectors.append(projector);
        for (int row = 1; row <= setup.rows; ++row)
            for (int column = 1; column <= setup.columns; ++column) {
                // Dividing by one more than the count keeps markers off the edges: 3 columns on a
                // width of 1024 stand at 256, 512 and 768.
                projector->markers.append(MarkerEntry(code, projector->width * column / (setup.columns + 1),
                    projector->height * row / (setup.rows + 1), setup.radius));
                ++code;
            }
        addProjectorTab(projector);
    }
    warnCodesOutsideTable();
    updateUI();
    resize();
}

void MarkerMoverDialog::on_pb_import_clicked()
{
    const QString file = UserPrompt::chooseFile(UserPrompt::FileMode::Open, tr("open positions_in file"),
        markerMoverStartFolder(layoutFilePath, project), tr("Text files (*.txt)"));
    if (file.isEmpty())
        return;
    // importProject appends to the models it finds, so the window is emptied first.
    init();
    importProject(file);
}

void MarkerMoverDialog::importProject(QString fileName)
{
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly)) {
        bool havePrevious = false;
        int previous = 0;
        while (!file.atEnd()) {
            QByteArray line = file.readLine();
            // Otherwise the last token of the line would carry the line break.
            if (line.endsWith('\n'))
                line.chop(1);
            const std::vector<std::string> tokens = splitString(line.toStdString(), " ");
            // A marker line has 8 tokens, or 9 when it also carries the code marker flag.
            if (tokens.size() == 8 || tokens.size() == 9) {
                const int number = layoutTokenToInt(tokens[0]);
                // Consecutive lines with one number share a model, so the numbers 1, 1, 2 give two
                // models but 1, 2, 1 give three. havePrevious lets the first line start a model
                // whatever its number, even 0.
                if (!havePrevious || number != previous) {
                    std::shared_ptr<RemoteProjector> output;
                    if (project)
                        for (HvlChannel* channel : project->channels)
                            if (channel->getNumber() == number) {
                                output = connectedOutput(*channel);
                                break;
                            }
                    auto* projector = new Projector(number, output, QSize(canvasWidth, canvasHeight));
                    // Read only from the line that starts the model; a ninth token on its later
                    // lines does not change the flag.
                    if (tokens.size() == 9)
                        projector->codeMarkers = layoutTokenToInt(tokens[8]) != 0;
                    projectors.append(projector);
                    addProjectorTab(projector);
                    previous = number;
                    havePrevious = true;
                }
                projectors.back()->addData(tokens);
                // The page was built before the model had markers, so its radius field must be
                // filled again.
                emit updateProjectorWidget();
            } else if (tokens.size() == 3 && tokens[0] == "resolution") {
                // Applies to models created after this line, and stays as the size of the empty
                // picture.
                canvasWidth = layoutTokenToInt(tokens[1]);
                canvasHeight = layoutTokenToInt(tokens[2]);
            } else if (tokens.size() != 3) {
                // A wrong token count ends the reading, but the models read so far stay. Other
                // lines of three tokens are passed over silently.
                UserPrompt::ask(UserPrompt::Icon::Warning, tr("Import"),
                    tr("The import file is not valid.\nPlease check the number of tokens inside."),
                    UserPrompt::Ok, UserPrompt::Ok, this);
                break;
            }
        }
        file.close();
    } else if (QFileInfo::exists(fileName)) {
        // A missing layout is a new project's normal case; one that is there but unreadable is not.
        UserPrompt::ask(UserPrompt::Icon::Warning, tr("Import"),
            tr("The layout file %1 could not be read.").arg(fileName), UserPrompt::Ok, UserPrompt::Ok, this);
    }
    warnCodesOutsideTable();
    // updateUI draws the markers just read before resize takes positions over from the scene.
    updateUI();
    resize();
}

void MarkerMoverDialog::on_pb_export_clicked()
{
    const auto warnUnwritten = [this](const QString& path) {
        UserPrompt::ask(UserPrompt::Icon::Warning, tr("MarkerMover"),
            tr("The file %1 could not be written.").arg(path), UserPrompt::Ok, UserPrompt::Ok, this);
    };
    QString codeFile = codeFilePath;
    // The chosen name is used for this save only and not stored in codeFilePath. Cancelling skips
    // the code file, while the layout is still written if it has a path.
    if (codeFile.isEmpty())
        codeFile = UserPrompt::chooseFile(UserPrompt::FileMode::Save, tr("Select code file name"),
            markerMoverStartFolder(layoutFilePath, project), tr("txt files (*.txt)"));
    if (!codeFile.isEmpty() && !writeMarkerCodeFile(codeFile, projectors, current))
        warnUnwritten(codeFile);
    if (!layoutFilePath.isEmpty() && !writeMarkerLayoutFile(layoutFilePath, projectors, current))
        warnUnwritten(layoutFilePath);
}
