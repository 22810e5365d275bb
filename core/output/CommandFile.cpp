/*
 * Starts a local program and blocks the calling thread until it ends.
 */
#include "core/output/CommandFile.h"

#include "core/project/Logging.h"

#include <QFileInfo>
#include <QProcess>

void CommandFile::run(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    QProcess process;
    process.setProgram(path);
    process.start();
    if (!process.waitForStarted()) {
        qCWarning(lcOutput).noquote()
            << QStringLiteral("Cannot run the command file %1: %2").arg(path, process.errorString());
        return;
    }
    // -1 waits without a time limit; on return, QProcess's destructor would kill a program still
    // running.
    process.waitForFinished(-1);
}
