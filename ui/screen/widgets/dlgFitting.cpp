/*
 * Holds measured points in a table, fits a shape to them and draws both in a GL view. Points come
 * from files, callers or clicks on the mesh and enter the item model through appendRow; getPoints
 * reads them back for the fits. Each fit runs through runFit on a copy of the rows, stores its
 * result in the public members and then calls updateGLMesh. Rows and members are in mm and the
 * view in metres, so positions are scaled by 1000 wherever they cross over.
 */
#include "ui/screen/widgets/dlgFitting.h"

#include "core/geometry/Cintersect.h"
#include "core/geometry/MathConstants.h"
#include "core/project/Helpers.h"
#include "core/project/Logging.h"
#include "core/project/UserPrompt.h"
#include "ui/channel/widgets/BusyWait.h"
#include "ui/screen/FittingPointFiles.h"
#include "ui/screen/PointFileScale.h"
#include "ui/screen/ScreenFitting.h"
#include "ui/view3d/GlArrays.h"
#include "ui_dlgFitting.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <qopengl.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <optional>

using amath::Avec3;

namespace {

constexpr int kColumnWidth = 70;

QString screenFittingTitle()
{
    return QStringLiteral("Screen fitting");
}

// Frees the display list being replaced, so repeated redraws do not pile up lists. The GL context
// must be current; a list of 0 means none yet and is skipped.
void replaceList(int& list, int newList)
{
    if (list > 0 && glIsList(GLuint(list)))
        glDeleteLists(GLuint(list), 1);
    list = newList;
}

} // namespace

dlgFitting::dlgFitting(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::dlgFitting)
    , model(new QStandardItemModel(this))
    , proxy(new QSortFilterProxyModel(this))
{
    ui->setupUi(this);
    auto* addMenu = new QMenu(QStringLiteral("Add"), this);
    connect(addMenu->addAction(QStringLiteral("Import Points TXT...")), &QAction::triggered, this,
        &dlgFitting::importPoints);
    connect(addMenu->addAction(QStringLiteral("Import Points Disto3D...")), &QAction::triggered, this,
        &dlgFitting::importPointsLaicaCSV);
    connect(addMenu->addAction(QStringLiteral("Import WaveFront Object...")), &QAction::triggered, this,
        &dlgFitting::importPointsOBJ);
    ui->tb_passpoints_add->setMenu(addMenu);

    // Comes before the selectionModel connection below, since setModel gives the view a new
    // selection model and a connection to the earlier one would hear nothing. Later swaps of the
    // proxy's source keep this selection model.
    ui->pointsTableView->setModel(proxy);
    ui->pointsTableView->setSortingEnabled(false);
    resetTable({});
    connect(ui->pointsTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &dlgFitting::updateGLPointCloud);
    connect(ui->gl_view, &HvlGLWidget::clicked, this, &dlgFitting::onGLViewClicked);
    // Points and mesh may be set before the view has a GL context; drawing both again on
    // initialization brings them in then.
    connect(ui->gl_view, &HvlGLWidget::initialized, this, &dlgFitting::updateGLPointCloud);
    connect(ui->gl_view, &HvlGLWidget::initialized, this, &dlgFitting::updateGLMesh);
}

dlgFitting::~dlgFitting() = default;

void dlgFitting::setFittingType(int index)
{
    ui->cb_fittingType->setCurrentIndex(index);
}

void dlgFitting::setFittingTypeEnabled(bool enabled)
{
    ui->cb_fittingType->setEnabled(enabled);
}

void dlgFitting::hideFittingTools()
{
    ui->gb_fitting->hide();
    ui->tb_passpoints_add->hide();
}

std::vector<Avec3<double>> dlgFitting::resetTable(const std::vector<Avec3<double>>& points)
{
    // Rows appended under the shown proxy and view cost each a layout pass; filled detached, one reset.
    proxy->setSourceModel(nullptr);
    // clear() drops the headers and the column count along with the rows, so both are set again
    // even for an empty list.
    model->clear();
    model->setColumnCount(3);
    model->setHorizontalHeaderLabels({ tr("X"), tr("Y"), tr("Z") });
    std::vector<Avec3<double>> rows;
    rows.reserve(points.size());
    for (const Avec3<double>& point : points)
        rows.push_back(appendRow(point));
    proxy->setSourceModel(model);
    for (int column = 0; column < 3; ++column)
        ui->pointsTableView->setColumnWidth(column, kColumnWidth);
    return rows;
}

Avec3<double> dlgFitting::appendRow(const Avec3<double>& point)
{
    const double values[3] = { point.x, point.y, point.z };
    double held[3];
    QList<QStandardItem*> cells;
    for (int k = 0; k < 3; ++k) {
        const std::string text = toString(values[k], 2);
        auto* cell = new QStandardItem(QString::fromStdString(text));
        // The value the cell reads back as (rowPoint), taken from the text while it is at hand.
        if (!std::isfinite(values[k])
            || std::from_chars(text.data(), text.data() + text.size(), held[k]).ec != std::errc())
            held[k] = cell->text().toDouble();
        cells << cell;
    }
    model->appendRow(cells);
    return Avec3<double>(held[0], held[1], held[2]);
}

// The row counts in the source model, not in the proxy; a view index has to pass mapToSource
// first. All three cells must exist, as item() gives null for a missing one.
Avec3<double> dlgFitting::rowPoint(int row) const
{
    return Avec3<double>(model->item(row, 0)->text().toDouble(), model->item(row, 1)->text().toDouble(),
        model->item(row, 2)->text().toDouble());
}

void dlgFitting::setPoints(std::vector<Avec3<double>> points)
{
    // resetTable returns the points as rounded by their rows, so the clouds match the table
    // without parsing every cell again.
    showCloud(resetTable(points));
}

std::vector<Avec3<double>> dlgFitting::getPoints()
{
    std::vector<Avec3<double>> points;
    points.reserve(size_t(model->rowCount()));
    for (int row = 0; row < model->rowCount(); ++row)
        points.push_back(rowPoint(row));
    return points;
}

void dlgFitting::setMesh(math::CMesh& newMesh)
{
    // The mesh member is public, so a caller may edit it in place and pass it back; the copy is
    // then skipped and just the view is refreshed.
    if (&newMesh != &mesh)
        mesh = newMesh;
    updateGLMesh();
}

void dlgFitting::importPoints()
{
    const QString fileName = UserPrompt::chooseFile(
        UserPrompt::FileMode::Open, tr("Select PointCloud"), QString(), tr("Text Files (*.txt)"));
    const std::optional<std::vector<Avec3<double>>> points = FittingPointFiles::readTextFile(fileName);
    if (!points) {
        qCDebug(lcUi) << "Failed to open file for reading.";
        return;
    }
    setPoints(*points);
}

void dlgFitting::importPointsLaicaCSV()
{
    if (const std::optional<std::vector<Avec3<double>>> points = FittingPointFiles::importDisto(this))
        setPoints(*points);
}

void dlgFitting::importPointsOBJ()
{
    const QString fileName = UserPrompt::chooseFile(
        UserPrompt::FileMode::Open, tr("Select File"), QString(), tr("WaveFront Object (*.obj)"));
    if (fileName.isEmpty())
        return;
    const std::optional<double> scale = askPointFileScale("dlgFitting", 1.0, this);
    if (!scale)
        return;
    const UserPrompt::Button flip = UserPrompt::ask(UserPrompt::Icon::Question, tr("Flip coordinate axes?"),
        tr("Flip yz?"), UserPrompt::Yes | UserPrompt::No | UserPrompt::Cancel, UserPrompt::Yes, this);
    // Cancel and closing the question both end the import here, before the file is read, so the
    // rows stay as they were.
    if (flip != UserPrompt::Yes && flip != UserPrompt::No)
        return;
    const std::optional<std::vector<Avec3<double>>> points
        = FittingPointFiles::readObjFile(fileName, *scale, flip == UserPrompt::Yes);
    if (!points) {
        UserPrompt::ask(UserPrompt::Icon::Warning, tr("Select File"), tr("Unable to open %1.").arg(fileName),
            UserPrompt::Ok, UserPrompt::Ok, this);
        return;
    }
    setPoints(*points);
}

void dlgFitting::on_pb_fitting_clicked()
{
    // Indices 0 to 2 must name the same shapes as in updateGLMesh. The further entries there are
    // for display and have nothing to fit, so the button does nothing for them.
    switch (ui->cb_fittingType->currentIndex()) {
    case 0:
        fitPlane_pcl();
        break;
    case 1:
        fitCylinder_gte();
        break;
    case 2:
        fitSphere_pcl();
        break;
    default:
        break;
    }
}

std::optional<ScreenFitResult> dlgFitting::runFit(
    const QString& shape, std::function<ScreenFitResult(std::vector<Avec3<double>>)> fit)
{
    // Taken on the GUI thread and moved into the task below, so the worker never touches the item
    // model, which is not made for use from other threads.
    std::vector<Avec3<double>> points = getPoints();
    if (points.size() < ScreenFitting::kMinPoints) {
        UserPrompt::ask(UserPrompt::Icon::Warning, screenFittingTitle(),
            tr("%1 fitting requires at least 6 points!").arg(shape), UserPrompt::Ok, UserPrompt::Ok, this);
        return std::nullopt;
    }
    // The wait below runs an event loop; a second fit meanwhile would race the first.
    if (fitting)
        return std::nullopt;
    // Stays set for as long as the wait runs its event loop, and is checked just above, so a
    // nested call returns empty instead of starting a fit.
    fitting = true;
    const std::optional<ScreenFitResult> result
        = busywait::run<ScreenFitResult>(this, screenFittingTitle(), tr("Fitting ..."), Qt::WindowModal,
            [fit = std::move(fit), points = std::move(points)] { return fit(points); });
    fitting = false;
    if (!result)
        return std::nullopt;
    // Written before the check for success, so the report of a fit that found no shape is still
    // available.
    for (const QString& line : result->lines)
        sorel::writeStandardOutput(line);
    if (result->found)
        return result;
    // A shape of nothing would reach the screen on Ok; what was there stays.
    UserPrompt::ask(UserPrompt::Icon::Warning, screenFittingTitle(), result->failure, UserPrompt::Ok,
        UserPrompt::Ok, this);
    return std::nullopt;
}

void dlgFitting::fitPlane_pcl()
{
    const std::optional<ScreenFitResult> result = runFit(tr("Plane"), ScreenFitting::fitPlane);
    if (!result)
        return;
    transform = result->transform;
    updateGLMesh();
}

void dlgFitting::fitCylinder_gte()
{
    // A copy for the worker, which therefore does not read the member while the GUI thread could
    // change it.
    const amath::Ctransform3D current = transform;
    const std::optional<ScreenFitResult> result
        = runFit(tr("Cylinder"), [current](const std::vector<Avec3<double>>& points) {
              return ScreenFitting::fitCylinder(points, current);
          });
    if (!result)
        return;
    // Size and placement are stored together and after the check, so a fit without result cannot
    // leave a new radius with an old transform.
    cylinderRadius = result->radius;
    cylinderHeight = result->height;
    // Pivot 0 and scale 1: the fit builds the placement afresh.
    transform = result->transform;
    updateGLMesh();
}

void dlgFitting::fitSphere_pcl()
{
    const amath::Ctransform3D current = transform;
    const std::optional<ScreenFitResult> result
        = runFit(tr("Sphere"), [current](const std::vector<Avec3<double>>& points) {
              return ScreenFitting::fitSphere(points, current);
          });
    if (!result)
        return;
    sphereRadius = result->radius;
    // The placement as it was, moved to the centre at scale 1.
    transform = result->transform;
    updateGLMesh();
}

void dlgFitting::on_tb_passpoints_delete_clicked()
{
    QItemSelectionModel* selection = ui->pointsTableView->selectionModel();
    // Each removal changes the selection and would rebuild both clouds; with the signal cut, one
    // refresh after the loop does it.
    disconnect(selection, &QItemSelectionModel::selectionChanged, this, &dlgFitting::updateGLPointCloud);
    // The selection is asked again after every removal because the rows below move up: with rows 2
    // and 5 selected, removing 2 turns 5 into 4, and the old list would be stale.
    for (QModelIndexList rows = selection->selectedRows(); !rows.isEmpty(); rows = selection->selectedRows())
        model->removeRow(proxy->mapToSource(rows.first()).row());
    updateGLPointCloud();
    connect(selection, &QItemSelectionModel::selectionChanged, this, &dlgFitting::updateGLPointCloud);
}

void dlgFitting::on_tb_passpoints_deleteAll_clicked()
{
    setPoints({});
}

void dlgFitting::onGLViewClicked(QPointF pos)
{
    HvlGLWidget* view = ui->gl_view;
    const double width = view->width();
    const double height = view->height();
    amath::Avec3<double> origin, direction;
    // The view wants coordinates from 0 to 1 with y upwards, while Qt's y grows downwards: a click
    // at a quarter of the height from the top gives 0.75.
    view->viewportToRay(amath::Avec2<double>(pos.x() / width, 1.0 - pos.y() / height), origin, direction);
    // The ray starts in metres but the mesh is in mm; the direction has no unit and stays as it
    // is.
    origin *= 1000.0;

    amath::Avec3<double> hit;
    amath::Avec2<double> uv;
    if (math::Cintersect::line2mesh(
            math::Cline3 { origin, direction }, mesh, hit, uv, math::Cintersect::AnyFacing, true)
        >= 0) {
        sorel::writeStandardOutput(QStringLiteral("Hit: %1 %2 %3")
                                       .arg(QString::fromStdString(formatGeneral(hit.x)),
                                           QString::fromStdString(formatGeneral(hit.y)),
                                           QString::fromStdString(formatGeneral(hit.z))));
        // Ten pixels of the view at the hit's depth.
        const double snap = (view->tanTop - view->tanBottom) / height * (hit - origin).length() * 10.0;
        // With a tangent span of 1, a view 500 pixels high and a hit 3000 mm away, snap is 1 / 500
        // * 3000 * 10 = 60 mm.
        sorel::writeStandardOutput(QStringLiteral("MaxDist: ") + QString::fromStdString(formatGeneral(snap)));
        // The hit itself is the fallback. The limit shrinks with each closer vertex, so the
        // nearest one within snap wins; comparing squares saves the roots.
        Avec3<double> picked = hit;
        double limit = snap * snap;
        for (const Avec3<double>& vertex : mesh.coords) {
            const double squared = (vertex - hit).lengthSquared();
            if (squared < limit) {
                picked = vertex;
                limit = squared;
            }
        }
        // The first row within snap of the picked point is selected instead of adding a near
        // duplicate. It is the first in row order, not necessarily the closest.
        int near = -1;
        for (int row = 0; row < model->rowCount() && near < 0; ++row)
            if ((rowPoint(row) - picked).length() < snap)
                near = row;
        if (near < 0) {
            appendRow(picked);
            near = model->rowCount() - 1;
        }
        ui->pointsTableView->selectRow(proxy->mapFromSource(model->index(near, 0)).row());
    }
    // Needed besides the selection signal, which does not fire when the row was already selected
    // or the ray missed.
    updateGLPointCloud();
}

void dlgFitting::updateGLPointCloud()
{
    showCloud(getPoints());
}

// The points must be as many as the model's rows and in their order, because the selection flags
// are sized by the model and indexed by point.
void dlgFitting::showCloud(const std::vector<Avec3<double>>& rows)
{
    std::vector<char> selected(size_t(model->rowCount()), 0);
    for (const QModelIndex& index : ui->pointsTableView->selectionModel()->selectedRows(0)) {
        const int row = proxy->mapToSource(index).row();
        if (row >= 0 && row < int(selected.size()))
            selected[size_t(row)] = 1;
    }
    std::vector<Avec3<double>> chosen, others;
    QStringList chosenLabels, otherLabels;
    for (int row = 0; row < int(rows.size()); ++row) {
        const Avec3<double> p = rows[size_t(row)] * 0.001;
        // Numbered from 1 by model row before the split, so a point keeps its label when it moves
        // between the two clouds.
        const QString label = QString::number(row + 1);
        if (selected[size_t(row)]) {
            chosen.push_back(p);
            chosenLabels << label;
        } else {
            others.push_back(p);
            otherLabels << label;
        }
    }
    HvlGLWidget* view = ui->gl_view;
    // Both clouds are set every time, even with no points, so that a cloud that has become empty
    // does not keep its old contents.
    view->setNumberOfClouds(2);
    for (GLPointCloud& cloud : view->clouds)
        cloud.visible = true;
    view->setCloudNamed(chosen, chosenLabels, 1.0f, 1.0f, 1.0f, 0, 6.0f);
    view->setCloudNamed(others, otherLabels, 0.66f, 0.66f, 0.66f, 1, 4.0f);
}

void dlgFitting::updateGLMesh()
{
    HvlGLWidget* view = ui->gl_view;
    if (view->mappings.empty())
        return;
    GLSceneObject& shape = view->mappings[0];
    // The list calls below act on the current context, which need not be this view's when a fit or
    // a setter calls in.
    if (view->isValid())
        view->makeCurrent();
    switch (ui->cb_fittingType->currentIndex()) {
    case 0:
        replaceList(shape.list, view->makeOrthoObject(-1.0, 1.0, -1.0, 1.0, 0.0, 10, 10));
        break;
    case 1:
        // Half the height goes to each side of the origin, in metres: 2000 mm * 0.0005 gives -1 to
        // 1.
        replaceList(shape.list,
            view->makeCylObject(cylinderRadius * 0.001, -cylinderHeight * 0.0005, cylinderHeight * 0.0005,
                -math::kPi, math::kPi, 33, 10));
        break;
    case 2:
        // A torus whose ring radius is 0 is a sphere, here of the fitted radius: 2500 mm becomes
        // 2.5.
        replaceList(shape.list,
            view->makeTorusObject(
                0.0, sphereRadius * 0.001, -math::kPi / 2, math::kPi / 2, -math::kPi, math::kPi, 33, 17));
        break;
    case 3:
        replaceList(shape.list,
            view->makeTorusObject(0.0, 1.0, -math::kPi / 2, math::kPi / 2, -math::kPi, math::kPi, 33, 17));
        break;
    case 4: {
        std::vector<float> vertices = glarrays::positions(mesh.coords, 0.001);
        std::vector<float> uvs = glarrays::texCoords(mesh.uvs);
        std::vector<unsigned> indices(mesh.indices.begin(), mesh.indices.end());
        view->setPrevisCustom(vertices.data(), uvs.data(), indices.data(), int(indices.size()), 0);
        break;
    }
    default:
        break;
    }
    // Position and pivot are lengths and turn from mm into metres; scale and angles carry no
    // length and are copied unchanged.
    shape.transform.setPos(transform.getPos() / 1000.0);
    shape.transform.setPivot(transform.getPivot() / 1000.0);
    shape.transform.setScale(transform.getScale());
    shape.transform.setHeading(transform.getHeading());
    shape.transform.setPitch(transform.getPitch());
    shape.transform.setBank(transform.getBank());
    view->update();
}
