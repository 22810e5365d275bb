// The positions table and the position settings, the batch commands of a position, finding a
// position and the code-marker pages.
#include "MainWindowKestrel.h"
#include "ui_MainWindowKestrel.h"

#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraCalibration.h"
#include "core/database/DbSqlite3.h"
#include "core/geometry/Ctransform3D.h"
#include "core/geometry/widgets/Transform3dEdit.h"
#include "core/project/Logging.h"
#include "core/project/UserPrompt.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/HvlCapturePosition.h"
#include "core/workflow/Pipeline.h"
#include "core/workflow/RotationUnit.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "ui/mainwindow/AutomaticRunSetup.h"
#include "ui/mainwindow/PositionTable.h"
#include "ui/recognition/PosFinderFiles.h"
#include "ui/recognition/widgets/CdlgPosFinder.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTableWidget>
#include <QTimer>

#include <optional>

namespace {

// Limits how many positions a project has, not their numbers: addCustomPosition accepts numbers up
// to 1000.
const int kMaxPositions = 200;
// Written into the state information of a position both when it is created and when a batch
// command is stored for it, so the two places have to agree.
const char* const kCaptureCommand = "take and process images";
const char* const kPolygonIcon = ":/images/createNewPolygon.png";

// Searches by position number, because numbers can have gaps and are no index. The list may hold
// null entries, and the result is null when no position has the number, so callers test it.
HvlCapturePosition* capturePosition(SorelProjectKestrel& project, int number)
{
    for (HvlCapturePosition* position : project.positions)
        if (position && position->num == number)
            return position;
    return nullptr;
}

// Finds a camera by the serial number stored as the item's data, not by the text shown. Gives -1
// when there is no such camera; passed to setCurrentIndex, that leaves the box without a
// selection.
int comboIndexOf(const QComboBox* combo, const QString& serialNumber)
{
    return combo->findData(serialNumber, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

// Says so in a box when a project of `count` positions may have no more.
bool refuseBeyondLimit(int count)
{
    // The count is taken before the addition: 199 positions may get one more, 200 may not.
    if (count < kMaxPositions)
        return false;
    UserPrompt::ask(UserPrompt::Icon::Information,
        QCoreApplication::translate("MainWindowKestrel", "Kestrel"),
        QCoreApplication::translate("MainWindowKestrel",
            "This Kestrel version supports %1 position(s). No additional position will be added.")
            .arg(kMaxPositions),
        UserPrompt::Ok);
    return true;
}

} // namespace

void MainWindowKestrel::setUpPositionsPanel()
{
    // Scale and pivot belong to other transforms; a camera pose has neither.
    ui->camTransform->showPoseOnly();

    // cellChanged is emitted for changes made by the program as well, which is why
    // updatePositionListView blocks the table's signals while it fills it.
    connect(ui->tw_positions, &QTableWidget::cellChanged, this, &MainWindowKestrel::onPositionTableEdited);
    // Qt emits this signal only if the table's context menu policy is CustomContextMenu.
    connect(ui->tw_positions, &QWidget::customContextMenuRequested, this,
        &MainWindowKestrel::onPositionsContextMenuRequest);
    // This signal also fires when code changes the index, unlike the clicked and editingFinished
    // signals below; updatePositionSettingsView therefore blocks the box before setting it.
    connect(ui->cb_positionCamera, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &MainWindowKestrel::onPositionEdited);
    connect(ui->cb_positionPrjActive, &QCheckBox::clicked, this, &MainWindowKestrel::onPositionEdited);
    connect(ui->camTransform, &Transform3dEdit::editingFinished, this, &MainWindowKestrel::onPositionEdited);
    connect(
        ui->sb_targetHeading, &QDoubleSpinBox::editingFinished, this, &MainWindowKestrel::onPositionEdited);
    connect(ui->sb_targetPitch, &QDoubleSpinBox::editingFinished, this, &MainWindowKestrel::onPositionEdited);
    connect(ui->tb_addCameraPosition, &QToolButton::clicked, this, &MainWindowKestrel::addPosition);
    connect(ui->tb_delCameraPosition, &QToolButton::clicked, this, &MainWindowKestrel::removePosition);
    connect(ui->tb_cameraPositionUp, &QToolButton::clicked, this, &MainWindowKestrel::positionUp);
    connect(ui->tb_cameraPositionDown, &QToolButton::clicked, this, &MainWindowKestrel::positionDown);
    connect(ui->pb_moveTo, &QPushButton::clicked, this, &MainWindowKestrel::moveTo);
    connect(ui->pb_findPosition, &QPushButton::clicked, this, &MainWindowKestrel::findPosition);
    ui->pb_findPosition->setEnabled(true);

    connect(ui->le_pipelineOnEntry, &QLineEdit::editingFinished, this, &MainWindowKestrel::onEntryBatch);
    connect(ui->le_pipelineOnExit, &QLineEdit::editingFinished, this, &MainWindowKestrel::onExitBatch);
    connect(ui->le_pipelineOnEntryPosFinder, &QLineEdit::editingFinished, this,
        &MainWindowKestrel::onEntryBatchPosFinder);
    connect(ui->le_pipelineOnExitPosFinder, &QLineEdit::editingFinished, this,
        &MainWindowKestrel::onExitBatchPosFinder);
    connect(ui->pb_pipelineOnEntry, &QPushButton::clicked, this, &MainWindowKestrel::onSelectEntryBatch);
    connect(ui->pb_pipelineOnExit, &QPushButton::clicked, this, &MainWindowKestrel::onSelectExitBatch);
    connect(ui->pb_pipelineOnEntryPosFinder, &QPushButton::clicked, this,
        &MainWindowKestrel::onSelectEntryBatchPosFinder);
    connect(ui->pb_pipelineOnExitPosFinder, &QPushButton::clicked, this,
        &MainWindowKestrel::onSelectExitBatchPosFinder);
    connect(ui->cb_pipelineCommand, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &MainWindowKestrel::pipelineCommandChanged);
    connect(ui->actionConfigure_Automatic_Tarvik, &QAction::triggered, this,
        &MainWindowKestrel::onActionConfigureAutomaticTarvik);
    connect(ui->actionCodeMarker, &QAction::triggered, this, &MainWindowKestrel::markerGenerator);
}

// Turns a table row into a position number, or -1 without a project, for a negative row or one
// past the end. With stored positions 0, 2 and 5, row 1 is position 2. This relies on the table
// listing its rows in the order in which getPositions returns them.
int MainWindowKestrel::positionAtRow(int row) const
{
    if (!isProjectOpen() || row < 0)
        return -1;
    const std::vector<int> positions = project->database->getPositions(project->tarvikMode);
    return size_t(row) < positions.size() ? positions[size_t(row)] : -1;
}

// The first two columns hold the position and the camera, so column 3 is the project's second
// projector record and the result is that record's number, which need not be 2. Columns 0 and 1
// and columns past the last projector give -1.
int MainWindowKestrel::projectorAtColumn(int column) const
{
    const int record = column - 2;
    if (record < 0 || size_t(record) >= project->projectors.size())
        return -1;
    return project->projectors[size_t(record)].num;
}

// The batch commands and the state information of positions are both read and written below this
// folder. All users have to go through here, or a Tarvik project would write to one place and read
// from another.
QString MainWindowKestrel::runBaseFolder() const
{
    return project->isTarvikProject() ? QDir(project->projectFolder).filePath(QStringLiteral("tarvik"))
                                      : project->projectFolder;
}

// ---------------------------------------------------------------------------------------------------------
// The table and the settings tabs

void MainWindowKestrel::updatePositionListView()
{
    // Rebuilds the whole table from the project and its database. It is called after each change,
    // so no other code has to keep single cells up to date.
    QTableWidget* table = ui->tw_positions;
    // Items are replaced one by one below, none of it an edit of the user; clearing the table first
    // would reset it and lose the current cell.
    const QSignalBlocker block(table);
    const std::vector<PositionRow> rows = readPositionTable(*project, project->tarvikMode);
    table->setRowCount(int(rows.size()));
    table->setColumnCount(2 + int(project->projectors.size()));
    QStringList headers { QStringLiteral("Pos."), QStringLiteral("Camera") };
    for (const ProjectorData& record : project->projectors)
        headers << QStringLiteral("Prj. %1").arg(record.num);
    table->setHorizontalHeaderLabels(headers);
    table->setColumnWidth(0, 30);
    for (int column = 2; column < table->columnCount(); ++column)
        table->setColumnWidth(column, 60);

    // Without the editable flag no text can be typed. The projector cells additionally get the
    // checkable flag, so ticking one is the only edit possible; it arrives in
    // onPositionTableEdited.
    const Qt::ItemFlags readOnly = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    QStringList rowLabels;
    for (int r = 0; r < int(rows.size()); ++r) {
        const PositionRow& row = rows[size_t(r)];
        rowLabels << QStringLiteral("Pos. %1").arg(row.position);
        auto* number = new QTableWidgetItem(QStringLiteral("%1").arg(row.position));
        number->setFlags(readOnly);
        // The table takes ownership of the item and deletes the one it replaces, so nothing is
        // freed here.
        table->setItem(r, 0, number);
        auto* camera = new QTableWidgetItem(row.cameraId);
        camera->setFlags(readOnly);
        // Half-transparent green marks a position whose row counts as posed.
        if (row.posed)
            camera->setBackground(QBrush(QColor(0, 255, 0, 128)));
        if (row.positionMask)
            camera->setIcon(QIcon(QLatin1String(kPolygonIcon)));
        table->setItem(r, 1, camera);
        // Cell k belongs to projector record k and goes into column 2 + k; projectorAtColumn
        // undoes this same shift, so both have to change together.
        for (size_t k = 0; k < row.cells.size(); ++k) {
            const PositionCell& cell = row.cells[k];
            auto* item = new QTableWidgetItem(QString());
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            item->setBackground(cell.background());
            item->setToolTip(cell.toolTip());
            if (cell.imageMask)
                item->setIcon(QIcon(QLatin1String(kPolygonIcon)));
            item->setFlags(readOnly | Qt::ItemIsUserCheckable);
            item->setCheckState(cell.active ? Qt::Checked : Qt::Unchecked);
            table->setItem(r, 2 + int(k), item);
        }
    }
    table->setVerticalHeaderLabels(rowLabels);
}

// Loads the current cell's stored values into the settings tabs. It must not trigger
// onPositionEdited on the way, since that slot writes all the fields at once and would store a
// half-filled form.
void MainWindowKestrel::updatePositionSettingsView()
{
    const QModelIndex current = ui->tw_positions->currentIndex();
    const int p = currentPos();
    // Without a current position the tabs are disabled and keep their old contents, which cannot
    // be edited then.
    ui->tw_positionSettings->setEnabled(p >= 0);
    if (p < 0)
        return;
    const bool tarvik = project->tarvikMode;
    amath::Avec3<double> t(0, 0, 0), r(0, 0, 0), ypr(0, 0, 0);
    std::string cameraId;
    // With no stored pose the fields show zeros, whatever a failed call may have left in the
    // variables.
    if (!project->database->getCal(p, t, r, ypr, cameraId, tarvik))
        t = ypr = amath::Avec3<double>(0, 0, 0);

    {
        // Setting the index would otherwise call onPositionEdited, which would save the pose of
        // the position shown before under the one just selected.
        const QSignalBlocker block(ui->cb_positionCamera);
        ui->cb_positionCamera->setCurrentIndex(
            comboIndexOf(ui->cb_positionCamera, QString::fromLocal8Bit(cameraId.c_str())));
    }
    ui->camTransform->setPose(t, ypr);
    // A position that is only in the database has no capture object; its target angles are then
    // shown as 0.
    const HvlCapturePosition* target = capturePosition(*project, p);
    {
        const QSignalBlocker heading(ui->sb_targetHeading);
        const QSignalBlocker pitch(ui->sb_targetPitch);
        ui->sb_targetHeading->setValue(target ? target->rotationUnitInfo.heading : 0.0);
        ui->sb_targetPitch->setValue(target ? target->rotationUnitInfo.pitch : 0.0);
    }

    // In the position and camera columns k is negative: the projector tab is switched off and its
    // fields are left as they were.
    const int k = current.column() - 2;
    const bool projectorCell = k >= 0 && size_t(k) < project->projectors.size();
    ui->tab_positionProjector->setEnabled(projectorCell);
    if (projectorCell) {
        const PositionCell cell = readPositionCell(*project, p, size_t(k), tarvik);
        // setChecked does not emit clicked, the signal connected to onPositionEdited, so no
        // blocker is needed here.
        ui->cb_positionPrjActive->setChecked(cell.active);
        // A reset or delete button is available only while there is something of its kind to
        // remove for this cell.
        ui->pb_posDotPatternReset->setEnabled(cell.dotMask);
        ui->pb_deleteMask->setEnabled(cell.imageMask);
        ui->pb_resetRecognitionOverride->setEnabled(cell.recognitionOverride);
    }

    // setText does not emit editingFinished, so filling the four lines does not store them again.
    const QString base = runBaseFolder();
    ui->le_pipelineOnEntry->setText(Pipeline::getOnEntryCommand(base, p));
    ui->le_pipelineOnExit->setText(Pipeline::getOnExitCommand(base, p));
    ui->le_pipelineOnEntryPosFinder->setText(Pipeline::getOnEntryPosFinderCommand(base, p));
    ui->le_pipelineOnExitPosFinder->setText(Pipeline::getOnExitPosFinderCommand(base, p));
}

// Follows the current cell of the table: remembers its position, selects the matching projectors
// and the position's camera, then reloads the settings. Without a valid row currentPosition keeps
// its last value, though the settings are switched off.
void MainWindowKestrel::lv_position_currentChanged(const QModelIndex& current, const QModelIndex&)
{
    const int p = current.isValid() ? positionAtRow(current.row()) : -1;
    if (p >= 0) {
        currentPosition = p;
        const bool tarvik = project->tarvikMode;
        QItemSelectionModel* selection = ui->lv_projector->selectionModel();
        selection->clearSelection();
        const int k = current.column() - 2;
        // In a projector column only that projector is selected in the list; in the first two
        // columns all projectors active in this position are.
        if (k >= 0) {
            selection->select(ui->lv_projector->model()->index(k, 0), QItemSelectionModel::Select);
        } else {
            std::vector<bool> active;
            std::vector<int> values;
            project->database->getPosition(p, active, values, tarvik);
            for (size_t row = 0; row < project->projectors.size(); ++row) {
                const int number = project->projectors[row].num;
                // The flags are indexed by projector number, while the list is indexed by record.
                // With projectors numbered 1 and 4, row 1 looks at active[4], which needs at least
                // five flags; a number beyond the end counts as inactive.
                if (number >= 0 && size_t(number) < active.size() && active[size_t(number)])
                    selection->select(
                        ui->lv_projector->model()->index(int(row), 0), QItemSelectionModel::Select);
            }
        }
        amath::Avec3<double> t, r, ypr;
        std::string cameraId;
        project->database->getCal(p, t, r, ypr, cameraId, tarvik);
        const int camera = comboIndexOf(ui->cb_camera, QString::fromLocal8Bit(cameraId.c_str()));
        // If the stored camera is not in the box, the camera selected before stays selected and
        // the user is told.
        if (camera >= 0)
            ui->cb_camera->setCurrentIndex(camera);
        else
            UserPrompt::ask(UserPrompt::Icon::Critical, QStringLiteral("Error"),
                QStringLiteral("Error selecting position, because the selected camera is not in the project "
                               "(wrong config.xml?)."),
                UserPrompt::Ok);
    }
    updatePositionSettingsView();
    deferredUpdate3dView();
}

// Stores the tick of a projector cell. Other columns write nothing, but the table is rebuilt all
// the same, so it shows the stored state again.
void MainWindowKestrel::onPositionTableEdited(int row, int column)
{
    const int projector = projectorAtColumn(column);
    const int p = positionAtRow(row);
    if (projector >= 0 && p >= 0) {
        const QTableWidgetItem* item = ui->tw_positions->item(row, column);
        const bool checked = item && item->checkState() == Qt::Checked;
        project->database->updatePosition(p, projector, checked, project->tarvikMode);
    }
    updatePositionListView();
    updatePositionSettingsView();
}

// The common slot for camera, pose, activity and target angles. It does not know which field was
// edited and writes them all, so each field must hold the current position's values beforehand;
// updatePositionSettingsView sees to that.
void MainWindowKestrel::onPositionEdited()
{
    const QModelIndex current = ui->tw_positions->currentIndex();
    const int p = currentPos();
    if (p < 0)
        return;
    const bool tarvik = project->tarvikMode;
    amath::Avec3<double> t, r, ypr;
    std::string oldCamera;
    // The old camera has to be read before updateCal stores the new one; afterwards the two could
    // no longer be compared.
    project->database->getCal(p, t, r, ypr, oldCamera, tarvik);

    const int projector = projectorAtColumn(current.column());
    // The check box speaks for a projector only while one of the projector columns is current;
    // elsewhere it still shows an earlier cell and is not stored.
    if (projector >= 0)
        project->database->updatePosition(p, projector, ui->cb_positionPrjActive->isChecked(), tarvik);

    // A combo box without a current item has no camera to store; the stored one stays.
    const std::string newCamera = ui->cb_positionCamera->currentIndex() >= 0
        ? ui->cb_positionCamera->currentData(Qt::UserRole).toString().toLocal8Bit().toStdString()
        : oldCamera;
    // The pose is stored in two forms: the heading, pitch and bank as entered, and the phi, theta
    // and kappa angles derived from them. Both are written in one call, so they cannot drift
    // apart.
    amath::Ctransform3D orientation;
    const amath::Avec3<double> angles = ui->camTransform->getRotation();
    orientation.setHeading(angles.x);
    orientation.setPitch(angles.y);
    orientation.setBank(angles.z);
    project->database->updateCal(
        p, ui->camTransform->getPosition(), orientation.getPhiThetaCappa(), angles, newCamera, tarvik);
    // Changing the camera of a position takes more than the new name in its pose, so the database
    // is told of the old and the new one. The main camera box then follows, to keep working with
    // the camera of this position.
    if (newCamera != oldCamera) {
        project->database->changeCameraOnSinglePosition(p, oldCamera, newCamera, tarvik);
        const int camera = comboIndexOf(ui->cb_camera, QString::fromLocal8Bit(newCamera.c_str()));
        if (camera >= 0)
            ui->cb_camera->setCurrentIndex(camera);
        else
            UserPrompt::ask(UserPrompt::Icon::Critical, QStringLiteral("Error"),
                QStringLiteral("The selected camera is not in the project (wrong config.xml?)."),
                UserPrompt::Ok);
    }

    if (HvlCapturePosition* target = capturePosition(*project, p)) {
        const double heading = ui->sb_targetHeading->value();
        const double pitch = ui->sb_targetPitch->value();
        // The signal goes out only when an angle really differs, as this slot also runs for edits
        // that have nothing to do with the rotation unit.
        if (target->rotationUnitInfo.heading != heading || target->rotationUnitInfo.pitch != pitch) {
            target->rotationUnitInfo.heading = heading;
            target->rotationUnitInfo.pitch = pitch;
            emit target->settingsChanged();
        }
    }
    updatePositionListView();
    updatePositionSettingsView();
    deferredUpdate3dView();
}

// The position of the table's current cell, worked out afresh, or -1. The member currentPosition
// is different: it keeps the last valid position even when no cell is current.
int MainWindowKestrel::currentPos()
{
    const QModelIndex current = ui->tw_positions->currentIndex();
    return current.isValid() ? positionAtRow(current.row()) : -1;
}

void MainWindowKestrel::positionUp()
{
    updatePositionListView();
}

void MainWindowKestrel::positionDown()
{
    updatePositionListView();
}

// ---------------------------------------------------------------------------------------------------------
// Adding and removing positions

void MainWindowKestrel::createPosition(int number)
{
    try {
        // The new position starts with the projectors selected in the list. Rows are translated
        // into projector numbers, and rows without a record are left out.
        std::vector<int> projectors;
        for (int row : getSelectedRowNumbers(ui->lv_projector))
            if (row >= 0 && size_t(row) < project->projectors.size())
                projectors.push_back(project->projectors[size_t(row)].num);
        // The result is the number the position really got. addPosition passes -1 and so does not
        // know it beforehand, which is why the state information is created for this result and
        // not for the argument.
        const int created = project->addPosition(project->selectedCamera, projectors, number);
        const QString base = runBaseFolder();
        Pipeline::createStateInformationPosition(base, created, kCaptureCommand, false);
        Pipeline::createStateInformationPosFinder(base, created, false);
        updatePositionListView();
    } catch (const std::exception& e) {
        UserPrompt::ask(
            UserPrompt::Icon::Warning, tr("Add Position"), QString::fromLocal8Bit(e.what()), UserPrompt::Ok);
    }
}

// Adds a position without asking for its number. The limit is checked first, then the calibration
// of the cameras, and only then is anything created.
void MainWindowKestrel::addPosition()
{
    if (!isProjectOpen())
        return;
    const int n = project->database->getPositionsCount(project->tarvikMode);
    if (refuseBeyondLimit(n))
        return;
    // One camera without a calibration, or with one at another level than "calibrated", is enough
    // to limit the whole project.
    bool uncalibrated = false;
    for (const CalibratedCamera* camera : project->cameras)
        if (!camera->calibration || camera->calibration->level != "calibrated")
            uncalibrated = true;
    // The first position is allowed even then: with n = 0 the question does not arise.
    if (uncalibrated && n >= 1) {
        UserPrompt::ask(UserPrompt::Icon::Warning, tr("Kestrel"),
            tr("Only one position supported for uncalibrated lenses.\nNo additional position will be added"),
            UserPrompt::Ok);
        // In release mode the limit is final. Otherwise it can be overridden, with No as the
        // default answer.
        if (releaseMode)
            return;
        if (UserPrompt::ask(UserPrompt::Icon::Question, tr("Add Position (DEVELOP)"),
                tr("You appear to be a DEVELOPER.\nDo you want to proceed anyway?"),
                UserPrompt::Yes | UserPrompt::No, UserPrompt::No)
            != UserPrompt::Yes)
            return;
    }
    createPosition(-1);
}

// Adds a position under a number of the user's choice. Its rules are stricter than those of
// addPosition: fisheye cameras count as limited too, and there is no way to proceed regardless in
// development builds.
void MainWindowKestrel::addCustomPosition()
{
    if (!isProjectOpen())
        return;
    const bool tarvik = project->tarvikMode;
    const std::vector<int> positions = project->database->getPositions(tarvik);
    // Suggests the number after the highest one: 0, 1 and 5 give 6, leaving the gap alone. The
    // empty list is handled apart, because max_element would return its end, which must not be
    // dereferenced.
    int number = positions.empty() ? 0 : *std::max_element(positions.begin(), positions.end()) + 1;
    UserPrompt::NumberRequest question;
    question.title = QStringLiteral("Add Position");
    question.label = QStringLiteral("Position Number:");
    question.value = number;
    question.minimum = 0;
    question.maximum = 1000;
    question.parent = this;
    // Empty when the user cancels, which is not the same as an entered 0, a valid position number.
    const std::optional<double> chosen = UserPrompt::askNumber(question);
    if (!chosen)
        return;
    number = int(*chosen);
    const int n = int(positions.size());
    if (refuseBeyondLimit(n))
        return;
    bool limited = false;
    for (const CalibratedCamera* camera : project->cameras)
        if (!camera->calibration || camera->calibration->type == "ocam"
            || camera->calibration->level != "calibrated")
            limited = true;
    if (n >= 1 && limited) {
        UserPrompt::ask(UserPrompt::Icon::Warning, tr("Kestrel"),
            tr("Only one position supported for fisheye and uncalibrated lenses.\nNo additional position "
               "will be "
               "added"),
            UserPrompt::Ok);
        return;
    }
    // The user may have replaced the suggestion by a number already in use. Checked before
    // createPosition, so an existing position is not touched.
    if (project->database->existPosition(number, tarvik)) {
        UserPrompt::ask(UserPrompt::Icon::Warning, tr("Kestrel"),
            tr("Position exist already.\nNo additional position will be added"), UserPrompt::Ok);
        return;
    }
    createPosition(number);
}

// Deletes currentPosition after a confirmation that defaults to Cancel. Both kinds of state
// information go with it, so a position created later under the same number does not inherit its
// batch commands.
void MainWindowKestrel::removePosition()
{
    if (!isProjectOpen())
        return;
    const int p = currentPosition;
    if (UserPrompt::ask(UserPrompt::Icon::Warning, tr("Kestrel"),
            tr("This will permanently delete your position %1.\nContinue?").arg(p),
            UserPrompt::Ok | UserPrompt::Cancel, UserPrompt::Cancel)
        != UserPrompt::Ok)
        return;
    project->removePosition(p);
    const QString base = runBaseFolder();
    Pipeline::deleteStateInformationPosition(base, p);
    Pipeline::deleteStateInformationPosFinder(base, p);
    updatePositionListView();
    // After the removal the same row can show another position. If position 2 goes from 0, 2 and 5
    // with row 1 current, that row then holds 5, and currentPosition has to follow; otherwise
    // later commands would address the deleted position.
    const QModelIndex current = ui->tw_positions->currentIndex();
    if (ui->tw_positions->rowCount() > 0 && ui->tw_positions->selectionModel()->hasSelection()
        && current.isValid())
        currentPosition = positionAtRow(current.row());
}

// Turns the rotation unit to the target angles stored for the current position. It ends silently
// when the position has no capture object or no existing unit assigned; only a turn that fails
// gives a message.
void MainWindowKestrel::moveTo()
{
    const int p = currentPos();
    if (p < 0)
        return;
    const HvlCapturePosition* target = capturePosition(*project, p);
    if (!target)
        return;
    // The unit's number is used directly as an index, so it is checked at both ends; a negative
    // one means there is no unit to turn.
    const int unit = target->rotationUnitInfo.num;
    if (unit < 0 || size_t(unit) >= project->rotationUnits.size())
        return;
    auto* rotation = qobject_cast<RotationUnit*>(project->rotationUnits[size_t(unit)]);
    if (rotation && !rotation->turnTo(target->rotationUnitInfo.heading, target->rotationUnitInfo.pitch))
        UserPrompt::ask(UserPrompt::Icon::Information, QString(),
            QStringLiteral("Could not move to selected position (Rotation unit Error)."), UserPrompt::Ok);
}

// ---------------------------------------------------------------------------------------------------------
// Context menu and double click

void MainWindowKestrel::onPositionsContextMenuRequest(const QPoint& pos)
{
    QTableWidget* table = ui->tw_positions;
    // rowAt gives -1 below the last row, where no menu appears. columnAt gives -1 to the right of
    // the last column; that passes the test column <= 1 below, so the menu for the position itself
    // opens there.
    const int row = table->rowAt(pos.y());
    const int column = table->columnAt(pos.x());
    if (row < 0)
        return;
    // Each entry follows its button, so one that waits for its editor waits here too.
    const auto entry
        = [this](QMenu& menu, const char* text, const QWidget* button, void (MainWindowKestrel::*slot)()) {
              // The action belongs to the menu, which lives only in this call, so the connections
              // vanish together with it.
              QAction* action = menu.addAction(QString::fromLatin1(text));
              action->setEnabled(button->isEnabled());
              connect(action, &QAction::triggered, this, slot);
          };
    QMenu menu;
    if (column <= 1) {
        entry(menu, "Find Position...", ui->pb_findPosition, &MainWindowKestrel::findPosition);
    } else {
        entry(menu, "Show Result...", ui->pb_showResult, &MainWindowKestrel::showResult);
        entry(menu, "Edit Dot Pattern...", ui->pb_posDotPattern, &MainWindowKestrel::maskPosDotPattern);
        entry(menu, "Edit Mask...", ui->pb_editMask, &MainWindowKestrel::editMask);
    }
    // The point arrives in viewport coordinates, as rowAt and columnAt expect it; only the menu
    // needs it on the screen. The chosen slot works on the table's current cell or
    // currentPosition, not on this point.
    menu.exec(table->viewport()->mapToGlobal(pos));
}

// Splits the columns as the context menu does: results for projector cells, finding the position
// for the first two. The buttons' enabled state is respected here too, so a double click cannot do
// what its button refuses.
void MainWindowKestrel::on_tw_positions_doubleClicked(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    if (index.column() > 1) {
        if (ui->pb_showResult->isEnabled())
            showResult();
    } else if (ui->pb_findPosition->isEnabled()) {
        findPosition();
    }
}

// ---------------------------------------------------------------------------------------------------------
// Batch commands and the automatic Tarvik run

void MainWindowKestrel::storeBatchCommand(QLineEdit* editor, bool positionFinder,
    const std::function<void(const QString&, int, const QString&)>& setter)
{
    // Shared by the four batch lines. The position is currentPosition, and the setter must fit
    // both the editor and the positionFinder flag, since nothing here checks that they belong
    // together.
    if (!isProjectOpen() || currentPosition < 0)
        return;
    const QString base = runBaseFolder();
    // The state information is created before the setter stores its line, so the setter can count
    // on the matching kind having been set up.
    if (positionFinder)
        Pipeline::createStateInformationPosFinder(base, currentPosition, false);
    else
        Pipeline::createStateInformationPosition(base, currentPosition, kCaptureCommand, false);
    // The setter approves the line on this computer: the user typed or chose it here.
    setter(base, currentPosition, editor->text());
}

void MainWindowKestrel::chooseBatchCommand(QLineEdit* editor, const QString& caption, bool positionFinder,
    const std::function<void(const QString&, int, const QString&)>& setter)
{
    // Lets the user pick a batch file and then goes the same way as a typed line. Cancelling gives
    // an empty name and leaves both the editor and the stored command alone.
    if (!isProjectOpen())
        return;
    const QString file
        = UserPrompt::chooseFile(UserPrompt::FileMode::Open, caption, runBaseFolder(), tr("batch (*.bat)"));
    if (file.isEmpty())
        return;
    // The path is quoted because the line is a command, in which a blank inside a folder name
    // would otherwise end the program name.
    editor->setText(quotedCommandPath(file));
    // setText does not emit editingFinished, so the line has to be stored explicitly.
    storeBatchCommand(editor, positionFinder, setter);
}

// This slot and the three after it differ only in the triple they pass: line edit, kind of state
// information and setter. A mix-up would store one event's command under another.
void MainWindowKestrel::onEntryBatch()
{
    storeBatchCommand(ui->le_pipelineOnEntry, false, &Pipeline::setOnEntryCommand);
}

void MainWindowKestrel::onExitBatch()
{
    storeBatchCommand(ui->le_pipelineOnExit, false, &Pipeline::setOnExitCommand);
}

void MainWindowKestrel::onEntryBatchPosFinder()
{
    storeBatchCommand(ui->le_pipelineOnEntryPosFinder, true, &Pipeline::setOnEntryPosFinderCommand);
}

void MainWindowKestrel::onExitBatchPosFinder()
{
    storeBatchCommand(ui->le_pipelineOnExitPosFinder, true, &Pipeline::setOnExitPosFinderCommand);
}

// The four selecting slots pair the same editors and setters as the typing slots above, so a
// chosen file and a typed line end up in the same place.
void MainWindowKestrel::onSelectEntryBatch()
{
    chooseBatchCommand(
        ui->le_pipelineOnEntry, QStringLiteral("Load entry batch"), false, &Pipeline::setOnEntryCommand);
}

void MainWindowKestrel::onSelectExitBatch()
{
    chooseBatchCommand(
        ui->le_pipelineOnExit, QStringLiteral("Load exit batch"), false, &Pipeline::setOnExitCommand);
}

void MainWindowKestrel::onSelectEntryBatchPosFinder()
{
    chooseBatchCommand(ui->le_pipelineOnEntryPosFinder, QStringLiteral("Load entry batch"), true,
        &Pipeline::setOnEntryPosFinderCommand);
}

void MainWindowKestrel::onSelectExitBatchPosFinder()
{
    chooseBatchCommand(ui->le_pipelineOnExitPosFinder, QStringLiteral("Load exit batch"), true,
        &Pipeline::setOnExitPosFinderCommand);
}

// The text shown in the box is itself the stored value, so rewording or translating the items
// changes what the project gets.
void MainWindowKestrel::pipelineCommandChanged()
{
    project->PosInvokeAction = ui->cb_pipelineCommand->currentText();
}

void MainWindowKestrel::onActionConfigureAutomaticTarvik()
{
    if (isProjectOpen())
        configureAutomaticTarvik(*project);
}

// ---------------------------------------------------------------------------------------------------------
// Finding a position and the code-marker pages

void MainWindowKestrel::findPosition()
{
    if (!isProjectOpen())
        return;
    const bool deactivated = project->SIMUL;
    const bool tarvik = project->tarvikMode;
    amath::Avec3<double> t, r, ypr;
    std::string cameraId;
    project->database->getCal(currentPosition, t, r, ypr, cameraId, tarvik);
    const int index = comboIndexOf(ui->cb_camera, QString::fromLocal8Bit(cameraId.c_str()));
    // The box is set first because currentProjectCamera is asked next and has to answer with this
    // position's camera. If the stored camera is not in the box, camera stays null and the slot
    // ends before the window is locked or a camera touched.
    if (index >= 0)
        ui->cb_camera->setCurrentIndex(index);
    CalibratedCamera* camera = index >= 0 ? currentProjectCamera() : nullptr;
    if (!camera) {
        UserPrompt::ask(UserPrompt::Icon::Critical, QStringLiteral("Error"),
            tr("Current position has no valid camera assigned."), UserPrompt::Ok);
        return;
    }

    // Events are processed further down while the camera is being reconfigured; with the window
    // enabled, a click could start another command in between. The last line lifts the lock again.
    setUiEnabled(false);
    // Stopped before its configuration is exchanged, then given time to settle, so that the finder
    // does not begin with pictures taken under the old settings.
    camera->stop();
    camera->activeConfiguration = &camera->posfinderConfiguration;
    camera->applyConfiguration(camera->activeConfiguration);
    letCameraSettle(500);

    const Tpath path = project->getPath();
    const QString folder = tarvik ? path.tarvikPos : path.pos;
    std::map<int, TcontrolPoint> controlPoints;
    project->database->getControlPoints(controlPoints);
    std::map<int, Marker> markers
        = posfinder::positionMarkers(*project->database, controlPoints, currentPosition, cameraId, tarvik);
    // The stored pose is handed over as the starting values, in both of its rotation forms.
    cv::Vec3d translation(t.x, t.y, t.z), rotation(r.x, r.y, r.z), angles(ypr.x, ypr.y, ypr.z);
    {
        CdlgPosFinder finder(camera, folder, &project->markerControl, currentPosition, markers, controlPoints,
            translation, rotation, angles, nullptr);
        // arg() replaces the lowest-numbered place marker, whichever that is, so %2 works with a
        // single argument: position 7 gives "Find Position 7".
        finder.setWindowTitle(tr("Find Position %2").arg(currentPosition));
        finder.setConfig(project->posFinderConfig);
        finder.setDevelopVisible(!releaseMode);
        finder.init();
        const bool accepted = finder.exec() == QDialog::Accepted;
        // The live view can still be running when the dialog closes. The camera is stopped and the
        // events already queued are processed while the finder still exists, and only then is it
        // disconnected.
        if (finder.liveView) {
            camera->stop();
            QCoreApplication::processEvents();
            disconnect(camera, &Camera2::imageAvailable, &finder, &CdlgPosFinder::liveViewUpdate);
            finder.liveView = false;
        }
        // The finder's settings are kept even after Cancel, and the project is marked as modified
        // for them; only markers and pose depend on acceptance.
        project->posFinderConfig = finder.config;
        project->posFinderConfig.threshold = finder.threshold();
        project->setModified(true);
        emit project->settingsChanged();
        if (accepted) {
            project->database->updateMarkers(finder.markers, tarvik);
            // Stored under the camera read at the start, so the position keeps its camera and only
            // its pose changes.
            project->database->updateCal(currentPosition,
                amath::Avec3<double>(finder.translation[0], finder.translation[1], finder.translation[2]),
                amath::Avec3<double>(
                    finder.rotationVector[0], finder.rotationVector[1], finder.rotationVector[2]),
                amath::Avec3<double>(finder.yawPitchRoll[0], finder.yawPitchRoll[1], finder.yawPitchRoll[2]),
                cameraId, tarvik);
        }
    }

    QCoreApplication::processEvents();
    letCameraSettle(1000);
    // The capture commands work with the gray code configuration, so it is put back after a
    // cancelled search as well.
    camera->activeConfiguration = &camera->graycodeConfiguration;
    camera->applyConfiguration(camera->activeConfiguration);
    // A simulated project's camera is left stopped, as there is no live device to start.
    if (!deactivated)
        camera->start();
    updatePositionListView();
    updatePositionSettingsView();
    deferredUpdate3dView();
    setUiEnabled(true);
}

// Asks each projector of the project for the page chosen by the two flags. A failure does not end
// the loop, so the other projectors still show their pages, and markerGenerator opens at most once
// at the end.
void MainWindowKestrel::projectCodePages(bool marker, bool cross)
{
    if (!isProjectOpen())
        return;
    bool failed = false;
    for (const ProjectorData& record : project->projectors) {
        Cprojector_base* capture = project->getBaseProjector(record.num);
        // A projector without a base object counts as failed; the null test has to stand first, as
        // || then skips the call.
        if (!capture || !capture->projectionCodePage(marker, cross))
            failed = true;
    }
    // Every projector was asked; the marker mover lets the user make the missing table.
    if (failed)
        markerGenerator();
}

// The three actions differ only in their flags: this one sets marker, the next one cross.
void MainWindowKestrel::on_actionCodeMarker_2_triggered()
{
    projectCodePages(true, false);
}

void MainWindowKestrel::on_actionCodePointCross_triggered()
{
    projectCodePages(false, true);
}

// Both flags clear is a request of its own, not an empty one: projectors are asked just as in the
// other two cases.
void MainWindowKestrel::on_actionCodePoint_triggered()
{
    projectCodePages(false, false);
}
