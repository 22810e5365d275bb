#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class BaseState;
class CSorelKestrelImpl;
class QAbstractState;
class QStateMachine;
class StateFileLogger;

// The automatic run of the open project: blanking, then per camera position its position finding and
// its capture, the 3D generation (or the Tarvik calculation), a result script and a clean-up, as a
// linear state machine built from the project's positions and the state files of the base folder's
// "fsm" folder (the project folder, or its "tarvik" folder in a Tarvik project). It advances on the
// worker's runFinished() and ends on runFinishedWithError(), which it reports once per run. A command
// line of a state file runs only when this computer approved it for that fsm folder (the user setting
// "pipeline/approvedCommands"); a non-interactive run never asks and logs its failure instead of
// showing it. Owns its steps, machine and run log; the worker is not owned. GUI thread only.
class Pipeline : public QObject
{
    Q_OBJECT

public:
    explicit Pipeline(CSorelKestrelImpl* worker);
    ~Pipeline() override;

    // Builds the steps, the machine and the run log; false (after the report) when a rotation unit is
    // not ready, a command line is not approved or too few steps were built.
    bool init(const std::string& positionAction);
    // An unattended run (default: interactive) shows no box: questions fail, failures are logged.
    void setInteractive(bool interactive);
    bool isInteractive() const { return interactive; }

    // State files; base is the base folder, n a position number. The create functions return the file
    // name without folder, also when nothing was written.
    static QString createStateInformationPosFinder(const QString& base, int n, bool overwrite);
    static QString createStateInformationPosition(
        const QString& base, int n, std::string command, bool overwrite);
    static QString createStateInformationGenerate3D(const QString& base, std::string command);
    static void deleteStateInformationPosition(const QString& base, int n);
    static void deleteStateInformationPosFinder(const QString& base, int n);
    // The setters approve the line they write for this computer; a missing or unreadable file is
    // warned about and left as it is.
    static void setOnEntryCommand(const QString& base, int n, QString line);
    static void setOnExitCommand(const QString& base, int n, QString line);
    static void setOnEntryPosFinderCommand(const QString& base, int n, const QString& line);
    static void setOnExitPosFinderCommand(const QString& base, int n, const QString& line);
    static QString getOnEntryCommand(const QString& base, int n);
    static QString getOnExitCommand(const QString& base, int n);
    static QString getOnEntryPosFinderCommand(const QString& base, int n);
    static QString getOnExitPosFinderCommand(const QString& base, int n);

    // Approval of command lines per fsm folder (compared by its canonical path) and exact line.
    static bool isCommandApproved(const QString& fsmFolder, const QString& line);
    static void approveCommand(const QString& fsmFolder, const QString& line);

signals:
    void progressInfoChanged(QString label);
    void progressChanged(int index);

public slots:
    void run();
    void shutdown();
    bool initialized() const { return !states.empty(); }
    void failure(const QString& message);
    bool isWithError() const { return withError; }
    void setWithError(bool value) { withError = value; }
    QStateMachine* getStateMachine() const { return stateMachine; }
    int getProgressMax() const { return int(states.size()); }

private:
    // Appends a loaded, connected step; a non-null command replaces the one of its file.
    void addStep(
        BaseState* step, const QString& file, const QString& name, const QString& forcedCommand = QString());
    // The default file of a step with a fixed name ("PreparationState", ...), written when missing or
    // when overwrite is set; command null: no "param". Returns the file name.
    static QString writeDefaultStateFile(
        const QString& base, const QString& id, const QString* command, bool overwrite);
    // The command lines a step would run: entry, exit and, for the result step, its script.
    static QStringList commandLinesOf(const BaseState* step);
    // Frees the steps and the logger; withError stays.
    void dropSteps();
    // The unapproved lines of the built steps as "file: line"; empty when all may run.
    QStringList unapprovedLines(const QString& fsmFolder) const;

    bool withError = false;
    std::vector<QAbstractState*> states;
    QStateMachine* stateMachine = nullptr;
    CSorelKestrelImpl* worker;
    StateFileLogger* logger = nullptr;
    bool interactive = true;
    // A run reports its first failure only; later ones are logged.
    bool reported = false;
    QString fsmFolder;
    std::vector<QString> stateFiles; // per step, beside states
};
