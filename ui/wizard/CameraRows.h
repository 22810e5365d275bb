#pragma once

#include <QCameraInfo>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

class DbCamera;
class QStandardItem;
class QStandardItemModel;

// The rows in which the project wizards offer the calibrations of a camera database: one per usable
// or unusable calibration, never one the new-project wizard generated, each telling whether its camera
// is connected now.
namespace camerarows {

enum Column { SerialColumn, TypeColumn, LensColumn, CalibrationColumn, ConnectionColumn, ColumnCount };

struct CameraRow
{
    QString serial;
    QString type; // name of the calibration's parameter set
    QString lensSerial; // as stored: "0" normal lens, "1" fisheye, or a lens's own serial
    QString kind; // "ocv" or "ocam"
    bool usable = false; // the stored model holds non-zero values
    bool connected = false;
};

// Semi-transparent cell backgrounds: green for what is there, red for what is missing.
const QColor& presentColour();
const QColor& missingColour();

// "0" → "Normal", "1" → "Fisheye", any other lens serial unchanged; lensSerial() reverses it.
QString lensText(const QString& lensSerial);
QString lensSerial(const QString& lensText);

// Whether a camera's device name or description contains the serial (case-sensitive).
bool isConnected(const QString& serial, const QList<QCameraInfo>& available);

// The calibrations of the open database in its listing order (ocv, then ocam), without those of
// level "generated" and those that cannot be read (a number cell or one of their camera type's that
// holds no finite number; logged).
std::vector<CameraRow> readCameraRows(DbCamera& database, const QList<QCameraInfo>& available);

// "Serialnumber", "Type", "Lens", "Calibration", "Connection".
QStringList headerLabels();
// Pixel widths of the five columns.
QList<int> columnWidths();
// The row's five cells, texts and backgrounds; the caller takes them over.
QList<QStandardItem*> rowItems(const CameraRow& row);
// Empties the model and sets the headers.
void resetModel(QStandardItemModel& model);

} // namespace camerarows
