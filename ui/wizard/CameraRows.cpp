/*
 * Turns the calibrations stored in a camera database into rows for a selection table, and those
 * rows into the items that show them. readCameraRows() collects the listing, leaves out what is
 * not offered and settles usability and connection once per row. rowItems() builds its cells from
 * such a row alone, without the database or the camera list, in the column order that
 * headerLabels() and columnWidths() share. resetModel() empties the model, so it belongs before
 * the rows are appended.
 */
#include "CameraRows.h"

#include "core/database/DbCamera.h"

#include <QBrush>
#include <QStandardItem>
#include <QStandardItemModel>

namespace camerarows {

namespace {

const QString kGeneratedLevel = QStringLiteral("generated");
const QString kNormalLens = QStringLiteral("Normal");
const QString kFisheyeLens = QStringLiteral("Fisheye");
const QString kNone = QStringLiteral("None");

// Reads the stored model and accepts it when at least one tested coefficient is non-zero, so an
// all-zero record counts as no calibration. A failed read and a kind other than "ocv" or "ocam"
// both give false.
bool isUsable(DbCamera& database, const std::string& serial, const std::string& lens, const std::string& kind)
{
    std::string type, calDate, level, author;
    if (kind == "ocv") {
        calCV::TcalParam param;
        return database.getCameraCalibrationOcv(serial, lens, type, param, calDate, level, author)
            && (param.fx != 0 || param.fy != 0 || param.K1 != 0);
    }
    if (kind == "ocam") {
        calOcam::TcalParam param;
        return database.getCameraCalibrationOcam(serial, lens, type, param, calDate, level, author)
            && (param.a0 != 0 || param.a2 != 0 || param.a3 != 0 || param.a4 != 0);
    }
    return false;
}

// A null background leaves the item's default look. The item belongs to no model yet, so the
// caller must pass it to one or delete it.
QStandardItem* cell(const QString& text, const QColor* background)
{
    auto* item = new QStandardItem(text);
    if (background)
        item->setBackground(QBrush(*background, Qt::SolidPattern));
    return item;
}

} // namespace

const QColor& presentColour()
{
    // Static, so the address rowItems() takes of it outlives the call.
    static const QColor colour(0, 255, 0, 128);
    return colour;
}

const QColor& missingColour()
{
    static const QColor colour(255, 0, 0, 128);
    return colour;
}

QString lensText(const QString& lensSerial)
{
    if (lensSerial == QLatin1String("0"))
        return kNormalLens;
    if (lensSerial == QLatin1String("1"))
        return kFisheyeLens;
    return lensSerial;
}

QString lensSerial(const QString& lensText)
{
    if (lensText == kNormalLens)
        return QStringLiteral("0");
    if (lensText == kFisheyeLens)
        return QStringLiteral("1");
    return lensText;
}

bool isConnected(const QString& serial, const QList<QCameraInfo>& available)
{
    for (const QCameraInfo& camera : available)
        if (camera.deviceName().contains(serial) || camera.description().contains(serial))
            return true;
    return false;
}

std::vector<CameraRow> readCameraRows(DbCamera& database, const QList<QCameraInfo>& available)
{
    std::vector<std::string> serials, lenses, types, kinds, levels;
    // A listing cut short by a calibration without param row still offers the ones before it.
    database.getCameraList(serials, lenses, types, kinds, levels);
    std::vector<CameraRow> rows;
    // The lists are parallel: index i describes one calibration in all five. Ending at the
    // shortest keeps every access in range.
    for (size_t i = 0;
         i < serials.size() && i < lenses.size() && i < types.size() && i < kinds.size() && i < levels.size();
         ++i) {
        if (QString::fromStdString(levels[i]) == kGeneratedLevel)
            continue;
        // A calibration with cells that are no numbers would be refused once chosen; its warning
        // names the cell.
        if (!database.isReadable(serials[i], lenses[i], kinds[i]))
            continue;
        CameraRow row;
        row.serial = QString::fromStdString(serials[i]);
        row.type = QString::fromStdString(types[i]);
        row.lensSerial = QString::fromStdString(lenses[i]);
        row.kind = QString::fromStdString(kinds[i]);
        row.usable = isUsable(database, serials[i], lenses[i], kinds[i]);
        row.connected = isConnected(row.serial, available);
        rows.push_back(row);
    }
    return rows;
}

QStringList headerLabels()
{
    return { QStringLiteral("Serialnumber"), QStringLiteral("Type"), QStringLiteral("Lens"),
        QStringLiteral("Calibration"), QStringLiteral("Connection") };
}

QList<int> columnWidths()
{
    return { 80, 180, 60, 80, 80 };
}

QList<QStandardItem*> rowItems(const CameraRow& row)
{
    // Serial and type turn green for a connected camera and stay plain otherwise; only the
    // calibration and connection cells ever turn red.
    const QColor* connection = row.connected ? &presentColour() : nullptr;
    return { cell(row.serial, connection), cell(row.type, connection),
        cell(lensText(row.lensSerial), nullptr),
        cell(row.usable ? row.kind : kNone, row.usable ? &presentColour() : &missingColour()),
        cell(row.connected ? QStringLiteral("Connected") : kNone,
            row.connected ? &presentColour() : &missingColour()) };
}

void resetModel(QStandardItemModel& model)
{
    // clear() drops the header labels too, so they are set after it; setting them also gives the
    // empty model its five columns.
    model.clear();
    model.setHorizontalHeaderLabels(headerLabels());
}

} // namespace camerarows
