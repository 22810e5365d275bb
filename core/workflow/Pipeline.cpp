/*
 * Builds a linear chain of steps from the position numbers in the database and runs it on a
 * QStateMachine. init() writes missing state files, loads a step from each file, checks that their
 * command lines are approved and only then adds the transitions; run() starts the chain. The
 * worker's signals drive it: runFinished leads to the next step, runFinishedWithError to the final
 * state and to failure(). The final state closes the list of states but has no file, so loops over
 * the steps stop one entry early.
 */
#include "Pipeline.h"

#include "core/database/DbSqlite3.h"
#include "core/project/Logging.h"
#include "core/project/UserPrompt.h"
#include "core/workflow/BaseState.h"
#include "core/workflow/CSorelKestrelImpl.h"
#include "core/workflow/CleanupState.h"
#include "core/workflow/Generate3DState.h"
#include "core/workflow/PosFinderState.h"
#include "core/workflow/PositionState.h"
#include "core/workflow/PreparationState.h"
#include "core/workflow/ProcessResultsState.h"
#include "core/workflow/RotationUnit.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "core/workflow/StateFileLogger.h"

#include <QDir>
#include <QFinalState>
#include <QSignalTransition>
#include <QStateMachine>

Pipeline::Pipeline(CSorelKestrelImpl* worker)
    : worker(worker)
{
    // Made once for the life of the pipeline: shutdown() cuts only connections that start at this
    // object's own signals, so this one also serves later runs.
    connect(worker, &CSorelKestrelImpl::runFinishedWithError, this, &Pipeline::failure);
}

Pipeline::~Pipeline()
{
    shutdown();
}

void Pipeline::setInteractive(bool value)
{
    interactive = value;
}

bool Pipeline::init(const std::string& positionAction)
{
    SorelProjectKestrel* project = worker->project;
    // Cleared here as well as in run(), so that a failure while building is reported even if an
    // earlier run already reported one.
    reported = false;
    if (!project->SIMUL) {
        for (QObject* object : project->rotationUnits) {
            auto* unit = qobject_cast<RotationUnit*>(object);
            if (unit && !unit->isReady()) {
                failure(QStringLiteral("Can't start pipeline: rotation unit not ready!"));
                return false;
            }
        }
    }
    // Positions that cannot be read are not a project without positions: such a run would store nothing.
    std::vector<int> positions;
    if (project->database && !project->database->getPositionNumbers(positions, project->tarvikMode)) {
        failure(
            QStringLiteral("Can't start pipeline: the camera positions could not be read from the project "
                           "database %1 (%2).")
                .arg(project->database->fileName(), DbSqlite3::lastErrorText()));
        return false;
    }
    const QString base = project->isTarvikProject()
        ? QDir(project->projectFolder).filePath(QStringLiteral("tarvik"))
        : project->projectFolder;
    fsmFolder = QDir(base).filePath(QStringLiteral("fsm"));

    logger = new StateFileLogger(this);
    logger->filePath = QDir(fsmFolder).filePath(QStringLiteral("fsm_log.json"));
    logger->name = QStringLiteral("Halvern FSM - Logger");

    // Existing files are kept, since they may hold entry and exit command lines that a fresh
    // default file would lose.
    for (int n : positions) {
        createStateInformationPosFinder(base, n, false);
        createStateInformationPosition(base, n, positionAction, false);
    }

    stateMachine = new QStateMachine(this);
    const QString action = QString::fromUtf8(positionAction.c_str());

    writeDefaultStateFile(base, QStringLiteral("PreparationState"), nullptr, false);
    // The default file has to be written before addStep(), which loads it at once.
    addStep(new PreparationState(worker), QStringLiteral("PreparationState.xml"),
        QStringLiteral("PreparationState"));
    // Each position adds two steps, finding first and capture second. Positions 3 and 7 give
    // Preparation, finder 3, capture 3, finder 7, capture 7, Generate3D, ProcessResults and
    // Cleanup, which with the final state makes nine entries.
    for (int n : positions) {
        auto* finder = new PosFinderState(worker, n);
        addStep(finder, QStringLiteral("posFinderState_%1.xml").arg(n),
            QStringLiteral("posFinderState_%1").arg(n), QStringLiteral("find Positions"));
        auto* position = new PositionState(worker, n);
        // The action of this run replaces the one in the file, because a file kept from an earlier
        // run may name another action.
        addStep(
            position, QStringLiteral("posState_%1.xml").arg(n), QStringLiteral("posState_%1").arg(n), action);
    }
    // An existing file keeps its command and none is forced on the step, so the file decides.
    // Tarvik projects use a separate fsm folder, which keeps the two default commands apart.
    createStateInformationGenerate3D(
        base, project->isTarvikProject() ? std::string("calculateTarvik") : std::string("generate3d"));
    addStep(new Generate3DState(worker), QStringLiteral("Generate3DState.xml"),
        QStringLiteral("Generate3DState"));
    const QString noScript;
    // A pointer to an empty string, not nullptr: the file then gets a "param" element with an
    // empty "expr" where a script can be entered.
    writeDefaultStateFile(base, QStringLiteral("ProcessResultsState"), &noScript, false);
    addStep(new ProcessResultsState(worker), QStringLiteral("ProcessResultsState.xml"),
        QStringLiteral("ProcessResultsState"));
    writeDefaultStateFile(base, QStringLiteral("CleanupState"), nullptr, false);
    addStep(new CleanupState(worker), QStringLiteral("CleanupState.xml"), QStringLiteral("CleanupState"));

    auto* final = new QFinalState();
    stateMachine->addState(final);
    states.push_back(final);

    if (states.size() < 2) {
        failure(QStringLiteral("Can't initialize pipeline: too few states!"));
        return false;
    }

    // Hooks come with the project files: a project received from elsewhere must not run its code here,
    // least of all in an unattended run, unless someone on this computer said it may.
    const QStringList unapproved = unapprovedLines(fsmFolder);
    if (!unapproved.isEmpty()) {
        bool approved = false;
        if (interactive) {
            const UserPrompt::Button answer = UserPrompt::ask(UserPrompt::Icon::Question, tr("Automatic run"),
                tr("The automatic run would run these command lines of the project:\n%1\n\nRun them on this "
                   "computer?")
                    .arg(unapproved.join(QLatin1Char('\n'))),
                UserPrompt::Yes | UserPrompt::No, UserPrompt::No);
            approved = answer == UserPrompt::Yes;
        }
        if (!approved) {
            // Dropping the steps makes initialized() return false and run() refuse to start.
            dropSteps();
            failure(QStringLiteral("Can't start pipeline: command lines not approved.\n")
                + unapproved.join(QLatin1Char('\n')));
            return false;
        }
        // All lines are passed on, not just the unapproved ones; approveCommand() ignores those it
        // already knows. The last entry is the final state and must not be cast to BaseState.
        for (size_t i = 0; i + 1 < states.size(); ++i) {
            auto* step = static_cast<BaseState*>(states[i]);
            for (const QString& line : commandLinesOf(step))
                approveCommand(fsmFolder, line);
        }
    }

    // All steps listen to the same worker, but a signal transition fires only while its source
    // state is active, so one runFinished advances one step. For the last step, states[i + 1] is
    // the final state. An error skips all remaining steps, clean-up included.
    for (size_t i = 0; i + 1 < states.size(); ++i) {
        auto* step = static_cast<BaseState*>(states[i]);
        step->addTransition(worker, &CSorelKestrelImpl::runFinished, states[i + 1]);
        step->addTransition(worker, &CSorelKestrelImpl::runFinishedWithError, final);
    }
    return true;
}

QStringList Pipeline::commandLinesOf(const BaseState* step)
{
    QStringList lines;
    // Trimming serves only the test for blank lines. The line itself is kept as written, because
    // approval compares the exact text.
    for (const QString& line : { step->onEntryCommand, step->onExitCommand })
        if (!line.trimmed().isEmpty())
            lines << line;
    // Only the result step's command is a command line; in the other steps it names a built-in
    // action and needs no approval.
    if (qobject_cast<const ProcessResultsState*>(step) && !step->command.isEmpty())
        lines << step->command;
    return lines;
}

QStringList Pipeline::unapprovedLines(const QString& folder) const
{
    QStringList lines;
    for (size_t i = 0; i + 1 < states.size(); ++i) {
        const auto* step = static_cast<const BaseState*>(states[i]);
        // stateFiles[i] belongs to states[i] because addStep() appends to both; a change to one
        // list must be made to the other.
        for (const QString& line : commandLinesOf(step))
            if (!isCommandApproved(folder, line))
                lines << QStringLiteral("%1: %2").arg(QDir(folder).filePath(stateFiles[i]), line);
    }
    return lines;
}

void Pipeline::addStep(
    BaseState* step, const QString& file, const QString& name, const QString& forcedCommand)
{
    // Slots run in the order they were connected, so checkOutcome() follows process() on each
    // entry.
    connect(step, &QState::entered, step, &BaseState::process);
    connect(step, &QState::entered, step, &BaseState::checkOutcome);
    step->load(QDir(fsmFolder).filePath(file));
    // Comes after load(), which would otherwise overwrite the forced command. The test is for
    // null, so an empty but non-null command still replaces the one from the file.
    if (!forcedCommand.isNull())
        step->command = forcedCommand;
    step->setObjectName(name);
    step->connectStateSignals(this);
    // Taken before the append, so it equals the step's place in states, starting at 0.
    step->index = int(states.size());
    states.push_back(step);
    stateFiles.push_back(file);
    stateMachine->addState(step);
    step->logger = logger;
}

void Pipeline::run()
{
    if (states.size() < 2) {
        qCDebug(lcWorkflow) << "can't start pipeline: too few states";
        return;
    }
    qCDebug(lcWorkflow) << "start state machine";
    reported = false;
    stateMachine->setInitialState(states.front());
    // The log starts before the machine, so that it is ready when the first step is entered.
    logger->start();
    stateMachine->start();
}

void Pipeline::failure(const QString& message)
{
    // Set before the early return, so a further failure marks the run as well.
    withError = true;
    if (reported) {
        qCDebug(lcWorkflow).noquote() << QStringLiteral("Further failure in this run: %1").arg(message);
        return;
    }
    // Set before the report, so that a failure arriving while the prompt is open is only logged.
    reported = true;
    qCDebug(lcWorkflow).noquote() << "####################\tERROR\t##################";
    qCDebug(lcWorkflow).noquote() << message;
    if (interactive)
        UserPrompt::ask(UserPrompt::Icon::Critical, tr("Automatic run"), message);
    else
        qCCritical(lcWorkflow).noquote() << message;
}

void Pipeline::dropSteps()
{
    for (QAbstractState* entry : states) {
        // The cast yields null for the final state, which is left to the machine.
        auto* step = qobject_cast<BaseState*>(entry);
        if (!step)
            continue;
        for (QAbstractTransition* transition : step->transitions()) {
            step->removeTransition(transition);
            delete transition;
        }
        // removeState() hands ownership back to the caller, so the step has to be deleted here.
        if (stateMachine)
            stateMachine->removeState(step);
        delete step;
    }
    states.clear();
    stateFiles.clear();
    // The steps hold this pointer, so the logger goes after them.
    delete logger;
    logger = nullptr;
    // The machine may be the sender of the finished() being handled right now; it takes its final
    // state along.
    if (stateMachine) {
        stateMachine->deleteLater();
        stateMachine = nullptr;
    }
}

void Pipeline::shutdown()
{
    // Cuts all listeners of the progress signals, even when there are no steps; they have to
    // connect again to follow a later run.
    disconnect(this, nullptr, nullptr, nullptr);
    // Without steps withError is kept, for example after init() refused unapproved lines.
    if (states.empty())
        return;
    dropSteps();
    withError = false;
}
