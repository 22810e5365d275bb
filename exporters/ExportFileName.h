#pragma once

#include <QString>

// Names taken from settings (projector names, upload names) that become file names in an export
// folder. They may hold anything a user typed or a project file carried, so they never reach the file
// system or a part header as they are.
class ExportFileName
{
public:
    // '/', '\\', '"' and control characters become '_'; "", "." and ".." are refused (empty result).
    static QString sanitised(const QString& name);
    // The absolute path of sanitised(name) + suffix inside folder. Empty, with a warning naming the
    // name, when the name is refused or the path would not lie inside the folder; callers then skip
    // that file.
    static QString pathIn(const QString& folder, const QString& name, const QString& suffix = QString());
};
