#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

class QDir;

// Names of captured pictures, one generator per process so that cameras capturing at once never get the
// same number. An empty request gives a numbered file in the first writable of the pictures folder, the
// home folder, the working folder and the temporary folder; a folder gets a numbered file in it; any other
// name is taken as it is (relative to that first folder), with "." + extension added when it lacks it.
// Numbers have 8 digits and go one above the highest taken so far in the folder.
class CaptureFileNames
{
public:
    static CaptureFileNames& instance();

    QString generate(const QString& requested, const QString& prefix, const QString& extension);

private:
    CaptureFileNames() = default;
    QString numbered(const QDir& folder, const QString& prefix, const QString& extension);

    QMutex mutex;
    QHash<QString, qint64> lastNumber; // folder + prefix + extension -> last number handed out
};
