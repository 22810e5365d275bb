/*
 * Collects points in a table, typed, double-clicked in the top view or imported, and makes a
 * fitted surface or a wall from them. The item model is the one store of the points: imports,
 * deletions and selection changes redraw both views from it, and tablePoints() turns its texts
 * into numbers. Reference triangles and the generated wall are kept as meshes, which
 * update3DView() draws. The table, the meshes and the top view are in millimetres, while the fit
 * and the 3D view get metres. The fit runs on a pool thread and hands its grid back before
 * anything is drawn.
 */
#include "apps/plover/widgets/GenerateMeshDialog.h"

#include "apps/plover/MeshPoints.h"
#include "apps/plover/widgets/OrthographicScene.h"
#include "core/geometry/SplineInterpolation.h"
#include "core/project/Logging.h"
#include "core/project/UserPrompt.h"
#include "ui/screen/FittingPointFiles.h"
#include "ui/view3d/GlArrays.h"
#include "ui/view3d/widgets/HvlGLWidget.h"
#include "ui/view3d/widgets/LongWork.h"
#include "ui_GenerateMeshDialog.h"

#include <QBrush>
#include <QFileInfo>
#include <QGraphicsEllipseItem>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPainterPath>
#include <QPen>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QtConcurrent>

#include <functional>
#include <memory>
#include <optional>

using amath::Avec2;
using amath::Avec3;
using meshpoints::CellRow;

namespace {

constexpr int kColumnWidth = 70;
constexpr double kSceneExtent = 20000.0; // mm either side of the origin
// One sixteenth, four halvings down from 1; at this scale the 40000 mm wide scene takes 2500
// pixels.
constexpr double kSmallestZoom = 0.0625;
// The 3D view works in metres, the table in millimetres.
constexpr double kToMetres = 0.001;
// A fit shorter than this shows no busy dialog.
constexpr int kFitDialogDelayMs = 500;

QString generateMeshTitle()
{
    return QStringLiteral("Generate Mesh");
}

// Converts without a check: a negative index would wrap to a huge one, so the meshes must hold
// none.
std::vector<unsigned> unsignedOf(const std::vector<long>& indices)
{
    return std::vector<unsigned>(indices.begin(), indices.end());
}

// The model takes ownership of the items. The texts go in unchecked; they are judged when
// tablePoints() reads them.
void appendCells(QStandardItemModel* model, const CellRow& cells)
{
    QList<QStandardItem*> items;
    for (const QString& text : cells)
        items.append(new QStandardItem(text));
    model->appendRow(items);
}

} // namespace

GenerateMeshDialog::GenerateMeshDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::GenerateMeshDialog)
    , model(new QStandardItemModel(this))
    , proxy(new QSortFilterProxyModel(this))
    , scene(new OrthographicScene(this))
{
    ui->setupUi(this);
    // update3DView() returns early while the view is not valid, so this connection draws what was
    // set before the view was ready.
    connect(ui->gl_view, &HvlGLWidget::initialized, this, &GenerateMeshDialog::update3DView);

    auto* addMenu = new QMenu(tr("Add"), this);
    connect(addMenu->addAction(tr("Add Row")), &QAction::triggered, this, &GenerateMeshDialog::addRow);
    connect(addMenu->addAction(tr("Import Points TXT...")), &QAction::triggered, this,
        &GenerateMeshDialog::importPoints);
    connect(addMenu->addAction(tr("Import Points CSV...")), &QAction::triggered, this,
        &GenerateMeshDialog::importPointsCSV);
    connect(addMenu->addAction(tr("Import Points Disto3D...")), &QAction::triggered, this,
        &GenerateMeshDialog::importPointsLaicaCSV);
    connect(addMenu->addAction(tr("Import Advanced 3D...")), &QAction::triggered, this,
        &GenerateMeshDialog::importPointsAdvanced3D);
    ui->tb_passpoints_add->setMenu(addMenu);

    // The table shows proxy rows while the points are read by model row, so a row taken from the
    // view must go through mapToSource().
    proxy->setSourceModel(model);
    ui->pointsTableView->setModel(proxy);
    ui->pointsTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ui->pointsTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->pointsTableView->setSortingEnabled(false);
    // The order matters: setModel() above gives the view its selection model, clearTable() creates
    // the columns and their widths, fitTableWidth() adds those widths up, and connectSelection()
    // needs the selection model.
    clearTable();
    fitTableWidth();
    connectSelection();

    ui->gv_top->setScene(scene);
    scene->setBackgroundBrush(QBrush(QColor(128, 128, 128), Qt::SolidPattern));
    // A fixed rectangle keeps the scroll range the same whatever is drawn; without one the scene
    // would grow with its items.
    const QRectF extent(-kSceneExtent, -kSceneExtent, 2 * kSceneExtent, 2 * kSceneExtent);
    scene->setSceneRect(extent);
    ui->gv_top->setSceneRect(extent);
    scene->addLine(-kSceneExtent, 0, kSceneExtent, 0, QPen(Qt::black));
    scene->addLine(0, -kSceneExtent, 0, kSceneExtent, QPen(Qt::black));
    connect(scene, &OrthographicScene::mouseDoubleClicked, this, &GenerateMeshDialog::onSceneDoubleClicked);
}

GenerateMeshDialog::~GenerateMeshDialog() = default;

void GenerateMeshDialog::fitTableWidth()
{
    // The left column takes only the room its contents ask for; the table asks for all five columns
    // and a scroll bar, so that the V column is never cut.
    QTableView* table = ui->pointsTableView;
    const int digits = table->fontMetrics().horizontalAdvance(QStringLiteral("00000"));
    table->setMinimumWidth(table->horizontalHeader()->length() + digits + 2 * table->frameWidth()
        + table->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

// Must be in force once at a time: a second connection would redraw both views twice for each
// selection change.
void GenerateMeshDialog::connectSelection()
{
    connect(ui->pointsTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &GenerateMeshDialog::onPointsChanged);
}

void GenerateMeshDialog::clearTable()
{
    // clear() drops the columns and headers along with the rows, and the column widths go with
    // them, so all three are set up again.
    model->clear();
    model->setColumnCount(5);
    model->setHorizontalHeaderLabels({ tr("X"), tr("Y"), tr("Z"), tr("U"), tr("V") });
    for (int column = 0; column < 3; ++column)
        ui->pointsTableView->setColumnWidth(column, kColumnWidth);
}

namespace {

// Takes a row of the source model, not of the proxy. A cell without an item comes out as an empty
// text.
CellRow cellsOf(const QStandardItemModel* model, int row)
{
    CellRow cells;
    for (int column = 0; column < 5; ++column)
        cells[size_t(column)] = model->index(row, column).data(Qt::DisplayRole).toString();
    return cells;
}

// The texts as they stand in the table, for the export; tablePoints() is the counterpart that
// yields numbers.
std::vector<CellRow> tableRows(const QStandardItemModel* model)
{
    std::vector<CellRow> rows;
    rows.reserve(size_t(model->rowCount()));
    for (int row = 0; row < model->rowCount(); ++row)
        rows.push_back(cellsOf(model, row));
    return rows;
}

// Every position of the table goes through the cell rule, so no non-number reaches a view or a fit.
std::vector<meshpoints::TablePoint> tablePoints(const QStandardItemModel* model)
{
    std::vector<meshpoints::TablePoint> points;
    points.reserve(size_t(model->rowCount()));
    // No row is left out, so a point's index is its model row and also fits the flags of
    // selectedSourceRows().
    for (int row = 0; row < model->rowCount(); ++row)
        points.push_back(meshpoints::pointOf(cellsOf(model, row)));
    return points;
}

std::vector<Avec3<double>> positionsOf(const std::vector<meshpoints::TablePoint>& points)
{
    std::vector<Avec3<double>> positions;
    positions.reserve(points.size());
    for (const meshpoints::TablePoint& point : points)
        positions.push_back(point.position);
    return positions;
}

} // namespace

// One flag per model row, in the order of tablePoints(), so that both can be walked with one
// index. With rows 1 and 3 of four selected the result is false, true, false, true.
std::vector<bool> GenerateMeshDialog::selectedSourceRows() const
{
    std::vector<bool> selected(size_t(model->rowCount()), false);
    for (const QModelIndex& index : ui->pointsTableView->selectionModel()->selectedRows(0)) {
        const int row = proxy->mapToSource(index).row();
        // mapToSource() gives row -1 for an index it cannot map; such a row must not reach the
        // vector.
        if (row >= 0 && row < int(selected.size()))
            selected[size_t(row)] = true;
    }
    return selected;
}

// Replaces the reference mesh and redraws. Corners are not shared: each gets its own vertex and
// the next index, so two triangles give six vertices with indices 0 to 5. Every list should hold a
// multiple of three corners, since the indices are later read in threes across the lists: a list
// of four would lend its last corner to the next list's first triangle.
void GenerateMeshDialog::setReference(std::map<int, std::vector<Avec3<double>>> triangles)
{
    referenceTriangles.coords.clear();
    referenceTriangles.uvs.clear();
    referenceTriangles.indices.clear();
    long index = 0;
    for (const auto& [number, corners] : triangles) {
        (void)number;
        for (const Avec3<double>& corner : corners) {
            referenceTriangles.coords.push_back(corner);
            referenceTriangles.uvs.emplace_back(0.0, 0.0);
            referenceTriangles.indices.push_back(index++);
        }
    }
    update3DView();
    updateTopView();
}

// Replaces the whole table; the positions are in millimetres, like the cells.
void GenerateMeshDialog::setPoints(std::vector<Avec3<double>> points)
{
    clearTable();
    for (const Avec3<double>& point : points)
        appendCells(model, meshpoints::rowOf(point));
    updateGLPointCloud();
    updateTopView();
}

void GenerateMeshDialog::updateGLPointCloud()
{
    HvlGLWidget* view = ui->gl_view;
    // Without a valid view there is no context to build lists in; the points stay in the model and
    // are drawn by a later call.
    if (!view->isValid())
        return;
    const std::vector<meshpoints::TablePoint> points = tablePoints(model);
    const std::vector<bool> selected = selectedSourceRows();
    std::vector<Avec3<double>> chosen;
    std::vector<Avec3<double>> others;
    // Sorts each point into one of two clouds by its selection flag, scaled to metres: 2500 mm
    // becomes 2.5.
    for (size_t row = 0; row < points.size(); ++row)
        (selected[row] ? chosen : others).push_back(points[row].position * kToMetres);

    view->setNumberOfClouds(2);
    if (view->clouds.size() < 2)
        return;
    // Slot 0 shows the selected points white and large, slot 1 the others greyer and smaller. The
    // entries refer to the two vectors above rather than copying them.
    const struct
    {
        const std::vector<Avec3<double>>& points;
        float shade;
        float size;
    } clouds[] = { { chosen, 1.0f, 5.0f }, { others, 0.8f, 2.5f } };
    for (size_t slot = 0; slot < 2; ++slot) {
        GLPointCloud& cloud = view->clouds[slot];
        cloud.visible = true;
        // Deleting and making lists needs this view's context to be current. The old list is
        // deleted before its handle is overwritten, as nothing else here could free it afterwards.
        view->makeCurrent();
        view->deleteList(cloud.list);
        cloud.list = view->makeCloud(clouds[slot].points, clouds[slot].shade, clouds[slot].shade,
            clouds[slot].shade, clouds[slot].size);
        view->update();
    }
}

// Rebuilds everything the 3D view shows: the reference, the wall and, at the end, the points. It
// is therefore enough as the single reaction to the view's initialized signal.
void GenerateMeshDialog::update3DView()
{
    HvlGLWidget* view = ui->gl_view;
    if (!view->isValid())
        return;
    if (!view->cameras.empty())
        view->cameras[0].visible = false;

    // The arrays are local and handed over as raw pointers together with the number of indices,
    // not of triangles.
    std::vector<float> vertices = glarrays::positions(referenceTriangles.coords, kToMetres);
    std::vector<float> uvs = glarrays::texCoords(referenceTriangles.uvs);
    std::vector<unsigned> indices = unsignedOf(referenceTriangles.indices);
    view->setPrevisCustom(vertices.data(), uvs.data(), indices.data(), int(indices.size()), 0);
    if (!view->mappings.empty())
        view->mappings[0].visible = true;

    // Object 0 is also where on_pb_generateMesh_clicked() draws its surface, so this call puts the
    // wall of resultMesh back in its place.
    if (!view->objects.empty()) {
        std::vector<float> wall = glarrays::positions(resultMesh.coords, kToMetres);
        std::vector<unsigned> wallIndices = unsignedOf(resultMesh.indices);
        view->makeCurrent();
        GLSceneObject& object = view->objects[0];
        view->deleteList(object.list);
        object.list = view->makeTriangulationObject(
            wall.data(), wallIndices.data(), int(wallIndices.size()), 1.0f, 1.0f, 1.0f, true);
        view->update();
        object.visible = true;
    }
    updateGLPointCloud();
}

void GenerateMeshDialog::updateTopView()
{
    // Deletes every item of the scene, so no pointer to an item may be kept from one redraw to the
    // next.
    scene->clear();
    QPainterPath outlines;
    const std::vector<long>& indices = referenceTriangles.indices;
    const std::vector<Avec3<double>>& corners = referenceTriangles.coords;
    // Scene y grows downward and table y upward, so y changes its sign: the point (1000, 500) is
    // drawn at (1000, -500).
    const auto corner = [&corners](long index) {
        const Avec3<double>& p = corners[size_t(index)];
        return QPointF(p.x, -p.y);
    };
    // Stops before an incomplete last triangle: with seven indices t takes 0 and 3, and the
    // seventh index is ignored.
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const long a = indices[t], b = indices[t + 1], c = indices[t + 2];
        // A triangle with an index outside the corners is skipped, since corner() reads the vector
        // without a check.
        if (std::min({ a, b, c }) < 0 || std::max({ a, b, c }) >= long(corners.size()))
            continue;
        outlines.moveTo(corner(a));
        outlines.lineTo(corner(b));
        outlines.lineTo(corner(c));
        outlines.lineTo(corner(a));
    }
    scene->addPath(outlines, QPen(Qt::black), Qt::NoBrush);

    const std::vector<meshpoints::TablePoint> points = tablePoints(model);
    const std::vector<bool> selected = selectedSourceRows();
    for (size_t row = 0; row < points.size(); ++row) {
        const double x = points[row].position.x;
        const double y = -points[row].position.y;
        // The size is in scene units, so the dots shrink with the view: 10 is ten pixels at scale
        // 1 and 0.625 at the smallest zoom. Half of it is taken off x and y to centre the dot on
        // its point.
        const double size = selected[row] ? 10.0 : 8.0;
        const QColor fill = selected[row] ? QColor(Qt::white) : QColor(Qt::lightGray);
        scene->addEllipse(QRectF(x - size / 2, y - size / 2, size, size), QPen(Qt::transparent),
            QBrush(fill, Qt::SolidPattern));
    }
}

void GenerateMeshDialog::onPointsChanged()
{
    updateGLPointCloud();
    updateTopView();
}

void GenerateMeshDialog::addRow()
{
    appendCells(model, { "0.0", "0.0", "0.0", "0.0", "0.0" });
}

void GenerateMeshDialog::onSceneDoubleClicked(QPointF position)
{
    // Undoes the sign change of updateTopView(), so the new dot appears where the user clicked.
    // Six significant digits are kept: 12345.67 becomes 12345.7.
    appendCells(model,
        { QString::number(position.x(), 'g', 6), QString::number(-position.y(), 'g', 6), "0.0", "0.0",
            "0.0" });
    updateTopView();
}

void GenerateMeshDialog::on_tb_passpoints_delete_clicked()
{
    QItemSelectionModel* selection = ui->pointsTableView->selectionModel();
    // Each removal below changes the selection; with the slot connected both views would be
    // redrawn for every row removed.
    disconnect(selection, &QItemSelectionModel::selectionChanged, this, &GenerateMeshDialog::onPointsChanged);
    // A removal shifts the rows after it, so the selection is read anew each time. With rows 1 and
    // 3 selected, removing row 1 makes the other one row 2, and an old list would hit the wrong
    // row. Each pass takes one row out of the selection, which ends the loop.
    for (QModelIndexList rows = selection->selectedRows(0); !rows.isEmpty();
         rows = selection->selectedRows(0))
        model->removeRow(proxy->mapToSource(rows.first()).row());
    updateGLPointCloud();
    updateTopView();
    // Restores the connection cut above; without it later selections would leave the views
    // unchanged.
    connectSelection();
}

void GenerateMeshDialog::on_tb_passpoints_deleteAll_clicked()
{
    clearTable();
    updateGLPointCloud();
    updateTopView();
}

void GenerateMeshDialog::on_tb_view_plus_clicked()
{
    QGraphicsView* view = ui->gv_top;
    // m11 is the horizontal scale. It doubles up to 1, for example from 0.25 to 0.5 to 1, and
    // stays there.
    if (view->transform().m11() < 1.0)
        view->scale(2.0, 2.0);
    else
        view->resetTransform();
}

void GenerateMeshDialog::on_tb_view_minus_clicked()
{
    QGraphicsView* view = ui->gv_top;
    // Halves down to the smallest zoom, then sets exactly that scale. The steps are powers of two
    // and thus exact, so the comparison is not upset by rounding.
    if (view->transform().m11() > kSmallestZoom) {
        view->scale(0.5, 0.5);
    } else {
        view->resetTransform();
        view->scale(kSmallestZoom, kSmallestZoom);
    }
}

void GenerateMeshDialog::on_tb_view_norm_clicked()
{
    ui->gv_top->resetTransform();
}

void GenerateMeshDialog::on_pb_generateMesh_clicked()
{
    // The widgets are read here, on the GUI thread; the task on the pool must not touch them and
    // works on these copies.
    meshpoints::PreviewSettings settings;
    settings.columns = ui->sb_dimX->value();
    settings.rows = ui->sb_dimY->value();
    settings.type = ui->cb_interpolationType->currentIndex();
    settings.degree = ui->sb_polyGrad->value();
    settings.origin = Avec2<double>(ui->sb_originX->value(), ui->sb_originY->value());
    settings.corner = Avec2<double>(ui->sb_cornerX->value(), ui->sb_cornerY->value());
    std::vector<Avec3<double>> points;
    std::vector<Avec2<double>> uvs;
    for (const meshpoints::TablePoint& point : tablePoints(model)) {
        // Positions go to the fit in metres, texture coordinates unscaled; both lists keep the
        // table's order and have equal length.
        points.push_back(point.position * kToMetres);
        uvs.push_back(point.uv);
    }

    // Taken now because the vector is moved into the task below, while the notice on the spline
    // still needs its size.
    const size_t pointCount = points.size();
    // A spline through a few thousand points takes seconds: the fit runs on the pool with copies of
    // its inputs; Cancel stops it and keeps the view as it was.
    auto progress = std::make_shared<longwork::Progress>();
    // The task shares ownership of the progress object, so it can still ask for cancellation after
    // this function has returned.
    QFuture<std::vector<Avec3<double>>> fit
        = QtConcurrent::run([points = std::move(points), uvs = std::move(uvs), settings, progress]() {
              return meshpoints::previewGrid(points, uvs, settings, [progress] { return progress->cancelled(); });
          });
    // An unattended run gets no dialog, but still waits for the fit.
    const std::optional<longwork::Dialog> busy = UserPrompt::isUnattended()
        ? std::nullopt
        : std::optional<longwork::Dialog>(longwork::Dialog {
            this, generateMeshTitle(), tr("Fitting the surface..."), Qt::WindowModal, kFitDialogDelayMs });
    // The void future refers to the same task, so the result stays available from `fit`. A false
    // return leaves before anything is drawn.
    if (!longwork::wait(QFuture<void>(fit), busy, progress.get()))
        return;
    const std::optional<std::vector<Avec3<double>>> grid = fit.result();
    // The triangle indices made below presume a full grid: 20 columns by 10 rows need 200
    // vertices, and with fewer they would point past the end. The factors are widened first, so
    // the product is not computed in int.
    const size_t expected = size_t(settings.columns) * size_t(settings.rows);
    if (grid->empty() || grid->size() != expected) {
        UserPrompt::ask(UserPrompt::Icon::Warning, generateMeshTitle(),
            tr("No surface could be fitted through the points. Add more points or choose another "
               "interpolation."),
            UserPrompt::Ok, UserPrompt::Ok, this);
        return;
    }
    // Told after a successful fit. A table with exactly the maximum number of points gets no
    // notice, as all of them are used.
    if (settings.type == math::Interpolation::SPLINE
        && pointCount > math::SplineInterpolation::maximumControlPoints)
        UserPrompt::ask(UserPrompt::Icon::Information, generateMeshTitle(),
            tr("The spline runs through %1 of the %2 points, spread evenly over the table: a spline through "
               "more would take too long to fit.")
                .arg(math::SplineInterpolation::maximumControlPoints)
                .arg(pointCount),
            UserPrompt::Ok, UserPrompt::Ok, this);

    HvlGLWidget* view = ui->gl_view;
    if (!view->isValid() || view->objects.empty())
        return;
    // The factor is 1 because the grid is already in metres, unlike the meshes update3DView()
    // scales.
    std::vector<float> vertices = glarrays::positions(*grid, 1.0);
    std::vector<unsigned> indices = meshpoints::gridIndices(settings.columns, settings.rows);
    view->makeCurrent();
    GLSceneObject& object = view->objects[0];
    view->deleteList(object.list);
    // The surface lives in this list alone and is not stored in resultMesh, so the next
    // update3DView() replaces it with the wall.
    object.list = view->makeTriangulationObject(
        vertices.data(), indices.data(), int(indices.size()), 1.0f, 1.0f, 1.0f, true);
    view->update();
    object.visible = true;
}

void GenerateMeshDialog::on_pb_generateWall_clicked()
{
    // The wall is built from the positions in millimetres and scaled when update3DView() draws it;
    // the U and V cells play no part.
    const meshpoints::Wall wall = meshpoints::generateWall(positionsOf(tablePoints(model)),
        ui->sb_overscan->value(), ui->sb_heightMin->value(), ui->sb_heightMax->value());
    const QString title = tr("Generate wall");
    // Each failed status returns before resultMesh is touched, so an earlier wall stays as it was.
    switch (wall.status) {
    case meshpoints::Wall::Status::TooFewPoints:
        UserPrompt::ask(UserPrompt::Icon::Warning, title, tr("Add at least two points."), UserPrompt::Ok,
            UserPrompt::Ok, this);
        return;
    case meshpoints::Wall::Status::NoLength:
        UserPrompt::ask(UserPrompt::Icon::Warning, title,
            tr("The points lie on one spot: the wall would have no length."), UserPrompt::Ok, UserPrompt::Ok,
            this);
        return;
    case meshpoints::Wall::Status::NoHeight:
        UserPrompt::ask(UserPrompt::Icon::Warning, title,
            tr("Height From and To are equal: the wall would have no height."), UserPrompt::Ok,
            UserPrompt::Ok, this);
        return;
    case meshpoints::Wall::Status::Ok:
        break;
    }
    // The three arrays are replaced together, since the indices refer to positions in the other
    // two.
    resultMesh.coords = wall.mesh.coords;
    resultMesh.uvs = wall.mesh.uvs;
    resultMesh.indices = wall.mesh.indices;
    update3DView();
    UserPrompt::ask(UserPrompt::Icon::Information, QStringLiteral("Generate Wall"),
        tr("The generated wall has an aspect ratio of %1:1").arg(wall.aspectRatio), UserPrompt::Ok,
        UserPrompt::Ok, this);
}

namespace {

// A chosen file that cannot be read or written is told to the user: a debug line alone would leave
// them believing the points were saved, or that the file held none.
void reportFileFailure(QWidget* parent, const QString& title, const QString& text, const char* debugLine)
{
    qCDebug(lcUi) << debugLine;
    UserPrompt::ask(UserPrompt::Icon::Warning, title, text, UserPrompt::Ok, UserPrompt::Ok, parent);
}

} // namespace

void GenerateMeshDialog::setStartFolder(const QString& folder)
{
    startFolder = folder;
}

// One remembered folder serves opening and saving: choosing /data/a.csv makes the next dialog
// start in /data. A cancelled dialog returns an empty name and leaves the folder as it was.
QString GenerateMeshDialog::chooseTableFile(bool save, const QString& title, const QString& filter)
{
    const QString fileName = UserPrompt::chooseFile(
        save ? UserPrompt::FileMode::Save : UserPrompt::FileMode::Open, title, startFolder, filter);
    if (!fileName.isEmpty())
        startFolder = QFileInfo(fileName).absolutePath();
    return fileName;
}

void GenerateMeshDialog::importPoints()
{
    const QString title = tr("Select PointCloud");
    const QString fileName = chooseTableFile(false, title, tr("Text Files (*.txt)"));
    if (fileName.isEmpty())
        return;
    const std::optional<std::vector<Avec3<double>>> points = meshpoints::readTextFile(fileName);
    // No value means the read failed and the table is kept. An empty list is a result like any
    // other and empties the table.
    if (!points) {
        reportFileFailure(
            this, title, tr("Unable to open %1.").arg(fileName), "Failed to open file for reading.");
        return;
    }
    setPoints(*points);
}

void GenerateMeshDialog::importPointsCSV()
{
    const QString title = tr("Select PointCloud");
    const QString fileName = chooseTableFile(false, title, tr("CSV Files (*.csv)"));
    if (fileName.isEmpty())
        return;
    const std::optional<std::vector<meshpoints::TablePoint>> points = meshpoints::readCsvFile(fileName);
    if (!points) {
        reportFileFailure(
            this, title, tr("Unable to open %1.").arg(fileName), "Failed to open file for reading.");
        return;
    }
    // Not done through setPoints(), which takes bare positions: these points bring their texture
    // coordinates along. The table is cleared once the file has been read, so a failed import
    // loses nothing.
    clearTable();
    for (const meshpoints::TablePoint& point : *points)
        appendCells(model, meshpoints::rowOf(point));
    updateGLPointCloud();
    updateTopView();
}

void GenerateMeshDialog::importPointsLaicaCSV()
{
    QString chosen;
    const std::optional<std::vector<Avec3<double>>> points
        = FittingPointFiles::importDisto(this, startFolder, &chosen);
    // The folder is remembered as soon as a file was chosen, even if the import then yields no
    // points.
    if (!chosen.isEmpty())
        startFolder = QFileInfo(chosen).absolutePath();
    if (points)
        setPoints(*points);
}

void GenerateMeshDialog::importPointsAdvanced3D()
{
    const QString title = tr("Select Advanced3D");
    const QString fileName = chooseTableFile(false, title, tr("Advanced3D File (*.csv)"));
    if (fileName.isEmpty())
        return;
    const std::optional<std::vector<CellRow>> rows = meshpoints::readAdvanced3dFile(fileName);
    if (!rows) {
        reportFileFailure(
            this, title, tr("Unable to open %1.").arg(fileName), "Failed to open file for reading.");
        return;
    }
    clearTable();
    // These rows arrive as cell texts and go in as they are; they become numbers when
    // tablePoints() reads them.
    for (const CellRow& cells : *rows)
        appendCells(model, cells);
    updateGLPointCloud();
    updateTopView();
}

void GenerateMeshDialog::on_pb_export_clicked()
{
    const QString title = tr("Select File");
    const QString fileName = chooseTableFile(true, title, tr("CSV Files (*.csv)"));
    if (fileName.isEmpty())
        return;
    // Writes every row in model order, whatever is selected.
    if (!meshpoints::writeTable(fileName, tableRows(model)))
        reportFileFailure(this, title, tr("The points could not be written to %1.").arg(fileName),
            "Failed to open file for writing.");
}
