/*
 * Runs one step of the automatic sequence around the work that a derived class does in process().
 * Entry resets the counters and runs the entry command line to its end; only then does Qt emit
 * entered(), to which the work and checkOutcome() are connected. The worker's two finish signals
 * are counted while the step is running, and a step that saw neither is failed through the same
 * worker. Exit stops the counting before the exit command line runs.
 */
#include "BaseState.h"

#include "core/database/DbSqlite3.h"
#include "core/project/Logging.h"
#include "core/project/qtXmlSettings.h"
#include "core/workflow/CSorelKestrelImpl.h"
#include "core/workflow/Pipeline.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "core/workflow/StateFileLogger.h"

#include <QDir>
#include <QDomElement>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <vector>

namespace {

// A missing child yields a null element, whose text is empty, so an absent entry means no command.
QString childText(const QDomElement& parent, const QString& name)
{
    return parent.firstChildElement(name).text();
}

} // namespace

BaseState::BaseState(CSorelKestrelImpl* worker)
    : worker(worker)
{
    if (worker) {
        // Every step built on this worker hears its signals, so the running flag limits the count
        // to the step that is entered. An error raises both counters: one success and one error
        // give outcomes 2 and failures 1.
        connect(worker, &CSorelKestrelImpl::runFinished, this, [this] {
            if (running)
                ++outcomes;
        });
        connect(worker, &CSorelKestrelImpl::runFinishedWithError, this, [this] {
            if (running) {
                ++outcomes;
                ++failures;
            }
        });
    }
}

BaseState::~BaseState() = default;

void BaseState::connectStateSignals(Pipeline* target)
{
    // The old links are cut first, so calling this again with the same pipeline does not deliver
    // progress twice.
    if (pipeline) {
        disconnect(this, &BaseState::progressInfoChanged, pipeline, &Pipeline::progressInfoChanged);
        disconnect(this, &BaseState::progressChanged, pipeline, &Pipeline::progressChanged);
    }
    if (target) {
        connect(this, &BaseState::progressInfoChanged, target, &Pipeline::progressInfoChanged);
        connect(this, &BaseState::progressChanged, target, &Pipeline::progressChanged);
    }
    pipeline = target;
}

void BaseState::load(QString path)
{
    qtXmlSettings settings;
    settings.loadFile(path, false);
    const QDomElement state = settings.root.firstChildElement(QStringLiteral("state"));
    // Without a state element the fields keep their previous values.
    if (state.isNull())
        return;
    onEntryCommand = childText(state, QStringLiteral("onentry"));
    onExitCommand = childText(state, QStringLiteral("onexit"));
    const QDomElement invoke = state.firstChildElement(QStringLiteral("invoke"));
    // The value of the name attribute is not examined, and each named param overwrites the
    // command, so the last one wins.
    for (QDomElement param = invoke.firstChildElement(QStringLiteral("param")); !param.isNull();
         param = param.nextSiblingElement(QStringLiteral("param")))
        if (param.hasAttribute(QStringLiteral("name")))
            command = param.attribute(QStringLiteral("expr"));
}

int BaseState::runCommandLine(const QString& line, const QString& folder)
{
    QStringList arguments = QProcess::splitCommand(line);
    if (arguments.isEmpty())
        return -1;
    QString program = arguments.takeFirst();
    // A bare program name counts as relative too: "tool" with folder "/data/p" becomes
    // "/data/p/tool" and is not searched for on the system path.
    if (QFileInfo(program).isRelative())
        program = QDir(folder).filePath(program);
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    if (!process.waitForStarted(-1)) {
        qCWarning(lcWorkflow).noquote()
            << QStringLiteral("Command line not started: %1 (%2)").arg(line, process.errorString());
        return -1;
    }
    // -1 switches off the default limit of 30 seconds. Returning earlier would destroy the
    // QProcess and kill the program. The return value is ignored because exitStatus() decides
    // below.
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit) {
        qCWarning(lcWorkflow).noquote() << QStringLiteral("Command line crashed: %1").arg(line);
        return -1;
    }
    qCDebug(lcWorkflow).noquote()
        << QStringLiteral("Command line ended with code %1: %2").arg(process.exitCode()).arg(line);
    return process.exitCode();
}

void BaseState::onEntry(QEvent* event)
{
    QState::onEntry(event);
    runEntryCommand();
}

void BaseState::runEntryCommand()
{
    // The counters are cleared and the flag set before the command line runs, so that nothing from
    // an earlier visit counts and the step is ready before process() starts.
    outcomes = 0;
    failures = 0;
    running = true;
    qCDebug(lcWorkflow).noquote() << "onEntry executing " + onEntryCommand;
    if (!onEntryCommand.isEmpty() && worker && worker->project)
        runCommandLine(onEntryCommand, worker->project->projectFolder);
}

void BaseState::onExit(QEvent* event)
{
    running = false;
    qCDebug(lcWorkflow).noquote() << "onExit executing " + onExitCommand;
    if (!onExitCommand.isEmpty() && worker && worker->project)
        runCommandLine(onExitCommand, worker->project->projectFolder);
    QState::onExit(event);
}

void BaseState::logEvent(QString step, QString command, QString result)
{
    if (logger)
        logger->logEvent(step, command, result);
}

void BaseState::checkOutcome()
{
    // The emitted error is itself counted while the step runs, so a second call would stay silent.
    if (outcomes == 0 && worker)
        emit worker->runFinishedWithError(tr("Step ended without result (%1).").arg(objectName()));
}

bool BaseState::checkPosition(int position, const QString& className)
{
    std::vector<int> numbers;
    SorelProjectKestrel* project = worker ? worker->project : nullptr;
    // Without a project or database the list stays empty, and no position is accepted.
    if (project && project->database)
        project->database->getPositionNumbers(numbers, project->tarvikMode);
    if (std::find(numbers.begin(), numbers.end(), position) != numbers.end())
        return true;
    qCDebug(lcWorkflow).noquote() << QStringLiteral("No such Position %1 in database").arg(position);
    logEvent(QStringLiteral("process"), command, QStringLiteral("Error"));
    // Logged first, since this signal may already move the machine on. It also counts as the
    // outcome of the step, which keeps checkOutcome() from reporting a second error.
    emit worker->runFinishedWithError(
        QStringLiteral("Unknown position number in pipeline (%1).").arg(className));
    return false;
}

void BaseState::failUnknownCommand(const QString& step, const QString& message)
{
    qCDebug(lcWorkflow).noquote() << "unknown Command " + command;
    logEvent(step, command, QStringLiteral("Error"));
    emit worker->runFinishedWithError(message);
}
