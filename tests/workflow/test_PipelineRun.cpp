/*
 * Runs pipelines on a small project without pictures and checks which steps init builds, what a
 * run signals and logs, and what a refused start or a failed step leaves behind. init reads the
 * positions from the database, writes missing state files, checks command lines and rotation units
 * and builds the state machine; runToEnd drives it; shutdown takes it apart and clears the error
 * flag. Tests that expect a failed run therefore read the flag before shutdown. The fixture gives
 * each test a fresh project, worker and pipeline.
 */
#include "PipelineFixture.h"
#include "WorkerProject.h"
#include "core/camera/CalibratedCamera.h"
#include "core/database/DbSqlite3.h"
#include "core/project/HvlChannel.h"
#include "core/workflow/BaseState.h"
#include "core/workflow/HvlCapturePosition.h"
#include "core/workflow/Pipeline.h"
#include "core/workflow/RotationUnit.h"
#include "tests/common/PinholeLens.h"
#include "tests/common/RawDb.h"
#include "tests/common/TestUtil.h"
#include "tests/output/RenderClientStandIn.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFinalState>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QStateMachine>

#include <sqlite3.h>

namespace {

using pipelinefixture::readRunLog;
using pipelinefixture::runToEnd;

// The tests count this text in the messages, because a failure has to be reported exactly once.
const char* const kErrorBanner = "####################\tERROR\t##################";

// A scripted rotation unit: whether it is ready, whether a turn succeeds, and the turns asked of it.
class FakeRotationUnit : public RotationUnit
{
public:
    QString typeName() const override { return QStringLiteral("fake"); }
    void readFromXML(qtXmlSettings&) override { }
    void writeToXML(qtXmlSettings&) override { }
    bool isReady() override { return ready; }
    bool turnTo(double heading, double pitch) override
    {
        // The turn is noted before the result is given, so a failed turn can be checked too.
        turns.push_back({ heading, pitch });
        return moves;
    }
    bool ready = true;
    bool moves = true;
    std::vector<std::pair<double, double>> turns;
};

// A project with projectors 0 and 1, the file camera "7031" selected, and a non-interactive run.
class PipelineRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(hall.ready());
        hall.addFileCamera("7031", pinholeLens(1400, 960, 540));
        // This has to be the name of the camera just added; storePose writes the same name into
        // each pose.
        hall.project.selectedCamera = QStringLiteral("7031");
        pipeline.setInteractive(false);
        base = hall.project.projectFolder;
        fsm = QDir(base).filePath(QStringLiteral("fsm"));
    }

    DbSqlite3& db() { return *hall.project.database; }
    void storePose(int n)
    {
        db().setCal(n, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), "7031", false);
    }
    // Enters the position twice: as a pose in the database, from which init builds the steps, and
    // as an object in the project, which holds the rotation setting. The project is given as
    // parent, so it deletes the object.
    void addPosition(int n)
    {
        storePose(n);
        auto* position = new HvlCapturePosition(&hall.project);
        position->num = n;
        position->project = &hall.project;
        hall.project.positions.push_back(position);
    }
    // The steps of the built run in machine order.
    QStringList stepNames() const
    {
        QStringList names;
        // There is no machine before init or after shutdown, which gives an empty list. Children
        // come in the order they were added, and the cast leaves out those that are no steps, such
        // as a final state.
        if (QStateMachine* machine = pipeline.getStateMachine())
            for (QObject* child : machine->children())
                if (qobject_cast<BaseState*>(child))
                    names << child->objectName();
        return names;
    }
    // Cuts each entry to step, command and result so that a test can compare the whole log without
    // its times.
    QJsonArray logEvents()
    {
        QJsonArray steps;
        for (const QJsonValue& entry : readRunLog(QDir(fsm).filePath(QStringLiteral("fsm_log.json")))) {
            const QJsonObject d = entry.toObject().value("event").toObject().value("Description").toObject();
            steps.append(QJsonArray { d.value("step"), d.value("command"), d.value("result") });
        }
        return steps;
    }

    // hall comes first because pipeline is built with the address of its worker. Members are
    // destroyed in reverse, so the pipeline goes while the worker still exists.
    WorkerProject hall { { 0, 1 } };
    Pipeline pipeline { &hall.worker };
    QString base;
    QString fsm;
};

TEST_F(PipelineRun, BuildsTwoStepsPerPositionInDatabaseOrder)
{
    addPosition(3);
    addPosition(7);
    // A position file naming another command changes nothing: the steps take the position action.
    Pipeline::createStateInformationPosition(base, 7, "take images", false);
    ASSERT_TRUE(pipeline.init("process images"));
    EXPECT_TRUE(pipeline.initialized());
    // Two steps for each of the two positions, the four fixed steps and one more: 2 * 2 + 4 + 1 =
    // 9. Without positions the same sum gives 5.
    EXPECT_EQ(pipeline.getProgressMax(), 9);
    EXPECT_EQ(stepNames(),
        (QStringList { "PreparationState", "posFinderState_3", "posState_3", "posFinderState_7", "posState_7",
            "Generate3DState", "ProcessResultsState", "CleanupState" }));
    for (BaseState* step :
        pipeline.getStateMachine()->findChildren<BaseState*>(QString(), Qt::FindDirectChildrenOnly)) {
        SCOPED_TRACE(step->objectName().toStdString());
        if (step->objectName().startsWith(QLatin1String("posState_"))) {
            EXPECT_EQ(step->command, QStringLiteral("process images"));
        }
        if (step->objectName().startsWith(QLatin1String("posFinderState_"))) {
            EXPECT_EQ(step->command, QStringLiteral("find Positions"));
        }
        if (step->objectName() == QLatin1String("Generate3DState")) {
            EXPECT_EQ(step->command, QStringLiteral("generate3d"));
        }
    }
    // init must leave a file for each step, not just for posState_7, which was there before.
    for (const char* file :
        { "PreparationState.xml", "posFinderState_3.xml", "posState_3.xml", "posFinderState_7.xml",
            "posState_7.xml", "Generate3DState.xml", "ProcessResultsState.xml", "CleanupState.xml" })
        EXPECT_TRUE(QFileInfo::exists(QDir(fsm).filePath(QLatin1String(file)))) << file;

    // QPointer turns null when its object is deleted, so it shows whether the machine is still
    // alive.
    QPointer<QStateMachine> machine = pipeline.getStateMachine();
    pipeline.setWithError(true);
    pipeline.shutdown();
    EXPECT_FALSE(pipeline.initialized());
    EXPECT_FALSE(pipeline.isWithError());
    // Freed later, so a handler of its finished() may call shutdown().
    EXPECT_FALSE(machine.isNull());
    // No event loop runs here, so the deletion that shutdown put off has to be carried out by
    // hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(machine.isNull());

    pipeline.setWithError(true);
    pipeline.shutdown(); // empty: nothing changes
    EXPECT_TRUE(pipeline.isWithError());
}

TEST_F(PipelineRun, TarvikProjectKeepsItsFilesUnderTarvik)
{
    ASSERT_TRUE(SorelProjectBase::createTarvikProjectPathStruct(base));
    hall.project.addTarvikCameras(hall.project.cameras);
    ASSERT_TRUE(hall.project.isTarvikProject());
    ASSERT_TRUE(pipeline.init("take and process images"));
    const QString tarvikFsm = QDir(base).filePath(QStringLiteral("tarvik/fsm"));
    EXPECT_TRUE(QFileInfo::exists(QDir(tarvikFsm).filePath(QStringLiteral("Generate3DState.xml"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(fsm).filePath(QStringLiteral("Generate3DState.xml"))));
    for (BaseState* step : pipeline.getStateMachine()->findChildren<BaseState*>())
        if (step->objectName() == QLatin1String("Generate3DState")) {
            EXPECT_EQ(step->command, QStringLiteral("calculateTarvik"));
        }
    // The result of the run is left open; the log has to land in this folder either way.
    runToEnd(pipeline);
    EXPECT_TRUE(QFileInfo::exists(QDir(tarvikFsm).filePath(QStringLiteral("fsm_log.json"))));
}

TEST_F(PipelineRun, RunWithoutPositionsLogsEveryStepAndReplacesTheLog)
{
    ASSERT_TRUE(pipeline.init("take and process images"));
    EXPECT_EQ(pipeline.getProgressMax(), 5);
    QSignalSpy progress(&pipeline, &Pipeline::progressChanged);
    QSignalSpy labels(&pipeline, &Pipeline::progressInfoChanged);
    ModalWatchdog watchdog;
    ASSERT_TRUE(runToEnd(pipeline));
    EXPECT_FALSE(pipeline.isWithError());
    EXPECT_TRUE(watchdog.seen.isEmpty());
    QList<int> indices;
    for (const auto& args : progress)
        indices << args.at(0).toInt();
    // One signal per step, counted from 0, so four steps end at 3 and these signals do not reach
    // the maximum of 5.
    EXPECT_EQ(indices, (QList<int> { 0, 1, 2, 3 }));
    QStringList texts;
    for (const auto& args : labels)
        texts << args.at(0).toString();
    EXPECT_EQ(texts, (QStringList { "Preparation", "Generate 3D", "Process Results", "Cleanup" }));

    const QJsonArray log = readRunLog(QDir(fsm).filePath(QStringLiteral("fsm_log.json")));
    ASSERT_EQ(log.size(), 4);
    // The set ends with one element because each entry repeats the start of the run; only
    // current_time belongs to the event.
    QSet<QString> starts;
    for (const QJsonValue& value : log) {
        const QJsonObject entry = value.toObject();
        EXPECT_EQ(entry.value("keys").toArray(),
            (QJsonArray { "Description", "current_time", "logger Name", "start_time" }));
        EXPECT_EQ(entry.value("descriptionKeys").toArray(), (QJsonArray { "command", "result", "step" }));
        EXPECT_TRUE(entry.value("blankLine").toBool());
        EXPECT_TRUE(entry.value("indented").toBool());
        const QJsonObject event = entry.value("event").toObject();
        EXPECT_EQ(event.value("logger Name").toString(), QStringLiteral("Halvern FSM - Logger"));
        const QJsonObject start = event.value("start_time").toObject();
        starts << start.value("date").toString() + QLatin1Char(' ') + start.value("time").toString();
        // Dates are Qt's text form in this computer's language; times are HH:mm:ss.
        EXPECT_EQ(start.value("date").toString(), QDate::currentDate().toString(Qt::TextDate));
        EXPECT_TRUE(QTime::fromString(
            event.value("current_time").toObject().value("time").toString(), QStringLiteral("HH:mm:ss"))
                        .isValid());
    }
    EXPECT_EQ(starts.size(), 1);
    // An empty result command is no failure: the step logs success and says that no script was
    // called.
    EXPECT_EQ(logEvents(),
        (QJsonArray { QJsonArray { "Preparation", "process", "Success" },
            QJsonArray { "Generate 3D", "generate3d", "Success" },
            QJsonArray { "ProcessResults", "", "Success (no script configured and called)" },
            QJsonArray { "Cleanup", "process", "Success" } }));

    pipeline.shutdown();
    ASSERT_TRUE(pipeline.init("take and process images"));
    // Generate3DState.xml is already there, so this call changes nothing. Four events after the
    // second run show that the log was started anew; appended, there would be eight.
    Pipeline::createStateInformationGenerate3D(base, "ignored");
    ASSERT_TRUE(runToEnd(pipeline));
    EXPECT_EQ(logEvents().size(), 4);
}

// The output creator the program uses, taken before a project puts its recording one in place.
RemoteProjectorFactory::Creator programCreator()
{
    // setCreator returns the creator it replaces. Putting in nullptr for a moment therefore
    // reveals the current one, and the second call puts it back.
    RemoteProjectorFactory::Creator creator
        = RemoteProjectorFactory::setCreator(RemoteProjectorFactory::OutputClass::OscSingle, nullptr);
    RemoteProjectorFactory::setCreator(RemoteProjectorFactory::OutputClass::OscSingle, creator);
    return creator;
}

// The project's outputs go to two stand-in render clients on loopback instead of being recorded.
class PreparationLive : public PipelineRun
{
protected:
    // The base class, and with it the project, is built before live, so the program's creator
    // replaces the recording one. live is also destroyed first, while the project still exists.
    PreparationLive()
        : live(RemoteProjectorFactory::OutputClass::OscSingle, creator)
    {
    }
    // Declared before the project of the base class is built: the creator is taken first.
    static inline RemoteProjectorFactory::Creator creator = programCreator();
    ScopedCreator live;
};

TEST_F(PreparationLive, BlanksEveryRenderClientTwiceAndSwapsOnce)
{
    std::vector<std::unique_ptr<RenderClientStandIn>> clients;
    for (HvlChannel* channel : hall.project.channels) {
        // Each channel gets a client with its own port, so the messages can be counted per
        // channel.
        clients.push_back(std::make_unique<RenderClientStandIn>());
        ASSERT_TRUE(clients.back()->started());
        ProjectorData data = hall.project.getProjectorDataByNum(channel->getNumber());
        data.ip = "127.0.0.1";
        data.port = clients.back()->oscPort;
        // data is a copy, so the new address takes effect only once it is handed back to the
        // channel.
        channel->setProjectorData(data);
    }
    ASSERT_EQ(clients.size(), 2u);
    ASSERT_TRUE(pipeline.init("take and process images"));
    ASSERT_TRUE(runToEnd(pipeline));
    for (const auto& client : clients) {
        ASSERT_TRUE(client->fence("osc"));
        QStringList addresses;
        for (const QJsonValue& entry : client->entries("osc"))
            addresses << entry.toObject().value("address").toString();
        EXPECT_EQ(addresses.count(QStringLiteral("/clearRGB")), 2) << addresses.join(' ').toStdString();
        EXPECT_EQ(addresses.count(QStringLiteral("/bufferSwapRequest")), 1);
        // Compares the last blank with the first swap: for blank, blank, swap this is 1 < 2. A
        // swap between the two blanks would give 2 < 1 and fail.
        EXPECT_LT(addresses.lastIndexOf(QStringLiteral("/clearRGB")),
            addresses.indexOf(QStringLiteral("/bufferSwapRequest")));
    }
}

TEST_F(PipelineRun, HooksRunOnlyOnceApprovedOnThisComputer)
{
    addPosition(0);
    // Both files are made before init, which keeps an existing file, so the hook written into one
    // of them below is still there when init reads it.
    Pipeline::createStateInformationPosFinder(base, 0, false);
    Pipeline::createStateInformationPosition(base, 0, "take and process images", false);
    ASSERT_TRUE(QDir().mkpath(QDir(base).filePath(QStringLiteral("tools"))));
    const QString script = QDir(base).filePath(QStringLiteral("tools/mark.sh"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/marks.txt\"\n");
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    // Written by hand into the file, as a received project would bring it.
    QFile state(QDir(fsm).filePath(QStringLiteral("posFinderState_0.xml")));
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    QByteArray xml = state.readAll();
    state.close();
    // An empty element can be written in two ways, and the replacement that finds no match does
    // nothing. The setter is not used here, since it would approve the line.
    xml.replace("<onentry></onentry>", "<onentry>tools/mark.sh entry</onentry>");
    xml.replace("<onentry/>", "<onentry>tools/mark.sh entry</onentry>");
    ASSERT_TRUE(xml.contains("tools/mark.sh entry"));
    ASSERT_TRUE(state.open(QIODevice::WriteOnly | QIODevice::Truncate));
    state.write(xml);
    state.close();
    const QString marks = QDir(base).filePath(QStringLiteral("tools/marks.txt"));

    {
        MessageCatcher messages;
        // Nobody can be asked in an unattended run, so a line that is not approved stops the start
        // instead of being run or skipped.
        EXPECT_FALSE(pipeline.init("take and process images"));
        EXPECT_FALSE(pipeline.initialized());
        EXPECT_TRUE(pipeline.isWithError());
        EXPECT_TRUE(messages.contains("sorel.workflow",
            QStringLiteral("Can't start pipeline: command lines not approved.\n%1: tools/mark.sh entry")
                .arg(state.fileName())));
        EXPECT_EQ(messages.count(QString::fromLatin1(kErrorBanner)), 1);
    }
    // No machine was built, so shutdown would not clear the flag; it is reset by hand.
    pipeline.setWithError(false);
    pipeline.setInteractive(true);
    {
        PromptAnswers answers(UserPrompt::No);
        EXPECT_FALSE(pipeline.init("take and process images"));
        ASSERT_EQ(answers.asked.size(), 2); // the question, then the failure
        EXPECT_TRUE(answers.asked.at(0).contains(QStringLiteral("tools/mark.sh entry")));
    }
    pipeline.setWithError(false);
    {
        PromptAnswers answers(UserPrompt::Yes);
        ASSERT_TRUE(pipeline.init("take and process images"));
        // A Yes approves the line and goes on within the same init, so there is one question and
        // no failure.
        EXPECT_EQ(answers.asked.size(), 1);
    }
    EXPECT_TRUE(Pipeline::isCommandApproved(fsm, QStringLiteral("tools/mark.sh entry")));
    pipeline.shutdown();
    pipeline.setInteractive(false);
    // The setter approves what it writes, so the unattended init below accepts this line without a
    // question. The entry line was approved by the Yes above.
    Pipeline::setOnExitCommand(base, 0, QStringLiteral("tools/mark.sh exit"));
    ASSERT_TRUE(pipeline.init("take and process images"));
    ASSERT_TRUE(runToEnd(pipeline));
    // The capture of position 0 fails (no pictures); both command lines have run by then.
    QFile marked(marks);
    ASSERT_TRUE(marked.open(QIODevice::ReadOnly));
    EXPECT_EQ(marked.readAll(), QByteArray("entry\n"));
}

// One failing run each: the run ends with an error, reports it once and logs where it failed.
TEST_F(PipelineRun, FailureTable)
{
    addPosition(0);
    // Makes the finder step look for LED markers. The project holds no pictures of them, so the
    // detection itself fails unless a row ends the run earlier or removes the step.
    hall.project.markerControl.type = MarkerControl::LedController;
    hall.project.posFinderConfig.findLEDMarker = true;
    auto* unit = new FakeRotationUnit;
    // The project owns the unit; the test keeps the pointer to script it row by row.
    unit->setParent(&hall.project);
    hall.project.rotationUnits.push_back(unit);
    // Unit 0 with heading 30 and pitch -5, the turn that the "failed move" row expects to be asked
    // for.
    hall.project.positions.front()->rotationUnitInfo = { 0, 30.0, -5.0 };

    struct Case
    {
        const char* name;
        std::function<void()> before; // before init
        std::function<void()> after; // after init, before run
        QString error; // the one report
        QJsonArray lastEvent;
    };
    const QString fsmFolder = fsm;
    const std::vector<Case> cases {
        { "missing LED pictures", [] {}, [] {},
            QStringLiteral("An error occured during marker detection (problems with marker control?)."),
            QJsonArray { "find Position", "find Positions", "Failure" } },
        { "position deleted after init", [] {}, [this] { db().deleteCal(0, false); },
            QStringLiteral("Unknown position number in pipeline (PosFinderState)."),
            QJsonArray { "process", "find Positions", "Error" } },
        { "failed move", [unit] { unit->moves = false; }, [] {},
            QStringLiteral("Error from rotation device in pipeline (PosFinderState)."),
            QJsonArray { "onEntry", "RotationDevice", "Error" } },
        { "Generate 3D file without param",
            [this, fsmFolder] {
                // Without a stored pose init builds no finder or position steps, so the run gets
                // as far as Generate 3D. The empty invoke then gives that step no command.
                db().deleteCal(0, false);
                QFile f(QDir(fsmFolder).filePath(QStringLiteral("Generate3DState.xml")));
                f.open(QIODevice::WriteOnly);
                f.write("<scxml><state id='Generate3DState'><onentry/><onexit/><invoke/></state></scxml>");
            },
            [] {}, QStringLiteral("Unknown Command in pipeline (Generate3D State)."),
            QJsonArray { "Generate 3D", "", "Error" } },
        { "missing result program",
            [this, fsmFolder] {
                db().deleteCal(0, false);
                // The row before left a file without a command, and init keeps existing files.
                // Once removed, it is written anew and the run gets past Generate 3D.
                QFile::remove(QDir(fsmFolder).filePath(QStringLiteral("Generate3DState.xml")));
                QFile f(QDir(fsmFolder).filePath(QStringLiteral("ProcessResultsState.xml")));
                f.open(QIODevice::WriteOnly);
                f.write("<scxml><state><onentry/><onexit/><invoke><param name='command' "
                        "expr='/nonexistent/result.sh --all'/></invoke></state></scxml>");
                // A line written straight into the file has no approval, and the unattended init
                // would refuse it. Once approved, the missing program shows only when the step
                // tries to start it.
                Pipeline::approveCommand(fsmFolder, QStringLiteral("/nonexistent/result.sh --all"));
            },
            [] {},
            QStringLiteral("Unknown Command called from pipeline (ProcessResultsState).\n"
                           "/nonexistent/result.sh --all"),
            QJsonArray { "ProcessResults", "/nonexistent/result.sh --all", "Failure, wrong command." } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before c.before(), because a row may switch the moves off.
        unit->moves = true;
        unit->turns.clear();
        c.before();
        ModalWatchdog watchdog;
        MessageCatcher messages;
        ASSERT_TRUE(pipeline.init("take and process images"));
        // A row that deletes the pose here leaves the machine with steps for a position that is
        // gone.
        c.after();
        ASSERT_TRUE(runToEnd(pipeline));
        EXPECT_TRUE(pipeline.isWithError());
        EXPECT_TRUE(watchdog.seen.isEmpty());
        EXPECT_EQ(messages.count(QString::fromLatin1(kErrorBanner)), 1);
        EXPECT_TRUE(messages.contains("sorel.workflow", c.error))
            << messages.messages().join('\n').toStdString();
        const QJsonArray events = logEvents();
        ASSERT_FALSE(events.isEmpty());
        EXPECT_EQ(events.last().toArray(), c.lastEvent);
        if (QLatin1String(c.name) == QLatin1String("failed move")) {
            ASSERT_EQ(unit->turns.size(), 1u);
            EXPECT_EQ(unit->turns.front(), std::make_pair(30.0, -5.0));
            // The pose is not looked for where the camera could not be turned.
            EXPECT_FALSE(messages.contains(QStringLiteral("marker detection")));
        }
        // shutdown clears the error flag for the next row, and storing pose 0 brings back the
        // position some rows delete. Without it later rows would build no finder step.
        pipeline.shutdown();
        storePose(0);
    }

    // Readiness is checked by init, and a refused start leaves no machine behind.
    unit->ready = false;
    MessageCatcher messages;
    EXPECT_FALSE(pipeline.init("take and process images"));
    EXPECT_TRUE(messages.contains(QStringLiteral("Can't start pipeline: rotation unit not ready!")));
    EXPECT_FALSE(pipeline.initialized());
    EXPECT_EQ(pipeline.getStateMachine(), nullptr);
    // In simulation the units are not asked.
    hall.project.SIMUL = true;
    EXPECT_TRUE(pipeline.init("take and process images"));
}

// Another program writes the database during the run (its write lock outlasts any wait): the 3D step
// cannot store its points and meshes, and the run fails naming step and reason. When the positions
// cannot even be read, the run does not start.
TEST_F(PipelineRun, ResultsNotStoredFailTheRun)
{
    RawDb other(hall.project.databasePath(), kTestDatabaseKey, false);
    // With a timeout of 0 SQLite does not wait for a lock to go away but reports the locked
    // database at once.
    sqlite3_busy_timeout(db().db, 0);
    {
        MessageCatcher messages;
        ModalWatchdog watchdog;
        ASSERT_TRUE(pipeline.init("take and process images"));
        // Taken after init, this lock stops other writers but not readers, so the run can still
        // read the database and fails only when the 3D step stores its result.
        ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
        ASSERT_TRUE(runToEnd(pipeline));
        ASSERT_EQ(other.exec("ROLLBACK"), SQLITE_OK);
        EXPECT_TRUE(pipeline.isWithError());
        EXPECT_TRUE(watchdog.seen.isEmpty());
        EXPECT_EQ(messages.count(QString::fromLatin1(kErrorBanner)), 1);
        EXPECT_TRUE(messages.contains("sorel.workflow",
            QStringLiteral(
                "Generate 3D: the 3D points and mesh of projector 0 were not stored in the project "
                "database %1 (database is locked).")
                .arg(hall.project.databasePath())))
            << messages.messages().join('\n').toStdString();
        const QJsonArray events = logEvents();
        ASSERT_FALSE(events.isEmpty());
        EXPECT_EQ(events.last().toArray(), (QJsonArray { "Generate 3D", "generate3d", "Failure" }));
        pipeline.shutdown();
    }
    MessageCatcher messages;
    // EXCLUSIVE keeps readers out as well, so init cannot load the positions. It must refuse the
    // start rather than run as if there were none.
    ASSERT_EQ(other.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    EXPECT_FALSE(pipeline.init("take and process images"));
    ASSERT_EQ(other.exec("ROLLBACK"), SQLITE_OK);
    EXPECT_TRUE(
        messages.contains(QStringLiteral("Can't start pipeline: the camera positions could not be read "
                                         "from the project database %1 (database is locked).")
                              .arg(hall.project.databasePath())))
        << messages.messages().join('\n').toStdString();
    EXPECT_FALSE(pipeline.initialized());
}

TEST_F(PipelineRun, InteractiveFailureIsOneQuestionBox)
{
    pipeline.setInteractive(true);
    PromptAnswers answers;
    // No positions are stored, so the run goes straight on to the 3D step, where the missing
    // camera is the failure.
    hall.project.selectedCamera.clear();
    ASSERT_TRUE(pipeline.init("take and process images"));
    ASSERT_TRUE(runToEnd(pipeline));
    EXPECT_TRUE(pipeline.isWithError());
    ASSERT_EQ(answers.asked.size(), 1);
    EXPECT_TRUE(answers.asked.front().endsWith(QStringLiteral("No selected camera: 3D generation not run.")));
}

} // namespace
