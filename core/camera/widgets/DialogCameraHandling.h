#pragma once

#include <QCameraInfo>
#include <QDialog>
#include <QList>

#include <memory>

class DbCamera;
class QSortFilterProxyModel;
class QStandardItemModel;
class SorelProjectKestrel;

namespace Ui {
class DialogCameraHandling;
}

// Brings cameras of a camera database file into the project: lists every stored calibration with
// whether a camera of that serial is connected, and on OK adds the selected cameras (or, in mode 1,
// replaces the project's selected camera) after copying each one's lens model and camera type into
// the project's own camera database. A camera whose copy cannot be made is left out, with a warning,
// and the project database keeps what it held.
class DialogCameraHandling : public QDialog
{
    Q_OBJECT

public:
    DialogCameraHandling(QWidget* parent, int mode);
    ~DialogCameraHandling() override;

    // Opens the file (when it exists) and lists its calibrations.
    void setGlobalCameraDataBase(QString path);

    DbCamera* projectCameraDb = nullptr; // not owned; set by the opener
    SorelProjectKestrel* project = nullptr; // not owned; set by the opener

public slots:
    void addCameras();
    void replaceCamera();
    void updateGlobalCameraList();
    void refreshConnectedCameras();
    void accept() override;
    void on_tb_globalDB_clicked();
    void on_le_fnm_globalDB_editingFinished();

private:
    struct Selection
    {
        QString serial;
        QString lens;
        QString kind;
    };
    Selection selectionAt(const QModelIndex& proxyIndex) const;
    // Copies the camera's lens model and camera type; false, with a warning and the project database as
    // it was, when the source cannot be read or the copy cannot be stored.
    bool copyCalibration(const Selection& selection);
    bool isConnected(const QString& serial) const;

    std::unique_ptr<Ui::DialogCameraHandling> ui;
    int mode;
    QList<QCameraInfo> availableCameras;
    DbCamera* globalDb;
    QStandardItemModel* cameraModel;
    QSortFilterProxyModel* proxyModel;
};
