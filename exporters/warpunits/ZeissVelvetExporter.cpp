/*
 * Renders one blending image per projector as PNG and can then signal a Velvet master over TCP.
 * run gets the image from generateBlending, saves it under a name made from the projector number,
 * renames it to include the projector's name, and calls notifyMaster after the last projector, so
 * the commands go out only when the file work is over. A failure with one projector is kept in the
 * result but does not stop the others. The names come from projectorNames, which
 * onProjectorCountChanged fits to the projector count by position.
 */
#include "exporters/warpunits/ZeissVelvetExporter.h"

#include "core/blending/ShadingGeneratorCV.h"
#include "core/project/Logging.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/ExportFileName.h"
#include "exporters/warpunits/TCPClient.h"
#include "exporters/warpunits/UnitTable.h"
#include "exporters/warpunits/widgets/ZeissVelvetEditor.h"

#include <QDir>
#include <QFile>
#include <QThread>

ZeissVelvetExporter::ZeissVelvetExporter(int numericId_, QObject* parent, SorelProject* project, int mode)
    : Exporter(parent, project, mode)
    , numericId(numericId_)
{
    if (project)
        connect(
            project, &SorelProjectBase::databaseChanged, this, &ZeissVelvetExporter::onProjectorCountChanged);
    onProjectorCountChanged();
}

ZeissVelvetExporter::~ZeissVelvetExporter() = default;

// Only the number of entries is compared, so names already listed stay as they are.
void ZeissVelvetExporter::onProjectorCountChanged()
{
    const int n = project ? int(project->projectors.size()) : 0;
    if (projectorNames.size() == n)
        return;
    while (projectorNames.size() > n)
        projectorNames.removeLast();
    // The current size is the index of the next missing entry: going from 2 to 4 projectors reads
    // records 2 and 3. Without a project n is 0, so the loop never dereferences the null pointer.
    while (projectorNames.size() < n)
        projectorNames << QString::fromStdString(project->getProjectorDataAt(projectorNames.size()).name);
    emit settingsChanged();
}

void ZeissVelvetExporter::readFromXML(qtXmlSettings& settings)
{
    velvetMasterIP = settings.getValue(QStringLiteral("velvetMasterIP"), QStringLiteral("127.0.0.1"));
    velvetMasterPort = settings.getValue(QStringLiteral("velvetMasterPort"), 8090);
    exportPath = settings.getValue(QStringLiteral("exportPath"), QString());
    connectToVelvetMaster = settings.getValue(QStringLiteral("connectToVelvetMaster"), 1) != 0;
    resX = settings.getValue(QStringLiteral("res_x"), 0);
    resY = settings.getValue(QStringLiteral("res_y"), 0);
    overrideExportResolution = settings.getValue(QStringLiteral("override_export_resolution"), 0) != 0;
    projectorNames.clear();
    readRowGroup(settings, QStringLiteral("projectors"), QStringLiteral("projector"),
        [&](int, const QDomElement& e) { projectorNames << e.attribute(QStringLiteral("name")); });
}

void ZeissVelvetExporter::writeToXML(qtXmlSettings& settings)
{
    settings.setValue(QStringLiteral("velvetMasterIP"), velvetMasterIP);
    settings.setValue(QStringLiteral("velvetMasterPort"), velvetMasterPort);
    settings.setValue(QStringLiteral("exportPath"), exportPath);
    settings.setValue(QStringLiteral("connectToVelvetMaster"), int(connectToVelvetMaster));
    settings.setValue(QStringLiteral("res_x"), resX);
    settings.setValue(QStringLiteral("res_y"), resY);
    settings.setValue(QStringLiteral("override_export_resolution"), int(overrideExportResolution));
    writeRowGroup(settings, QStringLiteral("projectors"), QStringLiteral("projector"), projectorNames,
        [&](QDomElement& e, const QString& name) { e.setAttribute(QStringLiteral("name"), name); });
}

QWidget* ZeissVelvetExporter::getControlWidget()
{
    return new ZeissVelvetEditor(this, nullptr);
}

bool ZeissVelvetExporter::run(SorelProject* project_)
{
    bool ok = true;
    const QDir folder(exportPath);
    const int count = project_ ? int(project_->projectors.size()) : 0;
    for (int i = 0; i < count; ++i) {
        const ProjectorData projector = project_->getProjectorDataAt(i);
        // A list read from a project file may be shorter than the projector list.
        const QString name
            = i < projectorNames.size() ? projectorNames[i] : QString::fromStdString(projector.name);
        // The final path is settled before the rendering; an empty one leaves nowhere to put the
        // image, so this projector is skipped and the run reports failure.
        const QString target = ExportFileName::pathIn(exportPath,
            QStringLiteral("blending_%1_%2").arg(projector.num).arg(name), QStringLiteral(".png"));
        if (target.isEmpty()) {
            ok = false;
            continue;
        }
        const int width = overrideExportResolution ? resX : projector.res_x;
        const int height = overrideExportResolution ? resY : projector.res_y;
        const cv::Mat image = generateBlending(project_, projector.num, width, height);
        // The image is first saved under the number alone: projector 3 named "Left" goes to
        // blending_3.png and is then renamed to the target built from "blending_3_Left".
        const QString base = QStringLiteral("blending_%1").arg(projector.num);
        if (!ShadingGeneratorCV::saveBlendImage(image, exportPath, base, 5)) {
            ok = false;
            continue;
        }
        const QString source = folder.absoluteFilePath(base + QStringLiteral(".png"));
        // QFile::rename does not overwrite, so a target left by an earlier export has to be
        // removed first; a target that does not exist is no error.
        if ((QFile::exists(target) && !QFile::remove(target)) || !QFile::rename(source, target)) {
            qCWarning(lcExporters).noquote()
                << QStringLiteral("Could not rename %1 to %2.").arg(source, target);
            ok = false;
        }
    }
    // &= calls notifyMaster even when ok is already false, so the master is also told after a
    // partly failed export; && would skip the call.
    if (connectToVelvetMaster)
        ok &= notifyMaster();
    return ok;
}

// Dereferences project_, which must not be null; run gets here only for a projector of an existing
// project.
cv::Mat ZeissVelvetExporter::generateBlending(
    SorelProject* project_, int projectorNumber, int width, int height)
{
    return mode == Mode2D
        ? ShadingGeneratorCV::generateBlendingProjector2d(*project_, projectorNumber, width, height, 0xFFFF)
        : ShadingGeneratorCV::generateBlendingProjector3d(
            *project_, projectorNumber, width, height, 0xFFFF, false);
}

// Works synchronously: the calling thread is held through the connection attempt, the reads and
// both sleeps.
bool ZeissVelvetExporter::notifyMaster()
{
    const QString where = QStringLiteral("%1:%2").arg(velvetMasterIP).arg(velvetMasterPort);
    if (velvetMasterPort < 1 || velvetMasterPort > 65535) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("The Velvet master port of %1 is no TCP port; nothing was sent.").arg(where);
        return false;
    }
    TCPClient client;
    client.setTimeout(connectTimeoutMs);
    if (!client.Open(velvetMasterIP.toStdString(), velvetMasterPort)) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("Could not connect to the Velvet master at %1.").arg(where);
        return false;
    }
    // The replies are not judged; each read only gives the master its time to answer.
    client.ReadLines(masterWaitMs);
    QThread::msleep(static_cast<unsigned long>(masterWaitMs));
    // 6 and 4 are the lengths of the two commands, so a partial send counts as failure. If the
    // first fails, the second is not sent, but the remaining waits and Close still run before the
    // result is reported.
    bool sent = client.SendData("#bml=1") == 6;
    client.ReadLines(masterWaitMs);
    sent = sent && client.SendData("#bml") == 4;
    client.ReadLines(masterWaitMs);
    QThread::msleep(static_cast<unsigned long>(masterWaitMs));
    client.Close();
    if (!sent) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("The Velvet master at %1 did not take the commands.").arg(where);
        return false;
    }
    return true;
}
