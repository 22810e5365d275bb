#pragma once

#include <QString>
#include <QWizard>
#include <QWizardPage>

class CameraPage;
class QLineEdit;
class QPushButton;
class QStandardItemModel;

// The page that chooses and checks the plain-XML project file to convert.
class TarvikPage : public QWizardPage
{
    Q_OBJECT

public:
    explicit TarvikPage(QWidget* parent = nullptr);

    void initializePage() override;
    bool isComplete() const override;
    // Refuses unreadable, Tarvik and converted projects; an existing "tarvik" sub-folder is only
    // agreed to here and replaced at Finish.
    bool validatePage() override;

    // The project folder whose "tarvik" sub-folder the user agreed to replace; empty when none.
    QString tarvikReplacement() const { return replaceTarvikOf; }

    QLineEdit* projectFileEdit;
    QPushButton* browseButton;

public slots:
    void selectProjectFile();

private:
    QString replaceTarvikOf;
};

// Converts an existing project, given by its plain-XML project file, into a Tarvik project: the Tarvik
// cameras with their calibrations copied into the project's camera database, the Tarvik paddings,
// folders and dot masks. Creates no project; projectFile names the converted file after Accepted.
class TarvikWizard : public QWizard
{
    Q_OBJECT

public:
    enum PageId { kTarvikPage = 1, kCameraPage = 2 };

    explicit TarvikWizard(QWidget* parent = nullptr);

    // The conversion; the wizard stays open on every refusal.
    void accept() override;

    QStandardItemModel* cameraModel; // the chosen calibrated cameras; a child of the wizard
    QString projectFile;
    TarvikPage* tarvikPage;
    CameraPage* cameraPage;

public slots:
    void showHelp();

private:
    bool convert();
};
