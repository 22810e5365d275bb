/*
 * Runs the two-page conversion wizard: the first page picks and checks an XML project file, the
 * second fills the camera model that the wizard owns. Nothing is deleted or written while the
 * pages are shown; the first page only records the user's consent to replace an existing folder.
 * Finish calls accept(), which hands over to convert(), and that reads the wizard fields, the
 * recorded consent and the camera rows. Its order matters: checks first, then removal of the old
 * folder, then the database, folder and project file writes, with the cameras added to the saved
 * file.
 */
#include "ui/wizard/widgets/TarvikWizard.h"

#include "core/database/DbCamera.h"
#include "core/project/Logging.h"
#include "core/project/SorelProjectBase.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "ui/wizard/CameraRows.h"
#include "ui/wizard/ProjectFolders.h"
#include "ui/wizard/TarvikConversion.h"
#include "ui/wizard/widgets/CameraPage.h"

#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>

namespace {

const char* const kConfigurationTitle = "Tarvik Configuration";

void warn(const QString& text, const QString& details = QString())
{
    UserPrompt::Request request;
    request.icon = UserPrompt::Icon::Warning;
    request.title = QString::fromLatin1(kConfigurationTitle);
    request.text = text;
    request.informativeText = details;
    UserPrompt::ask(request);
}

void critical(const QString& text)
{
    UserPrompt::ask(
        UserPrompt::Icon::Critical, QString::fromLatin1(kConfigurationTitle), text, UserPrompt::Ok);
}

} // namespace

TarvikPage::TarvikPage(QWidget* parent)
    : QWizardPage(parent)
    , projectFileEdit(new QLineEdit(this))
    , browseButton(new QPushButton(QStringLiteral("..."), this))
{
    setTitle(tr("Tarvik Settings"));
    projectFileEdit->setObjectName(QStringLiteral("projectFileEdit"));
    browseButton->setObjectName(QStringLiteral("browseButton"));
    auto* row = new QHBoxLayout;
    row->addWidget(projectFileEdit);
    row->addWidget(browseButton);
    auto* form = new QFormLayout(this);
    form->addRow(tr("XML Project File:"), row);
    // The asterisk makes the field mandatory, so QWizardPage::isComplete() stays false until the
    // text differs from its initial value. It also makes the wizard re-evaluate isComplete()
    // whenever the text changes, so the file test there follows typing.
    registerField(QStringLiteral("ProjectFile*"), projectFileEdit);
    connect(browseButton, &QPushButton::clicked, this, &TarvikPage::selectProjectFile);
}

void TarvikPage::initializePage() { }

void TarvikPage::selectProjectFile()
{
    const QString file = UserPrompt::chooseFile(UserPrompt::FileMode::Open, tr("Select Project"), QString(),
        QStringLiteral("Project Files (*.xml *.XML)"));
    // An empty result leaves the path already entered untouched.
    if (!file.isEmpty())
        projectFileEdit->setText(file);
}

bool TarvikPage::isComplete() const
{
    const QString file = projectFileEdit->text();
    return QWizardPage::isComplete() && !file.isEmpty() && QFileInfo::exists(file);
}

bool TarvikPage::validatePage()
{
    // Consent holds for one pass only. Without this reset, going back and choosing another project
    // would keep the agreement given for the earlier folder.
    replaceTarvikOf.clear();
    const QString file = projectFileEdit->text();
    const tarvikconversion::FileCheck check = tarvikconversion::checkProjectFile(file);
    switch (check) {
    case tarvikconversion::FileCheck::Convertible:
        return true;
    case tarvikconversion::FileCheck::HasTarvikFolder:
        break;
    default:
        warn(tarvikconversion::refusalText(check));
        return false;
    }
    // Built with the same expression as in convert(), because the two strings are compared there
    // to decide on the removal.
    const QString folder = QFileInfo(file).absolutePath();
    // Only a real sub-folder of this very project may go; anything else is never offered.
    const QString refusal = projectfolders::checkTarvikFolder(folder);
    if (!refusal.isEmpty()) {
        warn(tr("Were not able to delete tarvik subpath."), refusal);
        return false;
    }
    const UserPrompt::Button answer
        = UserPrompt::ask(UserPrompt::Icon::Warning, QString::fromLatin1(kConfigurationTitle),
            QStringLiteral("The project already contains a tarvik subfolder.\n Do you want to override the "
                           "subpath and proceed?"),
            UserPrompt::Yes | UserPrompt::Cancel, UserPrompt::Cancel);
    if (answer != UserPrompt::Yes)
        return false;
    // Removed at Finish, so that Cancel before it loses nothing.
    replaceTarvikOf = folder;
    return true;
}

TarvikWizard::TarvikWizard(QWidget* parent)
    : QWizard(parent)
    , cameraModel(new QStandardItemModel(this))
{
    cameraPage = new CameraPage(cameraModel, nullptr, this);
    tarvikPage = new TarvikPage(this);
    setPage(kTarvikPage, tarvikPage);
    setPage(kCameraPage, cameraPage);
    setStartId(kTarvikPage);
    setWindowTitle(tr("New Tarvik Project"));
    // With independent pages Qt initializes a page only the first time it is shown and does not
    // reset it on Back, so entries survive moving between the pages.
    setOption(QWizard::IndependentPages, true);
    setOption(QWizard::HaveHelpButton, true);
    setWizardStyle(QWizard::ModernStyle);
    resize(750, 500);
    connect(this, &QWizard::helpRequested, this, &TarvikWizard::showHelp);
}

void TarvikWizard::showHelp()
{
    QString text;
    if (currentId() == kTarvikPage)
        text = tr("Projectname such as \"Test\"");
    else if (currentId() == kCameraPage)
        text = tr("Select cameras that should be used in the project, by adding them to the list on the "
                  "right side.");
    if (!text.isEmpty())
        UserPrompt::ask(
            UserPrompt::Icon::Information, tr("Wizard Help"), text, UserPrompt::Ok, UserPrompt::Ok, this);
}

void TarvikWizard::accept()
{
    // Returning without the base call keeps the dialog open, with its pages and entries intact for
    // another attempt.
    if (!convert())
        return;
    QWizard::accept();
}

bool TarvikWizard::convert()
{
    using namespace tarvikconversion;
    const QString file = field(QStringLiteral("ProjectFile")).toString();
    const QString folder = QFileInfo(file).absolutePath();

    qtXmlSettings document;
    if (!loadPlain(document, file))
        return false;
    const QString cameraDatabase = cameraDatabaseName(document);
    const QString sourceDatabase = field(QStringLiteral("cameraDataBase")).toString();
    // This tag marks a project that already has Tarvik cameras, so a second conversion stops here,
    // ahead of the removal and the writes.
    if (document.tagExists(QStringLiteral("Kestrel:CAMERAS_TARVIK"))) {
        critical(QStringLiteral("Tarvik-Project already exist"));
        return false;
    }
    // The target database is written: a "CAM_DB" pointing elsewhere stops before anything changes.
    QString refusal;
    const QString targetDatabase = cameraDatabasePath(folder, cameraDatabase, &refusal);
    if (targetDatabase.isEmpty()) {
        warn(refusal);
        return false;
    }
    // exists() follows links and is false for a dangling one, hence the separate isSymLink() test
    // below. If an earlier Finish already removed the folder and then failed, both are false and
    // the removal is skipped.
    const QFileInfo tarvik(QDir(folder).filePath(QStringLiteral("tarvik")));
    if (tarvikPage->tarvikReplacement() == folder && (tarvik.exists() || tarvik.isSymLink())
        && !projectfolders::removeTarvikFolder(folder, &refusal)) {
        warn(tr("Were not able to delete tarvik subpath."), refusal);
        return false;
    }

    // Parallel lists: index i in all three describes the same camera, so each row must append to
    // every one.
    std::vector<std::string> serials, lenses, labels;
    {
        // Both database objects live only in this block and are destroyed before copyDotMasks()
        // runs, as well as on the early return.
        DbCamera source;
        DbCamera target;
        // Opening creates a missing file: a mistyped source must not leave an empty database behind.
        if (QFileInfo(sourceDatabase).isFile())
            source.openCrypt(sourceDatabase);
        // A result of 0 from opening leads to create(), before any calibration is copied into the
        // target.
        if (target.openCrypt(targetDatabase) == 0)
            target.create();
        if (!SorelProjectBase::createTarvikProjectPathStruct(folder)) {
            critical(QStringLiteral("The path do not exist."));
            return false;
        }
        copyPaddings(document);
        document.toRoot();
        // Saved before addTarvikCameras(), which is given the file's path and not this document.
        // Saving this copy afterwards could overwrite the cameras added there.
        document.saveFile(file, false);

        for (int row = 0; row < cameraModel->rowCount(); ++row) {
            // A missing cell gives an empty string instead of a null dereference, and the row
            // still counts, so the lists stay aligned.
            const QString serial = cameraModel->item(row, 0) ? cameraModel->item(row, 0)->text() : QString();
            const QString lensText
                = cameraModel->item(row, 2) ? cameraModel->item(row, 2)->text() : QString();
            qCDebug(lcUi).noquote() << "serial: " + serial;
            serials.push_back(serial.toStdString());
            lenses.push_back(camerarows::lensSerial(lensText).toStdString());
            // Labels follow the row position, not the serial: three rows give cam_0, cam_1 and
            // cam_2.
            labels.push_back("cam_" + std::to_string(row));
            copyCalibration(source, target, serials.back(), lenses.back());
        }
        SorelProjectKestrel::addTarvikCameras(file, serials, lenses, labels, 0);
    }
    copyDotMasks(folder);
    // Set only once the steps above have run, so a refused attempt does not change it.
    projectFile = file;
    return true;
}
