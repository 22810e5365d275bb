/*
 * Keeps the Warper4k settings and a list of units that follows the project's projectors. The
 * constructor, the databaseChanged signal and readFromXML lead to onProjectorCountChanged, which
 * fits the list to the projector count and numbers the channels of added units. readFromXML and
 * writeToXML share their keys, so a key changed in one must change in the other. run has no effect
 * and reports success.
 */
#include "exporters/warpunits/WestarWarper4kExporter.h"

#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/warpunits/UnitTable.h"

WestarWarper4kExporter::WestarWarper4kExporter(
    int numericId_, QObject* parent, SorelProject* project_, int mode_)
    : Exporter(parent, project_, mode_)
    , numericId(numericId_)
    , guardedProject(project_)
{
    if (project_)
        connect(project_, &SorelProjectBase::databaseChanged, this,
            &WestarWarper4kExporter::onProjectorCountChanged);
    // The signal reports later changes only, so units for projectors already present are created
    // here.
    onProjectorCountChanged();
}

WestarWarper4kExporter::~WestarWarper4kExporter() = default;

void WestarWarper4kExporter::setExportPath(QString v)
{
    change(exportPath, v);
}
void WestarWarper4kExporter::enableWarping(bool v)
{
    change(warping, v);
}
void WestarWarper4kExporter::enableShading(bool v)
{
    change(shading, v);
}
void WestarWarper4kExporter::enableBLA(bool v)
{
    change(bla, v);
}
void WestarWarper4kExporter::enableDirectUpload(bool v)
{
    change(directUpload, v);
}

// Takes the list as given: its length is not fitted to the projectors here, and settingsChanged is
// emitted even for an equal list.
void WestarWarper4kExporter::setWarpUnitInfos(std::vector<WUInfo> wuInfos)
{
    warpUnitInfos = std::move(wuInfos);
    emit settingsChanged();
}

void WestarWarper4kExporter::onProjectorCountChanged()
{
    // The old size marks where added units begin: growing from 2 to 4 units gives indexes 2 and 3
    // the channels 3 and 4. When the list shrinks, the loop below does not run.
    const size_t before = warpUnitInfos.size();
    if (followProjectorCount(warpUnitInfos, guardedProject.data(), [](WUInfo&, const ProjectorData&) {})) {
        // A new unit's channel is its position + 1.
        for (size_t i = before; i < warpUnitInfos.size(); ++i)
            warpUnitInfos[i].channel = quint8(i + 1);
        emit settingsChanged();
    }
}

void WestarWarper4kExporter::readFromXML(qtXmlSettings& settings)
{
    exportPath = settings.getValue(QStringLiteral("export_path"), QString());
    warping = settings.getValue(QStringLiteral("warping"), 1) != 0;
    shading = settings.getValue(QStringLiteral("shading"), 1) != 0;
    bla = settings.getValue(QStringLiteral("bla"), 0) != 0;
    directUpload = settings.getValue(QStringLiteral("directUpload"), 0) != 0;
    // The rows are appended, so units from before the read have to go first.
    warpUnitInfos.clear();
    readRowGroup(settings, QStringLiteral("wus"), QStringLiteral("wu"), [&](int i, const QDomElement& e) {
        WUInfo unit;
        unit.deviceString = e.attribute(QStringLiteral("deviceString"));
        unit.channel
            = quint8(qtXmlSettings::parseInt(e.attribute(QStringLiteral("channel"), QString::number(i + 1))));
        unit.upload
            = qtXmlSettings::parseInt(e.attribute(QStringLiteral("upload"), QStringLiteral("1"))) != 0;
        warpUnitInfos.push_back(unit);
    });
    // The stored list can differ in length from the project's projector list, so it is fitted once
    // all rows are in.
    onProjectorCountChanged();
}

void WestarWarper4kExporter::writeToXML(qtXmlSettings& settings)
{
    settings.setValue(QStringLiteral("export_path"), exportPath);
    settings.setValue(QStringLiteral("warping"), int(warping));
    settings.setValue(QStringLiteral("shading"), int(shading));
    settings.setValue(QStringLiteral("bla"), int(bla));
    settings.setValue(QStringLiteral("directUpload"), int(directUpload));
    writeRowGroup(settings, QStringLiteral("wus"), QStringLiteral("wu"), warpUnitInfos,
        [&](QDomElement& e, const WUInfo& unit) {
            e.setAttribute(QStringLiteral("deviceString"), unit.deviceString);
            e.setAttribute(QStringLiteral("channel"), QString::number(unit.channel));
            e.setAttribute(QStringLiteral("upload"), QString::number(unit.upload ? 1 : 0));
        });
}

QWidget* WestarWarper4kExporter::getControlWidget()
{
    return refusalLabel(tr("This Exporter has no editable settings."));
}

bool WestarWarper4kExporter::run(SorelProject*)
{
    return true;
}
