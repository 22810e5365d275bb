#pragma once

#include <QSettings>
#include <QTemporaryDir>

// A benchmark program's own folder, with the user settings moved into it on first use, so that the
// user's database key is neither read nor written. Header only: each benchmark program includes it.
inline QTemporaryDir& benchFolder()
{
    static QTemporaryDir dir;
    static const bool settingsMoved = [] {
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath("settings"));
        QSettings().setValue("databaseKey", "(1029384756)");
        return true;
    }();
    (void)settingsMoved;
    return dir;
}
