#pragma once

#include <QState>
#include <QString>

class CSorelKestrelImpl;
class Pipeline;
class StateFileLogger;

// One step of the automatic run: reads its state file, runs its entry command line when the machine
// enters it, does its work in process() and ends by making the worker emit runFinished() or
// runFinishedWithError(), on which the run's transitions wait; leaving it runs the exit command line.
// Command lines run without a shell, program and arguments split from the line as typed, a relative
// program taken from the project folder; their exit status is logged and ignored. A step whose
// process() returned without either worker signal fails, so the machine never waits for nothing.
// Owned by the Pipeline; worker and logger are not owned. GUI thread only.
class BaseState : public QState
{
    Q_OBJECT

public:
    explicit BaseState(CSorelKestrelImpl* worker);
    ~BaseState() override;

    // Follows the progress of this step into target's signals (null: nowhere).
    void connectStateSignals(Pipeline* target);

    // Runs one command line as the steps do: split like a shell would without being one (no
    // expansion, no redirection, no chaining), a relative program resolved against folder; blocks
    // until it ends. Returns the exit code, or -1 when nothing ran.
    static int runCommandLine(const QString& line, const QString& folder);

    CSorelKestrelImpl* worker;
    StateFileLogger* logger = nullptr;
    Pipeline* pipeline = nullptr;
    int index = 0;
    QString command;
    // As written in the state file; resolved only when run.
    QString onEntryCommand;
    QString onExitCommand;

signals:
    void progressInfoChanged(QString label);
    void progressChanged(int index);

protected:
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override;

public:
    virtual void load(QString path);

public slots:
    virtual void process() = 0;
    virtual void logEvent(QString step, QString command, QString result);
    // Connected to entered() after process(): fails the step when it gave no outcome.
    void checkOutcome();

protected:
    // Runs the entry command line; for steps that do more on entry first.
    void runEntryCommand();
    // The project's position numbers hold this one; otherwise logs and fails the step.
    bool checkPosition(int position, const QString& className);
    // Logs the event and fails the step as an unrecognised command.
    void failUnknownCommand(const QString& step, const QString& message);
    // Worker signals seen since the step was entered.
    int outcomes = 0;
    int failures = 0;
    // From entry to exit; QState's active() is set only after entered() was handled.
    bool running = false;
};
