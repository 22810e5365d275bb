#include "ui/view3d/widgets/DlgPointCloud.h"

#include "core/project/UserPrompt.h"
#include "ui/channel/widgets/FileConventionDialog.h"
#include "ui/screen/ReferenceMeshTools.h"
#include "ui/view3d/CloudExport.h"

namespace {

// The save chooser of every export, without a start folder; empty when cancelled.
QString chooseSaveFile(const QString& caption, const QString& filter)
{
    return UserPrompt::chooseFile(UserPrompt::FileMode::Save, caption, QString(), filter);
}

// A warning naming the file an export could not write; an existing file is still the old one.
void warnExportFailed(QWidget* parent, const QString& path)
{
    UserPrompt::ask(UserPrompt::Icon::Warning, DlgPointCloud::tr("Export"),
        DlgPointCloud::tr("Export failed:\n%0 could not be written.").arg(path), UserPrompt::Ok,
        UserPrompt::Ok, parent);
}

} // namespace

void DlgPointCloud::exportPointsPCL(PointCloudT::Ptr cloud)
{
    const QString path = chooseSaveFile(tr("Save .pcd file"), tr("PCD Files (*.pcd)"));
    if (path.isEmpty() || !cloud)
        return;
    if (!CloudExport::writePCD(path, *cloud))
        warnExportFailed(this, path);
}

void DlgPointCloud::exportPointsPTS(PointCloudT::Ptr cloud, bool withNormals)
{
    const QString path = chooseSaveFile(tr("Save pts file"), tr("PTS Files (*.pts)"));
    if (path.isEmpty() || !cloud)
        return;
    if (!CloudExport::writePTS(path, *cloud, withNormals))
        warnExportFailed(this, path);
}

void DlgPointCloud::exportPointsXYZ(PointCloudT::Ptr cloud, bool withNormals)
{
    const QString path = chooseSaveFile(tr("Save xyz file"), tr("XYZ Files (*.xyz)"));
    if (!cloud)
        return;
    // A cancelled chooser reaches the writer too, which reports that it cannot open the empty name.
    if (!CloudExport::writeXYZ(path, *cloud, withNormals) && !path.isEmpty())
        warnExportFailed(this, path);
}

void DlgPointCloud::exportPointsTXT(PointCloudT::Ptr cloud)
{
    const QString path
        = chooseSaveFile(tr("Save as"), tr("Text Files (*.txt);;CSV Files (*.csv);;All Files (*.*)"));
    if (path.isEmpty() || !cloud)
        return;
    if (!CloudExport::writeTXT(path, *cloud))
        warnExportFailed(this, path);
}

void DlgPointCloud::exportOBJ()
{
    const QString path = chooseSaveFile(tr("Save obj file"), tr("Obj Files (*.obj)"));
    if (path.isEmpty())
        return;
    FileConventionDialog settings(tr("OBJ Settings"), 4, 3, true, this);
    if (settings.exec() != QDialog::Accepted)
        return;
    if (!ReferenceMeshTools::exportObj(
            path, m_mesh, settings.unitIndex(), settings.axisIndex(), settings.flipU(), settings.flipV()))
        warnExportFailed(this, path);
}
