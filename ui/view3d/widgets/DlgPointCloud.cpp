/*
 * Ties the dialog's widgets to the cloud and mesh operations in CloudContent and CloudSelection,
 * which work on the members passed to them. User actions arrive as Qt signals, the current table
 * row decides whether they act on the cloud or the mesh, and the matching updateGL methods then
 * redraw from the changed members. Selections are bit vectors parallel to the data, so code that
 * changes the number of points, vertices or triangles must bring the bits along before redrawing.
 * Box selection goes through the six spin boxes, rectangle and click selection through the view's
 * current camera.
 */
#include "ui/view3d/widgets/DlgPointCloud.h"

#include "core/project/UserPrompt.h"
#include "ui/view3d/CloudContent.h"
#include "ui/view3d/CloudSelection.h"
#include "ui/view3d/widgets/HvlGLWidget.h"
#include "ui/view3d/widgets/LongWork.h"
#include "ui_DlgPointCloud.h"

#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QTableWidgetItem>

DlgPointCloud::DlgPointCloud(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::DlgPointCloud)
    , m_pointCloud(new PointCloudT)
    , m_stitchCloud(new PointCloudT)
{
    // Must come first: it creates the widgets used below and connects the on_<widget>_<signal>
    // slots by name. Those slots have no connect call here, so renaming such a widget in the form
    // silently detaches its slot.
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
        | Qt::WindowCloseButtonHint);

    // Slots run in the order they were connected, so initGL has set up the view before updateGL
    // fills it.
    connect(ui->gl_view, &HvlGLWidget::initialized, this, &DlgPointCloud::initGL);
    connect(ui->gl_view, &HvlGLWidget::initialized, this, &DlgPointCloud::updateGL);

    buildMenus();

    // Single shot, and started again by each change: a burst of box edits leads to one selectAABB,
    // 100 ms after the last edit.
    m_selectionTimer = new QTimer(this);
    m_selectionTimer->setSingleShot(true);
    m_selectionTimer->setInterval(100);
    connect(m_selectionTimer, &QTimer::timeout, this, &DlgPointCloud::selectAABB);
    connect(ui->gl_view, &HvlGLWidget::selectionGeometryChanged, this, &DlgPointCloud::selectBox);
    connect(ui->gl_view, &HvlGLWidget::clicked, this, &DlgPointCloud::onGLViewClicked);

    ui->cb_selectionMode->setCurrentIndex(2);
    ui->cb_selectionMode->hide();
    ui->stackedWidget->hide();

    // Makes the cloud the target of the edit operations from the start; without a current cell,
    // currentRow() would give -1.
    ui->tw_info->setCurrentCell(0, 0);
    m_poissonDepth = 8;
    m_keyPoints.clear();
    m_inlierPoints.clear();

    // setDevelopVisible can bring back tb_develop and pb_mergeClouds, but it leaves
    // tb_view3d_options alone.
    ui->tb_develop->hide();
    ui->tb_view3d_options->hide();
    ui->pb_mergeClouds->hide();

}

// Defined here because the header only forward-declares Ui::DlgPointCloud, and unique_ptr needs
// the complete type to delete it.
DlgPointCloud::~DlgPointCloud() = default;

std::vector<amath::Avec3<double>> DlgPointCloud::getSelectedPoints() const
{
    return CloudContent::activePositions(*m_pointCloud, m_pointSelection);
}

void DlgPointCloud::appendCloudPoints(const PointNT* begin, const PointNT* end)
{
    // The cloud and its selection bits grow in the same call, ahead of the redraws that read them
    // together.
    CloudContent::append(*m_pointCloud, m_pointSelection, begin, end);
    updateInfo();
    updateGLBoundingBox();
    updateGLPointCloud();
    updateGLShape();
}

// The refresh for changes of content: updateGL plus the counts in the table.
void DlgPointCloud::updateGUI()
{
    updateInfo();
    updateGLBoundingBox();
    updateGLPointCloud();
    updateGLShape();
}

void DlgPointCloud::updateGL()
{
    updateGLBoundingBox();
    updateGLPointCloud();
    updateGLShape();
}

void DlgPointCloud::updateInfo()
{
    // The table takes ownership of a new item and deletes the one it replaces, so a fresh item per
    // refresh does not leak.
    ui->tw_info->setItem(0, 1, new QTableWidgetItem(tr("%1").arg(m_pointCloud->size())));
    // Three indices make one triangle, so 36 indices are shown as 12 triangles. The first arg
    // fills %0, the lowest placeholder, and the second fills %1.
    ui->tw_info->setItem(1, 1,
        new QTableWidgetItem(
            tr("(%0 vertices, %1 triangles)").arg(m_mesh.coords.size()).arg(m_mesh.indices.size() / 3)));
}

PointCloudT::Ptr DlgPointCloud::getCopyOfActivePoints() const
{
    return CloudContent::activeCopy(*m_pointCloud, m_pointSelection);
}

int DlgPointCloud::fittingType() const
{
    return ui->cb_fittingType->currentIndex();
}

void DlgPointCloud::setFittingType(int index)
{
    ui->cb_fittingType->setCurrentIndex(index);
}

void DlgPointCloud::setDevelopVisible(bool visible)
{
    ui->tb_develop->setVisible(visible);
    ui->pb_mergeClouds->setVisible(visible);
}

void DlgPointCloud::showTriangulationTab()
{
    ui->tabWidget->setCurrentWidget(ui->tab_triangulation);
}

// Restarts the timer if it is already running, so repeated calls push the selection back rather
// than queueing several.
void DlgPointCloud::deferredUpdateSelection()
{
    m_selectionTimer->start();
}

// Takes the value over only once editing ends, so numbers half typed never reach m_poissonDepth.
void DlgPointCloud::on_sb_poisson_depth_editingFinished()
{
    m_poissonDepth = ui->sb_poisson_depth->value();
}

// Sizes the bits as well as clearing them, so it also restores the one-bit-per-element invariant
// after the cloud or mesh has changed size. Nothing is redrawn; that is left to the caller.
void DlgPointCloud::resetSelection()
{
    m_pointSelection.assign(m_pointCloud->size(), false);
    m_verticeSelection.assign(m_mesh.coords.size(), false);
    m_triangleSelection.assign(m_mesh.indices.size() / 3, false);
}

void DlgPointCloud::invertSelection()
{
    const int row = currentRow();
    if (row == 0) {
        m_pointSelection.flip();
    } else if (row == 1) {
        m_verticeSelection.flip();
        m_triangleSelection.flip();
    }
    updateGLBoundingBox();
    updateGLPointCloud();
    updateGLShape();
}

// The box outline follows at once, while the selection, which has to go through the data, waits
// for the timer.
void DlgPointCloud::onBoundingboxChanged()
{
    updateGLBoundingBox();
    m_selectionTimer->start();
}

// Replaces the selection rather than adding to it: the bits of both cloud and mesh are cleared,
// then only the current row's data is tested against the box.
void DlgPointCloud::selectAABB()
{
    resetSelection();
    const CloudSelection::Box box { { ui->sb_xmin->value(), ui->sb_ymin->value(), ui->sb_zmin->value() },
        { ui->sb_xmax->value(), ui->sb_ymax->value(), ui->sb_zmax->value() } };
    const int row = currentRow();
    if (row == 0) {
        CloudSelection::selectInBox(box, *m_pointCloud, m_pointSelection);
        updateGLPointCloud();
    } else if (row == 1) {
        CloudSelection::selectInBox(box, m_mesh, m_triangleSelection, m_verticeSelection);
        updateGLMesh();
    }
}

void DlgPointCloud::on_pb_fitaabb_clicked()
{
    // Without data the bounds are infinite and the boxes clamp to an empty range, so nothing is selected.
    const CloudSelection::Box box
        = currentRow() == 0 ? CloudSelection::fitBox(*m_pointCloud) : CloudSelection::fitBox(m_mesh);
    // The spin boxes are where the box is kept: selectAABB reads it back from them, so their
    // ranges and rounding apply to the selection too.
    ui->sb_xmin->setValue(box.min.x());
    ui->sb_ymin->setValue(box.min.y());
    ui->sb_zmin->setValue(box.min.z());
    ui->sb_xmax->setValue(box.max.x());
    ui->sb_ymax->setValue(box.max.y());
    ui->sb_zmax->setValue(box.max.z());
    // Called directly instead of through the timer, so the new selection is in place when this
    // method returns.
    selectAABB();
}

void DlgPointCloud::on_cb_selectionMode_currentIndexChanged(int index)
{
    m_selectionMode = index;
    // Index 1 selects by box. It returns early because the fit has already made a selection
    // through selectAABB, which the resetSelection below would wipe out.
    if (index == 1) {
        ui->gl_view->setInteractionMode(HvlGLWidget::Navigate);
        on_pb_fitaabb_clicked();
        updateGLBoundingBox();
        return;
    }
    // Index 2 drags a rectangle; for other indices the mouse only navigates.
    ui->gl_view->setInteractionMode(index == 2 ? HvlGLWidget::SelectRectangle : HvlGLWidget::Navigate);
    resetSelection();
    updateGLBoundingBox();
    updateGLPointCloud();
    updateGLShape();
}

void DlgPointCloud::on_cb_fittingType_currentIndexChanged(const QString& text)
{
    // The choice goes by the entry's visible text, so changing or translating an entry in the form
    // also means changing it here. A text not listed keeps the current parameter page.
    if (text == QLatin1String("Plane") || text == QLatin1String("Sphere") || text == QLatin1String("Cylinder")
        || text == QLatin1String("Ellipsoid")) {
        ui->sw_fittingParameters->setCurrentIndex(0);
        ui->cb_snapOrientation->setEnabled(text == QLatin1String("Sphere"));
    } else if (text == QLatin1String("Cloud") || text == QLatin1String("Mesh")) {
        ui->sw_fittingParameters->setCurrentIndex(2);
    }
    updateGLShape();
}

// The rectangle runs from the press position to the current one and is converted from widget
// pixels using the view's size. The modifier keys are read when the signal arrives, not when the
// drag began.
void DlgPointCloud::selectBox()
{
    const auto mode = CloudSelection::modeFromModifiers(QApplication::keyboardModifiers());
    const CloudSelection::Rect rect = CloudSelection::rectFromPixels(
        ui->gl_view->pressPos, ui->gl_view->currentPos, ui->gl_view->width(), ui->gl_view->height());
    const int row = currentRow();
    if (row == 0) {
        selectBox_PointCloud(
            rect.startX, rect.startY, rect.endX, rect.endY, m_pointCloud, m_pointSelection, mode);
        updateGLPointCloud();
    } else if (row == 1) {
        selectBox_Triangles(rect.startX, rect.startY, rect.endX, rect.endY, m_mesh, m_triangleSelection,
            m_verticeSelection, mode);
        updateGLShape();
    }
}

// The bits are taken by reference, so the result lands in the caller's vector; mode is a
// CloudSelection::Mode passed as int.
void DlgPointCloud::selectBox_PointCloud(float startX, float startY, float endX, float endY,
    PointCloudT::Ptr cloud, std::vector<bool>& selectedPoints, int mode)
{
    CloudSelection::selectBoxPointCloud(projection(), { startX, startY, endX, endY }, *cloud, selectedPoints,
        static_cast<CloudSelection::Mode>(mode));
}

// The mesh comes in by value, so a call copies it, while both bit vectors are references and carry
// the result out. Unlike the cloud, the mesh is tested together with m_shapeTransform.
void DlgPointCloud::selectBox_Triangles(float startX, float startY, float endX, float endY, math::CMesh mesh,
    std::vector<bool>& selectedTriangles, std::vector<bool>& selectedVertices, int mode)
{
    CloudSelection::selectBoxTriangles(projection(), { startX, startY, endX, endY }, mesh, m_shapeTransform,
        selectedTriangles, selectedVertices, static_cast<CloudSelection::Mode>(mode));
}

void DlgPointCloud::onGLViewClicked(QPointF localPos)
{
    const Qt::KeyboardModifiers modifiers = QApplication::keyboardModifiers();
    // The comparison is exact: Shift alone adds, Control alone removes, and any other combination,
    // such as both together, counts as a plain click that replaces the selection.
    const bool additive = modifiers == Qt::ShiftModifier || modifiers == Qt::ControlModifier;
    const bool removing = modifiers == Qt::ControlModifier;
    const int width = ui->gl_view->width();
    const int height = ui->gl_view->height();
    if (currentRow() == 0) {
        const long picked = CloudSelection::pickPoint(
            projection(), localPos, width, height, ui->sb_pointSize->value(), *m_pointCloud);
        if (!additive)
            m_pointSelection.assign(m_pointCloud->size(), false);
        // A negative index means nothing was hit. A plain click into empty space therefore just
        // clears the selection, and with Shift or Control it changes nothing.
        if (picked >= 0)
            m_pointSelection[picked] = !removing;
        updateGLPointCloud();
        return;
    }
    if (!additive)
        resetSelection();
    amath::Avec3<double> origin;
    amath::Avec3<double> direction;
    // Widget y runs downwards but the ray's viewport coordinates start at the bottom left, so y is
    // flipped: in an 800 × 600 view a click at (200, 150) becomes (0.25, 0.75).
    ui->gl_view->viewportToRay({ localPos.x() / width, 1.0 - localPos.y() / height }, origin, direction);
    const long triangle = CloudSelection::pickTriangle(m_mesh, m_shapeTransform, origin, direction);
    if (triangle >= 0) {
        m_triangleSelection[triangle] = !removing;
        // The corners of triangle t are at indices 3t to 3t + 2, for example 12, 13 and 14 for
        // triangle 4. Their vertex bits follow the triangle's bit.
        for (int corner = 0; corner < 3; ++corner)
            m_verticeSelection[m_mesh.indices[3 * triangle + corner]] = !removing;
    }
    updateGLMesh();
}

// Grows a region from one seed point taken from the selection, on a worker with a progress
// display, and selects the points found. With nothing selected it only shows the warning.
void DlgPointCloud::selectCluster()
{
    const long seed = CloudSelection::firstSelected(m_pointSelection);
    if (seed < 0) {
        UserPrompt::ask(UserPrompt::Icon::Warning, tr("Select Cluster"), tr("Please select a single point."),
            UserPrompt::Ok, UserPrompt::Ok, this);
        return;
    }
    // The worker reads its own copy: after Cancel it may run on while the cloud is edited.
    auto cloud = std::make_shared<const PointCloudT>(*m_pointCloud);
    const auto region
        = longwork::run<std::vector<int>>(this, tr("Select Cluster"), tr("Growing the cluster..."),
            [cloud, seed](longwork::Progress&) { return CloudSelection::growRegion(*cloud, int(seed)); });
    // Without a result, as after Cancel, the selection stays as it was.
    if (!region)
        return;
    // Bits are only set here, so points selected before, the seed among them, stay selected.
    for (int index : *region)
        m_pointSelection[index] = true;
    updateGLPointCloud();
}

void DlgPointCloud::on_tw_info_currentCellChanged(
    int currentRow, int /*currentColumn*/, int previousRow, int /*previousColumn*/)
{
    // A click on the other cell of the same row keeps the selection.
    if (currentRow == previousRow)
        return;
    // Both targets start with nothing selected after a change of row, so a delete cannot act on
    // bits left over from an earlier visit to that row.
    resetSelection();
    updateGLBoundingBox();
    updateGLPointCloud();
    updateGLShape();
}

void DlgPointCloud::deleteSelected()
{
    const int row = currentRow();
    if (row == 0)
        deleteSelection_pointCloud(false);
    else if (row == 1)
        deleteSelection_Mesh(false);
}

void DlgPointCloud::deleteUnSelected()
{
    const int row = currentRow();
    if (row == 0)
        deleteSelection_pointCloud(true);
    else if (row == 1)
        deleteSelection_Mesh(true);
}

// Ends in updateGUI rather than updateGL because the point count in the table changes too.
void DlgPointCloud::deleteSelection_pointCloud(bool deleteUnselected)
{
    CloudSelection::deletePoints(m_pointCloud, m_pointSelection, deleteUnselected);
    updateGUI();
}

void DlgPointCloud::deleteSelection_Mesh(bool deleteUnselected)
{
    CloudSelection::deleteTriangles(m_mesh, m_triangleSelection, m_verticeSelection, deleteUnselected);
    updateGUI();
}

void DlgPointCloud::deleteSelection_Mesh_vertices(bool deleteUnselected)
{
    CloudSelection::deleteVertices(m_mesh, m_triangleSelection, m_verticeSelection, deleteUnselected);
    updateGUI();
}

// Empties only the current row's data, with its bits in the same step to keep the sizes equal. The
// cloud is cleared in place, so other holders of the same pointer see it empty as well.
void DlgPointCloud::deleteAll()
{
    const int row = currentRow();
    if (row == 0) {
        m_pointSelection.clear();
        m_pointCloud->clear();
    } else if (row == 1) {
        m_mesh.coords.clear();
        m_mesh.uvs.clear();
        m_mesh.normals.clear();
        m_mesh.indices.clear();
        m_verticeSelection.clear();
        m_triangleSelection.clear();
    }
    updateGUI();
}

void DlgPointCloud::setOrigin()
{
    runFrameTool(CloudContent::FrameTool::Origin, tr("Set Origin"));
}

void DlgPointCloud::setEast()
{
    runFrameTool(CloudContent::FrameTool::East, tr("Set East"));
}

void DlgPointCloud::setNorth()
{
    runFrameTool(CloudContent::FrameTool::North, tr("Set North"));
}

void DlgPointCloud::runFrameTool(CloudContent::FrameTool tool, const QString& title)
{
    Eigen::Vector3f point;
    // The user has already been warned by singleActivePoint, so there is nothing more to report.
    if (!singleActivePoint(title, point))
        return;
    CloudContent::applyFrameTool(tool, *m_pointCloud, point);
    // Only the cloud was handed to the tool, so the mesh needs no redraw, and neither does the
    // table.
    updateGLPointCloud();
}

void DlgPointCloud::buildMenus()
{
    // Action texts stay untranslated.
    const auto entry = [this](QMenu* menu, const char* text, auto&& slot) {
        // The slots go in as lambdas because triggered carries a checked flag: connected directly,
        // importPointsPCL(bool) would receive it as toStitchCloud.
        connect(menu->addAction(QString::fromLatin1(text)), &QAction::triggered, this, slot);
    };

    m_addMenu = new QMenu(QStringLiteral("Add"), this);
    entry(m_addMenu, "Import Points PCL...", [this] { importPointsPCL(false); });
    entry(m_addMenu, "Import Points PTS...", [this] { importPointsPTS(); });
    entry(m_addMenu, "Import Points PLY...", [this] { importPointsPLY(false); });
    entry(m_addMenu, "Import Points XYZ...", [this] { importPointsXYZ(); });
    entry(m_addMenu, "Import Points TXT...", [this] { importPointsTXT(); });
    entry(m_addMenu, "Import Points Leica Disto3D...", [this] { importPointsLeicaCSV(); });
    entry(m_addMenu, "Import Scan Leica Nova...", [this] { importPointsLeicaScan(); });
    entry(m_addMenu, "Import Mesh...", [this] { importMeshOBJ(); });
    ui->tb_passpoints_add->setMenu(m_addMenu);

    m_removeMenu = new QMenu(QStringLiteral("Remove"), this);
    QAction* deleteSelectedAction = m_removeMenu->addAction(QStringLiteral("Delete selected"));
    deleteSelectedAction->setShortcut(QKeySequence(Qt::Key_Delete));
    connect(deleteSelectedAction, &QAction::triggered, this, &DlgPointCloud::deleteSelected);
    QAction* deleteUnselectedAction = m_removeMenu->addAction(QStringLiteral("Delete unselected"));
    deleteUnselectedAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    connect(deleteUnselectedAction, &QAction::triggered, this, &DlgPointCloud::deleteUnSelected);
    // The shortcuts must work while the menu is closed.
    addAction(deleteSelectedAction);
    addAction(deleteUnselectedAction);
    ui->tb_passpoints_delete->setMenu(m_removeMenu);

    m_exportMenu = new QMenu(QStringLiteral("Export"), this);
    // The lambda captures this, so m_pointCloud is read when the entry is chosen and not when the
    // menu is built.
    entry(m_exportMenu, "Export Points PCL...", [this] { exportPointsPCL(m_pointCloud); });
    entry(m_exportMenu, "Export Points PTS...", [this] { exportPointsPTS(m_pointCloud, true); });
    entry(m_exportMenu, "Export Points TXT...", [this] { exportPointsTXT(m_pointCloud); });
    entry(m_exportMenu, "Export Points XYZ...", [this] { exportPointsXYZ(m_pointCloud, true); });
    // The active points are the selected ones, or all of them when none is selected, so with an
    // empty selection this entry exports the whole cloud.
    entry(m_exportMenu, "Export Selected Points PCL...", [this] { exportPointsPCL(getCopyOfActivePoints()); });
    entry(m_exportMenu, "Export Selected Points PTS...",
        [this] { exportPointsPTS(getCopyOfActivePoints(), true); });
    entry(m_exportMenu, "Export Selected Points TXT...", [this] { exportPointsTXT(getCopyOfActivePoints()); });
    entry(m_exportMenu, "Export Selected Points XYZ...",
        [this] { exportPointsXYZ(getCopyOfActivePoints(), true); });
    entry(m_exportMenu, "Export Mesh OBJ...", [this] { exportOBJ(); });
    ui->tb_passpoints_export->setMenu(m_exportMenu);

    m_developMenu = new QMenu(QStringLiteral("Develop"), this);
    entry(m_developMenu, "Filter Range...", [this] { filterRange(); });
    entry(m_developMenu, "Import Points for stitching PCL...", [this] { importPointsPCL(true); });
    entry(m_developMenu, "Import Points OBJ...", [this] { importPointsOBJ(); });
    entry(m_developMenu, "Fit Cloud", [this] { fitCloud(); });
    entry(m_developMenu, "Show GL Info", [this] { showGLInfo(); });
    ui->tb_develop->setMenu(m_developMenu);

    m_optionsMenu = new QMenu(QStringLiteral("3DView Options"), this);
    QMenu* shading = m_optionsMenu->addMenu(QStringLiteral("Shading Style"));
    auto* shadingGroup = new QActionGroup(this);
    // The position in this list is used as the index of cb_shadingStyle, so the two must keep the
    // same order.
    const QStringList styles { QStringLiteral("Normals"), QStringLiteral("Colors"),
        QStringLiteral("Intensities"), QStringLiteral("Curvatures") };
    for (int index = 0; index < styles.size(); ++index) {
        QAction* action = shading->addAction(styles[index]);
        action->setCheckable(true);
        action->setChecked(index == 0);
        shadingGroup->addAction(action);
        connect(action, &QAction::triggered, this, [this, index] {
            // The drawing reads the combo box; an unchanged index would not redraw by itself.
            if (ui->cb_shadingStyle->currentIndex() == index)
                updateGLPointCloud();
            else
                ui->cb_shadingStyle->setCurrentIndex(index);
        });
        // The way back: a change of the combo box from elsewhere moves the check mark. setChecked
        // does not emit triggered, so the two connections cannot call each other in a loop.
        connect(ui->cb_shadingStyle, qOverload<int>(&QComboBox::currentIndexChanged), action,
            [action, index](int current) { action->setChecked(current == index); });
    }
    ui->tb_view3d_options->setMenu(m_optionsMenu);

    m_perspectiveMenu = new QMenu(QStringLiteral("Perspective"), this);
    // The row of null pointers stands for the separator between the six sides and the last two
    // entries. These slots take no arguments, so they can be connected without lambdas.
    const std::pair<const char*, void (DlgPointCloud::*)()> presets[]
        = { { "Back", &DlgPointCloud::viewBack }, { "Front", &DlgPointCloud::viewFront },
              { "Left", &DlgPointCloud::viewLeft }, { "Right", &DlgPointCloud::viewRight },
              { "Top", &DlgPointCloud::viewTop }, { "Bottom", &DlgPointCloud::viewBottom },
              { nullptr, nullptr }, { "Reset", &DlgPointCloud::viewReset },
              { "Origin", &DlgPointCloud::viewOrigin } };
    for (const auto& [text, slot] : presets) {
        if (!text)
            m_perspectiveMenu->addSeparator();
        else
            connect(m_perspectiveMenu->addAction(QString::fromLatin1(text)), &QAction::triggered, this, slot);
    }
    ui->tb_view3d_perspective->setMenu(m_perspectiveMenu);
}

bool DlgPointCloud::singleActivePoint(const QString& title, Eigen::Vector3f& point)
{
    const PointCloudT::Ptr active = getCopyOfActivePoints();
    // Active means selected, or all if nothing is selected, so a cloud of just one point passes
    // without a selection. On failure point is left untouched.
    if (active->size() != 1) {
        UserPrompt::ask(UserPrompt::Icon::Warning, title, tr("Please select a single point."), UserPrompt::Ok,
            UserPrompt::Ok, this);
        return false;
    }
    // The map only refers to the coordinates inside the temporary copy; assigning it to the vector
    // copies them out before that copy goes away.
    point = active->points[0].getVector3fMap();
    return true;
}

// Gives -1 when the table has no current cell. Callers that test for 0 and 1 then leave the data
// alone, but on_pb_fitaabb_clicked and onGLViewClicked treat any row other than 0 as the mesh.
int DlgPointCloud::currentRow() const
{
    return ui->tw_info->currentRow();
}

// Built anew for each selection from the view's present transform and tangents, so it must not be
// kept across a camera move or resize.
CloudSelection::Projection DlgPointCloud::projection() const
{
    const HvlGLWidget* view = ui->gl_view;
    return CloudSelection::Projection(view->view,
        { view->tanLeft, view->tanRight, view->tanBottom, view->tanTop }, view->orthographic,
        ui->cb_frontfaceOnly->isChecked());
}
