/*
 * Runs the window in which a clipping scene is edited, loaded, saved and previewed live on
 * projector outputs. The window shows either its own scene or one lent by a caller; connectScene()
 * ties whichever is current to the slots that redraw the outputs, the cross hair and the item
 * panel. Subclasses change the preview by overriding initRemoteDraw(), drawRemote() and
 * drawOverlay(). The item panel holds a bare pointer into the scene, so it is emptied before items
 * are deleted or the scene is exchanged. A program-wide flavour decides which menus and buttons
 * appear and what saving involves.
 */
#include "ui/clipping/widgets/ClippingEditorWindow.h"

#include "core/output/RemoteProjector.h"
#include "core/project/Logging.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "ui/clipping/ClippingScene.h"
#include "ui/clipping/ManipulatablePolygonItem.h"
#include "ui/clipping/widgets/ClippingView.h"
#include "ui/clipping/widgets/GraphicsItemEditor.h"

#include "ui_ClippingEditorWindow.h"

#include <QAbstractGraphicsShapeItem>
#include <QActionGroup>
#include <QCloseEvent>
#include <QCursor>
#include <QDialogButtonBox>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsBlurEffect>
#include <QImage>
#include <QTextStream>

#include <optional>

namespace {

// Shared by all windows. The constructor picks menus and buttons from it once, while save(),
// setStandalone() and updateWindowTitle() read it on each call, so it has to be set before the
// first window is created.
ClippingEditorWindow::Flavour programFlavour = ClippingEditorWindow::Flavour::Kestrelbay;

// Only marked for translation here; chooseFile() does the lookup with tr(), in the same
// ClippingEditorWindow context.
const char* const kClippingFilter = QT_TRANSLATE_NOOP("ClippingEditorWindow", "Clipping Files (*.xml)");
const char* const kImageFilter
    = QT_TRANSLATE_NOOP("ClippingEditorWindow", "Image Files (*.png *.jpg *.bmp *.tif)");

QColor complement(const QColor& colour)
{
    // Each channel is mirrored, so 200 becomes 55, and a second call restores it. The alpha is not
    // carried over: the result is opaque.
    return QColor(255 - colour.red(), 255 - colour.green(), 255 - colour.blue());
}

QAbstractGraphicsShapeItem* asShape(QGraphicsItem* item)
{
    // Gives null for items that have no brush, such as pixmap items, so callers must test the
    // result before using it.
    return dynamic_cast<QAbstractGraphicsShapeItem*>(item);
}

// Why the settings store's loader refused a clipping file.
QString unreadableClippingCause(const QString& path)
{
    // The file is read a second time because loadXML() only answers true or false.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const QString problem = qtXmlSettings::plainDocumentProblem(file.readAll());
    return problem.isEmpty() ? ClippingEditorWindow::tr("it is no XML document") : problem;
}

} // namespace

void ClippingEditorWindow::setFlavour(Flavour flavour)
{
    programFlavour = flavour;
}

ClippingEditorWindow::Flavour ClippingEditorWindow::flavour()
{
    return programFlavour;
}

ClippingEditorWindow::ClippingEditorWindow(QWidget* parent, bool standalone)
    : QMainWindow(parent)
    , ui(new Ui::ClippingEditorWindow)
{
    ui->setupUi(this); // connects the on_action..._triggered slots by name
    const bool plover = flavour() == Flavour::Ploverbay;
    // Has to come before updateWindowTitle(), which reads the flag stored here.
    setStandalone(standalone);
    if (!plover) {
        ui->menuFile->menuAction()->setVisible(false);
        ui->menuView->menuAction()->setVisible(false);
        ui->actionTogglePreview->setVisible(false);
        ui->actionSetItemBlur->setVisible(false);
        ui->dockWidget_ItemEditor->hide();
    }

    buttonBox = new QDialogButtonBox(Qt::Horizontal, ui->centralWidget);
    // With the File menu present the button merely closes the window. In the other flavour that
    // menu is hidden, so the Save button, through accept(), takes its place.
    if (plover) {
        buttonBox->setStandardButtons(QDialogButtonBox::Ok);
        connect(buttonBox, &QDialogButtonBox::accepted, this, &QWidget::close);
    } else {
        buttonBox->setStandardButtons(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
        connect(buttonBox, &QDialogButtonBox::accepted, this, &ClippingEditorWindow::accept);
        connect(buttonBox, &QDialogButtonBox::rejected, this, &QWidget::close);
    }
    ui->verticalLayout->addWidget(buttonBox);

    updateWindowTitle();

    ownScene = new ClippingScene(this);
    currentScene = ownScene;
    ClippingView* view = ui->graphicsView;
    view->setScene(ownScene);
    view->setRenderHint(QPainter::Antialiasing);
    view->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    view->setResizeAnchor(QGraphicsView::AnchorViewCenter);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    connect(ui->actionLoad, &QAction::triggered, this, &ClippingEditorWindow::open);
    connect(ui->actionSave, &QAction::triggered, this, &ClippingEditorWindow::save);
    connect(ui->actionSave_as, &QAction::triggered, this, &ClippingEditorWindow::saveAs);
    connect(ui->actionExport_Image, &QAction::triggered, this, &ClippingEditorWindow::exportImage);
    connect(ui->actionAbout, &QAction::triggered, this, &ClippingEditorWindow::about);
    connect(ui->actionDelete_Selected_Items, &QAction::triggered, this,
        &ClippingEditorWindow::onDeleteSelectedItems);
    connect(ui->actionClearScene, &QAction::triggered, this, &ClippingEditorWindow::clearScene);
    connect(ui->actionSetReferenceImage, &QAction::triggered, this,
        qOverload<>(&ClippingEditorWindow::loadReferenceImage));
    connect(
        ui->actionClearReferenceImage, &QAction::triggered, this, &ClippingEditorWindow::clearReferenceImage);
    connectScene(ownScene);

    toolGroup = new QActionGroup(this);
    toolGroup->setExclusive(true);
    // The order of this list fixes the tool numbers: 1 edits items, 4 adds a polygon, 7 removes a
    // point. Inserting an action in the middle would renumber those after it.
    const QList<QAction*> tools { ui->actionEditItems, ui->actionAddCircle, ui->actionAddRectangle,
        ui->actionAddPolygon, ui->actionEditPoints, ui->actionAddPoint, ui->actionRemovePoint };
    for (int i = 0; i < tools.size(); ++i) {
        tools[i]->setData(i + 1); // the view's tool number
        toolGroup->addAction(tools[i]);
    }
    // setChecked() does not emit triggered, so onToolSelected() is not run and the view keeps the
    // tool it started with.
    ui->actionEditItems->setChecked(true);
    connect(toolGroup, &QActionGroup::triggered, this, &ClippingEditorWindow::onToolSelected);
    updatePointTools();

    // Checking the action from code sends nothing to the outputs; drawing starts with the first
    // scene change or mouse move while the window is visible. Where the action is hidden, this
    // line is what keeps the preview on.
    ui->actionTogglePreview->setChecked(true);
}

ClippingEditorWindow::~ClippingEditorWindow()
{
    // The scenes outlive this body (the own one as a child, a caller's for good): nothing they emit
    // may reach the half-destroyed window.
    if (currentScene) {
        disconnectScene(currentScene);
        // Also removes the destroyed connection that setClippingScene() makes for a caller's scene
        // and that disconnectScene() leaves alone.
        disconnect(currentScene, nullptr, this, nullptr);
    }
    // If the own scene was the current one, this finds nothing left to disconnect and has no
    // effect.
    disconnectScene(ownScene);
}

void ClippingEditorWindow::hideViewMenu()
{
    ui->menuView->menuAction()->setVisible(false);
}

void ClippingEditorWindow::setStandalone(bool on)
{
    standalone = on;
    ui->actionSave->setVisible(on);
    ui->actionSave_as->setText(on ? tr("Save as...") : tr("Export..."));
    ui->actionLoad->setText(on ? tr("Load...") : tr("Import..."));
    ui->menuHelp->menuAction()->setVisible(flavour() == Flavour::Ploverbay && on);
}

bool ClippingEditorWindow::isStandalone() const
{
    return standalone;
}

void ClippingEditorWindow::setProjectorData(std::shared_ptr<RemoteProjector> output)
{
    projectors.clear();
    projectors.push_back(std::move(output));
    updateWindowTitle();
}

void ClippingEditorWindow::setProjectors(std::vector<std::shared_ptr<RemoteProjector>> outputs)
{
    projectors = std::move(outputs);
}

ClippingScene* ClippingEditorWindow::clippingScene() const
{
    // Falls back on the own scene when the current one is null, so the methods here can use the
    // result without a test.
    return currentScene ? currentScene.data() : ownScene;
}

ClippingView* ClippingEditorWindow::view() const
{
    return ui->graphicsView;
}

GraphicsItemEditor* ClippingEditorWindow::itemEditor() const
{
    return ui->itemEditor;
}

void ClippingEditorWindow::connectScene(ClippingScene* scene)
{
    // disconnectScene() must name the same three pairs. One missing there would let a scene that
    // is no longer shown keep driving this window.
    connect(scene, &QGraphicsScene::changed, this, &ClippingEditorWindow::onSceneChanged);
    connect(scene, &QGraphicsScene::selectionChanged, this, &ClippingEditorWindow::onSceneSelectionChanged);
    connect(scene, &ClippingScene::mouseMoved, this, &ClippingEditorWindow::onSceneMouseMoved);
}

void ClippingEditorWindow::disconnectScene(ClippingScene* scene)
{
    disconnect(scene, &QGraphicsScene::changed, this, &ClippingEditorWindow::onSceneChanged);
    disconnect(
        scene, &QGraphicsScene::selectionChanged, this, &ClippingEditorWindow::onSceneSelectionChanged);
    disconnect(scene, &ClippingScene::mouseMoved, this, &ClippingEditorWindow::onSceneMouseMoved);
}

void ClippingEditorWindow::setClippingScene(ClippingScene* scene)
{
    // Passing null is the way to return to the window's own scene.
    if (!scene)
        scene = ownScene;
    // The panel's item belongs to the scene being left, so it goes first.
    dropItemEditorItem();
    if (currentScene) {
        // Done even if the same scene is set again; otherwise each signal would be connected twice
        // and every change drawn twice.
        disconnectScene(currentScene);
        disconnect(currentScene, &QObject::destroyed, this, &ClippingEditorWindow::onCallerSceneDestroyed);
    }
    currentScene = scene;
    ui->graphicsView->setScene(scene);
    connectScene(scene);
    // The own scene is a child of the window and needs no such watch. A caller's scene may be
    // deleted while it is still on show.
    if (scene != ownScene)
        connect(scene, &QObject::destroyed, this, &ClippingEditorWindow::onCallerSceneDestroyed);
    updatePointTools();
    refreshItemEditor();
    // The outputs still show the previous scene, and switching scenes is no change within the new
    // one, so it is drawn at once.
    if (previewActive())
        drawRemote();
}

void ClippingEditorWindow::onCallerSceneDestroyed()
{
    // The record that owned the scene is gone (project reset, projector removed).
    dropItemEditorItem();
    // No disconnectScene() here: the old scene is already in its QObject destructor, which drops
    // its connections by itself.
    currentScene = ownScene;
    ui->graphicsView->setScene(ownScene);
    connectScene(ownScene);
    updatePointTools();
    refreshItemEditor();
}

void ClippingEditorWindow::setCurrentColor(QColor colour)
{
    ui->graphicsView->shapeColor = colour;
}

void ClippingEditorWindow::setStartFolder(const QString& folder)
{
    // Setting the same folder again keeps the one the user last picked. A different folder clears
    // it, so the next dialog starts in the new one.
    if (folder == ownerFolder)
        return;
    ownerFolder = folder;
    lastFolder.clear();
}

QString ClippingEditorWindow::chooserFolder() const
{
    return lastFolder.isEmpty() ? ownerFolder : lastFolder;
}

void ClippingEditorWindow::rememberFolderOf(const QString& path)
{
    // Keeps the directory without the file name: /clips/stage.xml gives /clips.
    lastFolder = QFileInfo(path).absolutePath();
}

QString ClippingEditorWindow::chooseFile(UserPrompt::FileMode mode, const QString& caption, const char* filter)
{
    const QString path = UserPrompt::chooseFile(mode, caption, chooserFolder(), tr(filter));
    // An empty path means the dialog was cancelled; the remembered folder then stays as it was.
    if (!path.isEmpty())
        rememberFolderOf(path);
    return path;
}

bool ClippingEditorWindow::loadXML(const QString& path)
{
    // Through the store's bounded loader: a file from elsewhere nested deep enough would exhaust the
    // stack of an unbounded parse.
    qtXmlSettings settings;
    // Loading comes before anything is touched, so a refused file leaves the scene, the file name
    // and the title unchanged.
    if (!settings.loadFile(path, false, false))
        return false;
    // Must precede the scene's own load, which may replace the item the panel points to.
    dropItemEditorItem();
    clippingScene()->loadXML(settings.root);
    fileName = path;
    rememberFolderOf(path);
    updateWindowTitle();
    return true;
}

bool ClippingEditorWindow::saveXML(const QString& path)
{
    QDomDocument document(QStringLiteral("mydocument"));
    document.appendChild(clippingScene()->toXML());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    document.save(stream, 4);
    // The text sits in the stream's buffer until now, so its status tells nothing before this
    // flush. Flushing the file as well brings up errors, such as a full disk, that would otherwise
    // appear only on closing.
    stream.flush();
    if (stream.status() != QTextStream::Ok || !file.flush())
        return false;
    // The name is taken over only after a complete write; save() relies on this to tell whether
    // saveAs() really wrote a file.
    fileName = path;
    rememberFolderOf(path);
    updateWindowTitle();
    return true;
}

bool ClippingEditorWindow::saveImage(const QString& path, int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it needs a fill before anything is painted. A width or
    // height of 0 yields a null image, which QImage::save() refuses with false.
    image.fill(Qt::white);
    clippingScene()->renderToImage(&image);
    return image.save(path);
}

bool ClippingEditorWindow::writeXMLOrWarn(const QString& path)
{
    if (saveXML(path))
        return true;
    UserPrompt::ask(UserPrompt::Icon::Warning, tr("Clipping Editor"),
        tr("Could not save the clipping file %1.").arg(QDir::toNativeSeparators(path)), UserPrompt::Ok,
        UserPrompt::Ok, this);
    return false;
}

void ClippingEditorWindow::open()
{
    const QString path = chooseFile(UserPrompt::FileMode::Open, tr("Select File"), kClippingFilter);
    // A cancelled dialog and a successful load both end here; the warning is for a refused file
    // only.
    if (path.isEmpty() || loadXML(path))
        return;
    UserPrompt::ask(UserPrompt::Icon::Warning, tr("Clipping Editor"),
        tr("Could not open the clipping file %1: %2.")
            .arg(QDir::toNativeSeparators(path), unreadableClippingCause(path)),
        UserPrompt::Ok, UserPrompt::Ok, this);
}

// True means that a name was chosen, not that the file was written. False stands for a cancelled
// dialog.
bool ClippingEditorWindow::saveAs()
{
    const QString path = chooseFile(UserPrompt::FileMode::Save, tr("Select File"), kClippingFilter);
    if (path.isEmpty())
        return false;
    writeXMLOrWarn(path);
    return true;
}

bool ClippingEditorWindow::save()
{
    if (fileName.isEmpty())
        return saveAs() && !fileName.isEmpty(); // a name chosen but not written is no save
    if (flavour() == Flavour::Ploverbay)
        return writeXMLOrWarn(fileName);

    const QFileInfo info(fileName);
    // baseName() stops at the first dot, so /clips/stage.left.xml is paired with /clips/stage.png.
    // Names that differ only after that dot share one mask.
    const QString maskPath = QDir(info.path()).filePath(info.baseName() + QStringLiteral(".png"));
    // The mask gets the size of the reference image. With none set, the size is 0 x 0 and
    // saveImage() reports failure.
    const QSize size = ui->graphicsView->referenceImage.size();
    if (!saveImage(maskPath, size.width(), size.height())) {
        qCDebug(lcUi).noquote() << "Could not save mask image " + maskPath;
        // The capture reads this picture, not the XML: without it the clipping is not in effect.
        UserPrompt::ask(UserPrompt::Icon::Warning, tr("Clipping Editor"),
            tr("Could not save the mask image %1.").arg(QDir::toNativeSeparators(maskPath)), UserPrompt::Ok,
            UserPrompt::Ok, this);
    }
    emit clippingSaved();
    // The result speaks for the XML alone. A mask that failed has been warned about above, but
    // accept() still closes the window.
    return writeXMLOrWarn(fileName);
}

bool ClippingEditorWindow::exportImage()
{
    const QString path = chooseFile(UserPrompt::FileMode::Save, tr("Save Image"), kImageFilter);
    if (path.isEmpty())
        return false;
    // One request serves both questions; only the label changes, so the height is offered as 1000
    // again whatever width was entered.
    UserPrompt::NumberRequest request;
    request.title = tr("Image Export");
    request.value = 1000;
    request.minimum = 1;
    // At the upper limit in both directions the image takes 10000 x 10000 x 4 bytes, about 400 MB.
    request.maximum = 10000;
    request.step = 1;
    request.parent = this;
    request.label = tr("Image width");
    const std::optional<double> width = UserPrompt::askNumber(request);
    if (!width)
        return false;
    request.label = tr("Image height");
    const std::optional<double> height = UserPrompt::askNumber(request);
    if (!height)
        return false;
    return saveImage(path, int(*width), int(*height));
}

void ClippingEditorWindow::accept()
{
    // A cancelled name dialog or a failed write keeps the window open, so the edits are not lost.
    if (save())
        close();
}

void ClippingEditorWindow::about()
{
    UserPrompt::ask(UserPrompt::Icon::Information, tr("About Clipping Editor"),
        tr("The <b>Clipping Editor</b> allows to edit clipping with live preview on projectors."),
        UserPrompt::Ok, UserPrompt::Ok, this);
}

void ClippingEditorWindow::loadReferenceImage()
{
    const QString path = chooseFile(UserPrompt::FileMode::Open, tr("Open Image"), kImageFilter);
    if (!path.isEmpty())
        loadReferenceImage(path);
}

void ClippingEditorWindow::loadReferenceImage(QString path)
{
    QPixmap image;
    // A picture that cannot be read leaves the present one in place, without a message.
    if (!image.load(path))
        return;
    ui->graphicsView->referenceImage = image;
    ui->graphicsView->viewport()->update();
}

void ClippingEditorWindow::clearReferenceImage()
{
    ui->graphicsView->referenceImage = QPixmap();
    // Assigning the view's member does not repaint anything, so the viewport has to be told. The
    // same holds for the other places that set the picture.
    ui->graphicsView->viewport()->update();
}

void ClippingEditorWindow::setReferenceImage(QPixmap& image, float opacity)
{
    ui->graphicsView->referenceImage = image;
    // The opacity stays in force for pictures that loadReferenceImage() sets later, as that method
    // does not touch it.
    ui->graphicsView->referenceOpacity = opacity;
    ui->graphicsView->viewport()->update();
}

void ClippingEditorWindow::setReferenceImage(QPixmap& image)
{
    setReferenceImage(image, 1.0f);
}

void ClippingEditorWindow::clearScene()
{
    // clear() deletes the items, so the panel has to let go of its item first.
    dropItemEditorItem();
    ClippingScene* scene = clippingScene();
    scene->clear();
    // clear() leaves the background brush alone, hence the explicit return to white.
    scene->setBackgroundBrush(QBrush(Qt::white, Qt::SolidPattern));
}

void ClippingEditorWindow::onDeleteSelectedItems()
{
    dropItemEditorItem();
    // The list is a copy, so removing items, which alters the selection, does not disturb the
    // loop.
    const QList<QGraphicsItem*> selected = clippingScene()->selectedItems();
    for (QGraphicsItem* item : selected) {
        // removeItem() passes ownership to the caller, hence the delete. It also emits
        // selectionChanged while the item still exists, which lets refreshItemEditor() drop it in
        // time.
        clippingScene()->removeItem(item);
        delete item;
    }
}

void ClippingEditorWindow::on_actionSetBgColor_triggered()
{
    ClippingScene* scene = clippingScene();
    UserPrompt::ColorRequest request;
    request.initial = scene->backgroundBrush().color();
    request.parent = this;
    const QColor colour = UserPrompt::chooseColor(request);
    // An invalid colour means the dialog was cancelled.
    if (colour.isValid())
        scene->setBackgroundBrush(QBrush(colour, Qt::SolidPattern));
}

void ClippingEditorWindow::on_actionSetItemColor_triggered()
{
    const QList<QGraphicsItem*> selected = clippingScene()->selectedItems();
    if (selected.isEmpty())
        return;
    UserPrompt::ColorRequest request;
    // The dialog opens with the first selected item's colour; if that item has no brush, the
    // request keeps its default.
    if (QAbstractGraphicsShapeItem* first = asShape(selected.first()))
        request.initial = first->brush().color();
    request.parent = this;
    const QColor colour = UserPrompt::chooseColor(request);
    if (!colour.isValid())
        return;
    for (QGraphicsItem* item : selected)
        if (QAbstractGraphicsShapeItem* shape = asShape(item))
            shape->setBrush(QBrush(colour, Qt::SolidPattern));
    ui->graphicsView->shapeColor = colour;
}

void ClippingEditorWindow::on_actionSetItemBlur_triggered()
{
    const QList<QGraphicsItem*> selected = clippingScene()->selectedItems();
    if (selected.isEmpty())
        return;
    UserPrompt::NumberRequest request;
    request.title = tr("Blur Radius");
    request.label = tr("Select blur radius");
    // The dialog starts at 0 and not at the blur the items have now. Accepting 0 still gives each
    // item an effect, with a radius of 0.
    request.value = 0;
    request.minimum = 0;
    request.maximum = 20;
    request.step = 1;
    request.parent = this;
    const std::optional<double> radius = UserPrompt::askNumber(request);
    if (!radius)
        return;
    for (QGraphicsItem* item : selected) {
        auto* effect = new QGraphicsBlurEffect; // the item owns it and deletes the one it replaces
        effect->setBlurRadius(int(*radius));
        item->setGraphicsEffect(effect);
    }
}

void ClippingEditorWindow::on_actionInvert_triggered()
{
    ClippingScene* scene = clippingScene();
    const QColor background = scene->backgroundBrush().color();
    scene->setBackgroundBrush(QBrush(complement(background), Qt::SolidPattern));
    for (QGraphicsItem* item : scene->items())
        if (QAbstractGraphicsShapeItem* shape = asShape(item))
            shape->setBrush(QBrush(complement(shape->brush().color()), Qt::SolidPattern));
    // The old background becomes the drawing colour. With white shapes on black, the result is
    // black shapes on white, and black, the former background, matches them.
    ui->graphicsView->shapeColor = background;
}

void ClippingEditorWindow::on_actionTogglePreview_triggered(bool on)
{
    if (on) {
        // Order matters for subclasses that send a warp mesh here: the client needs it before the
        // shapes arrive. Switching off clears only the overlay and sends no new shapes.
        initRemoteDraw();
        drawRemote();
    } else {
        clearOverlay();
    }
}

void ClippingEditorWindow::onToolSelected(QAction* action)
{
    ui->graphicsView->tool = action->data().toInt();
    // Clearing the selection also disables the point tools, through onSceneSelectionChanged().
    if (action == ui->actionAddPolygon)
        clippingScene()->clearSelection();
}

void ClippingEditorWindow::onSceneChanged()
{
    if (previewActive()) {
        drawRemote();
        drawOverlay();
    }
    // Outside the preview test, because the panel has to follow the scene with the preview off as
    // well.
    refreshItemEditor();
}

void ClippingEditorWindow::onSceneSelectionChanged()
{
    updatePointTools();
    refreshItemEditor();
}

void ClippingEditorWindow::updatePointTools()
{
    const QList<QGraphicsItem*> selected = clippingScene()->selectedItems();
    // The size is tested first, since first() must not be called on an empty list.
    const bool onePolygon
        = selected.size() == 1 && selected.first()->type() == ManipulatablePolygonItem::Type;
    ui->actionAddPoint->setEnabled(onePolygon);
    ui->actionRemovePoint->setEnabled(onePolygon);
    ui->actionEditPoints->setEnabled(onePolygon);
}

void ClippingEditorWindow::onSceneMouseMoved()
{
    // A mouse move redraws only the cross hair; the shapes are sent again when the scene itself
    // changes.
    if (previewActive())
        drawOverlay();
}

void ClippingEditorWindow::refreshItemEditor()
{
    GraphicsItemEditor* panel = ui->itemEditor;
    const QList<QGraphicsItem*> selected = clippingScene()->selectedItems();
    // Several selected items count as none. Even a single one leaves the panel empty if asShape()
    // finds no brush on it.
    if (selected.size() == 1) {
        panel->currentItem = asShape(selected.first());
        panel->updateUI();
        panel->currentVertexIndex = ui->graphicsView->selectedPoint;
    } else {
        panel->currentItem = nullptr;
        panel->updateUI();
        panel->currentVertexIndex = 0;
    }
    panel->updateUI();
}

// To be called ahead of whatever deletes items or exchanges the scene; the panel has no other
// notice that its pointer is about to go stale.
void ClippingEditorWindow::dropItemEditorItem()
{
    ui->itemEditor->currentItem = nullptr;
    ui->itemEditor->updateUI();
}

bool ClippingEditorWindow::previewActive() const
{
    // Visibility counts too, so changes made to a caller's scene while the window is hidden send
    // nothing.
    return isVisible() && ui->actionTogglePreview->isChecked();
}

QPointF ClippingEditorWindow::cursorScenePos() const
{
    const ClippingView* view = ui->graphicsView;
    // Goes from screen to viewport to scene coordinates. The position is not clamped, so a cursor
    // outside the view gives a point outside the visible area.
    return view->mapToScene(view->viewport()->mapFromGlobal(QCursor::pos()));
}

// Plain outputs need no preparation; subclasses override this to send what must precede the first
// drawing.
void ClippingEditorWindow::initRemoteDraw() { }

void ClippingEditorWindow::drawRemote()
{
    for (const std::shared_ptr<RemoteProjector>& output : projectors)
        clippingScene()->drawRemote(output);
}

void ClippingEditorWindow::drawOverlay()
{
    if (projectors.empty())
        return;
    const QPointF cursor = cursorScenePos();
    for (const std::shared_ptr<RemoteProjector>& output : projectors)
        drawCrossHair(*output, cursor);
}

void ClippingEditorWindow::drawCrossHair(
    RemoteProjector& output, const QPointF& cursor, double x0, double y0, double x1, double y1) const
{
    const QRectF space = clippingScene()->sceneRect();
    const int w = output.getWidth();
    const int h = output.getHeight();
    // The same stretch as in drawDirect(), so the lines meet the shapes. In a scene 1000 wide, a
    // cursor at 375 with a box from 0.25 to 0.75 gives column 480 of 1920; at 100 it gives -576,
    // left of the output.
    const int x = int((cursor.x() / space.width() - x0) / (x1 - x0) * w);
    const int y = int((cursor.y() / space.height() - y0) / (y1 - y0) * h);
    // The old cross must be cleared before the new lines are drawn, and the swap is requested
    // last, when both are complete.
    output.clearL1();
    output.drawLineRGBL1(x, 0, x, h, 255, 128, 0);
    output.drawLineRGBL1(0, y, w, y, 255, 128, 0);
    output.bufferSwapRequestL1();
}

void ClippingEditorWindow::clearOverlay()
{
    for (const std::shared_ptr<RemoteProjector>& output : projectors) {
        output->clearL1();
        output->bufferSwapRequestL1();
    }
}

void ClippingEditorWindow::updateWindowTitle()
{
    // The main program's owners title the window themselves.
    if (!standalone || flavour() != Flavour::Ploverbay)
        return;
    const QString name = fileName.isEmpty() ? QStringLiteral("untitled.xml") : fileName;
    if (projectors.empty())
        setWindowTitle(tr("ClippingEditor: %1").arg(name));
    else if (projectors.size() == 1)
        setWindowTitle(tr("ClippingEditor: %1 -> single display").arg(name));
    else
        setWindowTitle(tr("ClippingEditor: %1 -> multiple displays").arg(name));
}

void ClippingEditorWindow::fitView()
{
    // A fixed square of 1000 x 1000 scene units fills the view whatever the window's shape, so
    // circles look oval unless the viewport is square. The fit depends on the viewport's size and
    // is therefore repeated on resize and on show.
    ui->graphicsView->fitInView(QRectF(0, 0, 1000, 1000), Qt::IgnoreAspectRatio);
}

void ClippingEditorWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    fitView();
}

void ClippingEditorWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    fitView();
}

void ClippingEditorWindow::closeEvent(QCloseEvent* event)
{
    // Asks the action alone, because previewActive() would also require the window to be visible.
    if (ui->actionTogglePreview->isChecked())
        clearOverlay();
    // Closing does not ask about unsaved edits; only accept() saves beforehand.
    event->accept();
}

void ClippingEditorWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void ClippingEditorWindow::retranslate()
{
    const QString title = windowTitle(); // set by the owner or updateWindowTitle(), not by the form
    ui->retranslateUi(this);
    // retranslateUi() restores the form's own action texts, so the labels that depend on the
    // standalone mode have to be set again.
    setStandalone(standalone);
    setWindowTitle(title);
}
