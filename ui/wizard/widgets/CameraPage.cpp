/*
 * Lets the user choose either one connected camera with its lens, or calibrations from a camera
 * database, and puts the choice into the selection model the caller passed for that way. A check
 * box switches between the two editors: stack page 0 is the uncalibrated one, page 1 the
 * calibrated one. Connected cameras are read first and kept in `available`, because the camera box
 * and the database rows are both built from that list. The page is complete when the model behind
 * the active editor has a row.
 */
#include "CameraPage.h"

#include "core/camera/CameraCalibration.h"
#include "core/database/DbCamera.h"
#include "core/project/Logging.h"
#include "core/project/UserPrompt.h"
#include "ui/channel/widgets/DualTableWidget.h"
#include "ui/wizard/CameraRows.h"
#include "ui/wizard/GeneratedCalibration.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The range has to be set before the value: a new QSpinBox ends at 99 and would cut a value of 180
// down to that.
QSpinBox* angleBox(int minimum, int maximum, int value, const QString& toolTip, QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    box->setRange(minimum, maximum);
    box->setSuffix(QStringLiteral("°"));
    box->setValue(value);
    box->setToolTip(toolTip);
    return box;
}

// A stack page holding one labelled row.
QWidget* rowPage(const QString& label, QWidget* field, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* form = new QFormLayout(page);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(label, field);
    return page;
}

} // namespace

// Either model may be null; the page then offers only the other way. The views do not take
// ownership of the models passed in, so these must live as long as the page, while `database`
// belongs to the page itself.
CameraPage::CameraPage(
    QStandardItemModel* calibratedSelection, QStandardItemModel* uncalibratedSelection, QWidget* parent)
    : QWizardPage(parent)
    , calibrated(calibratedSelection)
    , uncalibrated(uncalibratedSelection)
    , database(new QStandardItemModel(this))
{
    setTitle(tr("Camera Selection"));
    auto* layout = new QVBoxLayout(this);

    auto* switchForm = new QFormLayout;
    calibrationSwitch = new QCheckBox(this);
    calibrationSwitch->setObjectName(QStringLiteral("calibrationSwitch"));
    switchLabel = new QLabel(tr("Use Camera Calibration"), this);
    switchForm->addRow(switchLabel, calibrationSwitch);
    layout->addLayout(switchForm);
    // Fields make the inputs readable from the wizard's other pages by name. A page asking for a
    // name that is no longer registered gets an invalid QVariant, so rename them together with
    // their readers.
    registerField(QStringLiteral("useCalibration"), calibrationSwitch);

    editors = new QStackedWidget(this);

    editors->setObjectName(QStringLiteral("editors"));
    layout->addWidget(editors);

    // Uncalibrated editor: one connected camera and its lens.
    auto* uncalibratedEditor = new QWidget(editors);
    auto* uncalibratedForm = new QFormLayout(uncalibratedEditor);
    uncalibratedForm->setContentsMargins(0, 0, 0, 0);
    auto* cameraRow = new QHBoxLayout;
    cameraBox = new QComboBox(uncalibratedEditor);
    cameraBox->setObjectName(QStringLiteral("cameraBox"));
    refreshButton = new QPushButton(tr("Refresh"), uncalibratedEditor);
    refreshButton->setObjectName(QStringLiteral("refreshButton"));
    refreshButton->setToolTip(tr("Search for currently available cameras again and update the list."));
    cameraRow->addWidget(cameraBox, 1);
    cameraRow->addWidget(refreshButton);
    uncalibratedForm->addRow(tr("Camera:"), cameraRow);
    lensBox = new QComboBox(uncalibratedEditor);
    lensBox->setObjectName(QStringLiteral("lensBox"));
    // The order must match the pages added to lensEditors, since the box index is used as the page
    // index: 0 is Perspective with the field of view, 1 is Fisheye with the opening angle. The
    // "LenseType" field carries the same index.
    lensBox->addItems({ tr("Perspective"), tr("Fisheye") });
    uncalibratedForm->addRow(tr("Lens Type:"), lensBox);
    registerField(QStringLiteral("LenseType"), lensBox);
    lensEditors = new QStackedWidget(uncalibratedEditor);
    lensEditors->setObjectName(QStringLiteral("lensEditors"));
    // By the formula in the tip the angle stays below 180 degrees, which the limit of 179
    // respects: a diagonal twice the distance gives 2*atan(1), that is 90 degrees.
    fieldOfViewBox = angleBox(1, 179, 78,
        tr("The diagonal viewing angle visible on the image.\nFOV = 2*atan(0.5*diagonal / distance)"),
        lensEditors);
    fieldOfViewBox->setObjectName(QStringLiteral("fieldOfViewBox"));
    openingAngleBox = angleBox(1, 360, 180,
        tr("The vertical viewing angle visible on the image, e.g. 180 degree for a normal fisheye fitting in "
           "the image."),
        lensEditors);
    openingAngleBox->setObjectName(QStringLiteral("openingAngleBox"));
    lensEditors->addWidget(rowPage(tr("Field of View:"), fieldOfViewBox, lensEditors));
    lensEditors->addWidget(rowPage(tr("Opening Angle:"), openingAngleBox, lensEditors));
    registerField(QStringLiteral("PerspectiveFOV"), fieldOfViewBox);
    registerField(QStringLiteral("Degree"), openingAngleBox);
    // Keeps this row from growing beyond its size hint, so that spare height goes to the table
    // below.
    lensEditors->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    uncalibratedForm->addRow(lensEditors);
    uncalibratedTable = new QTableView(uncalibratedEditor);
    uncalibratedTable->setObjectName(QStringLiteral("uncalibratedTable"));
    uncalibratedTable->setModel(uncalibrated);
    uncalibratedTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    uncalibratedForm->addRow(uncalibratedTable);
    editors->addWidget(uncalibratedEditor);

    // Calibrated editor: the calibrations of a camera database, moved into the selection.
    auto* calibratedEditor = new QWidget(editors);
    auto* calibratedLayout = new QVBoxLayout(calibratedEditor);
    calibratedLayout->setContentsMargins(0, 0, 0, 0);
    auto* databaseRow = new QHBoxLayout;
    databaseRow->addWidget(new QLabel(tr("Camera Database:"), calibratedEditor));
    databaseEdit = new QLineEdit(calibratedEditor);
    databaseEdit->setObjectName(QStringLiteral("databaseEdit"));
    databaseRow->addWidget(databaseEdit);
    databaseButton = new QPushButton(QStringLiteral("..."), calibratedEditor);
    databaseButton->setObjectName(QStringLiteral("databaseButton"));
    databaseRow->addWidget(databaseButton);
    calibratedLayout->addLayout(databaseRow);
    registerField(QStringLiteral("cameraDataBase"), databaseEdit);
    tables = new DualTableWidget(calibratedEditor);
    tables->setObjectName(QStringLiteral("tables"));
    tables->setContentsMargins(0, 0, 0, 0);
    tables->setLeftModel(database);
    if (calibrated)
        tables->setRightModel(calibrated);
    for (QTableView* view : { tables->leftTableView(), tables->rightTableView() })
        view->setColumnWidth(camerarows::TypeColumn, 180);
    calibratedLayout->addWidget(tables);
    editors->addWidget(calibratedEditor);

    // Moving rows changes how many calibrations are selected, so the wizard has to ask isComplete
    // again.
    connect(tables, &DualTableWidget::itemsMoved, this, &QWizardPage::completeChanged);
    connect(calibrationSwitch, &QCheckBox::stateChanged, this, &CameraPage::onEditorSwitched);
    connect(databaseButton, &QPushButton::clicked, this, &CameraPage::selectCameraDataBase);
    connect(lensBox, QOverload<int>::of(&QComboBox::currentIndexChanged), lensEditors,
        &QStackedWidget::setCurrentIndex);
    connect(
        cameraBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &CameraPage::onCameraSelected);
    connect(refreshButton, &QPushButton::clicked, this, &CameraPage::refreshConnectedCameras);

    // With a single model the switch is hidden but still set, because the visible editor and
    // isComplete both follow its state.
    if (calibrated && uncalibrated) {
        calibrationSwitch->setChecked(false);
    } else if (calibrated) {
        switchLabel->hide();
        calibrationSwitch->hide();
        calibrationSwitch->setChecked(true);
    } else if (uncalibrated) {
        switchLabel->hide();
        calibrationSwitch->hide();
        calibrationSwitch->setChecked(false);
    } else {
        qCWarning(lcUi) << "No Camera model given.";
    }
    // setChecked sends stateChanged only on a real change. Where the box simply stayed unchecked
    // no slot ran, so the page is set here for every case.
    editors->setCurrentIndex(calibrationSwitch->isChecked() ? 1 : 0);
}

// Works on the current directory: any *.dbz there selects the calibrated way. Otherwise the switch
// is checked only if there is no uncalibrated model to offer.
void CameraPage::initializePage()
{
    const QStringList databases = QDir::current().entryList({ QStringLiteral("*.dbz") }, QDir::Files);
    if (calibrated && !databases.isEmpty()) {
        calibrationSwitch->setChecked(true);
        // Loaded by the refresh below, once the connected cameras are known.
        databaseEdit->setText(QDir::current().filePath(databases.first()));
    } else {
        calibrationSwitch->setChecked(!uncalibrated);
    }

    std::vector<std::pair<std::string, CameraCalibration::TcamParam>> types;
    CameraCalibration::readCameraParameterFiles(GeneratedCalibration::catalogueFolder().toStdString(), types);
    // The camera types are read only for this check. After the message the page carries on and
    // still lists the cameras.
    if (types.empty())
        UserPrompt::ask(UserPrompt::Icon::Critical, tr("Camera Selection"),
            tr("Unable to create camera. Don't found ./CameraTypes"), UserPrompt::Ok, UserPrompt::Ok, this);

    refreshConnectedCameras();
}

// Only the active editor counts: a camera chosen in the uncalibrated editor does not complete the
// page while the switch is on. A missing model is never complete.
bool CameraPage::isComplete() const
{
    if (calibrationSwitch->isChecked())
        return calibrated && calibrated->rowCount() > 0;
    return uncalibrated && uncalibrated->rowCount() > 0;
}

// Counts once more when the user leaves with Next, which also covers a model changed elsewhere
// without completeChanged.
bool CameraPage::validatePage()
{
    return isComplete();
}

// Emptying the box sends index -1, which fails the range test and writes nothing. A valid index
// replaces the whole content, so the model then holds exactly one camera.
void CameraPage::onCameraSelected(int index)
{
    if (uncalibrated && index >= 0 && index < available.size()) {
        const QCameraInfo& camera = available.at(index);
        uncalibrated->clear();
        // clear() drops the header labels along with the rows, so they are set each time.
        uncalibrated->setHorizontalHeaderLabels({ tr("Name"), tr("Description") });
        auto* description = new QStandardItem(camera.description());
        // The whole QCameraInfo travels with the item, so a reader of the model gets the camera
        // without searching for it by text.
        description->setData(QVariant::fromValue(camera), Qt::UserRole);
        uncalibrated->appendRow({ description, new QStandardItem(camera.deviceName()) });
    }
    emit completeChanged();
}

void CameraPage::refreshConnectedCameras()
{
    // Must come first: the camera box and the rows read from the database both use this list.
    available = QCameraInfo::availableCameras();
    updateUncalibratedCameraList();
    loadCameraDataBase(databaseEdit->text());
}

void CameraPage::updateUncalibratedCameraList()
{
    // Entries follow the order of `available`, so onCameraSelected can use the box index for the
    // list directly. The first entry added to the emptied box becomes current, which selects the
    // first camera.
    cameraBox->clear();
    for (const QCameraInfo& camera : available)
        cameraBox->addItem(QStringLiteral("%1 - %2").arg(camera.description(), camera.deviceName()));
}

void CameraPage::selectCameraDataBase()
{
    const QString file = UserPrompt::chooseFile(UserPrompt::FileMode::Open, tr("Select Camera Database"),
        databaseEdit->text(), tr("Camera Database (*.dbz)"));
    // The refresh loads the database of the line edit: the chosen one, or the previous one on cancel.
    if (calibrated && !file.isEmpty())
        databaseEdit->setText(file);
    refreshConnectedCameras();
}

// Reloads the left table from the file and resets the selection as well, as its rows came from the
// earlier reading. A missing file or a failed open yields no rows, so the table does not go on
// showing another database's calibrations.
void CameraPage::loadCameraDataBase(const QString& path)
{
    // An empty path is a cancelled chooser or a page without database yet.
    if (!calibrated || path.isEmpty())
        return;
    databaseEdit->setText(path);
    std::vector<camerarows::CameraRow> rows;
    // Reading offers what is there; a mistyped path must not leave a new empty database behind.
    if (QFileInfo(path).isFile()) {
        DbCamera cameras;
        // openCrypt reports success with 0. The rows are collected here because the DbCamera
        // object ends with this block.
        if (cameras.openCrypt(path) == 0)
            rows = camerarows::readCameraRows(cameras, available);
    } else {
        qCWarning(lcUi).noquote() << "No camera database at" << path;
    }

    camerarows::resetModel(*database);
    camerarows::resetModel(*calibrated);
    const QList<int> widths = camerarows::columnWidths();
    for (QTableView* view : { tables->leftTableView(), tables->rightTableView() })
        for (int column = 0; column < widths.size(); ++column)
            view->setColumnWidth(column, widths.at(column));
    // Rows are added to the left table only; the user then moves the wanted ones to the selection
    // on the right.
    for (const camerarows::CameraRow& row : rows)
        database->appendRow(camerarows::rowItems(row));
    // The selection was reset, so a page that was complete may no longer be.
    emit completeChanged();
}

// Besides switching the page this announces completeChanged, since isComplete now looks at the
// other model.
void CameraPage::onEditorSwitched(int state)
{
    editors->setCurrentIndex(state == Qt::Unchecked ? 0 : 1);
    emit completeChanged();
}
