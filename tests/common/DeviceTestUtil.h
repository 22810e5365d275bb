#pragma once

#include "core/output/DeviceWaits.h"
#include "tests/common/DevicePeers.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <vector>

// Waits short enough for tests and long enough for a loaded machine's loopback.
DeviceWaits shortWaits();

// One request as Python's json module writes it: `method` and `params` (a Python literal).
struct ExpectedRequest
{
    QString method;
    QString params;
};
// Norxe framing: compact, keys sorted, ensure_ascii off, a line feed.
QByteArray pythonNorxeRequests(const std::vector<ExpectedRequest>& requests);
// Barco framing of property requests ("property.set", params {property, value}): sort_keys, indent 4,
// a line feed. `params` holds the value's Python literal, `method` the property.
QByteArray pythonBarcoRequests(const std::vector<ExpectedRequest>& requests);

// A form-data part as Python's email parser reads it.
struct FormPart
{
    QString name;
    QString filename; // empty when none
    QString contentType;
    QByteArray payload;
};
std::vector<FormPart> pythonFormParts(const HttpPeer::Request& request);

// The picture a PNG payload decodes to (through OpenCV), as 32-bit ARGB.
QImage decodedPng(const QByteArray& png);
