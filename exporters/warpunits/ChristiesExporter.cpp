/*
 * Turns the project's warp data into Christie Twist files: the class holds the settings and picks
 * the calls, and the functions of TwistFiles.h do the file work. Settings arrive through the
 * setters or from XML, and run reads them when it is called. Twist version 0 selects the 1.5.x
 * path, where creating and patching are separate choices; other values go straight to the 1.6.x
 * patch. A table with a row per projector follows the project's databaseChanged signal and is
 * stored with the settings.
 */
#include "exporters/warpunits/ChristiesExporter.h"

#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/warpunits/TwistFiles.h"
#include "exporters/warpunits/UnitTable.h"
#include "exporters/warpunits/widgets/ChristiesEditor.h"

#include <QDir>

ChristiesExporter::ChristiesExporter(int numericId_, QObject* parent, SorelProject* project, int mode)
    : Exporter(parent, project, mode)
    , numericId(numericId_)
    , templatePath(defaultTemplatePath())
{
    // A null project is accepted and simply leaves nothing connected. The direct call below is
    // still needed, because the signal reports only later changes and not the records that exist
    // already.
    if (project)
        connect(
            project, &SorelProjectBase::databaseChanged, this, &ChristiesExporter::onProjectorCountChanged);
    onProjectorCountChanged();
}

ChristiesExporter::~ChristiesExporter() = default;

QString ChristiesExporter::defaultTemplatePath()
{
    // The working folder is read at the time of the call. When it is a drive root such as "C:/",
    // the joined text holds a double slash, which cleanPath reduces to "C:/templates/Christie".
    return QDir::cleanPath(QDir::currentPath() + QStringLiteral("/templates/Christie"));
}

void ChristiesExporter::setTemplatePath(QString v)
{
    change(templatePath, v);
}
void ChristiesExporter::setExportPath(QString v)
{
    change(exportPath, v);
}
void ChristiesExporter::setSourceTwistFileName(QString v)
{
    change(sourceTwistFile, v);
}
void ChristiesExporter::setTwistVersion(int v)
{
    change(twistVersion, v);
}
void ChristiesExporter::enableWarping(bool v)
{
    change(warping, v);
}
void ChristiesExporter::enableShading(bool v)
{
    change(shading, v);
}
void ChristiesExporter::enableBLA(bool v)
{
    change(bla, v);
}
void ChristiesExporter::enablePatch(bool v)
{
    change(patch, v);
}
void ChristiesExporter::enableUpload(bool v)
{
    change(upload, v);
}
void ChristiesExporter::enableCreate(bool v)
{
    change(create, v);
}

void ChristiesExporter::onProjectorCountChanged()
{
    if (followProjectorCount(warpUnitInfos, project,
            [](WUInfo& row, const ProjectorData& projector) { row.num = projector.num; }))
        emit settingsChanged();
}

void ChristiesExporter::readFromXML(qtXmlSettings& settings)
{
    exportPath = settings.getValue(QStringLiteral("exportPath"), QString());
    sourceTwistFile = settings.getValue(QStringLiteral("source_twist_file"), QString());
    if (templatePath.isEmpty())
        templatePath = defaultTemplatePath();
    // Switches are stored as integers, and a non-zero value counts as on. Missing keys fall back
    // to version 1 with warping and patching on and the other switches off.
    twistVersion = settings.getValue(QStringLiteral("twistVersion"), 1);
    warping = settings.getValue(QStringLiteral("warping"), 1) != 0;
    shading = settings.getValue(QStringLiteral("shading"), 0) != 0;
    bla = settings.getValue(QStringLiteral("bla"), 0) != 0;
    patch = settings.getValue(QStringLiteral("patch"), 1) != 0;
    upload = settings.getValue(QStringLiteral("upload"), 0) != 0;
    create = settings.getValue(QStringLiteral("create"), 0) != 0;
    // Stored rows replace the table; without the clear, a second load would append to the first.
    warpUnitInfos.clear();
    readRowGroup(settings, QStringLiteral("wus"), QStringLiteral("wu"), [&](int, const QDomElement& e) {
        WUInfo entry;
        entry.ip = e.attribute(QStringLiteral("ip"), QStringLiteral("192.168.0.0"));
        entry.upload
            = qtXmlSettings::parseInt(e.attribute(QStringLiteral("upload"), QStringLiteral("1"))) != 0;
        entry.num = qtXmlSettings::parseInt(e.attribute(QStringLiteral("num"), QStringLiteral("0")));
        warpUnitInfos.push_back(entry);
    });
}

void ChristiesExporter::writeToXML(qtXmlSettings& settings)
{
    settings.setValue(QStringLiteral("exportPath"), exportPath);
    settings.setValue(QStringLiteral("templatePath"), templatePath);
    settings.setValue(QStringLiteral("source_twist_file"), sourceTwistFile);
    settings.setValue(QStringLiteral("twistVersion"), twistVersion);
    settings.setValue(QStringLiteral("warping"), int(warping));
    settings.setValue(QStringLiteral("shading"), int(shading));
    settings.setValue(QStringLiteral("bla"), int(bla));
    settings.setValue(QStringLiteral("patch"), int(patch));
    settings.setValue(QStringLiteral("upload"), int(upload));
    settings.setValue(QStringLiteral("create"), int(create));
    // The names must stay equal to those readFromXML asks for, or a saved value would come back as
    // its fallback, for example number 0.
    writeRowGroup(settings, QStringLiteral("wus"), QStringLiteral("wu"), warpUnitInfos,
        [&](QDomElement& e, const WUInfo& entry) {
            e.setAttribute(QStringLiteral("ip"), entry.ip);
            e.setAttribute(QStringLiteral("upload"), QString::number(entry.upload ? 1 : 0));
            e.setAttribute(QStringLiteral("num"), QString::number(entry.num));
        });
}

QWidget* ChristiesExporter::getControlWidget()
{
    return new ChristiesEditor(this, nullptr);
}

bool ChristiesExporter::createTwistFiles(SorelProject* project_)
{
    // The leading :: is required: inside the class the plain name finds this one-argument member,
    // which hides the free function.
    return ::createTwistFiles(*project_, exportPath, templatePath);
}

bool ChristiesExporter::patchTwistFile(SorelProject* project_, int mappingMode)
{
    // The 1.5.x patch takes no shading switch, so that setting has an effect only on the other
    // path.
    if (twistVersion == 0)
        return patchTwist15File(*project_, mappingMode, sourceTwistFile, warping);
    return patchTwist16File(*project_, mappingMode, sourceTwistFile, warping, shading);
}

bool ChristiesExporter::run(SorelProject* project_)
{
    bool ok = true;
    if (twistVersion == 0) {
        if (create)
            ok &= createTwistFiles(project_);
        if (!patch)
            return ok;
    }
    // The patch call stands before ok on purpose: with the operands swapped, a failed create would
    // skip the patch. Either failure still makes the result false.
    return patchTwistFile(project_, mode) && ok;
}
