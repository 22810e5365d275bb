/*
 * Leads the user through the pages of a new project and builds the project on disk at Finish. The
 * first page checks name and folder and records the consent to replace an old project; the later
 * pages leave their input in wizard fields, the two item models and the screen editor. accept
 * reads all of these, removes the replaced project, makes the folders, writes the camera database
 * and then creates, fills and saves the project. A failure before the end leaves the wizard open,
 * with newProjectPath empty, so the user can try again.
 */
#include "ui/wizard/widgets/ProjectWizardKestrel.h"

#include "core/database/DbCamera.h"
#include "core/database/DbSqlite3.h"
#include "core/geometry/Mapping.h"
#include "core/project/UserPrompt.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "ui/channel/widgets/SimpleScreenWidget.h"
#include "ui/wizard/ChannelTable.h"
#include "ui/wizard/GeneratedCalibration.h"
#include "ui/wizard/ProjectCreation.h"
#include "ui/wizard/ProjectFolders.h"
#include "ui/wizard/widgets/CameraPage.h"
#include "ui/wizard/widgets/ProjectorPage.h"

#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <exception>
#include <memory>

namespace {

// Used twice and has to agree: accept writes the file of this name in the project's camera folder,
// and createProject passes the bare name to the project.
const char* const kCameraDatabase = "camera.dbz";

} // namespace

BasicPage::BasicPage(QWidget* parent)
    : QWizardPage(parent)
{
    setTitle(tr("Basic Settings"));
    nameEdit = new QLineEdit(this);
    pathEdit = new QLineEdit(this);
    browseButton = new QPushButton(QStringLiteral("..."), this);
    hintLabel = new QLabel(this);
    hintLabel->setWordWrap(true);
    hintLabel->setStyleSheet(QStringLiteral("color: #c00000;"));
    hintLabel->hide();

    auto* layout = new QFormLayout(this);
    layout->addRow(tr("Projectname:"), nameEdit);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(pathEdit);
    pathRow->addWidget(browseButton);
    layout->addRow(tr("Path:"), pathRow);
    layout->addRow(hintLabel);

    // The asterisk makes a field mandatory: QWizardPage::isComplete stays false until its text
    // differs from the initial one, here empty, and the wizard re-evaluates its buttons as the
    // text changes.
    registerField(QStringLiteral("projectName*"), nameEdit);
    registerField(QStringLiteral("projectPath*"), pathEdit);
    connect(browseButton, &QPushButton::clicked, this, &BasicPage::selectProjectorPath);
    connect(nameEdit, &QLineEdit::textChanged, this, &BasicPage::updateHint);
    connect(pathEdit, &QLineEdit::textChanged, this, &BasicPage::updateHint);
}

void BasicPage::initializePage() { }

// An empty name gets no hint, so a fresh page does not open with an error; isComplete still holds
// the user back. The path takes part in the check, which is why edits of either field lead here.
void BasicPage::updateHint()
{
    const QString name = nameEdit->text();
    const QString problem
        = name.isEmpty() ? QString() : projectfolders::projectNameProblem(pathEdit->text(), name);
    if (!problem.isEmpty())
        hintLabel->setText(problem);
    hintLabel->setVisible(!problem.isEmpty());
}

bool BasicPage::isComplete() const
{
    const QString path = pathEdit->text();
    // The empty path is refused separately because QDir takes it for the current directory, which
    // exists.
    return QWizardPage::isComplete() && projectfolders::projectNameProblem(path, nameEdit->text()).isEmpty()
        && !path.isEmpty() && QDir(path).exists();
}

bool BasicPage::validatePage()
{
    // Consent from an earlier pass must not survive a changed name or path, so each validation
    // starts without any.
    replacedParent.clear();
    replacedName.clear();
    const QString parent = pathEdit->text();
    const QString name = nameEdit->text();
    if (!projectfolders::projectNameProblem(parent, name).isEmpty())
        return false;
    const QString folder = QDir(parent).filePath(name);
    // QFileInfo::exists follows links and is false for a link whose target is gone. The second
    // test catches such a link, which still occupies the name.
    if (!QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink())
        return true;

    UserPrompt::Request question;
    question.icon = UserPrompt::Icon::Question;
    question.text = QStringLiteral("This project already exists.");
    question.informativeText = QStringLiteral("Do you want to delete the old project first?\nOtherwise you "
                                              "have to cancel and use a different name.");
    question.buttons = UserPrompt::Yes | UserPrompt::Cancel;
    question.defaultButton = UserPrompt::Cancel;
    if (UserPrompt::ask(question) != UserPrompt::Yes)
        return false;
    // Only a real project folder may go, and not before Finish: Cancel after Yes loses nothing.
    const QString refusal = projectfolders::checkProjectFolder(parent, name);
    if (!refusal.isEmpty()) {
        warnNotDeleted(refusal, this);
        return false;
    }
    // Both parts are kept so that accept can compare them with the final fields and delete nothing
    // but the folder the user agreed to.
    replacedParent = parent;
    replacedName = name;
    return true;
}

void BasicPage::warnNotDeleted(const QString& refusal, QWidget* parent)
{
    UserPrompt::Request warning;
    warning.icon = UserPrompt::Icon::Warning;
    warning.text = tr("Were not able to delete this project path.\nMaybe this project is currently "
                      "open.\nPlease select another path.");
    warning.informativeText = refusal;
    warning.parent = parent;
    UserPrompt::ask(warning);
}

void BasicPage::selectProjectorPath()
{
    UserPrompt::FileRequest request;
    request.mode = UserPrompt::FileMode::Folder;
    request.caption = tr("Select Path");
    request.folder = pathEdit->text();
    // A cancelled dialog returns an empty string, which leaves the typed path as it is.
    const QString chosen = UserPrompt::chooseFile(request);
    if (!chosen.isEmpty())
        pathEdit->setText(chosen);
}

ProjectWizardKestrel::ProjectWizardKestrel(int maxProjectors, QWidget* parent)
    : QWizard(parent)
{
    newProjectPath.clear();
    // Made before the camera page, which takes the pointer in its constructor.
    selectedCameras = new QStandardItemModel(this);
    basicPage = new BasicPage(this);
    projectorPage = new ProjectorPage(this);
    channelModel = projectorPage->tableModel();
    // The null first model means there is no selection of calibrated cameras, so the page offers
    // only the uncalibrated editor.
    cameraPage = new CameraPage(nullptr, selectedCameras, this);
    // The lower bound is 1 unless the maximum is smaller: a maximum of 8 gives the range 1 to 8, a
    // maximum of 0 gives 0 to 0.
    projectorPage->setProjectorCountRange(std::min(maxProjectors, 1), maxProjectors);

    setPage(BasicPageId, basicPage);
    auto* screenPage = new QWizardPage(this);
    screenPage->setTitle(tr("Screen Geometry"));
    auto* screenLayout = new QVBoxLayout(screenPage);
    screenEditor = new SimpleScreenWidget(screenPage);
    screenEditor->setMarkersVisible(false);
    screenEditor->setAvailableTypes(
        { Mapping::Orthographic, Mapping::Cylindrical, Mapping::SphericalLongLat });
    // At its own size in the corner, so a larger wizard does not spread the type row from the picture.
    screenLayout->addWidget(screenEditor, 0, Qt::AlignLeft | Qt::AlignTop);
    screenEditor->fitPictures();
    setPage(ScreenPageId, screenPage);
    setPage(ChannelPageId, projectorPage);
    setPage(CameraPageId, cameraPage);

    setWindowTitle(tr("New Project"));
    // With independent pages, going Back neither cleans up a page nor has it initialized again, so
    // what the user entered stays.
    setOption(QWizard::IndependentPages, true);
    setOption(QWizard::HaveHelpButton, true);
    setWizardStyle(QWizard::ModernStyle);
    resize(750, 500);
    connect(this, &QWizard::helpRequested, this, &ProjectWizardKestrel::showHelp);
}

// Spells out the order of the pages instead of relying on their ids, which have a gap between 2
// and 5. The -1 after the camera page marks it as the last one, where QWizard offers Finish. A new
// page needs a case here as well as its setPage call.
int ProjectWizardKestrel::nextId() const
{
    switch (currentId()) {
    case BasicPageId:
        return ScreenPageId;
    case ScreenPageId:
        return ChannelPageId;
    case ChannelPageId:
        return CameraPageId;
    default:
        return -1;
    }
}

QString ProjectWizardKestrel::helpText(int pageId)
{
    switch (pageId) {
    case BasicPageId:
        return tr("Projectname such as \"Test\" \nProjectpath  such as c:/project");
    case ScreenPageId:
        return tr(
            "The screen geometry is important to measure the projection correctly.\n\nDefault reference "
            "markers on screen corners and edges will be generated\nto support camera position and "
            "orientation detection during calibration.\n\nA default mapping, matching the selected "
            "screen geometry will be setup.\n\nAll screen geometry settings, resulting markers and "
            "mapping can be changed later on.");
    case ChannelPageId:
        return tr("<p>It is important to type in the IPs of the PCs which are connected to the projectors. "
                  "Depending on the project it is possible that multiple projectors are connected to one "
                  "computer. By default one Pavrin with multiple subchannels is running on those machines. "
                  "If multiple Pavrins are running on one machine, different ports need to be configured for "
                  "each instance.</p><p>It is although necessary to type in the resolution of the "
                  "projectors.</p>");
    default:
        return {};
    }
}

void ProjectWizardKestrel::showHelp()
{
    // The camera page has no text, so the Help button does nothing there.
    const QString text = helpText(currentId());
    if (text.isEmpty())
        return;
    UserPrompt::ask(
        UserPrompt::Icon::Information, tr("Wizard Help"), text, UserPrompt::Ok, UserPrompt::Ok, this);
}

// Tests whether the folder can be entered. Only the local QDir moves; the working directory of the
// process stays as it is.
bool ProjectWizardKestrel::enterProjectFolder(const QString& parent, const QString& name)
{
    QDir folder(parent);
    return folder.cd(name);
}

bool ProjectWizardKestrel::createProject(SorelProjectKestrel& project, const QString& folder,
    const QString& name, int projectorCount, const std::vector<CameraIdentifier>& cameras)
{
    return project.create(folder, name, projectorCount, cameras, QString::fromLatin1(kCameraDatabase));
}

void ProjectWizardKestrel::warnFolderNotMade(const QString& folder)
{
    UserPrompt::Request warning;
    warning.icon = UserPrompt::Icon::Warning;
    warning.text = tr("The project folder %1 could not be made: %2.")
                       .arg(QDir::toNativeSeparators(folder), projectfolders::folderCreationError(folder));
    warning.parent = this;
    UserPrompt::ask(warning);
}

// Call this only for a folder made by the running Finish, and only after the project object is
// gone: the whole tree is removed. A removal that fails is just logged, since the user has already
// been told about the failed creation.
void ProjectWizardKestrel::abandonCreation(const QString& folder, const QString& detail)
{
    UserPrompt::Request box;
    box.icon = UserPrompt::Icon::Critical;
    box.title = QStringLiteral("A critical error has occurred!");
    box.text = QStringLiteral("Couldn't create project.");
    box.informativeText = detail;
    UserPrompt::ask(box);
    // This Finish made the folder (it did not exist before), so everything below it is its own.
    if (!projectfolders::removeDir(folder))
        qWarning().noquote() << "The unfinished project folder" << folder
                             << "could not be removed completely.";
}

// Runs on a project that createProject has already set up. The order matters: the screen must have
// its shape before the reference markers are computed from it, and the save comes last so that it
// covers everything before it. A false return stops at the first failing step; error must not be
// null, because the messages are written through it.
bool ProjectWizardKestrel::completeProject(SorelProjectKestrel& project, QString* error)
{
    const int count = field(QStringLiteral("projectorCount")).toInt();
    const int type = field(QStringLiteral("channelType")).toInt();
    const int slicing = field(QStringLiteral("sliceChannels")).toInt();
    const std::vector<QStringList> rows = ChannelTable::rowsOf(*channelModel);
    if (!ProjectCreation::applyChannels(project, rows, count, type, slicing, error))
        return false;
    if (!project.database
        || !ProjectCreation::writeRenderClientRows(*project.database, rows, type, slicing)) {
        *error = tr("The project database is not open.");
        return false;
    }

    // The editor reports a position in its list of available types, not a Mapping value. A
    // position of -1 or past the end falls back to Orthographic.
    const int offered = screenEditor->typeIndex();
    const int screenType = offered >= 0 && size_t(offered) < screenEditor->availableTypes.size()
        ? screenEditor->availableTypes[size_t(offered)]
        : Mapping::Orthographic;
    // A screen the project already has is reshaped; one is added only when there is none.
    Mapping* screen = project.screens.empty() ? project.addScreen(screenType) : project.screens.front();
    ProjectCreation::shapeScreen(*screen, screenType, screenEditor->values());
    project.setDefaultMapping();
    if (!project.database->setControlPoints(ProjectCreation::referenceMarkers(*screen))) {
        *error = tr("The reference markers could not be written.");
        return false;
    }
    if (!project.save(project.projectFileName)) {
        *error = tr("The project could not be saved to %1.")
                     .arg(QDir::toNativeSeparators(project.projectFileName));
        return false;
    }
    return true;
}

// Each step depends on the one before: the old folder must be gone before the new one is made, and
// the folders must exist before the camera database is written into them. Every early return skips
// QWizard::accept, so the dialog stays open with its input.
void ProjectWizardKestrel::accept()
{
    const QString name = field(QStringLiteral("projectName")).toString();
    const QString parent = field(QStringLiteral("projectPath")).toString();
    const int count = field(QStringLiteral("projectorCount")).toInt();
    const QString folder = QDir(parent).filePath(name);
    // A path from an earlier run must not be taken for the result of this one.
    newProjectPath.clear();

    // The old project the user agreed to replace goes only now, just before the new one is made.
    if (basicPage->replaceName() == name && basicPage->replaceParent() == parent
        && (QFileInfo::exists(folder) || QFileInfo(folder).isSymLink())) {
        QString refusal;
        // Nothing new has been made yet, so a refusal needs only the warning and no cleaning up.
        if (!projectfolders::removeProjectFolder(parent, name, &refusal)) {
            BasicPage::warnNotDeleted(refusal, this);
            return;
        }
    }

    if (!SorelProjectKestrel::createProjectPathStruct(parent, name)) {
        warnFolderNotMade(folder);
        return;
    }

    std::vector<CameraIdentifier> cameras;
    {
        // Closed when it leaves the scope, before the project opens the same file.
        DbCamera cameraDatabase;
        // Becomes camera/camera.dbz below the project folder.
        cameraDatabase.openCrypt(
            QDir(folder).filePath(QStringLiteral("camera/") + QLatin1String(kCameraDatabase)));
        cameraDatabase.create();
        GeneratedCalibration::Lens lens;
        // Index 0 of the lens field is the perspective lens and any other is fisheye. Both angles
        // are passed along whichever was chosen.
        lens.fisheye = field(QStringLiteral("LenseType")).toInt() != 0;
        lens.fieldOfView = field(QStringLiteral("PerspectiveFOV")).toDouble();
        lens.openingAngle = field(QStringLiteral("Degree")).toDouble();
        cameras = GeneratedCalibration::writeCalibrations(cameraDatabase, *selectedCameras, lens, this);
    }

    if (!enterProjectFolder(parent, name)) {
        abandonCreation(
            folder, tr("The project folder %1 cannot be entered.").arg(QDir::toNativeSeparators(folder)));
        return;
    }

    QString error;
    bool created = false;
    {
        // Declared outside the try block so that the project outlives it and can still be
        // completed below.
        std::unique_ptr<SorelProjectKestrel> project;
        try {
            project = std::make_unique<SorelProjectKestrel>();
            created = createProject(*project, folder, name, count, cameras);
            if (!created)
                error = tr("The project files could not be created in %1.")
                            .arg(QDir::toNativeSeparators(folder));
        } catch (const std::exception& exception) {
            error = QString::fromLocal8Bit(exception.what());
        }
        // created is true only if construction and createProject both succeeded, so the pointer is
        // valid here. completeProject may turn the flag back to false, which leads to the same
        // cleanup.
        if (created)
            created = completeProject(*project, &error);
        // The project lets go of its files before a failed tree is removed; the caller opens it afresh.
    }
    if (!created) {
        abandonCreation(folder, error);
        return;
    }
    // Set only once everything has succeeded, and before the dialog closes, so the caller finds it
    // after an accepted run.
    newProjectPath = folder;
    QWizard::accept();
}
