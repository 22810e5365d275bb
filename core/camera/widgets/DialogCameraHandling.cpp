/*
 * Lists the cameras of a global calibration database and brings the chosen ones, with their
 * calibration, into the project. Choosing a database file fills the source model, and the view
 * shows it through a proxy that filters and sorts. On accept, the mode decides between adding the
 * selected cameras and replacing the project's selected one. Both ways first copy the calibration
 * into the project's camera database and change the project only if that worked. The project and
 * its camera database therefore have to be set before the dialog is accepted.
 */
#include "DialogCameraHandling.h"

#include "core/camera/CalibratedCamera.h"
#include "core/database/DbCamera.h"
#include "core/project/Logging.h"
#include "core/workflow/SorelProjectKestrel.h"

#include "ui_DialogCameraHandling.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <algorithm>
#include <optional>

namespace {

// Half-transparent green and red backgrounds, used in both the calibration and the connection
// column.
const QBrush kSet(QColor(0, 255, 0, 128));
const QBrush kUnset(QColor(255, 0, 0, 128));

std::string local(const QString& text)
{
    return text.toLocal8Bit().toStdString();
}

// Holds everything the database stores for one calibration of this kind, so a row can be read from
// one database, written to another, or put back after a failed copy.
struct OcvRow
{
    std::string type;
    calCV::TcalParam param;
    std::string calDate, level, author;
};

struct OcamRow
{
    std::string type;
    calOcam::TcalParam param;
    std::string calDate, level, author;
};

// An empty result means that the database reported failure, so callers can test for a calibration
// and use it in one step.
std::optional<OcvRow> readOcv(DbCamera& db, const std::string& serial, const std::string& lens)
{
    OcvRow row;
    if (!db.getCameraCalibrationOcv(serial, lens, row.type, row.param, row.calDate, row.level, row.author))
        return std::nullopt;
    return row;
}

std::optional<OcamRow> readOcam(DbCamera& db, const std::string& serial, const std::string& lens)
{
    OcamRow row;
    if (!db.getCameraCalibrationOcam(serial, lens, row.type, row.param, row.calDate, row.level, row.author))
        return std::nullopt;
    return row;
}

bool addOcv(DbCamera& db, const std::string& serial, const std::string& lens, const OcvRow& row)
{
    return db.addCameraCalibrationOcv(serial, lens, row.type, row.param, row.calDate, row.level, row.author);
}

bool addOcam(DbCamera& db, const std::string& serial, const std::string& lens, const OcamRow& row)
{
    return db.addCameraCalibrationOcam(serial, lens, row.type, row.param, row.calDate, row.level, row.author);
}

} // namespace

// A mode of 1 makes accept() replace the selected project camera; any other value makes it add
// cameras. The dialog owns the global database object, and the two models are its Qt children.
DialogCameraHandling::DialogCameraHandling(QWidget* parent, int mode)
    : QDialog(parent)
    , ui(new Ui::DialogCameraHandling())
    , mode(mode)
    , globalDb(new DbCamera)
    , cameraModel(new QStandardItemModel(this))
    , proxyModel(new QSortFilterProxyModel(this))
{
    ui->setupUi(this);
    // Column -1 makes the filter search all columns, so a typed text can match a type, serial,
    // lens, kind or connection state.
    proxyModel->setFilterKeyColumn(-1);
    proxyModel->setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxyModel->setSourceModel(cameraModel);
    connect(ui->filter, &QLineEdit::textChanged, proxyModel, &QSortFilterProxyModel::setFilterWildcard);
    connect(ui->filterClear, &QToolButton::clicked, ui->filter, &QLineEdit::clear);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &DialogCameraHandling::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    ui->tw_globalCameras->setModel(proxyModel);
    ui->tw_globalCameras->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->tw_globalCameras->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->tw_globalCameras->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ui->tw_globalCameras->setSortingEnabled(true);
    // Takes the list of attached cameras before a database is loaded, because filling the table
    // compares each serial with it.
    refreshConnectedCameras();
}

DialogCameraHandling::~DialogCameraHandling()
{
    delete globalDb; // closes an open file
}

void DialogCameraHandling::refreshConnectedCameras()
{
    // This is a snapshot. Cameras plugged in later show as connected only after another call and a
    // new fill of the table.
    availableCameras = QCameraInfo::availableCameras();
}

void DialogCameraHandling::setGlobalCameraDataBase(QString path)
{
    // A path that does not exist is ignored, so the current database, its path text and the table
    // stay as they are.
    if (!QFileInfo::exists(path))
        return;
    globalDb->openCrypt(path);
    ui->le_fnm_globalDB->setText(path);
    updateGlobalCameraList();
}

bool DialogCameraHandling::isConnected(const QString& serial) const
{
    // A serial counts as connected if it occurs anywhere in a device name or description, because
    // these texts can hold more than the serial.
    for (const QCameraInfo& camera : availableCameras)
        if (camera.deviceName().contains(serial) || camera.description().contains(serial))
            return true;
    return false;
}

void DialogCameraHandling::updateGlobalCameraList()
{
    // Five parallel lists: the same index in each describes one camera with one lens and one kind
    // of calibration.
    std::vector<std::string> serials, lenses, types, kinds, levels;
    globalDb->getCameraList(serials, lenses, types, kinds, levels);

    // Clearing the model also removes its header and columns, so the labels and widths have to be
    // set again on each fill.
    cameraModel->clear();
    cameraModel->setHorizontalHeaderLabels(
        { tr("Type"), tr("Serial"), tr("Lens"), tr("Calibration"), tr("Connection") });
    const int widths[] = { 180, 80, 80, 80, 80 };
    for (int column = 0; column < 5; ++column)
        ui->tw_globalCameras->setColumnWidth(column, widths[column]);

    for (std::size_t i = 0; i < serials.size(); ++i) {
        if (levels[i] == "generated")
            continue;
        // A calibration with cells that are no numbers would be refused once chosen; its warning
        // names the cell.
        if (!globalDb->isReadable(serials[i], lenses[i], kinds[i]))
            continue;
        const QString serial = QString::fromStdString(serials[i]);
        // Green needs at least one non-zero value among the parameters tested for the kind. An
        // "ocv" row with fx = 800 is green, while one with K1, fx and fy all 0 is red. A row that
        // cannot be read, or one of another kind, stays red.
        bool set = false;
        if (kinds[i] == "ocv") {
            if (const auto row = readOcv(*globalDb, serials[i], lenses[i]))
                set = row->param.K1 != 0.0 || row->param.fx != 0.0 || row->param.fy != 0.0;
        } else if (kinds[i] == "ocam") {
            if (const auto row = readOcam(*globalDb, serials[i], lenses[i]))
                set = row->param.a0 != 0.0 || row->param.a2 != 0.0 || row->param.a3 != 0.0
                    || row->param.a4 != 0.0;
        }
        auto* calibration = new QStandardItem(QString::fromStdString(kinds[i]));
        calibration->setData(set ? kSet : kUnset, Qt::BackgroundRole);
        const bool connected = isConnected(serial);
        auto* connection = new QStandardItem(connected ? tr("Connected") : tr("None"));
        connection->setData(connected ? kSet : kUnset, Qt::BackgroundRole);
        // The column order has to match the header labels and selectionAt, which reads serial,
        // lens and kind from columns 1, 2 and 3.
        cameraModel->appendRow(
            { new QStandardItem(QString::fromStdString(types[i])), new QStandardItem(serial),
                new QStandardItem(QString::fromStdString(lenses[i])), calibration, connection });
    }
}

DialogCameraHandling::Selection DialogCameraHandling::selectionAt(const QModelIndex& proxyIndex) const
{
    // Sorting and filtering give the view its own row numbers, so the row is mapped back first.
    // The top row of the view may be row 7 of the model.
    const int row = proxyModel->mapToSource(proxyIndex).row();
    return { cameraModel->item(row, 1)->text(), cameraModel->item(row, 2)->text(),
        cameraModel->item(row, 3)->text() };
}

// Copies one calibration and its camera type from the global to the project database. It returns
// true only if both are in the project afterwards; on failure it logs the camera and returns
// false. Callers change the project only after true.
bool DialogCameraHandling::copyCalibration(const Selection& selection)
{
    const std::string serial = local(selection.serial);
    const std::string lens = local(selection.lens);
    const bool ocv = selection.kind == QLatin1String("ocv");
    const bool ocam = selection.kind == QLatin1String("ocam");

    // Everything is read before the project database is touched, so a source that cannot be read
    // leaves the project's calibration of this camera as it was.
    const std::optional<OcvRow> sourceOcv = ocv ? readOcv(*globalDb, serial, lens) : std::nullopt;
    const std::optional<OcamRow> sourceOcam = ocam ? readOcam(*globalDb, serial, lens) : std::nullopt;
    const std::string type = sourceOcv ? sourceOcv->type : sourceOcam ? sourceOcam->type : std::string();
    CameraCalibration::TcamParam camParam;
    int typeID = 0;
    int subTypeID = 0;
    int cameraMode = 0;
    // The calibration test comes first, so getParam is not asked for an empty type name. A
    // selection of any other kind has neither row and ends here too.
    if ((!sourceOcv && !sourceOcam) || !globalDb->getParam(type, camParam, typeID, subTypeID, cameraMode)) {
        qCWarning(lcCamera).noquote() << "Camera" << selection.serial << "with lens" << selection.lens
                                      << "left out: its calibration or camera type cannot be read";
        return false;
    }

    // Both kinds are kept, because the delete that follows names only serial and lens, not the
    // kind. They are needed to restore the project if the new calibration cannot be added.
    const std::optional<OcvRow> oldOcv = readOcv(*projectCameraDb, serial, lens);
    const std::optional<OcamRow> oldOcam = readOcam(*projectCameraDb, serial, lens);
    projectCameraDb->deleteCameraCalibration(serial, lens);
    // A camera type of that name already there is kept: the add then reports false by design.
    projectCameraDb->addParam(type, camParam, typeID, subTypeID, cameraMode);
    CameraCalibration::TcamParam stored;
    // Reading the type back shows whether it is there, no matter if it was just added or existed
    // before. The return value of addParam cannot tell these cases from a failure.
    const bool typeThere = projectCameraDb->getParam(type, stored, typeID, subTypeID, cameraMode);
    const bool added = typeThere
        && (sourceOcv ? addOcv(*projectCameraDb, serial, lens, *sourceOcv)
                      : addOcam(*projectCameraDb, serial, lens, *sourceOcam));
    if (added)
        return true;

    // Clears whatever the failed attempt may have left before the old rows go back in, so old and
    // new data do not mix.
    projectCameraDb->deleteCameraCalibration(serial, lens);
    if (oldOcv)
        addOcv(*projectCameraDb, serial, lens, *oldOcv);
    if (oldOcam)
        addOcam(*projectCameraDb, serial, lens, *oldOcam);
    qCWarning(lcCamera).noquote() << "Camera" << selection.serial << "with lens" << selection.lens
                                  << "left out: its calibration could not be stored in the project";
    return false;
}

void DialogCameraHandling::addCameras()
{
    // Asking for column 0 gives one index per selected row, so a camera is not handled once per
    // cell.
    const QModelIndexList rows = ui->tw_globalCameras->selectionModel()->selectedRows(0);
    if (rows.isEmpty()) {
        QMessageBox::warning(
            this, tr("Add Camera"), tr("A camera must be selected in global list."), QMessageBox::Ok);
        return;
    }
    int skipped = 0;
    for (const QModelIndex& index : rows) {
        const Selection selection = selectionAt(index);
        const bool present = std::any_of(
            project->cameras.begin(), project->cameras.end(), [&selection](const CalibratedCamera* camera) {
                // Only the serial is compared, so a camera already in the project counts as
                // present even when the selected row has another lens.
                return camera->serialNumber == selection.serial;
            });
        if (present) {
            ++skipped;
            continue;
        }
        // A failed copy leaves out just this camera and the loop goes on. It is logged by
        // copyCalibration and not counted in the message about skipped cameras.
        if (!copyCalibration(selection))
            continue;
        project->addCamera(selection.serial, selection.lens, QString());
    }
    if (skipped > 0)
        QMessageBox::warning(this, tr("Add Camera"),
            tr("%0 selected cameras where skipped, since they are already in the project.")
                .replace(QStringLiteral("%0"), QString::number(skipped)),
            QMessageBox::Ok);
}

void DialogCameraHandling::replaceCamera()
{
    const QModelIndexList rows = ui->tw_globalCameras->selectionModel()->selectedRows(0);
    if (rows.size() != 1) {
        QMessageBox::warning(this, tr("Add Camera"), tr("One camera must be selected."), QMessageBox::Ok);
        return;
    }
    // The project names its selected camera by serial, so the first camera with that serial is the
    // one replaced. Without a match nothing is copied.
    const auto found = std::find_if(project->cameras.begin(), project->cameras.end(),
        [this](const CalibratedCamera* camera) { return camera->serialNumber == project->selectedCamera; });
    if (found == project->cameras.end()) {
        QMessageBox::warning(
            this, tr("Remove Camera"), tr("A project camera must be selected."), QMessageBox::Ok);
        return;
    }
    // Copied into locals, so that the old names do not depend on the camera object while the
    // project changes it.
    const QString oldSerial = (*found)->serialNumber;
    const QString oldLens = (*found)->lensSerial;
    const Selection selection = selectionAt(rows.first());
    // If the copy fails, the project keeps its present camera, and the reason is in the log.
    if (!copyCalibration(selection))
        return;
    project->changeCamera(oldSerial, oldLens, selection.serial, selection.lens);
}

void DialogCameraHandling::accept()
{
    qCDebug(lcCamera) << "accepted";
    if (mode == 1)
        replaceCamera();
    else
        addCameras();
    // The dialog closes as accepted in every case, also after a warning or a failed copy. Callers
    // cannot take the result as proof that the project changed.
    QDialog::accept();
}

void DialogCameraHandling::on_tb_globalDB_clicked()
{
    const QString file = QFileDialog::getOpenFileName(
        this, tr("Load Camera Database"), ui->le_fnm_globalDB->text(), tr("Database File (*.dbz)"));
    // Cancelling the file dialog gives an empty name, which leaves the current database in use.
    if (!file.isEmpty())
        setGlobalCameraDataBase(file);
}

void DialogCameraHandling::on_le_fnm_globalDB_editingFinished()
{
    // Setting the path text from code does not emit editingFinished, so the setText in
    // setGlobalCameraDataBase does not call this slot again.
    setGlobalCameraDataBase(ui->le_fnm_globalDB->text());
}
