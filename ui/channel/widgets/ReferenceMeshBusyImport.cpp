/*
 * Runs importFile through the shared busy-wait helper; path and settings are captured by copy, so
 * a read that outlives a cancelled wait does not depend on the caller's references.
 */
#include "ui/channel/widgets/ReferenceMeshBusyImport.h"

#include "ui/channel/widgets/BusyWait.h"

#include <QCoreApplication>

namespace ReferenceMeshImport {

std::optional<Result> importWhileBusy(
    QWidget* parent, const QString& path, const Settings& settings, Qt::WindowModality modality)
{
    return busywait::run<Result>(parent, QStringLiteral("Import Mesh"),
        QCoreApplication::translate("ReferenceMeshImport", "Reading %1 ...").arg(path), modality,
        [path, settings] { return importFile(path, settings); });
}

} // namespace ReferenceMeshImport
