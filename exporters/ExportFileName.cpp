/*
 * Turns free text into a file path directly inside one folder: the name is cleaned first, then the
 * finished path is checked against the folder.
 */
#include "exporters/ExportFileName.h"

#include "core/project/Logging.h"

#include <QDir>
#include <QFileInfo>

QString ExportFileName::sanitised(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    QString result = name;
    for (QChar& c : result) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('"')
            || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    return result;
}

QString ExportFileName::pathIn(const QString& folder, const QString& name, const QString& suffix)
{
    const QString safe = sanitised(name);
    // Made absolute and normalised because the check below compares it as plain text.
    const QString base = QDir::cleanPath(QDir(folder).absolutePath());
    const QString path
        = safe.isEmpty() ? QString() : QDir::cleanPath(base + QLatin1Char('/') + safe + suffix);
    // The suffix is not sanitised, so it is caught here: "/x.png" after "a" gives the parent
    // folder base/a, which differs from base.
    if (path.isEmpty() || QFileInfo(path).absolutePath() != base) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("The name \"%1\" gives no file inside %2; that file is skipped.")
                   .arg(name, base);
        return QString();
    }
    return path;
}
