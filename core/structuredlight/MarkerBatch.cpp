/*
 * Runs the configured on or off program and waits for it to end, then lets the markers settle. The
 * program's exit code is not looked at.
 */
#include "core/structuredlight/MarkerBatch.h"

#include "core/project/Logging.h"
#include "core/structuredlight/MarkerControl.h"

#include <QProcess>

MarkerBatch::MarkerBatch()
    : duration(1000)
{
}

bool MarkerBatch::run(const QString& program)
{
    if (program.isEmpty())
        return false;
    // The whole setting is the program: blanks, quotes, ";" or "$()" inside it are part of its name.
    QProcess process;
    process.setProgram(program);
    process.setArguments({});
    process.start();
    if (!process.waitForStarted()) {
        qCWarning(lcStructuredLight).noquote()
            << QStringLiteral("The marker switch command \"%1\" cannot be started.").arg(program);
        return false;
    }
    // -1 means no time limit: a program that does not end blocks the caller for good.
    process.waitForFinished(-1);
    MarkerControl::wait(duration);
    return true;
}

bool MarkerBatch::switchOn()
{
    return run(onCommand);
}

bool MarkerBatch::switchOff()
{
    return run(offCommand);
}
