#pragma once

#include "core/project/qtXmlSettings.h"
#include "exporters/ProjectorRows.h"

#include <QDomElement>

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
