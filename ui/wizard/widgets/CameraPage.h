#pragma once

#include <QCameraInfo>
#include <QList>
#include <QMetaType>
#include <QWizardPage>

// The chosen camera travels in the uncalibrated-selection model under Qt::UserRole.
Q_DECLARE_METATYPE(QCameraInfo)

class DualTableWidget;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QStandardItemModel;
class QTableView;

// The camera page of both project wizards. With a model of uncalibrated cameras the user picks one
// connected camera and describes its lens; with a model of calibrated cameras the user opens a camera
// database and moves its calibrations into the selection. The models are the wizard's; either may be
// null, and the ones given decide which editor the page offers. Registers the fields
// "useCalibration", "cameraDataBase", "LenseType", "PerspectiveFOV" and "Degree".
// Uncalibrated selection: one row, column 0 the camera's description (its QCameraInfo under
// Qt::UserRole), column 1 its device name. Calibrated selection: the columns of camerarows.
class CameraPage : public QWizardPage
{
    Q_OBJECT

public:
    CameraPage(QStandardItemModel* calibratedSelection, QStandardItemModel* uncalibratedSelection,
        QWidget* parent = nullptr);

    void initializePage() override;
    bool isComplete() const override;
    bool validatePage() override;

    // All calibrations of the opened camera database (owned by the page).
    QStandardItemModel* databaseModel() const { return database; }

public slots:
    void onCameraSelected(int index);
    void refreshConnectedCameras();
    void updateUncalibratedCameraList();
    void selectCameraDataBase();
    void loadCameraDataBase(const QString& path);
    void onEditorSwitched(int state);

private:
    QStandardItemModel* calibrated;
    QStandardItemModel* uncalibrated;
    QStandardItemModel* database;
    QList<QCameraInfo> available;

    QLabel* switchLabel = nullptr;
    QCheckBox* calibrationSwitch = nullptr;
    QStackedWidget* editors = nullptr;
    QComboBox* cameraBox = nullptr;
    QPushButton* refreshButton = nullptr;
    QComboBox* lensBox = nullptr;
    QStackedWidget* lensEditors = nullptr;
    QSpinBox* fieldOfViewBox = nullptr;
    QSpinBox* openingAngleBox = nullptr;
    QTableView* uncalibratedTable = nullptr;
    QLineEdit* databaseEdit = nullptr;
    QPushButton* databaseButton = nullptr;
    DualTableWidget* tables = nullptr;
};
