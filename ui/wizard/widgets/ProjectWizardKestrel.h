#pragma once

#include "core/camera/CameraIdentifier.h"

#include <QString>
#include <QWizard>
#include <QWizardPage>

#include <vector>

class CameraPage;
class ProjectorPage;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class SimpleScreenWidget;
class SorelProjectKestrel;

// The first page of the new-project wizard: the project's name and the folder it is made in. The name
// must be one plain folder name the file systems take. An existing project of that name is only marked for
// replacement here; the wizard deletes it at Finish, just before it creates the new one.
class BasicPage : public QWizardPage
{
    Q_OBJECT

public:
    explicit BasicPage(QWidget* parent = nullptr);

    void initializePage() override;
    bool isComplete() const override;
    bool validatePage() override;

    // The folder the user agreed to replace, as parent and name; empty when none.
    QString replaceParent() const { return replacedParent; }
    QString replaceName() const { return replacedName; }
    // The warning that an old project stays, with `refusal` as the reason.
    static void warnNotDeleted(const QString& refusal, QWidget* parent);

    QLineEdit* nameEdit = nullptr;
    QLineEdit* pathEdit = nullptr;
    QPushButton* browseButton = nullptr;
    QLabel* hintLabel = nullptr;

public slots:
    void selectProjectorPath();

private:
    void updateHint();

    QString replacedParent;
    QString replacedName;
};

// The new-project wizard: name and folder, screen geometry, channels and camera. Finish creates the
// project; the caller opens "config.hvlconfig" in newProjectPath after an Accepted run. A failed
// creation reports itself, removes the folder tree it made and keeps the wizard open.
class ProjectWizardKestrel : public QWizard
{
    Q_OBJECT

public:
    enum PageId { BasicPageId = 0, ScreenPageId = 1, ChannelPageId = 2, CameraPageId = 5 };

    ProjectWizardKestrel(int maxProjectors, QWidget* parent = nullptr);

    int nextId() const override;
    void accept() override;

    // The help text of a page; empty for a page without help.
    static QString helpText(int pageId);

    QString newProjectPath;

    BasicPage* basicPage = nullptr;
    ProjectorPage* projectorPage = nullptr;
    CameraPage* cameraPage = nullptr;
    SimpleScreenWidget* screenEditor = nullptr;
    QStandardItemModel* channelModel = nullptr; // owned by the channel page
    QStandardItemModel* selectedCameras = nullptr; // owned by the wizard

public slots:
    void showHelp();

protected:
    // The steps of Finish that a real disk rarely lets fail; tests replace them.
    virtual bool enterProjectFolder(const QString& parent, const QString& name);
    virtual bool createProject(SorelProjectKestrel& project, const QString& folder, const QString& name,
        int projectorCount, const std::vector<CameraIdentifier>& cameras);

private:
    // Writes the channels, render clients, screen and markers of a created project and saves it.
    bool completeProject(SorelProjectKestrel& project, QString* error);
    // Says why the project folder could not be made; the wizard stays open.
    void warnFolderNotMade(const QString& folder);
    // Reports a failed creation and removes the folder this Finish made.
    void abandonCreation(const QString& folder, const QString& detail);
};
