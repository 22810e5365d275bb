/*
 * Holds the settings that exporters of this profile format share, with their XML storage and the
 * fixed start and end of a profile. A subclass such as SimVisualsExporter puts its maps between
 * head() and writeTail() and writes the result itself. The setters hand their value to change()
 * unchecked; only reading from XML bounds the cell counts.
 */
#include "exporters/mediaservers/Sol7Exporter.h"

#include "core/project/Logging.h"
#include "core/project/qtXmlSettings.h"

Sol7Exporter::Sol7Exporter(int numericId_, QObject* parent, SorelProject* project_, int mode_)
    : Exporter(parent, project_, mode_)
    , numericId(numericId_)
{
}

Sol7Exporter::~Sol7Exporter() = default;

void Sol7Exporter::setTargetDirectoryName(QString value)
{
    change(targetDirectoryName, value);
}
void Sol7Exporter::setBlending(bool value)
{
    change(blending, value);
}
void Sol7Exporter::setBLC(bool value)
{
    change(blc, value);
}
void Sol7Exporter::setBlendingType(int value)
{
    change(blendingType, value);
}
void Sol7Exporter::setIGMode(int value)
{
    change(igMode, value);
}
void Sol7Exporter::setColumns(int value)
{
    change(columns, value);
}
void Sol7Exporter::setRows(int value)
{
    change(rows, value);
}
void Sol7Exporter::setUseSeparateDisplays(bool value)
{
    change(separateDisplays, value);
}

void Sol7Exporter::readFromXML(qtXmlSettings& settings)
{
    // Switches are read through this too and compared with 0; the fallback passed in decides the
    // state when the key is missing, so blending starts on and black level off.
    const auto number
        = [&](const char* key, int fallback) { return settings.getValue(QLatin1String(key), fallback); };
    // Cells divide the desktop: a count under 1 would divide by zero.
    const auto cells = [&](const char* key) {
        // getTypeName() is virtual, so the name passed along is that of the actual exporter.
        return settings.getBoundedValue(QLatin1String(key), 1, 1, kMaxCells, lcExporters, getTypeName());
    };
    targetDirectoryName = settings.getValue(QStringLiteral("target_directory_name"), QString());
    blending = number("blending", 1) != 0;
    blc = number("blc", 0) != 0;
    blendingType = number("blendingType", 1);
    igMode = number("igMode", 0);
    columns = cells("columns");
    rows = cells("rows");
    separateDisplays = number("separateDisplays", 0) != 0;
}

// The keys must stay the same as in readFromXML(), or a saved setting falls back to its default on
// loading.
void Sol7Exporter::writeToXML(qtXmlSettings& settings)
{
    settings.writeTag(QStringLiteral("target_directory_name"), targetDirectoryName);
    settings.setValue(QStringLiteral("blending"), blending);
    settings.setValue(QStringLiteral("blc"), blc);
    settings.writeTag(QStringLiteral("blendingType"), QString::number(blendingType));
    settings.writeTag(QStringLiteral("igMode"), QString::number(igMode));
    settings.writeTag(QStringLiteral("columns"), QString::number(columns));
    settings.writeTag(QStringLiteral("rows"), QString::number(rows));
    settings.setValue(QStringLiteral("separateDisplays"), separateDisplays);
}

// Leaves the sol7config and Profile elements open for the maps that follow.
QByteArray Sol7Exporter::head()
{
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<sol7config version=\"3\" Profile=\"default\">\n"
        "\t<Global WarpType=\"FlatPlane\" CursorFlags=\"3\"  DisabledSubsys=\"0\" "
        "DesktopWarp=\"1\" BackendAPI=\"1\" SplitterEnabled=\"0\" SplitterFromMapId=\"0\" "
        "SplitterToDisplayId=\"0\"/>\n"
        "\t<Profile name=\"default\">\n");
}

// Closes the two elements opened by head(), so it must be called once, after the last map.
void Sol7Exporter::writeTail(QByteArray& profile)
{
    profile += "\t</Profile>\n</sol7config>\n";
}
