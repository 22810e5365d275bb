/*
 * Tests the parts a pipeline run is made of, without running a whole pipeline. Several tests write
 * the XML state files through Pipeline's static functions and read them back with Python's parser,
 * so the format is judged by a reader other than the program's own. Entry and exit command lines
 * live in these files, and setting one also approves it for its folder. Further tests cover how
 * such a line is split and started, how a step without an outcome ends, and when the event logger
 * ignores calls.
 */
#include "PipelineFixture.h"
#include "WorkerProject.h"
#include "core/database/DbSqlite3.h"
#include "core/workflow/BaseState.h"
#include "core/workflow/Pipeline.h"
#include "core/workflow/StateFileLogger.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFinalState>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QStateMachine>
#include <QTime>

namespace {

// Reads state files with Python's XML parser: per file its declaration, the root's tag and version,
// the state's id, the order of its children, the params of "invoke" and the two command lines.
QJsonArray readStateFiles(const QStringList& paths)
{
    // The result array keeps the order of the paths, so entry i belongs to path i. An element
    // without text counts as an empty string. The script prints only once all files are read, so a
    // missing state, onentry or onexit raises an exception and leaves no output.
    const QString script = QStringLiteral(R"(
import json, sys, xml.etree.ElementTree as ET
ns = '{http://www.w3.org/2005/07/scxml}'
out = []
for path in sys.argv[1:]:
    raw = open(path, 'rb').read()
    root = ET.fromstring(raw)
    states = list(root)
    state = states[0]
    invoke = state.find(ns + 'invoke')
    out.append({
        'declared': raw.startswith(b'<?xml') and b'UTF-8' in raw.split(b'?>')[0],
        'root': root.tag, 'version': root.get('version'), 'states': len(states),
        'id': state.get('id'), 'order': [c.tag[len(ns):] for c in state],
        'params': [[p.get('name'), p.get('expr')] for p in invoke],
        'onentry': state.find(ns + 'onentry').text or '',
        'onexit': state.find(ns + 'onexit').text or '',
        'onentries': len(state.findall(ns + 'onentry'))})
print(json.dumps(out))
)");
    int exit = 0;
    QString errors;
    const QString out = runPython(script, paths, &exit, &errors);
    // An ASSERT macro needs a void function, so a failed script is only recorded here. The
    // returned array is then empty, which is why callers check the size before they use an index.
    EXPECT_EQ(exit, 0) << errors.toStdString();
    return QJsonDocument::fromJson(out.toUtf8()).array();
}

class StateFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        parent = makeTempDir();
        isolateSettings(parent);
        base = QDir(parent).filePath(QStringLiteral("project"));
        fsm = QDir(base).filePath(QStringLiteral("fsm"));
    }
    void TearDown() override { QDir(parent).removeRecursively(); }
    QString path(const QString& name) const { return QDir(fsm).filePath(name); }

    QString parent;
    QString base;
    QString fsm;
};

TEST_F(StateFiles, DefaultFilesAreReducedScxmlWithTheirCommands)
{
    struct Case
    {
        QString file;
        QString id;
        QJsonArray params;
    };
    // The calls write the files while this list is built, so all three exist before Python reads
    // them. Each returns the bare file name, and path() adds the folder.
    const std::vector<Case> cases {
        { Pipeline::createStateInformationPosFinder(base, 12, false), QStringLiteral("posFinderState_12"),
            QJsonArray { QJsonArray { "command", "find Positions" } } },
        { Pipeline::createStateInformationPosition(base, 12, "take images", false),
            QStringLiteral("posState_12"), QJsonArray { QJsonArray { "command", "take images" } } },
        { Pipeline::createStateInformationGenerate3D(base, "generate3d"), QStringLiteral("Generate3DState"),
            QJsonArray { QJsonArray { "command", "generate3d" } } },
    };
    QStringList paths;
    for (const Case& c : cases)
        paths << path(c.file);
    const QJsonArray files = readStateFiles(paths);
    ASSERT_EQ(files.size(), int(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].id.toStdString());
        const QJsonObject f = files.at(int(i)).toObject();
        EXPECT_EQ(cases[i].file, cases[i].id + QStringLiteral(".xml"));
        EXPECT_TRUE(f.value("declared").toBool());
        EXPECT_EQ(f.value("root").toString(), QStringLiteral("{http://www.w3.org/2005/07/scxml}scxml"));
        EXPECT_EQ(f.value("version").toString(), QStringLiteral("1.0"));
        EXPECT_EQ(f.value("states").toInt(), 1);
        EXPECT_EQ(f.value("id").toString(), cases[i].id);
        EXPECT_EQ(f.value("order").toArray(), (QJsonArray { "onentry", "onexit", "invoke" }));
        EXPECT_EQ(f.value("params").toArray(), cases[i].params);
        EXPECT_EQ(f.value("onentry").toString(), QString());
    }
}

TEST_F(StateFiles, CreateKeepsOrResetsAndGeneratorFileIsNeverReplaced)
{
    Pipeline::createStateInformationPosition(base, 4, "take images", false);
    Pipeline::setOnEntryCommand(base, 4, QStringLiteral("tools/on.sh 1"));
    Pipeline::setOnExitCommand(base, 4, QStringLiteral("tools/off.sh"));
    // Without the reset flag an existing file is kept, so both hooks survive this call.
    EXPECT_EQ(Pipeline::createStateInformationPosition(base, 4, "process images", false),
        QStringLiteral("posState_4.xml"));
    EXPECT_EQ(Pipeline::getOnEntryCommand(base, 4), QStringLiteral("tools/on.sh 1"));
    EXPECT_EQ(Pipeline::getOnExitCommand(base, 4), QStringLiteral("tools/off.sh"));
    // With the reset flag the file is written anew: both hooks are gone, and the command param
    // read below is the new "process images".
    Pipeline::createStateInformationPosition(base, 4, "process images", true);
    EXPECT_EQ(Pipeline::getOnEntryCommand(base, 4), QString());
    EXPECT_EQ(Pipeline::getOnExitCommand(base, 4), QString());

    Pipeline::createStateInformationGenerate3D(base, "calculateTarvik");
    // This file has no reset flag: once it is there, a later call leaves it alone. The param read
    // below is therefore still calculateTarvik from the first call.
    Pipeline::createStateInformationGenerate3D(base, "generate3d");
    const QJsonArray files = readStateFiles(
        { path(QStringLiteral("posState_4.xml")), path(QStringLiteral("Generate3DState.xml")) });
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files.at(0).toObject().value("params").toArray(),
        (QJsonArray { QJsonArray { "command", "process images" } }));
    EXPECT_EQ(files.at(1).toObject().value("params").toArray(),
        (QJsonArray { QJsonArray { "command", "calculateTarvik" } }));

    Pipeline::deleteStateInformationPosition(base, 4);
    Pipeline::deleteStateInformationPosFinder(base, 4); // never written: no error
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("posState_4.xml"))));
}

TEST_F(StateFiles, SettersReplaceOneElementAndApproveTheirLine)
{
    Pipeline::createStateInformationPosFinder(base, 2, false);
    struct Case
    {
        const char* name;
        std::function<void(const QString&)> set;
        std::function<QString()> get;
    };
    const std::vector<Case> cases {
        { "entry", [&](const QString& l) { Pipeline::setOnEntryPosFinderCommand(base, 2, l); },
            [&] { return Pipeline::getOnEntryPosFinderCommand(base, 2); } },
        { "exit", [&](const QString& l) { Pipeline::setOnExitPosFinderCommand(base, 2, l); },
            [&] { return Pipeline::getOnExitPosFinderCommand(base, 2); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The line holds spaces and quotes, such as tools/entry.sh "a b", so a getter or an
        // approval that trimmed or split it would show.
        const QString line = QStringLiteral("tools/%1.sh \"a b\"").arg(QLatin1String(c.name));
        c.set(QStringLiteral("first"));
        c.set(line);
        EXPECT_EQ(c.get(), line);
        EXPECT_TRUE(Pipeline::isCommandApproved(fsm, line));
        // Approval is per folder and per exact line.
        EXPECT_FALSE(Pipeline::isCommandApproved(fsm, line + QLatin1Char(' ')));
        EXPECT_FALSE(Pipeline::isCommandApproved(QDir(parent).filePath(QStringLiteral("fsm")), line));
        c.set(QString());
        EXPECT_EQ(c.get(), QString());
    }
    // The loop has set this hook twice and cleared it, so a setter that added elements instead of
    // replacing them would leave more than one onentry in the file.
    Pipeline::setOnEntryPosFinderCommand(base, 2, QStringLiteral("again"));
    const QJsonArray files = readStateFiles({ path(QStringLiteral("posFinderState_2.xml")) });
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.at(0).toObject().value("onentries").toInt(), 1);
    EXPECT_EQ(files.at(0).toObject().value("onentry").toString(), QStringLiteral("again"));
    // Approved through the canonical folder, so another spelling of it counts too.
    EXPECT_TRUE(Pipeline::isCommandApproved(fsm + QStringLiteral("/../fsm"), QStringLiteral("again")));
}

TEST_F(StateFiles, MissingOrUnreadableFilesAreNotReplaced)
{
    // Reading from a file that is not there gives an empty line and creates the fsm folder on the
    // way. The broken file below relies on that, since QFile does not create folders.
    EXPECT_EQ(Pipeline::getOnEntryCommand(base, 9), QString());
    EXPECT_TRUE(QFileInfo(fsm).isDir());

    MessageCatcher messages;
    Pipeline::setOnEntryCommand(base, 9, QStringLiteral("tools/on.sh"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("posState_9.xml"))));
    QFile broken(path(QStringLiteral("posState_8.xml")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<scxml><state><onentry>kept");
    broken.close();
    Pipeline::setOnExitCommand(base, 8, QStringLiteral("tools/off.sh"));
    ASSERT_TRUE(broken.open(QIODevice::ReadOnly));
    EXPECT_EQ(broken.readAll(), QByteArray("<scxml><state><onentry>kept"));
    EXPECT_EQ(messages.count(QStringLiteral("command line not set")), 2);
    // A line that was not written must not be approved either, or it would count as approved when
    // it turns up in a file by another way.
    EXPECT_FALSE(Pipeline::isCommandApproved(fsm, QStringLiteral("tools/on.sh")));
    EXPECT_FALSE(Pipeline::isCommandApproved(fsm, QStringLiteral("tools/off.sh")));
}

// Steps that never make the worker answer: the machine must still move on.
class SilentState : public BaseState
{
public:
    using BaseState::BaseState;
    // Counts the call and tells the worker nothing, so only checkOutcome can end the step.
    void process() override { ++calls; }
    int calls = 0;
};

TEST(PipelineStep, StepWithoutOutcomeFailsWithItsName)
{
    WorkerProject hall { {} };
    ASSERT_TRUE(hall.ready());
    QStateMachine machine;
    auto* silent = new SilentState(&hall.worker);
    silent->setObjectName(QStringLiteral("quietStep"));
    // Slots run in the order they were connected, so process has had its turn before checkOutcome
    // looks for a result. Swapped, the check would judge a step that had not done its work yet.
    QObject::connect(silent, &QState::entered, silent, &BaseState::process);
    QObject::connect(silent, &QState::entered, silent, &BaseState::checkOutcome);
    auto* final = new QFinalState();
    silent->addTransition(&hall.worker, &CSorelKestrelImpl::runFinishedWithError, final);
    machine.addState(silent);
    machine.addState(final);
    machine.setInitialState(silent);
    Outcome outcome(hall.worker);
    QSignalSpy finished(&machine, &QStateMachine::finished);
    machine.start();
    // start() works from the event loop. The count is tested first because wait() reports just
    // signals that arrive after it is called.
    ASSERT_TRUE(finished.count() > 0 || finished.wait(5000));
    EXPECT_EQ(silent->calls, 1);
    EXPECT_EQ(outcome.failed.count(), 1);
    EXPECT_EQ(outcome.error(), QStringLiteral("Step ended without result (quietStep)."));
}

TEST(PipelineStep, CommandLinesRunWithoutShell)
{
    // A folder whose name a shell would split and run.
    const QString parent = makeTempDir();
    const QString folder = QDir(parent).filePath(QStringLiteral("a b;touch x;"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/tools")));
    const QString script = folder + QStringLiteral("/tools/on.sh");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The script writes one argument per line beside itself and ends with 3, a code that differs
    // from 0 and from the -1 expected of the other lines.
    file.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname "
               "\"$0\")/argv.txt\"\nexit 3\n");
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    const QString before = QDir::currentPath();
    // The relative path tools/on.sh exists below folder but not below parent, so the first case
    // passes only if the folder argument, not the current folder, is used to find the program.
    QDir::setCurrent(parent);

    struct Case
    {
        QString line;
        int code;
    };
    // The first line ends with 3 and passes "5". The echo line gives -1, where a shell would
    // expand $(id) and create the file out. Quotes keep the spaces and semicolons of the absolute
    // path together, and a blank line gives -1.
    const std::vector<Case> cases {
        { QStringLiteral("tools/on.sh 5"), 3 },
        { QStringLiteral("echo $(id) > out"), -1 },
        { QLatin1Char('"') + script + QStringLiteral("\" \"two words\" \";\" x"), 3 },
        { QStringLiteral("   "), -1 },
    };
    std::vector<QStringList> argvs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // Otherwise a case that starts nothing would read the arguments left by the case before.
        QFile::remove(folder + QStringLiteral("/tools/argv.txt"));
        EXPECT_EQ(BaseState::runCommandLine(c.line, folder), c.code);
        QFile argv(folder + QStringLiteral("/tools/argv.txt"));
        argvs.push_back(argv.open(QIODevice::ReadOnly)
                ? QString::fromUtf8(argv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                : QStringList());
    }
    EXPECT_EQ(argvs[0], QStringList { QStringLiteral("5") });
    EXPECT_EQ(
        argvs[2], (QStringList { QStringLiteral("two words"), QStringLiteral(";"), QStringLiteral("x") }));
    // x would come from the "touch x" in the folder name, out from the redirection. All three
    // folders are searched because a shell could have started in any of them.
    for (const QString& dir : { parent, folder, folder + QStringLiteral("/tools") }) {
        EXPECT_FALSE(QFileInfo::exists(QDir(dir).filePath(QStringLiteral("x")))) << dir.toStdString();
        EXPECT_FALSE(QFileInfo::exists(QDir(dir).filePath(QStringLiteral("out")))) << dir.toStdString();
    }
    // The current folder belongs to the whole process, so it goes back before the temporary folder
    // is deleted and later tests run.
    QDir::setCurrent(before);
    QDir(parent).removeRecursively();
}

TEST(StateFileLoggerTest, EventsBeforeStartOrWithoutFileAreDropped)
{
    const QString parent = makeTempDir();
    StateFileLogger logger;
    EXPECT_EQ(logger.objectName(), QStringLiteral("StateFileLogger"));
    logger.logEvent(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"));
    logger.start(); // no path: nothing
    EXPECT_FALSE(logger.startTime.isValid());
    // The folder "missing" does not exist, so the file cannot be opened. Both calls must come back
    // quietly and must not create it.
    logger.filePath = QDir(parent).filePath(QStringLiteral("missing/fsm_log.json"));
    logger.start();
    logger.logEvent(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"));
    EXPECT_FALSE(QFileInfo::exists(logger.filePath));
    QDir(parent).removeRecursively();
}

} // namespace
