#pragma once

#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"

#include <QDomElement>

#include <algorithm>
#include <vector>

// The unit tables keep one row per projector of the project, in project order: rows past the count
// are dropped and new rows start from fill(projector record). Returns whether the table changed.
template <typename Row, typename Fill>
bool followProjectorCount(std::vector<Row>& rows, SorelProject* project, Fill fill)
{
    const size_t n = project ? project->projectors.size() : 0;
    if (rows.size() == n)
        return false;
    rows.resize(std::min(rows.size(), n));
    while (rows.size() < n) {
        Row row;
        fill(row, project->getProjectorDataAt(int(rows.size())));
        rows.push_back(row);
    }
    return true;
}

// Replaces the children of the settings group with one tag element per row, each filled by
// fill(element, row): how every exporter stores its unit or name table.
template <typename Rows, typename Fill>
void writeRowGroup(
    qtXmlSettings& settings, const QString& group, const QString& tag, const Rows& rows, Fill fill)
{
    settings.pushGroup(group);
    while (settings.current.hasChildNodes())
        settings.current.removeChild(settings.current.firstChild());
    for (const auto& row : rows) {
        QDomElement element = settings.document.createElement(tag);
        fill(element, row);
        settings.current.appendChild(element);
    }
    settings.popTag();
}

// Calls read(index, element) for every tag child of the settings group, in one pass and with the
// cursor inside the child; nothing when the group is missing.
template <typename Read>
void readRowGroup(qtXmlSettings& settings, const QString& group, const QString& tag, Read read)
{
    if (!settings.pushTag(group))
        return;
    settings.forEachTag(tag, read);
    settings.popTag();
}

// The attributes a "wu" element of the Barco tables carries: ip, upload, num, res_x, res_y and
// override_export_resolution, numbers in decimal and switches as 1 or 0.
template <typename Row> void writeUnitAttributes(QDomElement& element, const Row& row)
{
    element.setAttribute(QStringLiteral("ip"), row.ip);
    element.setAttribute(QStringLiteral("upload"), QString::number(row.upload ? 1 : 0));
    element.setAttribute(QStringLiteral("num"), QString::number(row.num));
    element.setAttribute(QStringLiteral("res_x"), QString::number(row.res_x));
    element.setAttribute(QStringLiteral("res_y"), QString::number(row.res_y));
    element.setAttribute(QStringLiteral("override_export_resolution"),
        QString::number(row.override_export_resolution ? 1 : 0));
}

// The same attributes read back; a missing address is "192.168.0.0", a missing upload mark 1, every
// other missing value 0.
template <typename Row> void readUnitAttributes(const QDomElement& element, Row& row)
{
    const auto integer = [&](const char* name, const char* fallback) {
        return qtXmlSettings::parseInt(element.attribute(QLatin1String(name), QLatin1String(fallback)));
    };
    row.ip = element.attribute(QStringLiteral("ip"), QStringLiteral("192.168.0.0"));
    row.upload = integer("upload", "1") != 0;
    row.num = integer("num", "0");
    row.res_x = integer("res_x", "0");
    row.res_y = integer("res_y", "0");
    row.override_export_resolution = integer("override_export_resolution", "0") != 0;
}
