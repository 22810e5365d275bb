#include "exporters/general/WatchoutGenericExporter.h"

#include "core/blending/ShadingGeneratorCV.h"
#include "core/database/ViewData.h"
#include "core/geometry/Ctransform3D.h"
#include "core/project/Logging.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/general/ExportFile.h"
#include "exporters/general/GenericExporter.h"
#include "exporters/general/widgets/WatchoutGenericEditor.h"

#include <QDir>

WatchoutGenericExporter::WatchoutGenericExporter(QObject* parent, SorelProject* project_, int mode_)
    : Exporter(parent, project_, mode_)
{
    if (project_)
        exportPath = QDir(project_->projectFolder).filePath(QStringLiteral("export"));
}

WatchoutGenericExporter::~WatchoutGenericExporter() = default;

QString WatchoutGenericExporter::getDisplayName() const
{
    return QStringLiteral("Watchout Generic");
}

QString WatchoutGenericExporter::getTypeName() const
{
    return QStringLiteral("WatchoutGeneric");
}

int WatchoutGenericExporter::supportedMappingModes() const
{
    return Mode2D | Mode3D | ModeProjectionMapping;
}

void WatchoutGenericExporter::readFromXML(qtXmlSettings& settings)
{
    exportPath = settings.getValue(QStringLiteral("exportPath"), QString());
    blending = settings.getValue(QStringLiteral("blending"), 1) != 0;
    const QString tag = QStringLiteral("cuttingTransform");
    if (settings.tagExists(tag)) {
        cuttingTransformEnabled = settings.getAttribute(tag, QStringLiteral("enabled"), 0) != 0;
        const auto inCuttingTransform = settings.enter(tag);
        cuttingTransform.readFromXML(settings);
    } else {
        cuttingTransformEnabled = false;
    }
}

void WatchoutGenericExporter::writeToXML(qtXmlSettings& settings)
{
    settings.writeTag(QStringLiteral("exportPath"), exportPath);
    settings.writeTag(QStringLiteral("blending"), blending ? QStringLiteral("1") : QStringLiteral("0"));
    const QString tag = QStringLiteral("cuttingTransform");
    settings.ensureTag(tag);
    settings.setAttribute(tag, QStringLiteral("enabled"), cuttingTransformEnabled ? 1 : 0);
    const auto inCuttingTransform = settings.enter(tag);
    cuttingTransform.writeToXML(settings);
}

QWidget* WatchoutGenericExporter::getControlWidget()
{
    return new WatchoutGenericEditor(this, nullptr, mode);
}

void WatchoutGenericExporter::setExportPath(QString value)
{
    if (value == exportPath)
        return;
    exportPath = value;
    emit settingsChanged();
}

void WatchoutGenericExporter::setBlending(bool value)
{
    if (value == blending)
        return;
    blending = value;
    emit settingsChanged();
}

void WatchoutGenericExporter::setCuttingTransformEnabled(bool value)
{
    if (value == cuttingTransformEnabled)
        return;
    cuttingTransformEnabled = value;
    emit settingsChanged();
}

void WatchoutGenericExporter::setCuttingTransform(amath::Ctransform2D value)
{
    const amath::Ctransform2D& t = cuttingTransform;
    if (t.getPos() == value.getPos() && t.getPivot() == value.getPivot() && t.getScale() == value.getScale()
        && t.getRot() == value.getRot())
        return;
    cuttingTransform = value;
    emit settingsChanged();
}

bool WatchoutGenericExporter::run(SorelProject* project_)
{
    if (!project_) {
        qCWarning(lcExporters) << "Watchout Generic export without a project";
        return false;
    }
    if (mode != Mode2D && mode != Mode3D && mode != ModeProjectionMapping)
        return true;
    SorelProject& p = *project_;
    const std::vector<ProjectorData> records = p.projectors;

    // The generic vertex-warped maps: projector positions as x;y, the grid as u;v.
    bool ok = GenericExporter::exportWarpMaps(p, mode, 2, exportPath, false, false, 0, 0);

    if (mode == Mode2D) {
        ok &= GenericExporter::exportCuttingFiles(p, exportPath, cuttingTransformEnabled, cuttingTransform,
            QStringLiteral("Watchout Generic Export"));
    } else {
        for (const ProjectorData& record : records) {
            const QString csv = ExportFile::path(exportPath, QStringLiteral("frustum_%1.csv"), record.num);
            if (mode == ModeProjectionMapping) {
                if (!GenericExporter::writeFrustumCSV(csv, p.getPhysicalDeviceData(record.num, true))) {
                    qCWarning(lcExporters).noquote() << QStringLiteral("Could not write %1").arg(csv);
                    ok = false;
                }
                continue;
            }
            const ViewData view = p.getViewData(record.num);
            if (!GenericExporter::writeFrustumCSV(csv, view)) {
                qCWarning(lcExporters).noquote() << QStringLiteral("Could not write %1").arg(csv);
                ok = false;
            }
            const QString text = ExportFile::path(exportPath, QStringLiteral("frustum_%1.txt"), record.num);
            if (!writeFrustumText(text, view)) {
                qCWarning(lcExporters).noquote() << QStringLiteral("Could not write %1").arg(text);
                ok = false;
            }
        }
    }

    if (blending)
        for (const ProjectorData& record : records) {
            cv::Mat mask;
            if (!GenericExporter::blendMask(
                    p, mode, 1, record.num, record.res_x, record.res_y, 0xFFFF, mask)) {
                ok = false;
                continue;
            }
            ok &= ShadingGeneratorCV::saveBlendImage(
                mask, exportPath, QStringLiteral("blending_%1").arg(record.num), 1);
        }

    if (mode == ModeProjectionMapping && !p.mappings.empty())
        ok &= GenericExporter::exportMappingMeshes(
            p, exportPath, { 1, 0, 0 }, { 0, 0, 1 }, { 0, -1, 0 }, true);
    return ok;
}

bool WatchoutGenericExporter::writeFrustumText(const QString& fileName, const ViewData& view)
{
    amath::Ctransform3D pose;
    pose.setPos(view.x, view.y, view.z);
    pose.setHeading(view.heading);
    pose.setPitch(view.pitch);
    pose.setBank(view.roll);
    const amath::Avec3<double> target = pose.apply(amath::Avec3<double>(0.0, 1000.0, 0.0));
    auto n = [](double v) { return QByteArray::number(v, 'f', 3); };
    QByteArray out("Projector Position:\n");
    out += "\tX: " + n(view.x) + "\n\tY: " + n(-double(view.z)) + "\n\tZ: " + n(view.y) + '\n';
    out += "\tTarget: \n";
    out += "\tX: " + n(target.x) + "\n\tY: " + n(-target.z) + "\n\tZ: " + n(target.y) + '\n';
    out += "Rotation\n";
    out += "\tAround Optical Axis: " + QByteArray::number(double(view.roll), 'g', 6);
    return ExportFile::write(fileName, out, "Failed to open file for writing.");
}
