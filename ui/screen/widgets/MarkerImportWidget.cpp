/*
 * Keeps a list of control points and shows it as a table in which they can be added, edited,
 * renumbered, ticked and deleted. Most changes go the same way: controlPoints is altered, refill()
 * rebuilds the rows from it, and markersChanged() is emitted. A source model row is the index of
 * its point in controlPoints, and selectedRows() translates the view's selection into such rows. A
 * rebuild drops the selection, so code that needs the rows must read them before calling refill().
 */
#include "ui/screen/widgets/MarkerImportWidget.h"

#include "ui_MarkerImportWidget.h"

#include "core/geometry/Mapping.h"
#include "core/project/Helpers.h"
#include "core/project/Logging.h"
#include "core/project/SorelProjectBase.h"
#include "core/project/UserPrompt.h"
#include "ui/screen/ControlPointGeneration.h"
#include "ui/screen/widgets/CdlgPasspoints.h"
#include "ui/screen/widgets/dlgFitting.h"

#include <QByteArray>
#include <QHeaderView>
#include <QList>
#include <QMenu>
#include <QSaveFile>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

namespace {

// Zero-based index of the check box column, the last of six. The columns before it hold text, and
// setPointColumnWidths() relies on that order.
constexpr int kNewColumn = 5;

// The cell holds rounded text only, so calculations and exports must take their values from
// controlPoints and not from the model.
QStandardItem* numberItem(double value, int decimals)
{
    return new QStandardItem(QString::fromStdString(toString(value, decimals)));
}

// A whole-number question with step 1; none when cancelled.
std::optional<int> askInteger(
    QWidget* parent, const QString& title, const QString& label, int value, int minimum, int maximum)
{
    UserPrompt::NumberRequest request;
    request.title = title;
    request.label = label;
    request.value = value;
    request.minimum = minimum;
    request.maximum = maximum;
    request.parent = parent;
    const std::optional<double> answer = UserPrompt::askNumber(request);
    if (!answer)
        return std::nullopt;
    // The cast cuts off any fraction, so 7.9 would become 7.
    return static_cast<int>(*answer);
}

// The given widths, the text columns widened where a header or a value needs more, so no name or
// coordinate is elided.
void setPointColumnWidths(QTableView& table, const int (&widths)[6])
{
    for (int column = 0; column < 6; ++column) {
        int width = widths[column];
        if (column < kNewColumn) {
            // Measures the contents first, then takes the larger width: with 70 given, a column
            // needing 95 gets 95 and one needing 40 stays at 70. The check box column keeps its
            // given width.
            table.resizeColumnToContents(column);
            width = std::max(width, table.columnWidth(column));
        }
        table.setColumnWidth(column, width);
    }
}

} // namespace

// Sets up the chain from model through proxy to view, the Add menu and the connections. The model,
// the proxy and the menu are children of this widget and are deleted with it.
MarkerImportWidget::MarkerImportWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::MarkerImportWidget)
{
    ui->setupUi(this);

    model = new QStandardItemModel(this);
    model->setHorizontalHeaderLabels({ QStringLiteral("Name"), QStringLiteral("Code"), QStringLiteral("X"),
        QStringLiteral("Y"), QStringLiteral("Z"), QStringLiteral("NewPoint") });
    proxy = new QSortFilterProxyModel(this);
    // Keeps the proxy from sorting or filtering again whenever a cell changes, so ticking a box
    // does not move its row.
    proxy->setDynamicSortFilter(false);
    proxy->setSourceModel(model);
    ui->pointsTableView->setModel(proxy);
    setPointColumnWidths(*ui->pointsTableView, { 180, 70, 70, 70, 70, 100 });

    addMenu = new QMenu(QStringLiteral("Add"), this);
    addMenu->addAction(
        QStringLiteral("Add Single Marker..."), this, &MarkerImportWidget::addSingleControlPoint);
    addMenu->addSeparator();
    addMenu->addAction(
        QStringLiteral("Generate Markers..."), this, &MarkerImportWidget::generateControlPoints);
    addNewMarkersAction = addMenu->addAction(
        QStringLiteral("Add New Markers..."), this, &MarkerImportWidget::addNewControlPoints);
    addMenu->addSeparator();
    addMenu->addAction(QStringLiteral("Import Disto 3D..."), this, &MarkerImportWidget::importMarker3DDisto);
    addMenu->addAction(QStringLiteral("Import Nova..."), this, &MarkerImportWidget::importMarkerNova);
    addMenu->addAction(QStringLiteral("Import Text/CSV..."), this, &MarkerImportWidget::importMarkerTXT);
    addMenu->addAction(QStringLiteral("Import Excel..."), this, &MarkerImportWidget::importMarkerXLSX);
    addMenu->addAction(QStringLiteral("Import DST360..."), this, &MarkerImportWidget::importMarkerDST360);
    ui->tb_passpoints_add->setMenu(addMenu);

    // Must come after setModel(), which gives the view a new selection model. refill() swaps only
    // the proxy's source and never the view's model, so this connection outlasts every rebuild.
    connect(ui->pointsTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &MarkerImportWidget::onSelectionChanged);
    // editingFinished comes on Enter or when the field loses focus, not with each key, so the
    // table is not rebuilt while a name is being typed.
    connect(ui->le_name, &QLineEdit::editingFinished, this, &MarkerImportWidget::onMarkerEdited);
    connect(ui->sb_code, &QSpinBox::editingFinished, this, &MarkerImportWidget::onMarkerEdited);
    connect(model, &QStandardItemModel::itemChanged, this, &MarkerImportWidget::ItemChangeCallback);
    ui->pointsTableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->pointsTableView, &QWidget::customContextMenuRequested, this,
        &MarkerImportWidget::onMarkersContextMenuRequest);
}

MarkerImportWidget::~MarkerImportWidget()
{
    // The children go later, in QWidget's destructor: a focus or selection change then must not
    // reach this half-destroyed panel.
    disconnect(ui->le_name, nullptr, this, nullptr);
    disconnect(ui->sb_code, nullptr, this, nullptr);
    disconnect(ui->pointsTableView->selectionModel(), nullptr, this, nullptr);
    disconnect(model, nullptr, this, nullptr);
}

// Replaces the stored points and shows them. It emits no markersChanged(); the delete slots do
// that themselves after calling it.
void MarkerImportWidget::assignControlPoints(std::vector<TcontrolPoint> points)
{
    controlPoints = std::move(points);
    // Reads the member, because the parameter is empty once it has been moved from.
    refill(controlPoints);
}

// Shows points without storing them. The table can then have more rows than controlPoints has
// entries, which is why the methods that turn a row into a point check it against the size first.
void MarkerImportWidget::setPoints(std::vector<TcontrolPoint> points)
{
    refill(points);
}

// Rebuilds the whole table from the given points, then warns if stored points share a code. The
// selection is lost on the way, so callers that want to keep it must select again.
void MarkerImportWidget::refill(const std::vector<TcontrolPoint>& points)
{
    // Rows appended to a model the view watches cost a layout pass each; fill it detached instead.
    proxy->setSourceModel(nullptr);
    // clear() removes the header labels along with the rows, so they have to be set again.
    model->clear();
    model->setHorizontalHeaderLabels({ QStringLiteral("Name"), QStringLiteral("Code"), QStringLiteral("X"),
        QStringLiteral("Y"), QStringLiteral("Z"), QStringLiteral("New") });
    // Inserted rows, unlike items set into empty cells, report no item change.
    for (const TcontrolPoint& point : points) {
        auto* box = new QStandardItem(QString());
        // Without the editable flag the cell can be ticked but not typed into.
        box->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        box->setCheckState(point.newPoint ? Qt::Checked : Qt::Unchecked);
        model->appendRow(
            { new QStandardItem(QString::fromLocal8Bit(point.name.c_str())), numberItem(point.code, 0),
                numberItem(point.x, 2), numberItem(point.y, 2), numberItem(point.z, 2), box });
    }
    proxy->setSourceModel(model);

    // The table lost its columns while the proxy had no source, so the widths and the hidden state
    // are applied again after each refill.
    setPointColumnWidths(*ui->pointsTableView, { 180, 70, 70, 70, 70, 40 });
    // Hiding affects only the view: the check boxes still exist in the model, and column 5 can be
    // read either way.
    ui->pointsTableView->setColumnHidden(kNewColumn, !newPointsEnabled);

    std::set<int> codes;
    for (const TcontrolPoint& point : controlPoints) {
        // insert() reports false for a code already in the set. With codes 1, 2, 2 the third
        // insert fails, and the break keeps it to one warning however many duplicates follow.
        if (!codes.insert(point.code).second) {
            UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Reference Points"),
                QStringLiteral(
                    "Found code duplicates in reference Points. \r"
                    "Please assign a unique code to each reference point before using them for "
                    "calibration.\r"
                    "You can do so by manually editing single markers in the reference points "
                    "editor or by shifting the codes of multiple selected markers at once using the "
                    "context menu."),
                UserPrompt::Ok, UserPrompt::Ok, this);
            break;
        }
    }
}

// Model rows of the selection, one per selected row and in no promised order. The view knows only
// proxy indexes, so each is mapped back before it serves as an index into controlPoints.
std::vector<int> MarkerImportWidget::selectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : ui->pointsTableView->selectionModel()->selectedRows(0))
        rows.push_back(proxy->mapToSource(index).row());
    return rows;
}

// Selects this row alone, in full width, since selectedRows() counts only rows that are selected
// across all columns. It triggers onSelectionChanged() if the selection differs.
void MarkerImportWidget::selectRow(int row)
{
    ui->pointsTableView->selectionModel()->select(
        proxy->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Copies of the stored points with their full precision; rows without a stored point are left out.
std::vector<TcontrolPoint> MarkerImportWidget::getSelectedPoints() const
{
    std::vector<TcontrolPoint> points;
    for (int row : selectedRows())
        if (row < static_cast<int>(controlPoints.size()))
            points.push_back(controlPoints[static_cast<size_t>(row)]);
    return points;
}

bool MarkerImportWidget::isMarkerSelected(int code) const
{
    for (int row : selectedRows())
        if (row < static_cast<int>(controlPoints.size())
            && controlPoints[static_cast<size_t>(row)].code == code)
            return true;
    return false;
}

// The common end of the methods that add points. The argument must not be controlPoints itself, as
// inserting a vector's own range into it is undefined.
void MarkerImportWidget::appendAndReport(const std::vector<TcontrolPoint>& points)
{
    controlPoints.insert(controlPoints.end(), points.begin(), points.end());
    refill(controlPoints);
    emit markersChanged();
}

// Copies over the points whose row is not selected: with rows 1 and 3 of five selected, the points
// 0, 2 and 4 remain in their order. The rows are read first because the refill clears the
// selection.
void MarkerImportWidget::on_tb_passpoints_delete_clicked()
{
    // The stored points, not the rounded cells, are what remains.
    const std::vector<int> rows = selectedRows();
    const std::set<int> removed(rows.begin(), rows.end());
    std::vector<TcontrolPoint> remaining;
    for (int row = 0; row < static_cast<int>(controlPoints.size()); ++row)
        if (!removed.count(row))
            remaining.push_back(controlPoints[static_cast<size_t>(row)]);
    assignControlPoints(std::move(remaining));
    // The refill drops the selection without a signal; the removed rows were a change of it.
    if (!rows.empty())
        onSelectionChanged();
    emit markersChanged();
}

void MarkerImportWidget::on_tb_passpoints_deleteAll_clicked()
{
    assignControlPoints({});
    emit markersChanged();
}

// Loads the one selected point into the edit fields. With no row, several rows, or a row without a
// stored point the fields are disabled and keep their last contents.
void MarkerImportWidget::onSelectionChanged()
{
    const std::vector<int> rows = selectedRows();
    const bool single = rows.size() == 1 && rows.front() < static_cast<int>(controlPoints.size());
    ui->tabWidget->setEnabled(single);
    if (single) {
        const TcontrolPoint& point = controlPoints[static_cast<size_t>(rows.front())];
        // setText() and setValue() do not emit editingFinished, so filling the fields does not
        // come back through onMarkerEdited().
        ui->le_name->setText(QString::fromLocal8Bit(point.name.c_str()));
        ui->sb_code->setValue(point.code);
    }
    emit selectionChanged();
}

// Writes both fields into the single selected point, whichever of them was edited. Without exactly
// one selected row there is no target and the edit is ignored.
void MarkerImportWidget::onMarkerEdited()
{
    const std::vector<int> rows = selectedRows();
    if (rows.size() != 1 || rows.front() >= static_cast<int>(controlPoints.size()))
        return;
    const int row = rows.front();
    TcontrolPoint& point = controlPoints[static_cast<size_t>(row)];
    // The counterpart of fromLocal8Bit() where names are shown; both must use the same encoding. A
    // character the local encoding lacks does not survive the conversion.
    point.name = ui->le_name->text().toLocal8Bit().toStdString();
    point.code = ui->sb_code->value();
    refill(controlPoints);
    // The refill dropped the selection; restoring it lets the user go on editing the same point.
    // The row is still right because editing changes neither the order nor the number of points.
    selectRow(row);
    emit markersChanged();
}

// Called for a change in any cell, but takes over only the state of the row's check box. The table
// already shows that state, so no refill is needed and the selection stays.
void MarkerImportWidget::ItemChangeCallback(QStandardItem* item)
{
    const int row = item->row();
    const QStandardItem* box = model->item(row, kNewColumn);
    // A row can lack the box item or have no stored point; neither has a flag to write.
    if (!box || row >= static_cast<int>(controlPoints.size()))
        return;
    controlPoints[static_cast<size_t>(row)].newPoint = box->checkState() == Qt::Checked;
    emit markersChanged();
}

// Offers the actions for the selected rows and runs the chosen one after the menu has closed.
void MarkerImportWidget::onMarkersContextMenuRequest(QPoint pos)
{
    QMenu menu(this);
    QAction* toIds = menu.addAction(QStringLiteral("Index to Codemarker ID"));
    QAction* shift = menu.addAction(QStringLiteral("Shift codes"));
    QAction* selectNew = menu.addAction(QStringLiteral("Select new Markers"));
    selectNew->setVisible(newPointsEnabled);
    // The view reports the request in its viewport's coordinates.
    const QAction* chosen = menu.exec(ui->pointsTableView->viewport()->mapToGlobal(pos));
    // exec() returns null when the menu is dismissed, which equals none of the three actions, so
    // nothing happens.
    if (chosen == toIds)
        convertIdxToCodemarker();
    else if (chosen == shift)
        shiftCodes();
    else if (chosen == selectNew)
        selectNewMarkers();
}

// Lets the user enter one point, starting from a free code. That code can be changed in the
// dialog, so it is compared with the stored ones again before the point is added.
void MarkerImportWidget::addSingleControlPoint()
{
    CdlgPasspoints dialog(this);
    dialog.setCode(smallestFreeControlPointCode(controlPoints));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const TcontrolPoint point = dialog.controlPoint();
    // Only the code has to be unique; an equal name or position does not stop the point.
    const bool exists = std::any_of(controlPoints.begin(), controlPoints.end(),
        [&](const TcontrolPoint& other) { return other.code == point.code; });
    if (exists) {
        qCDebug(lcUi) << "sorry, point exist already(diffrent code or delete the other point)";
        UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Controlpoint exist"),
            QStringLiteral("change the code or\ndelete the old ControlPoint"), UserPrompt::Ok, UserPrompt::Ok,
            this);
        return;
    }
    appendAndReport({ point });
}

// Turns the vertices of a screen's mesh into markers. The path is: choose a screen, choose a grid
// unless the screen is a reference mesh, get the mesh, collect candidate positions, and append
// them as markers with new codes. Cancelling any question adds nothing.
void MarkerImportWidget::generateControlPoints()
{
    if (!project || project->screens.empty())
        return;
    const QString title = QStringLiteral("Generate Markers");

    Mapping* screen = project->screens.front();
    if (project->screens.size() >= 2) {
        // Asked only when there is a choice. The number is zero-based: with three screens the
        // range is 0 to 2, so at() finds an entry for every accepted answer.
        const std::optional<int> index = askInteger(
            this, title, QStringLiteral("Screen"), 0, 0, static_cast<int>(project->screens.size()) - 1);
        if (!index)
            return;
        screen = project->screens.at(static_cast<size_t>(*index));
    }
    // Passed on as they are for a reference mesh, for which no grid is asked; the other types
    // replace them with the answers below.
    int columns = 3;
    int rows = 2;
    const int type = screen->getMappingType();
    if (type != Mapping::ReferenceMesh) {
        const std::optional<int> chosenColumns = askInteger(
            this, title, QStringLiteral("Columns"), type == Mapping::SphericalPolar ? 12 : 3, 2, 360);
        if (!chosenColumns)
            return;
        const std::optional<int> chosenRows = askInteger(this, title, QStringLiteral("Rows"), 2, 2, 180);
        if (!chosenRows)
            return;
        // A polar screen gets one column more than was asked for: the default of 12 requests 13
        // from getAsMesh().
        columns = *chosenColumns;
        rows = *chosenRows;
        if (type == Mapping::SphericalPolar)
            ++columns;
    }
    math::CMesh mesh = screen->getAsMesh(columns, rows);

    std::vector<amath::Avec3<double>> candidates;
    // Three indices make a triangle, so 300 indices are 100 triangles and still go the direct way,
    // while 303 are 101 and open the picker. The limit applies to reference meshes only; the other
    // types get the grid size the user chose.
    if (type == Mapping::ReferenceMesh && mesh.indices.size() / 3 > 100) {
        UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Generate Marker"),
            QStringLiteral("The current screen appears to be a dense mesh.\nPlease add points manually."),
            UserPrompt::Ok, UserPrompt::Ok, this);
        dlgFitting picker;
        picker.setWindowTitle(QStringLiteral("Generate Markers"));
        picker.setFittingType(4);
        picker.hideFittingTools();
        picker.setMesh(mesh);
        if (picker.exec() != QDialog::Accepted)
            return;
        candidates = picker.getPoints();
    } else {
        candidates = distinctVertices(mesh.coords);
    }
    // The candidates are passed together with the screen's transform, which markersOnScreen()
    // needs to place them; the codes start from the next one after the stored points.
    appendAndReport(markersOnScreen(candidates, screen->transform, nextControlPointCode(controlPoints)));
}

// Appends 1 to 100 placeholder points, with codes starting from nextControlPointCode().
void MarkerImportWidget::addNewControlPoints()
{
    const std::optional<int> count
        = askInteger(this, QStringLiteral("New Control Points"), QStringLiteral("Count"), 1, 1, 100);
    if (!count)
        return;
    appendAndReport(placeholderPoints(*count, nextControlPointCode(controlPoints)));
}

// Renumbers the selected points in place by way of convertIndexesToCodeMarkerIds(). The selection
// is read after the question and before the refill that drops it.
void MarkerImportWidget::convertIdxToCodemarker()
{
    const std::optional<int> shift = askInteger(
        this, QStringLiteral("Index to Codemarker ID"), QStringLiteral("Index Shift"), 0, -1000000, 1000000);
    if (!shift)
        return;
    convertIndexesToCodeMarkerIds(controlPoints, selectedRows(), *shift);
    refill(controlPoints);
    emit markersChanged();
}

// Works like convertIdxToCodemarker() but shifts the codes of the selected points by the entered
// number, which may be negative. If the shift leads to equal codes, the refill shows the duplicate
// warning.
void MarkerImportWidget::shiftCodes()
{
    const std::optional<int> shift
        = askInteger(this, QStringLiteral("Shif Codes"), QStringLiteral("Index Shift"), 0, -1000000, 1000000);
    if (!shift)
        return;
    shiftControlPointCodes(controlPoints, selectedRows(), *shift);
    refill(controlPoints);
    emit markersChanged();
}

// Replaces the selection with the rows whose box is ticked; when none is, the selection ends up
// empty.
void MarkerImportWidget::selectNewMarkers()
{
    QItemSelection selection;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QStandardItem* box = model->item(row, kNewColumn);
        if (box && box->checkState() == Qt::Checked)
            selection.select(proxy->index(row, 0), proxy->index(row, proxy->columnCount() - 1));
    }
    // One call with the collected ranges makes one selection change, instead of a round through
    // onSelectionChanged() for each row.
    ui->pointsTableView->selectionModel()->select(
        selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Writes the given points as one line each and returns whether the file was completely written.
// QSaveFile writes to a temporary file and replaces the target only in commit(), so a failure
// keeps an existing file as it was.
bool MarkerImportWidget::exportPasspointsTXT(QString fileName, std::vector<TcontrolPoint> points)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        qCDebug(lcUi) << "Failed to open file for writing.";
        return false;
    }
    QByteArray text;
    for (const TcontrolPoint& point : points) {
        // Names are kept in the local 8-bit encoding; the file is UTF-8 throughout. QString::number
        // formats independently of the locale.
        const QString line = QString::fromLocal8Bit(point.name.c_str()) + QString::number(point.code)
            + QLatin1Char(';') + QString::number(point.x, 'f', 4) + QLatin1Char(';')
            + QString::number(point.y, 'f', 4) + QLatin1Char(';') + QString::number(point.z, 'f', 4);
        text += line.toUtf8() + '\n';
    }
    // The order matters: each step runs only if the one before succeeded, so commit() is never
    // reached after a short write or a failed flush.
    const bool written = file.write(text) == text.size() && file.flush()
        && file.error() == QFileDevice::NoError && file.commit();
    if (!written) {
        qCDebug(lcUi).noquote()
            << QStringLiteral("Failed to write file %1: %2").arg(fileName, file.errorString());
        // Discards the temporary file. The error text is logged first, while it still describes
        // the failed step.
        file.cancelWriting();
        return false;
    }
    return true;
}
