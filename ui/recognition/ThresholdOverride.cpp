/*
 * Keeps one integer in an XML file per folder, where the presence of the file is itself the on/off
 * state. Reading and writing both load through loadBounded, so a file that read refuses is not
 * merged into by write either, which starts a new document instead. Both also clamp, so the limits
 * hold in either direction.
 */
#include "ThresholdOverride.h"

#include "core/project/Logging.h"
#include "core/project/qtXmlSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace thresholdOverride {

namespace {

const QString kElement = QStringLiteral("ALG_OBJS_BINTHRESH");

// Checked before opening: a pipe or device would block the read, a huge file fill the memory.
bool loadBounded(const QString& path, qtXmlSettings& xml)
{
    const QFileInfo info(path);
    // No warning here, as a missing file is the ordinary case of no override; the refusals below
    // do warn.
    if (!info.exists())
        return false;
    if (!info.isFile()) {
        qCWarning(lcUi).noquote() << QStringLiteral("%1 is not a regular file; no override read").arg(path);
        return false;
    }
    // A file of exactly 65536 bytes is still accepted.
    if (info.size() > kMaxFileBytes) {
        qCWarning(lcUi).noquote() << QStringLiteral("%1 holds %2 bytes, more than %3; no override read")
                                         .arg(path)
                                         .arg(info.size())
                                         .arg(kMaxFileBytes);
        return false;
    }
    if (!xml.loadFile(path, false, false)) {
        qCWarning(lcUi).noquote()
            << QStringLiteral("%1 is not a readable override file; no override read").arg(path);
        return false;
    }
    return true;
}

} // namespace

QString filePath(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("param.xml"));
}

std::optional<int> read(const QString& folder)
{
    const QString path = filePath(folder);
    qtXmlSettings xml;
    if (!loadBounded(path, xml))
        return std::nullopt;
    const int value = xml.getValue(kElement, kWithoutElement);
    // 300 becomes 254 and -5 becomes -1. The file is not corrected, so the warning returns with
    // each read until write replaces the value.
    const int clamped = std::clamp(value, kMinimum, kMaximum);
    if (clamped != value)
        qCWarning(lcUi).noquote() << QStringLiteral("%1: threshold %2 is outside %3..%4; using %5")
                                         .arg(path)
                                         .arg(value)
                                         .arg(kMinimum)
                                         .arg(kMaximum)
                                         .arg(clamped);
    return clamped;
}

bool write(const QString& folder, int threshold)
{
    const QString path = filePath(folder);
    qtXmlSettings xml;
    if (!loadBounded(path, xml))
        xml.CreateDocument(QStringLiteral("pos_param"), QStringLiteral("1.0"));
    xml.writeTag(kElement, QString::number(std::clamp(threshold, kMinimum, kMaximum)));
    return xml.saveFile(path, false);
}

bool remove(const QString& folder)
{
    const QString path = filePath(folder);
    // The existence test comes first because QFile::remove reports failure for a file that is not
    // there.
    return !QFileInfo::exists(path) || QFile::remove(path);
}

} // namespace thresholdOverride
