#include "MainwindowPlover.h"

#include "apps/plover/widgets/ui_MainwindowPlover.h"
#include "core/project/UserPrompt.h"
#include "ui/channel/RecentFilesManager.h"
#include "ui/clipping/widgets/ClippingEditorGlobalWindow.h"
#include "ui/view3d/widgets/HvlGLWidget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QSettings>
#include <QSignalBlocker>
#include <QStatusBar>

#include <iostream>

bool MainwindowPlover::maybeSave()
{
    // A field still being typed in stores its value when it loses the focus; that happens here, before
    // the question, and not after the next project replaced the one it belongs to.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    if (!isProjectLoaded() || !project.isModified())
        return true;
    const UserPrompt::Button answer = UserPrompt::ask(UserPrompt::Icon::Warning, tr("Application"),
        tr("The project has been modified.\nDo you want to save your changes?"),
        UserPrompt::Save | UserPrompt::Discard | UserPrompt::Cancel, UserPrompt::NoButton, this);
    if (answer == UserPrompt::Discard)
        return true;
    if (answer != UserPrompt::Save)
        return false;
    // Going on after a failed save would lose the edits the user just chose to keep.
    return saveProjectFile(project.projectFileName);
}

void MainwindowPlover::closeEvent(QCloseEvent* event)
{
    if (!maybeSave()) {
        event->ignore();
        return;
    }
    QSettings settings;
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    settings.setValue(QStringLiteral("windowState"), saveState());
    event->accept();
    QApplication::closeAllWindows();
}

void MainwindowPlover::loadProject()
{
    if (!maybeSave())
        return;
    QSettings settings;
    const QString file = UserPrompt::chooseFile(UserPrompt::FileMode::Open, tr("Select Project"),
        settings.value(QStringLiteral("project/pathname"), QString()).toString(),
        tr("Project Files (*.hvlconfig)"));
    if (file.isEmpty())
        return;
    settings.setValue(QStringLiteral("project/pathname"), QFileInfo(file).absolutePath());
    loadProject(file);
}

bool MainwindowPlover::loadProject(QString file)
{
    setUiEnabled(false);
    // The main program writes a converted Tarvik project as plain XML; it opens here as well.
    if (!project.loadAllowingPlainXml(file)) {
        std::cerr << "couldn't load project " << file.toLocal8Bit().constData() << std::endl;
        showNoProject();
        UserPrompt::ask(UserPrompt::Icon::Critical, tr("Load Project"),
            tr("Failed to load project. \nThe file might be not a project file or is in a too old format.")
                + QLatin1Char('\n') + project.loadFailure(),
            UserPrompt::Ok);
        return false;
    }
    recentFiles->addRecentFile(file);
    onProjectChanged();
    setUiEnabled(true);
    return true;
}

void MainwindowPlover::showNoProject()
{
    // The editors and lists may still point into the model the failed load replaced or half-read;
    // they let go now, while those objects still exist.
    bindMappingEditors(-1);
    ui->projectorSettings->setChannels({});
    ui->projectorSettings->setEnabled(false);
    {
        const QSignalBlocker block(ui->lv_projector->selectionModel());
        projectorListModel.setStringList({});
    }
    {
        const QSignalBlocker block(ui->cb_mappings);
        ui->cb_mappings->clear();
    }
    clippingWindow->hide();
    referenceImage = QPixmap();
    updateWindowTitle();
    updateStatusBar();
    update2dView();
    // The 3D view is not redrawn without a project: it lets go of the old screens and picture here.
    updateTexture();
    if (view3d->isValid()) {
        view3d->setNumberOfMappings(0);
        view3d->setNumberOfClouds(0);
        view3d->setNumberOfObjects(0);
        view3d->update();
    }
}

bool MainwindowPlover::saveProjectFile(const QString& file)
{
    statusBar()->showMessage(tr("Saving ..."));
    if (project.save(file)) {
        statusBar()->showMessage(tr("Saving done"), 3000);
        return true;
    }
    statusBar()->showMessage(tr("Saving failed"), 3000);
    const QString why = project.saveFailure();
    UserPrompt::ask(UserPrompt::Icon::Critical, tr("Save Project"),
        tr("The project could not be saved to %1.\nIts changes are not saved.").arg(file)
            + (why.isEmpty() ? QString() : QLatin1Char('\n') + why),
        UserPrompt::Ok, UserPrompt::Ok, this);
    return false;
}

void MainwindowPlover::saveProject()
{
    if (!isProjectLoaded()) {
        statusBar()->showMessage(tr("not initialized: didn't save"), 3000);
        return;
    }
    saveProjectFile(project.projectFileName);
}

void MainwindowPlover::saveProjectAs()
{
    const QString file = UserPrompt::chooseFile(UserPrompt::FileMode::Save, tr("Select Project File Name"),
        project.projectFolder, tr("Project Files (*.hvlconfig)"));
    if (file.isEmpty())
        return;
    // Names relative to the old folder would name nothing beside a file in another folder: there they
    // are written as absolute paths to the same database and picture.
    const QString oldDatabase = project.dbFileName;
    const QString oldImage = project.fnmImage;
    if (QFileInfo(file).absolutePath() != QFileInfo(project.projectFolder).absoluteFilePath()) {
        if (!oldDatabase.isEmpty() && QDir::isRelativePath(oldDatabase))
            project.dbFileName = project.databasePath();
        if (!oldImage.isEmpty() && QDir::isRelativePath(oldImage))
            project.fnmImage = project.getImageFilename(false);
    }
    // The window goes on with the new file only when it was written.
    if (saveProjectFile(file)) {
        loadProject(file);
        return;
    }
    project.dbFileName = oldDatabase;
    project.fnmImage = oldImage;
}

void MainwindowPlover::openDatabase()
{
    // The action is reachable by code even after a failed load; a database must not bring back a
    // model that no longer counts as loaded.
    if (!isProjectLoaded())
        return;
    QString file = UserPrompt::chooseFile(
        UserPrompt::FileMode::Open, tr("Open Database"), project.projectFolder, tr("Database (*.db)"));
    if (file.isEmpty())
        return;
    const UserPrompt::Button answer = UserPrompt::ask(UserPrompt::Icon::Question,
        tr("A database was selected."), tr("Keep file path relative to project path?"),
        UserPrompt::Yes | UserPrompt::No, UserPrompt::Yes, this);
    if (answer == UserPrompt::Yes)
        file = QDir(project.projectFolder).relativeFilePath(file);
    setEnabled(false);
    if (project.setDataBase(file))
        onProjectChanged();
    else
        UserPrompt::ask(UserPrompt::Icon::Warning, tr("Plover"),
            tr("Setting new database faile.\n Kept old databse."), UserPrompt::Ok, UserPrompt::Ok, this);
    setEnabled(true);
}

void MainwindowPlover::openImage()
{
    if (!isProjectLoaded())
        return;
    const QString file = UserPrompt::chooseFile(UserPrompt::FileMode::Open, tr("Open Image"), chooserFolder(),
        tr("Image Files (*.png *.jpg *.bmp *.tif)"));
    if (file.isEmpty())
        return;
    rememberChooserFolder(file, false);
    // The size is read from the header first, so that an oversized picture is refused before its
    // pixels are decoded.
    const QSize size = QImageReader(file).size();
    const bool tooBig
        = size.isValid() && (size.width() > kMaximumImageSize || size.height() > kMaximumImageSize);
    const QPixmap image = tooBig ? QPixmap() : QPixmap(file);
    if (!tooBig && image.isNull()) {
        UserPrompt::ask(UserPrompt::Icon::Warning, tr("Reference Image"),
            tr("Image could not be loaded.\nPlease select a different image."), UserPrompt::Ok,
            UserPrompt::Ok, this);
        return;
    }
    if (tooBig || image.width() > kMaximumImageSize || image.height() > kMaximumImageSize) {
        UserPrompt::ask(UserPrompt::Icon::Warning, tr("Reference Image"),
            tr("Image is too big.\nPlease select an image not larger than 8192x8192."), UserPrompt::Ok,
            UserPrompt::Ok, this);
        return;
    }

    const QString stored = file.startsWith(project.projectFolder, Qt::CaseSensitive)
        ? QDir(project.projectFolder).relativeFilePath(file)
        : QFileInfo(file).absoluteFilePath();
    if (stored != project.fnmImage) {
        project.fnmImage = stored;
        emit project.settingsChanged();
        project.setModified(true);
    }

    referenceImage = image;
    updateTexture();
    updateSettingsView();
    update2dView();
    update3dView();
    updateStatusBar();
    if (clippingWindow->isVisible())
        updateClippingEditor();
}

void MainwindowPlover::onProjectChanged()
{
    updateWindowTitle();
    {
        const QSignalBlocker block(ui->cb_mappings);
        ui->cb_mappings->clear();
        for (size_t i = 0; i < project.mappings.size(); ++i)
            ui->cb_mappings->addItem(QString::number(i));
        ui->cb_mappings->setCurrentIndex(0);
    }
    bindMappingEditors(0);

    referenceImage = QPixmap(project.getImageFilename(false));
    updateTexture();

    updateSettingsView();
    // The rows are the new project's: the selection is made afresh and handed on once, also when it
    // covers the same rows as before (the channel editor must drop the old project's channels).
    {
        const QSignalBlocker block(ui->lv_projector->selectionModel());
        ui->lv_projector->selectionModel()->clearSelection();
        updateProjectorListView();
        ui->lv_projector->selectAll();
    }
    onProjectorSelectionChanged(ui->lv_projector->selectionModel()->selection(), QItemSelection());

    update2dView();
    update3dView();
    updateStatusBar();
    if (clippingWindow->isVisible())
        updateClippingEditor();

    connectProjectorPreview();
}
