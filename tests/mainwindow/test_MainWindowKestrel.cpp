/*
 * Drives the main window through projects written to a fresh folder and checks its titles, boxes,
 * docks, projector commands and saved files. A test usually writes a project, builds the window,
 * loads the file and then calls a slot or triggers an action found by object name. Prompt handlers
 * installed for a scope answer and record the boxes, while realBoxes lets true message boxes open
 * and clicks them. Sync messages travel over UDP to a port chosen for each test, and pattern
 * commands end in recording outputs. The fixture owns the window, which loops drop and build again
 * for each case.
 */
#include "HallCopy.h"
#include "core/database/DbCamera.h"
#include "core/database/DbSqlite3.h"
#include "core/output/KestrelCommand.h"
#include "core/project/Logging.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "core/workflow/CSorelKestrelImpl.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/Pipeline.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/camera/CameraDatabaseFixture.h"
#include "tests/common/TestUtil.h"
#include "tests/workflow/KestrelTestUtil.h"
#include "ui/mainwindow/Q_DebugStream.h"
#include "ui/mainwindow/widgets/MainWindowKestrel.h"
#include "ui/wizard/widgets/TarvikWizard.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QUdpSocket>

#include <functional>
#include <memory>

namespace {

// QObject::receivers is protected. A pointer to it formed inside a derived class may be applied to
// any QObject, which a downcast of a foreign object may not.
struct ReceiverCount : QObject
{
    static int of(const QObject* object, const char* signal)
    {
        // Named through the derived class, the inherited member still has the type of a QObject
        // member, so it can be applied to any object. The signal has to be given through SIGNAL(),
        // because the count is looked up by that encoded text.
        int (QObject::*receivers)(const char*) const = &ReceiverCount::receivers;
        return (object->*receivers)(signal);
    }
};

// Port 0 asks the system to pick a free number. The probe closes when the function returns, which
// frees the port for the window's own socket.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress(QHostAddress::LocalHost), quint16(0));
    return probe.localPort();
}

QByteArray oscMessage(const QByteArray& address, bool withArgument)
{
    QByteArray bytes = address;
    // OSC strings end with at least one null and fill up to a multiple of four, which is why the
    // loop appends before it tests. "/bs" grows from 3 to 4 bytes, "/other" from 6 to 8, and
    // "/bufferSwap" from 11 to 12. An address of exactly four bytes would get four nulls.
    do
        bytes.append('\0');
    while (bytes.size() % 4);
    // The type tag string follows the same padding rule. The lengths are passed explicitly because
    // the literals contain nulls, at which a plain conversion would stop. The argument is the
    // 32-bit integer 7 with its highest byte first.
    bytes.append(withArgument ? QByteArray(",i\0\0", 4) : QByteArray(",\0\0\0", 4));
    if (withArgument)
        bytes.append(QByteArray("\0\0\0\x07", 4));
    return bytes;
}

// Adds to the window fixture what most tests start from: a way to write projects, to build the
// window and to find its widgets by object name. The helpers report their own failures through
// EXPECT, so a broken setup shows up at its cause even though the test goes on.
class MainWindowTest : public WindowFixture
{
protected:
    // A saved project "name" with channels of 1920 x 1080 and the given positions (all projectors
    // active, camera "7031"); returns its project file.
    QString writeProject(const QString& name, int channels, const std::vector<int>& positions = {},
        const std::function<void(SorelProjectKestrel&)>& adjust = {})
    {
        EXPECT_TRUE(SorelProjectBase::createProjectPathStruct(parent, name));
        const QString folder = QDir(parent).filePath(name);
        // A loaded project needs its camera database.
        EXPECT_TRUE(writeCameraDatabase(folder, QStringLiteral("camera.dbz"), { "7031" }));
        SorelProjectKestrel project;
        EXPECT_TRUE(project.SorelProjectBase::create(folder, name));
        for (int i = 0; i < channels; ++i)
            project.addChannel(1920, 1080);
        // The projector numbers run from 0 to channels - 1, so each position is added with all
        // channels of the project.
        std::vector<int> all;
        for (int i = 0; i < channels; ++i)
            all.push_back(i);
        // The last argument is the position's number, not its place in the list: { 3, 5 } gives a
        // project whose first position is number 3.
        for (int n : positions)
            project.addPosition(QStringLiteral("7031"), all, n);
        // The project carries the port and the permitted host to the window, which opens its sync
        // socket on loading. A port of the test's own keeps it from receiving messages meant for
        // another process.
        project.OscSyncPort = syncPort;
        project.OscSyncHosts = QStringLiteral("127.0.0.1");
        // The adjustment runs after the defaults and before the save, so it can override anything
        // set above and still reaches the file.
        if (adjust)
            adjust(project);
        const QString file = QDir(folder).filePath(QLatin1String(SorelProjectBase::kProjectFileName));
        EXPECT_TRUE(project.save(file));
        return file;
    }

    MainWindowKestrel& makeWindow()
    {
        // The new window is built before the assignment destroys the old one. Loops therefore
        // reset the pointer at the end of each round, so that two windows do not share the sync
        // port or the message handler for a moment.
        window = std::make_unique<MainWindowKestrel>();
        return *window;
    }

    // A project as the Tarvik conversion leaves it: plain XML, with its Tarvik camera registered.
    QString writeTarvikProject(const QString& name)
    {
        const QString file = writeProject(name, 2, { 0 });
        qtXmlSettings document;
        EXPECT_TRUE(document.loadFile(file, true, false));
        EXPECT_TRUE(document.saveFile(file, false));
        // The project is rewritten in plain form before the camera is registered, so the load at
        // the end also shows that registering it leaves the file plain.
        SorelProjectKestrel::addTarvikCameras(file, { "7031" }, { "L7031" }, { "A" }, 0);
        EXPECT_TRUE(SorelProjectBase::createTarvikProjectPathStruct(QFileInfo(file).absolutePath()));
        qtXmlSettings plain;
        EXPECT_TRUE(plain.loadFile(file, false, false)) << "the conversion writes plain XML";
        return file;
    }

    // The entry of a menu of the menu bar by its text; null when there is none.
    QAction* menuEntry(const QString& menu, const QString& text) { return ::menuEntry(*window, menu, text); }

    // Gives null when no child has both this object name and this type, so a renamed widget or a
    // changed class shows up as a null result.
    template <typename T> T* child(const char* name) { return window->findChild<T*>(QLatin1String(name)); }

    // The initializer runs for each fixture object, and googletest makes a new one for each test,
    // so each test asks for a port of its own.
    quint16 syncPort = freeUdpPort();
    // TearDown destroys the window before the fixture's members go, so the recording outputs
    // outlive the window that draws to them.
    RecordingOutputs outputs;
};

TEST_F(MainWindowTest, BuildsAndTearsDownTwiceLeavingNothingBehind)
{
    const QString file = writeProject(QStringLiteral("hall"), 2);
    // The second round shows that the first window gave back what it had claimed: a port or a
    // handler still held would spoil the next window's start.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        MainWindowKestrel& w = makeWindow();
        // A QPointer turns null when its widget is destroyed, so these two tell after the reset
        // whether the console and the dock went with the window.
        QPointer<QPlainTextEdit> console = child<QPlainTextEdit>("te_console");
        QPointer<QDockWidget> dock = child<QDockWidget>("dockPositions");
        ASSERT_TRUE(console);
        ASSERT_TRUE(w.loadProject(file));
        ASSERT_TRUE(w.syncReceiver().socket());
        EXPECT_EQ(w.syncReceiver().socket()->localPort(), syncPort);
        QCoreApplication::processEvents();
        // Whatever Qt had to say about the window reached its console.
        const QString shown = console->toPlainText();
        EXPECT_FALSE(shown.contains(QLatin1String("QObject::"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QLatin1String("No such slot"))) << shown.toStdString();
        // Qt offers no plain query for the message handler. Installing null returns the current
        // one, which is then put back so that the console keeps receiving messages until the
        // window goes.
        const QtMessageHandler installed = qInstallMessageHandler(nullptr);
        EXPECT_EQ(installed, &Q_DebugStream::myMessageOutput);
        qInstallMessageHandler(installed);

        window.reset();
        EXPECT_TRUE(console.isNull());
        EXPECT_TRUE(dock.isNull());
        // The same query after the teardown must not find the console's function, since it would
        // write into a widget that no longer exists. Qt's default handler stays installed from
        // here.
        const QtMessageHandler after = qInstallMessageHandler(nullptr);
        EXPECT_NE(after, &Q_DebugStream::myMessageOutput);
        // Nobody holds the sync port any more.
        QUdpSocket exclusive;
        // With address sharing refused, this bind succeeds only if no socket is left on the port,
        // so a forgotten receiver would be noticed.
        EXPECT_TRUE(exclusive.bind(QHostAddress::AnyIPv4, syncPort, QUdpSocket::DontShareAddress));
    }
}

TEST_F(MainWindowTest, TheConsoleShowsWhatTheProgramLogs)
{
    makeWindow();
    auto* console = child<QPlainTextEdit>("te_console");
    EXPECT_TRUE(console->isReadOnly());
    EXPECT_EQ(console->textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_EQ(console->maximumBlockCount(), 1024);
    qWarning() << "a warning" << 42;
    sorel::writeStandardOutput(QStringLiteral("a report line"));
    // The text may reach the console in a later turn of the event loop, so the test polls for up
    // to five seconds. It waits for the line written last, after which the earlier warning has to
    // be there too.
    QTRY_VERIFY_WITH_TIMEOUT(console->toPlainText().contains(QLatin1String("a report line")), 5000);
    EXPECT_TRUE(console->toPlainText().contains(QLatin1String("a warning 42")))
        << console->toPlainText().toStdString();
}

TEST_F(MainWindowTest, ReleaseBuildShowsItsMenusAndHidesThePipelineBar)
{
    {
        // A saved layout that showed the reference points and the pipeline bar.
        MainWindowKestrel& w = makeWindow();
        child<QDockWidget>("dockMarker")->show();
        child<QToolBar>("pipelineToolBar")->show();
        // The layout is stored while both are shown, and the next window starts from these
        // settings. The reference point dock must come back as saved, while the pipeline bar must
        // stay hidden in spite of the saved state.
        QSettings().setValue(QStringLiteral("windowState"), w.saveState(0));
        window.reset();
    }
    MainWindowKestrel& w = makeWindow();
    w.show();
    QStringList menus;
    // Hidden actions are left out, so the list is what the user sees. A menu such as Tools may
    // exist in the window without appearing here.
    for (QAction* action : w.menuBar()->actions())
        if (action->isVisible())
            menus << action->text();
    EXPECT_EQ(
        menus, (QStringList { QStringLiteral("File"), QStringLiteral("View"), QStringLiteral("Help") }));
    QStringList file;
    // Visibility is filtered and separators are skipped, so this fixes the order and wording of
    // the usable entries but not the grouping between them.
    for (QAction* action : child<QMenu>("menuFile")->actions())
        if (action->isVisible() && !action->isSeparator())
            file << action->text();
    EXPECT_EQ(file,
        (QStringList { QStringLiteral("New Project ..."), QStringLiteral("Load Project ..."),
            QStringLiteral("Recent Projects"), QStringLiteral("Save Project"),
            QStringLiteral("Project Settings..."), QStringLiteral("Exit") }));
    EXPECT_FALSE(child<QToolBar>("pipelineToolBar")->isVisible());
    EXPECT_TRUE(child<QDockWidget>("dockMarker")->isVisible());
    auto* tabs = child<QTabWidget>("tw_positionSettings");
    EXPECT_EQ(tabs->count(), 2);
    // These lookups go by object name and work whether or not the widgets sit in one of the two
    // tabs, so they only show that the pipeline widgets exist.
    EXPECT_TRUE(child<QWidget>("tab_pipeline"));
    EXPECT_TRUE(child<QComboBox>("cb_pipelineCommand"));
    EXPECT_EQ(
        child<QAbstractButton>("cb_positionPrjActive")->shortcut(), QKeySequence(QStringLiteral("Alt+A, A")));
    // The call goes through the base class, where the function is public. A null result means that
    // a right click offers no list for switching docks and toolbars.
    EXPECT_EQ(static_cast<QMainWindow&>(w).createPopupMenu(), nullptr);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Kestrel Demo 6.0.1 alpha - No Project"));
    EXPECT_FALSE(child<QDockWidget>("dockPositions")->isEnabled());
    EXPECT_TRUE(child<QDockWidget>("dockConsole")->isEnabled());
}

TEST_F(MainWindowTest, TitleFollowsTheProjectAndItsChanges)
{
    const QString file = writeProject(QStringLiteral("hall"), 1);
    MainWindowKestrel& w = makeWindow();
    ASSERT_TRUE(w.loadProject(file));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Kestrel Demo 6.0.1 alpha - ") + file);
    EXPECT_TRUE(child<QDockWidget>("dockPositions")->isEnabled());
    // Nothing but the flag is changed here, so the asterisk shows that the title follows the
    // project by itself.
    w.currentProject()->setModified(true);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Kestrel Demo 6.0.1 alpha - ") + file + QStringLiteral("*"));
    EXPECT_EQ(QSettings().value(QStringLiteral("recentFiles")).toStringList().value(0), file);
}

TEST_F(MainWindowTest, CurrentPositionIsTheFirstOrNone)
{
    const QString without = writeProject(QStringLiteral("bare"), 1);
    const QString with = writeProject(QStringLiteral("posed"), 1, { 3, 5 });
    MainWindowKestrel& w = makeWindow();
    ASSERT_TRUE(w.loadProject(without));
    EXPECT_EQ(w.currentPosition, -1);
    ASSERT_TRUE(w.loadProject(with));
    EXPECT_EQ(w.currentPosition, 3);
    // The positions table's current-row handler is connected once however often projects load.
    auto* table = child<QTableWidget>("tw_positions");
    // The count is taken after two loads and compared after a third. A handler connected on each
    // load would raise it by one and then run several times for a single row change.
    const int receivers
        = ReceiverCount::of(table->selectionModel(), SIGNAL(currentChanged(QModelIndex, QModelIndex)));
    ASSERT_TRUE(w.loadProject(without));
    EXPECT_EQ(ReceiverCount::of(table->selectionModel(), SIGNAL(currentChanged(QModelIndex, QModelIndex))),
        receivers);
}

TEST_F(MainWindowTest, MaybeSaveAsksOnlyWhenSomethingWouldBeLost)
{
    const QString file = writeProject(QStringLiteral("hall"), 1);
    struct Case
    {
        bool open, modified, stale;
        UserPrompt::Button answer;
        bool asked, result, saved;
    };
    // Read the rows as open, modified, stale, answer, then asked, result and saved. With no open
    // project nothing is asked, even if it counts as modified. Stale results ask just as changes
    // do: the sixth row has no modification, yet Save must write the file and return true. Only
    // Cancel makes the result false.
    const Case cases[] = {
        { false, true, true, UserPrompt::Cancel, false, true, false },
        { true, false, false, UserPrompt::Cancel, false, true, false },
        { true, true, false, UserPrompt::Save, true, true, true },
        { true, true, false, UserPrompt::Discard, true, true, false },
        { true, true, false, UserPrompt::Cancel, true, false, false },
        { true, false, true, UserPrompt::Save, true, true, true },
        { true, false, true, UserPrompt::Discard, true, true, false },
        { true, false, true, UserPrompt::Cancel, true, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
            << c.open << c.modified << c.stale << UserPrompt::buttonName(c.answer).toStdString());
        MainWindowKestrel& w = makeWindow();
        if (c.open) {
            ASSERT_TRUE(w.loadProject(file));
        }
        // A project object exists even while none is open, so the flags can be set in every row,
        // including the first.
        w.currentProject()->setModified(c.modified);
        w.currentProject()->resultsUpToDate = !c.stale;
        {
            // The file gets a fixed old time after loading, so any save shows as a different time,
            // however coarse the clock of the file system is. Opening it for reading and writing
            // keeps its content.
            QFile stamp(file);
            ASSERT_TRUE(stamp.open(QIODevice::ReadWrite));
            ASSERT_TRUE(
                stamp.setFileTime(QDateTime::fromSecsSinceEpoch(1000000), QFileDevice::FileModificationTime));
        }
        PromptAnswers answers(c.answer);
        EXPECT_EQ(w.maybeSave(), c.result);
        EXPECT_EQ(!answers.asked.isEmpty(), c.asked);
        if (c.asked) {
            EXPECT_EQ(answers.asked.value(0),
                QStringLiteral(
                    "Application|The project has been modified.\nDo you want to save your changes?"));
        }
        EXPECT_EQ(QFileInfo(file).lastModified() != QDateTime::fromSecsSinceEpoch(1000000), c.saved);
        window.reset();
    }
}

TEST_F(MainWindowTest, FailedSaveKeepsThePreviousFileAndSaysSo)
{
    const QString file = writeProject(QStringLiteral("hall"), 1);
    MainWindowKestrel& w = makeWindow();
    ASSERT_TRUE(w.loadProject(file));
    // A name of 250 characters leaves no room for the temporary name beside it, so even root cannot
    // complete the write.
    const QString longName = QDir(QFileInfo(file).absolutePath()).filePath(QString(250, QLatin1Char('p')));
    {
        QFile old(longName);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("previous bytes");
    }
    {
        // This tries the same kind of write first. If the file system took the long name, the save
        // below would succeed and the test would say nothing about failures. With the common limit
        // of 255 bytes, 250 fit, but a temporary suffix longer than five does not.
        QSaveFile probe(longName);
        ASSERT_TRUE(probe.open(QIODevice::WriteOnly) == false || !probe.commit())
            << "the file system accepts the name";
    }
    // Only the name inside the loaded project changes, so the save goes to the long name while the
    // project itself remains valid.
    w.currentProject()->projectFileName = longName;
    w.currentProject()->setModified(true);
    PromptAnswers answers(UserPrompt::Save);
    EXPECT_FALSE(w.maybeSave());
    // The first box is the question whether to save, answered with Save; the second reports that
    // the save failed.
    ASSERT_EQ(answers.asked.size(), 2);
    EXPECT_TRUE(answers.asked[1].contains(QLatin1String("could not be saved")))
        << answers.asked[1].toStdString();
    // The system's reason follows on a line of its own.
    EXPECT_TRUE(answers.asked[1].contains(QLatin1String("name too long"), Qt::CaseInsensitive))
        << answers.asked[1].toStdString();
    QFile old(longName);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("previous bytes"));
    // The project still counts as modified, so a later close asks again and the changes are not
    // dropped unnoticed.
    EXPECT_TRUE(w.currentProject()->isModified());
}

TEST_F(MainWindowTest, ABadDatabaseResetsTheWindow)
{
    const QString good = writeProject(QStringLiteral("good"), 1);
    const QString bad = writeProject(QStringLiteral("bad"), 1);
    {
        // The file keeps its name and place but holds 4096 times the letter x, which SQLite does
        // not accept as a database. The load thus gets past the project file and fails at the
        // database.
        QFile db(QDir(QFileInfo(bad).absolutePath()).filePath(QStringLiteral("db/bad.db")));
        ASSERT_TRUE(db.open(QIODevice::WriteOnly | QIODevice::Truncate));
        db.write(QByteArray(4096, 'x'));
    }
    MainWindowKestrel& w = makeWindow();
    ASSERT_TRUE(w.loadProject(good));
    SorelProjectKestrel* before = w.currentProject();
    PromptAnswers answers(UserPrompt::Ok);
    EXPECT_FALSE(w.loadProject(bad));
    // After the failed load the window holds a project object that is not open, so code that asks
    // for the current project still gets a valid pointer.
    EXPECT_NE(w.currentProject(), nullptr);
    EXPECT_FALSE(w.isProjectOpen());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Kestrel Demo 6.0.1 alpha - No Project"));
    EXPECT_FALSE(child<QDockWidget>("dockPositions")->isEnabled());
    (void)before;
    // A later load works as on a new window, and its changes show again.
    ASSERT_TRUE(w.loadProject(good));
    w.currentProject()->setModified(true);
    EXPECT_TRUE(w.windowTitle().endsWith(QLatin1String("*")));
    // A file that does not exist changes nothing and says nothing.
    answers.asked.clear();
    EXPECT_FALSE(w.loadProject(QDir(parent).filePath(QStringLiteral("missing.hvlconfig"))));
    EXPECT_TRUE(answers.asked.isEmpty());
    EXPECT_TRUE(w.isProjectOpen());
}

TEST_F(MainWindowTest, CancelKeepsTheProjectOnARecentFileAndOnClose)
{
    const QString first = writeProject(QStringLiteral("first"), 1);
    const QString second = writeProject(QStringLiteral("second"), 1);
    MainWindowKestrel& w = makeWindow();
    // "second" is loaded first, so it lies below "first" in the recent list and differs from the
    // project that is open when its entry is triggered.
    ASSERT_TRUE(w.loadProject(second));
    ASSERT_TRUE(w.loadProject(first));
    w.show();
    w.currentProject()->setModified(true);
    PromptAnswers answers(UserPrompt::Cancel);
    // The newest entry of the recent projects is "first"; the one below it "second".
    QMenu* recent = child<QMenu>("menuRecentProjects");
    QAction* entry = nullptr;
    // Entries are matched by their data, which holds the full path, because the visible text may
    // be written differently. Hidden ones are passed over.
    for (QAction* action : recent->actions())
        if (action->isVisible() && action->data().toString() == second)
            entry = action;
    ASSERT_TRUE(entry);
    // Cancelling the save question must stop the switch before anything is loaded, so the open
    // project stays "first".
    entry->trigger();
    EXPECT_EQ(w.currentProject()->projectFileName, first);
    EXPECT_EQ(answers.asked.size(), 1);
    // close() returns false when the window ignores its close event. The second question brings
    // the count to two, one for each way of leaving the project.
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(answers.asked.size(), 2);
}

TEST_F(MainWindowTest, BufferSwapsWakeEveryCaptureObjectOnceInNumberOrder)
{
    const QString file = writeProject(QStringLiteral("hall"), 3);
    MainWindowKestrel& w = makeWindow();
    ASSERT_TRUE(w.loadProject(file));
    std::vector<int> woken;
    // Each capture object notes its projector number when it is woken, so the list holds both how
    // often and in what order the wakes came.
    for (auto& entry : w.currentProject()->baseProjectors) {
        const int number = entry.first;
        QObject::connect(
            entry.second, &Cprojector_base::wakeOnOsc, [&woken, number] { woken.push_back(number); });
    }
    // The sender binds to a given source address because the window compares it with the permitted
    // hosts. Port 0 leaves the source port to the system.
    const auto send = [](const QByteArray& datagram, const QHostAddress& from, quint16 port) {
        QUdpSocket sender;
        EXPECT_TRUE(sender.bind(from, 0));
        EXPECT_EQ(sender.writeDatagram(datagram, QHostAddress::LocalHost, port), datagram.size());
    };
    // Waits about 200 milliseconds with events running. Where nothing is expected there is no
    // condition to wait for, so the messages just get time to arrive.
    const auto settle = [] {
        for (int i = 0; i < 20; ++i)
            QTest::qWait(10);
    };

    send(oscMessage("/bs", false), QHostAddress::LocalHost, syncPort);
    send(oscMessage("/bufferSwap", false), QHostAddress::LocalHost, syncPort);
    // Two messages for three projectors make six wakes. The short and the long address must act
    // alike, and each must go through 0, 1, 2 before the next message is handled.
    QTRY_COMPARE_WITH_TIMEOUT(woken.size(), size_t(6), 5000);
    EXPECT_EQ(woken, (std::vector<int> { 0, 1, 2, 0, 1, 2 }));

    woken.clear();
    // Each of the three messages breaks one rule: the first carries an argument, the second has an
    // unknown address, and the third comes from a host the project does not list.
    send(oscMessage("/bs", true), QHostAddress::LocalHost, syncPort);
    send(oscMessage("/other", false), QHostAddress::LocalHost, syncPort);
    send(oscMessage("/bs", false), QHostAddress(QStringLiteral("127.0.0.2")), syncPort);
    settle();
    EXPECT_TRUE(woken.empty());

    // A changed port takes over at once; the old one no longer paces the captures.
    const quint16 newPort = freeUdpPort();
    // Changing the number alone leaves the open socket as it is; initSyncSocket moves it to the
    // new port. A message to the old port is sent first, to show that the earlier socket is gone.
    w.currentProject()->OscSyncPort = newPort;
    w.initSyncSocket();
    send(oscMessage("/bs", false), QHostAddress::LocalHost, syncPort);
    settle();
    EXPECT_TRUE(woken.empty());
    send(oscMessage("/bs", false), QHostAddress::LocalHost, newPort);
    QTRY_COMPARE_WITH_TIMEOUT(woken.size(), size_t(3), 5000);

    // Without an open project nothing is woken.
    woken.clear();
    // The flag is cleared by hand and the command handed over directly, past the socket, so that
    // only the check for an open project can stop it. The flag is set again before the window is
    // torn down.
    w.currentProject()->database->isOpen = false;
    KestrelCommand swap;
    swap.command = "/bufferSwap";
    w.OnOscCmdReceived(swap);
    EXPECT_TRUE(woken.empty());
    w.currentProject()->database->isOpen = true;
}

TEST_F(MainWindowTest, CaptureCommandsRefuseWhatCannotRun)
{
    const QString file = writeProject(QStringLiteral("hall"), 2, { 0, 1 }, [](SorelProjectKestrel& project) {
        // Position 1 has no camera the window knows; position 0 leaves projector 1 out.
        project.database->setCal(1, cv::Vec3d(), cv::Vec3d(), cv::Vec3d(), "9999", false);
        project.database->updatePosition(0, 1, false, false);
    });
    MainWindowKestrel& w = makeWindow();
    ASSERT_TRUE(w.loadProject(file));
    PromptAnswers answers(UserPrompt::Ok);

    // The checks run in order, and the position comes first: with -1 the command stops before it
    // looks at cameras or projectors.
    w.currentPosition = -1;
    w.processImages();
    EXPECT_EQ(answers.asked.value(0),
        QStringLiteral("Kestrel|No Position Selected.\n Please select a position to start calibration."));

    // The camera combo box has no camera of the project's own; every position fails the camera test.
    answers.asked.clear();
    w.currentPosition = 1;
    w.processImages();
    EXPECT_EQ(answers.asked.value(0), QStringLiteral("Error|Current position has no valid camera assigned."));
    // A refusal must leave the window usable, with no progress dialog remaining and the docks
    // enabled.
    EXPECT_EQ(w.currentProgressDialog(), nullptr);
    EXPECT_TRUE(child<QDockWidget>("dockPositions")->isEnabled());
}

TEST_F(MainWindowTest, APositionCameraIsSelectedBeforeInactiveProjectorsAreRefused)
{
    // Position 1 of the hall measures only projector 1.
    const QString file = writeLoadableHall(parent, QStringLiteral("hall"));
    ASSERT_FALSE(file.isEmpty());
    MainWindowKestrel& w = makeWindow();
    ASSERT_TRUE(w.loadProject(file));
    auto* cameras = child<QComboBox>("cb_camera");
    ASSERT_EQ(cameras->count(), 1);
    EXPECT_EQ(cameras->itemText(0).left(5), QStringLiteral("S/N: "));
    EXPECT_EQ(cameras->itemData(0, Qt::UserRole).toString(), QStringLiteral("7031"));
    // Another camera is selected before the command starts.
    w.currentProject()->selectedCamera = QStringLiteral("elsewhere");
    cameras->setCurrentIndex(-1);
    PromptAnswers answers(UserPrompt::Ok);
    w.currentPosition = 1;
    // Projector 0 is chosen although position 1 leaves it out, which brings on the refusal. That
    // the camera is nevertheless selected afterwards proves the order of the two steps.
    w.selectedProjectors = { true, false };
    w.processImages();
    EXPECT_EQ(answers.asked.value(0),
        QStringLiteral(
            "Kestrel|Non Active Projectors selected.\n Select only active projectors to start calibration."));
    EXPECT_EQ(cameras->currentIndex(), 0);
    EXPECT_EQ(w.currentProject()->selectedCamera, QStringLiteral("7031"));
    EXPECT_EQ(w.currentProgressDialog(), nullptr);
}

TEST_F(MainWindowTest, TransferringTwiceIsRefusedTheSecondTime)
{
    const QString file = writeLoadableHall(parent, QStringLiteral("hall"));
    ASSERT_FALSE(file.isEmpty());
    MainWindowKestrel& w = makeWindow();
    ASSERT_TRUE(w.loadProject(file));
    PromptAnswers answers(UserPrompt::Ok);
    // The transfer saves its own result: the project becomes a converted one and no longer counts
    // as modified. The second call finds that state and stops with a message of its own.
    w.transferTarvikProject();
    ASSERT_EQ(answers.asked.size(), 1);
    EXPECT_EQ(answers.asked[0],
        QStringLiteral(
            "Tarvik Configuration|Successfully transferred configuration to tarvik. Project can now be "
            "opened in Tarvik."));
    EXPECT_TRUE(w.currentProject()->isTarvikProject());
    EXPECT_FALSE(w.currentProject()->isModified());
    w.transferTarvikProject();
    ASSERT_EQ(answers.asked.size(), 2);
    EXPECT_EQ(answers.asked[1], QStringLiteral("Tarvik Configuration|Tarvik-Project already exist"));
}

TEST_F(MainWindowTest, ATransferThatLosesFilesIsNoSuccess)
{
    const QString file = writeLoadableHall(parent, QStringLiteral("hall"));
    ASSERT_FALSE(file.isEmpty());
    // A file where the Tarvik result folder of projector 0 at position 0 belongs.
    const QString blocker
        = QDir(QFileInfo(file).absolutePath()).filePath(QStringLiteral("tarvik/pict/tarvik_0_pos_0"));
    // The parent folders are made, but the last name becomes a file, so a folder cannot be created
    // there. That fails for every user, root included, where withdrawn permissions might not.
    QDir().mkpath(QFileInfo(blocker).absolutePath());
    {
        QFile in(blocker);
        ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    }
    MainWindowKestrel& w = makeWindow();
    ASSERT_TRUE(w.loadProject(file));
    PromptAnswers answers(UserPrompt::Ok);
    w.transferTarvikProject();
    ASSERT_EQ(answers.asked.size(), 1);
    EXPECT_TRUE(answers.asked[0].startsWith(QLatin1String("Tarvik Configuration|These could not be copied")))
        << answers.asked[0].toStdString();
    // The message names the source that could not be copied, not the place where it should have
    // gone.
    EXPECT_TRUE(answers.asked[0].contains(QLatin1String("simul_prj_0_pos_0")))
        << answers.asked[0].toStdString();
}

TEST_F(MainWindowTest, ReplacingTheProjectAsksFirst)
{
    const QString file = writeProject(QStringLiteral("hall"), 1);
    MainWindowKestrel& w = makeWindow();
    ASSERT_TRUE(w.loadProject(file));
    w.currentProject()->setModified(true);
    PromptAnswers answers(UserPrompt::Cancel);
    // Both commands ask before they replace the project, so Cancel is recorded twice and neither
    // gets as far as its own dialog.
    w.newProject();
    w.buildTarvikProject();
    EXPECT_EQ(answers.asked.size(), 2);
    EXPECT_TRUE(w.isProjectOpen());
    EXPECT_TRUE(w.currentProject()->isModified());
}

TEST_F(MainWindowTest, CommandKindsFollowTheStripeSetting)
{
    const QString file = writeProject(QStringLiteral("hall"), 1);
    MainWindowKestrel& w = makeWindow();
    ASSERT_TRUE(w.loadProject(file));
    PromptAnswers answers(UserPrompt::Ok);
    w.currentPosition = -1; // every command stops at its first check, after choosing its kind
    struct Case
    {
        void (MainWindowKestrel::*command)();
        quint32 plain, stripes;
    };
    // With stripes on, the first three kinds rise by 8: 1 becomes 9, 2 becomes 10 and 3 becomes
    // 11. The fast command keeps 4 either way, so it does not depend on the setting.
    const Case cases[] = {
        { &MainWindowKestrel::takeAndProcess, 1, 9 },
        { &MainWindowKestrel::takeImages, 2, 10 },
        { &MainWindowKestrel::processImages, 3, 11 },
        { &MainWindowKestrel::fastTakeAndProcess, 4, 4 },
    };
    for (const Case& c : cases)
        for (bool stripes : { false, true }) {
            w.currentProject()->structuredLight.useGraycode = stripes;
            (w.*c.command)();
            EXPECT_EQ(w.currentWorker()->commandKind, stripes ? c.stripes : c.plain);
        }
    // Abort stops the worker's loops and marks the run.
    w.onProgressCanceled();
    EXPECT_EQ(w.currentWorker()->commandKind, 0u);
    EXPECT_TRUE(w.currentPipeline()->isWithError());
}

TEST_F(MainWindowTest, ARunThatCannotStartTouchesNoTarvikData)
{
    const QString file = writeProject(QStringLiteral("hall"), 1, { 0 });
    // A hook this computer has not approved keeps the run from starting.
    const QString folder = QFileInfo(file).absolutePath();
    Pipeline::createStateInformationPosition(folder, 0, "take images", true);
    Pipeline::setOnEntryCommand(folder, 0, QStringLiteral("echo hook"));
    // Setting the command also approves it in the settings of this test, so the approval has to be
    // removed afterwards; the other way round the hook would count as approved and the run would
    // start.
    QSettings().remove(QStringLiteral("pipeline/approvedCommands"));
    MainWindowKestrel& w = makeWindow();
    ASSERT_TRUE(w.loadProject(file));
    std::vector<unsigned long> codes { 1000 };
    std::vector<amath::Avec3<double>> points { { 1, 2, 3 } };
    std::vector<double> errors { 0.5 };
    // One coordinate is stored as a witness. A run that cleared this data before checking whether
    // it can start would leave none, and the count of one below would fail.
    w.currentProject()->database->setTarvikCoords(0, codes, points, errors, 0);
    // The answer No declines what the window asks, so the hook stays unapproved and the pipeline
    // is not initialized.
    PromptAnswers answers(UserPrompt::No);
    w.on_actionRunPipeline_triggered();
    EXPECT_FALSE(w.currentPipeline()->initialized());
    std::vector<unsigned long> kept;
    std::vector<amath::Avec3<double>> keptPoints;
    std::vector<double> keptErrors;
    w.currentProject()->database->getTarvikCoords(0, kept, keptPoints, keptErrors, false);
    EXPECT_EQ(kept.size(), 1u);
    EXPECT_TRUE(child<QDockWidget>("dockPositions")->isEnabled());
}

TEST_F(MainWindowTest, AnEarlierAbortDoesNotFailTheNextRun)
{
    const QString file = writeLoadableHall(parent, QStringLiteral("hall"));
    ASSERT_FALSE(file.isEmpty());
    MainWindowKestrel& w = makeWindow();
    ASSERT_TRUE(w.loadProject(file));
    // Abort during a capture command marks the (empty) pipeline.
    w.onProgressCanceled();
    ASSERT_TRUE(w.currentPipeline()->isWithError());
    // Unattended, the window reports the end through a signal with a status, which the spy
    // collects, so the test need not watch for a box.
    w.setUnattended(true);
    QSignalSpy ended(&w, &MainWindowKestrel::unattendedRunEnded);
    w.on_actionRunPipeline_triggered();
    // Calibration takes real time, so up to four minutes are allowed. Unattended mode is switched
    // off before the result is asserted, so a timeout does not leave it on.
    const bool done = QTest::qWaitFor([&] { return !ended.isEmpty(); }, 240000);
    w.setUnattended(false);
    ASSERT_TRUE(done);
    EXPECT_EQ(ended.first().at(0).toInt(), int(MainWindowKestrel::RunFinished));
    EXPECT_TRUE(child<QDockWidget>("dockPositions")->isEnabled());
    // A wait cursor belongs to the whole application and would outlast the window, so the run has
    // to take back any it has set.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindowTest, AbortEndsTheRunAsCancelled)
{
    const QString file = writeLoadableHall(parent, QStringLiteral("hall"));
    ASSERT_FALSE(file.isEmpty());
    MainWindowKestrel& w = makeWindow();
    ASSERT_TRUE(w.loadProject(file));
    w.setUnattended(true);
    QSignalSpy ended(&w, &MainWindowKestrel::unattendedRunEnded);
    w.on_actionRunPipeline_triggered();
    // Abort comes right after the start has returned, before the test lets the run go on in the
    // event loop. The run must still end through the signal, with the status for a cancelled run.
    w.onProgressCanceled();
    const bool done = QTest::qWaitFor([&] { return !ended.isEmpty(); }, 240000);
    w.setUnattended(false);
    ASSERT_TRUE(done);
    EXPECT_EQ(ended.first().at(0).toInt(), int(MainWindowKestrel::RunCancelled));
    EXPECT_FALSE(w.currentPipeline()->initialized());
    EXPECT_TRUE(child<QDockWidget>("dockPositions")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The boxes of a shown window as the user meets them: each run ends with one "Pipeline" box, and a
// good run after a failed or aborted one is not marked by it.
TEST_F(MainWindowTest, ARunFromTheWindowEndsWithTheBoxOfItsOutcome)
{
    const QString finished = QStringLiteral("Pipeline|Automization Pipeline finished.");
    const QString failed = QStringLiteral(
        "Pipeline|Automization run failed with error!\nPlease check calibration results and settings.");
    const QString cancelled = QStringLiteral("Pipeline|Automization cancelled.");
    // Its position names a camera the project does not have, so the run cannot take its pictures.
    const QString cameraless = writeProject(QStringLiteral("cameraless"), 1, { 0 });
    const QString hall = writeLoadableHall(parent, QStringLiteral("hall"));
    ASSERT_FALSE(hall.isEmpty());
    struct Case
    {
        const char* name;
        bool abort;
        QString first;
        QString expected;
    };
    // The cases differ in how the first run goes wrong. The second run then has to finish in the
    // same window, which shows that neither a failure nor an abort leaves a mark behind.
    const Case cases[] = {
        { "a failing run", false, cameraless, failed },
        { "an aborted run", true, hall, cancelled },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindowKestrel& w = makeWindow();
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        PromptAnswers answers(UserPrompt::Ok);
        // Starts a run, presses Abort if asked to, waits for an outcome and returns the "Pipeline"
        // boxes joined with commas. Since all of them are joined, a second box makes the text
        // differ from the single one expected.
        const auto runEnds = [&](bool abort) {
            answers.asked.clear();
            child<QAction>("actionRunPipeline")->trigger();
            // The dialog must be there as soon as the action returns, or the user would have
            // nothing to press.
            QProgressDialog* progress = w.currentProgressDialog();
            EXPECT_TRUE(progress);
            if (abort && progress) {
                QPushButton* button = nullptr;
                for (QPushButton* candidate : progress->findChildren<QPushButton*>())
                    if (candidate->text() == QLatin1String("Abort"))
                        button = candidate;
                EXPECT_TRUE(button);
                if (button)
                    QTest::mouseClick(button, Qt::LeftButton);
            }
            // Any of the three outcomes ends the wait, so a wrong one fails at once with its text
            // instead of running out the four minutes.
            const bool ended = QTest::qWaitFor(
                [&] {
                    return answers.asked.contains(finished) || answers.asked.contains(failed)
                        || answers.asked.contains(cancelled);
                },
                240000);
            EXPECT_TRUE(ended) << answers.asked.join(QLatin1Char(',')).toStdString();
            EXPECT_EQ(w.currentProgressDialog(), nullptr);
            EXPECT_TRUE(child<QDockWidget>("dockPositions")->isEnabled());
            QStringList boxes;
            for (const QString& asked : answers.asked)
                if (asked.startsWith(QLatin1String("Pipeline|")))
                    boxes << asked;
            return boxes.join(QLatin1Char(',')).toStdString();
        };
        ASSERT_TRUE(w.loadProject(c.first));
        EXPECT_EQ(runEnds(c.abort), c.expected.toStdString());
        // The project is loaded again only when the first run used another one. After the abort
        // the same open project runs a second time, which is the harder case for leftovers.
        if (c.first != hall) {
            ASSERT_TRUE(w.loadProject(hall));
        }
        EXPECT_EQ(runEnds(false), finished.toStdString());
        EXPECT_FALSE(w.currentPipeline()->isWithError());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        window.reset();
    }
}

namespace {

// What was seen of a real box. The parent is a QPointer, so it reads as null instead of dangling
// if that widget is destroyed before the comparison.
struct ShownBox
{
    QString text;
    QPointer<QWidget> parent;
};

// Runs `act` with no prompt handler in place, so the real message boxes open; clicks `answer` on each
// and returns them in order.
std::vector<ShownBox> realBoxes(QMessageBox::StandardButton answer, const std::function<void()>& act)
{
    // An exit asked for outside any event loop (an earlier test's unattended run) stays pending and
    // would end a box's loop at once; a turn of the application's own loop clears it.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QApplication::exec();
    std::vector<ShownBox> shown;
    // A null handler takes the place of any earlier one for this scope, so prompts fall through to
    // the message boxes of the program.
    UserPrompt::ScopedHandler none(nullptr);
    // A modal box runs an event loop of its own inside act(), and the timer fires within it. It
    // therefore has to be started before the call, which does not return until the box is
    // answered.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The timer can fire before the box is fully shown, or while a dialog without the wanted
        // button is up. Such a turn is skipped and the next one, 10 milliseconds later, looks
        // again.
        if (!box || !box->isVisible() || !box->button(answer))
            return;
        // Text and parent are noted before the click, because the click closes the box and it may
        // be destroyed right after.
        shown.push_back({ box->text(), box->parentWidget() });
        QTest::mouseClick(box->button(answer), Qt::LeftButton);
    });
    poll.start();
    act();
    return shown;
}

} // namespace

TEST_F(MainWindowTest, BoxesOfTheWindowBelongToIt)
{
    const QString file = writeProject(QStringLiteral("hall"), 1);
    const QString junk = QDir(parent).filePath(QStringLiteral("junk.hvlconfig"));
    {
        QFile out(junk);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("junk");
    }
    MainWindowKestrel& w = makeWindow();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    struct Case
    {
        const char* name;
        std::function<void()> act;
        QMessageBox::StandardButton answer;
        QString text;
        QWidget* parent;
    };
    // The cases share one window and depend on their order. The first loads the project and leaves
    // it open and modified, which the transfer needs. The transfer clears the modified flag, so
    // the third case meets no save question before its own failure box.
    const Case cases[] = {
        { "the save question",
            [&] {
                ASSERT_TRUE(w.loadProject(file));
                w.currentProject()->setModified(true);
                EXPECT_FALSE(w.maybeSave());
            },
            QMessageBox::Cancel,
            QStringLiteral("The project has been modified.\nDo you want to save your changes?"), &w },
        { "the transfer to Tarvik", [&] { w.transferTarvikProject(); }, QMessageBox::Ok,
            QStringLiteral(
                "Successfully transferred configuration to tarvik. Project can now be opened in Tarvik."),
            &w },
        { "a project that fails to load",
            [&] {
                UserPrompt::ScopedFileHandler chooser([&](const UserPrompt::FileRequest&) { return junk; });
                EXPECT_FALSE(w.loadProject());
            },
            QMessageBox::Ok, QStringLiteral("Couldn't load project.\n%1 is no project file.").arg(junk),
            nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ShownBox> shown = realBoxes(c.answer, c.act);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, c.text);
        // The first two boxes belong to the window, while the load failure comes without a parent,
        // so null is expected there.
        EXPECT_EQ(shown[0].parent.data(), c.parent);
    }
}

TEST_F(MainWindowTest, ServiceModeAndTheDefaultWorkspace)
{
    MainWindowKestrel& w = makeWindow();
    w.show();
    auto* settings = child<QAction>("actionProjectSettings");
    auto* addPosition = child<QWidget>("tb_addCameraPosition");
    EXPECT_TRUE(settings->isVisible());
    PromptAnswers answers(UserPrompt::Ok);
    // The call by name works only as long as the function is a slot or invokable, which ties the
    // test to that as well.
    ASSERT_TRUE(QMetaObject::invokeMethod(&w, "enterServiceMode"));
    EXPECT_EQ(answers.asked.size(), 1);
    EXPECT_TRUE(
        answers.asked.value(0).startsWith(QLatin1String("Service Mode|Additional settings are available")));
    EXPECT_TRUE(child<QMenu>("menuTools")->menuAction()->isVisible());
    EXPECT_TRUE(child<QWidget>("tb_addCamera")->isVisible());
    // Its own state: the dock around it is disabled while no project is open.
    EXPECT_FALSE(child<QComboBox>("cb_positionCamera")->testAttribute(Qt::WA_ForceDisabled));
    // The same function leaves the mode when called again, and it does so without a box, so the
    // count stays at one.
    ASSERT_TRUE(QMetaObject::invokeMethod(&w, "enterServiceMode"));
    EXPECT_EQ(answers.asked.size(), 1);
    // Leaving hides what was visible before service mode was first entered.
    EXPECT_FALSE(settings->isVisible());
    EXPECT_FALSE(addPosition->isVisible());
    EXPECT_FALSE(child<QMenu>("menuTools")->menuAction()->isVisible());
    EXPECT_TRUE(child<QComboBox>("cb_positionCamera")->testAttribute(Qt::WA_ForceDisabled));

    // Positions are closed and the console is opened, the opposite of the default layout, so that
    // setWorkspaceDefault has to change both.
    child<QDockWidget>("dockPositions")->close();
    child<QDockWidget>("dockConsole")->show();
    w.setWorkspaceDefault();
    EXPECT_TRUE(child<QDockWidget>("dockPositions")->isVisible());
    EXPECT_EQ(w.dockWidgetArea(child<QDockWidget>("dockPositions")), Qt::RightDockWidgetArea);
    EXPECT_FALSE(child<QDockWidget>("dockConsole")->isVisible());
    EXPECT_FALSE(child<QToolBar>("pipelineToolBar")->isVisible());
    EXPECT_TRUE(child<QToolBar>("captureToolBar")->isVisible());
}

TEST_F(MainWindowTest, TheOpenDialogRemembersTheFolderAndNamesAFailure)
{
    const QString file = writeProject(QStringLiteral("hall"), 1);
    MainWindowKestrel& w = makeWindow();
    // The chooser returns whatever this variable holds at the time, so one handler serves three
    // dialogs. Still empty, it stands for a cancelled dialog, which must return false without a
    // box.
    QString answer;
    QStringList asked;
    UserPrompt::ScopedFileHandler chooser([&](const UserPrompt::FileRequest& request) {
        asked << request.caption + QStringLiteral("|") + request.folder + QStringLiteral("|")
                + request.filter;
        return answer;
    });
    PromptAnswers answers(UserPrompt::Ok);
    EXPECT_FALSE(w.loadProject());
    answer = file;
    EXPECT_TRUE(w.loadProject());
    // Before any choice and without a project: the home folder, not wherever the program started.
    EXPECT_EQ(asked.value(0),
        QStringLiteral("Select Project|") + QDir::homePath()
            + QStringLiteral("|Project Files (*.hvlconfig)"));
    EXPECT_EQ(
        QSettings().value(QStringLiteral("project/pathname")).toString(), QFileInfo(file).absolutePath());
    EXPECT_TRUE(answers.asked.isEmpty());
    // A file that is no project: the window says so and has no project afterwards.
    answer = QDir(parent).filePath(QStringLiteral("not-a-project.hvlconfig"));
    QFile junk(answer);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("junk");
    // Closing writes the buffered bytes to disk; without it the load might find an empty file.
    junk.close();
    EXPECT_FALSE(w.loadProject());
    // The record reads caption, folder and filter with bars between them, and section 1 is the
    // folder. The third dialog must open where the second choice was made.
    EXPECT_EQ(asked.value(2).section(QLatin1Char('|'), 1, 1), QFileInfo(file).absolutePath());
    EXPECT_TRUE(
        answers.asked.contains(QStringLiteral("A critical error has occurred!|Couldn't load project.\n")
            + answer + QStringLiteral(" is no project file.")))
        << answers.asked.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(w.isProjectOpen());
}

TEST_F(MainWindowTest, ChoosersWithoutAFolderOfTheirOwnStartInTheProjectsFolder)
{
    const QString file = writeProject(QStringLiteral("hall"), 1);
    MainWindowKestrel& w = makeWindow();
    // Opened from the command line or the recent projects: no folder was chosen yet.
    ASSERT_TRUE(w.loadProject(file));
    QStringList folders;
    UserPrompt::ScopedFileHandler chooser([&](const UserPrompt::FileRequest& request) {
        folders << request.caption + QStringLiteral("|") + request.folder;
        // An empty answer cancels each command after it has asked, so nothing is loaded, imported
        // or exported and just the start folder is recorded.
        return QString();
    });
    PromptAnswers answers(UserPrompt::Ok);
    child<QAction>("actionLoadProject")->trigger();
    w.on_actionImportCameraDatabase_triggered();
    w.exportProjectorMesh();
    const QString folder = QFileInfo(file).absolutePath();
    EXPECT_EQ(folders,
        (QStringList { QStringLiteral("Select Project|") + folder,
            QStringLiteral("Load Camera Database|") + folder,
            QStringLiteral("Save Geometry as|") + folder }));
}

// Each refused project names its file and why, below the box's own text.
TEST_F(MainWindowTest, AFailedLoadSaysWhichFileAndWhy)
{
    const QString good = writeProject(QStringLiteral("good"), 1);
    struct Case
    {
        const char* name;
        std::function<QString()> make; // the file chosen
        std::function<QString(const QString&)> cause;
        bool keepsTheProject; // a file that is not there changes nothing
    };
    // Each row makes its file when called, names the cause expected in the box, and says whether
    // the open project survives. Only a missing file leaves it open; in the other rows the load
    // has got far enough to replace it.
    const Case cases[] = {
        { "no file there", [&] { return QDir(parent).filePath(QStringLiteral("gone/config.hvlconfig")); },
            [](const QString& f) { return QStringLiteral("There is no project file %1.").arg(f); }, true },
        { "no project file",
            [&] {
                const QString f = QDir(parent).filePath(QStringLiteral("notes.hvlconfig"));
                EXPECT_TRUE(writeFile(f, "shopping list"));
                return f;
            },
            [](const QString& f) { return QStringLiteral("%1 is no project file.").arg(f); }, false },
        { "a cut project file",
            [&] {
                const QString f = writeProject(QStringLiteral("cut"), 1);
                const QByteArray bytes = readFile(f);
                // The first half keeps the start of the file, so it is still recognized as a
                // project file and reported as damaged, not as something else.
                EXPECT_TRUE(writeFile(f, bytes.left(bytes.size() / 2)));
                return f;
            },
            [](const QString& f) {
                return QStringLiteral(
                    "The project file %1 is damaged: its compressed content is cut off or corrupt.")
                    .arg(f);
            },
            false },
        { "its database gone",
            [&] {
                const QString f = writeProject(QStringLiteral("nodb"), 1);
                EXPECT_TRUE(
                    QFile::remove(QDir(QFileInfo(f).absolutePath()).filePath(QStringLiteral("db/nodb.db"))));
                return f;
            },
            [&](const QString& f) {
                return QStringLiteral("The project database %1 is missing.")
                    .arg(QDir(QFileInfo(f).absolutePath()).filePath(QStringLiteral("db/nodb.db")));
            },
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindowKestrel& w = makeWindow();
        ASSERT_TRUE(w.loadProject(good));
        // The file is made after the good project is open, so a failure has something to keep or
        // to lose.
        const QString chosen = c.make();
        UserPrompt::ScopedFileHandler chooser([&](const UserPrompt::FileRequest&) { return chosen; });
        PromptAnswers answers(UserPrompt::Ok);
        child<QAction>("actionLoadProject")->trigger();
        EXPECT_EQ(w.isProjectOpen(), c.keepsTheProject);
        ASSERT_FALSE(answers.asked.isEmpty());
        EXPECT_EQ(answers.asked.back(),
            QStringLiteral("A critical error has occurred!|Couldn't load project.\n") + c.cause(chosen));
        window.reset();
    }
}

TEST_F(MainWindowTest, RunWithoutProjectWritesNothingIntoTheWorkingFolder)
{
    const QString work = QDir(parent).filePath(QStringLiteral("work"));
    QDir().mkpath(work);
    const QString previous = QDir::currentPath();
    // A relative path would be resolved against this folder, so a state folder written without a
    // project would appear here. The earlier folder is restored before the checks, as it belongs
    // to the whole process.
    QDir::setCurrent(work);
    MainWindowKestrel& w = makeWindow();
    PromptAnswers answers(UserPrompt::Ok);
    w.on_actionRunPipeline_triggered();
    QDir::setCurrent(previous);
    EXPECT_FALSE(QFileInfo::exists(QDir(work).filePath(QStringLiteral("fsm"))));
    EXPECT_EQ(answers.asked.value(0), QStringLiteral("Pipeline|No project loaded."));
}

TEST_F(MainWindowTest, ImportingWhatIsNoCameraDatabaseKeepsTheGlobalOneAndSaysSo)
{
    const QString work = QDir(parent).filePath(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString global = QDir(work).filePath(QStringLiteral("camera_0.dbz"));
    {
        // The block closes the database before its bytes are read, so nothing remains to be
        // written that would change the file later.
        DbCamera database;
        ASSERT_TRUE(openCameraDatabase(database, global));
        ASSERT_TRUE(addPinhole(database, "7031", "L7031"));
    }
    const QByteArray before = readFile(global);
    const QString chosen = QDir(parent).filePath(QStringLiteral("notes.dbz"));
    {
        QFile file(chosen);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("serial;lens\n7031;L7031\n");
    }
    makeWindow();
    UserPrompt::ScopedFileHandler chooser([&](const UserPrompt::FileRequest&) { return chosen; });
    PromptAnswers answers(UserPrompt::Ok);
    const QString previous = QDir::currentPath();
    // The global database is looked for in the current folder, so the test moves there for the
    // import and back again before it checks anything.
    QDir::setCurrent(work);
    child<QAction>("actionImportCameraDatabase")->trigger();
    QDir::setCurrent(previous);
    // The question about overriding is answered with OK, so the old file was kept because the
    // chosen one was refused, not because the user declined.
    EXPECT_EQ(answers.asked,
        (QStringList { QStringLiteral("Import Camera Database|Override previous import?"),
            QStringLiteral("Import Camera Database|The camera database was not imported:\n") + chosen
                + QStringLiteral(" is no camera database.") }))
        << answers.asked.join(QLatin1Char(',')).toStdString();
    QFile after(global);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
}

// Hidden at start, the Pipeline bar is listed in the View menu: shown from there, its Run Pipeline
// starts the automatic run with its progress dialog.
TEST_F(MainWindowTest, ThePipelineBarComesFromTheViewMenuAndStartsTheRun)
{
    // Its position names a camera the project does not have: the run starts and then fails.
    const QString file = writeProject(QStringLiteral("cameraless"), 1, { 0 });
    MainWindowKestrel& w = makeWindow();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(w.loadProject(file));
    auto* bar = child<QToolBar>("pipelineToolBar");
    EXPECT_FALSE(bar->isVisible());
    QAction* entry = menuEntry(QStringLiteral("View"), QStringLiteral("Pipeline"));
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->isEnabled());
    EXPECT_FALSE(entry->isChecked());
    entry->trigger();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_TRUE(entry->isChecked());
    // The tool button is what the user can click, and it can be hidden or disabled apart from its
    // action. The click therefore goes to the button instead of triggering the action.
    QWidget* run = bar->widgetForAction(child<QAction>("actionRunPipeline"));
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->isVisible() && run->isEnabled());

    PromptAnswers answers(UserPrompt::Ok);
    const QString failed = QStringLiteral(
        "Pipeline|Automization run failed with error!\nPlease check calibration results and settings.");
    QTest::mouseClick(run, Qt::LeftButton);
    EXPECT_TRUE(w.currentProgressDialog());
    EXPECT_TRUE(QTest::qWaitFor([&] { return answers.asked.contains(failed); }, 240000))
        << answers.asked.join(QLatin1Char(',')).toStdString();
    // The run built its state files in the project.
    EXPECT_TRUE(QFileInfo(QDir(QFileInfo(file).absolutePath()).filePath(QStringLiteral("fsm"))).isDir());
    // The entry works as a switch: the same action that showed the bar hides it again, also after
    // a run.
    entry->trigger();
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(MainWindowTest, ServiceModeOffersBuildTarvikProjectToUse)
{
    MainWindowKestrel& w = makeWindow();
    w.show();
    QAction* build = menuEntry(QStringLiteral("File"), QStringLiteral("Build Tarvik Project ..."));
    ASSERT_TRUE(build);
    EXPECT_FALSE(build->isVisible());
    {
        // These answers end with the block, so they serve the warning of service mode only and are
        // gone when the wizard opens.
        PromptAnswers ok(UserPrompt::Ok);
        w.enterServiceMode();
    }
    EXPECT_TRUE(build->isVisible());
    EXPECT_TRUE(build->isEnabled());
    auto* transfer = child<QAction>("actionTransfer_Kestrel_to_Tarvik_Project");
    // With no project open there is nothing to transfer, so this entry must not be usable; being
    // visible or enabled alone would be allowed.
    EXPECT_FALSE(transfer->isVisible() && transfer->isEnabled());
    QMenu* file = child<QMenu>("menuFile");
    file->popup(w.mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    file->hide();
    bool wizard = false;
    // The wizard blocks in trigger() until it is closed, so the second function examines the
    // dialog while it is open and rejects it to let the call return.
    EXPECT_TRUE(withModalDialog([&] { build->trigger(); },
        [&](QDialog& dialog) {
            wizard = qobject_cast<TarvikWizard*>(&dialog) != nullptr;
            dialog.reject();
        }));
    EXPECT_TRUE(wizard);
}

// A converted Tarvik project is plain XML: it opens from File > Load Project and from the recent
// projects as any other, and stays plain through a save.
TEST_F(MainWindowTest, AConvertedTarvikProjectOpensFromTheMenuAndTheRecentProjects)
{
    const QString file = writeTarvikProject(QStringLiteral("tarvik"));
    const QString other = writeProject(QStringLiteral("other"), 1);
    MainWindowKestrel& w = makeWindow();
    w.show();
    PromptAnswers answers(UserPrompt::Ok);
    UserPrompt::ScopedFileHandler chooser([&](const UserPrompt::FileRequest&) { return file; });
    child<QAction>("actionLoadProject")->trigger();
    EXPECT_TRUE(answers.asked.isEmpty()) << answers.asked.join(QLatin1Char(',')).toStdString();
    ASSERT_TRUE(w.isProjectOpen());
    EXPECT_EQ(w.currentProject()->projectFileName, file);
    EXPECT_TRUE(w.currentProject()->isTarvikProject());

    // Another project is loaded in between, so the recent entry has to perform a real change and
    // not find its file already open.
    ASSERT_TRUE(w.loadProject(other));
    QAction* recent = nullptr;
    for (QAction* action : child<QMenu>("menuRecentProjects")->actions())
        if (action->isVisible() && action->data().toString() == file)
            recent = action;
    ASSERT_TRUE(recent);
    recent->trigger();
    ASSERT_TRUE(w.isProjectOpen());
    EXPECT_EQ(w.currentProject()->projectFileName, file);
    EXPECT_TRUE(w.currentProject()->isTarvikProject());

    w.currentProject()->setModified(true);
    child<QAction>("actionSaveProject")->trigger();
    qtXmlSettings plain;
    // Reading the file in plain form after the save shows that the project was not written back in
    // the form other projects use.
    EXPECT_TRUE(plain.loadFile(file, false, false));
    EXPECT_TRUE(answers.asked.isEmpty()) << answers.asked.join(QLatin1Char(',')).toStdString();
}

// Starts each pattern test with a loaded project of three projectors and empty records, so that
// the commands found belong to the pattern under test.
class PreviewPatternTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        file = writeProject(QStringLiteral("hall"), 3, { 0 });
        ASSERT_TRUE(makeWindow().loadProject(file));
        // The outputs are made on first use; a first pattern makes them, then the records start empty.
        window->projectorDark();
        for (auto& entry : outputs.outputs)
            entry.second->calls.clear();
    }
    void select(const std::vector<int>& rows)
    {
        auto* list = child<QListView>("lv_projector");
        // The old selection is cleared first and the rows are then added one by one, since each
        // select call only adds to what is there.
        list->selectionModel()->clearSelection();
        for (int row : rows)
            list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::Select);
    }
    // Reading also empties the record, so each call returns what was sent since the last one.
    // Comparing a projector twice in a row would give an empty list the second time.
    std::vector<std::string> calls(int projector)
    {
        std::vector<std::string> recorded = outputs.callsOf(projector);
        outputs.outputs[projector]->calls.clear();
        return recorded;
    }

    QString file;
};

using Calls = std::vector<std::string>;
// The two sequences differ in activation and colour only. They are compared in full and in order,
// so an added, missing or moved command fails the test.
const Calls kWhite { "activateProjector", "switchMode 0", "setAlpha 0", "setBeta 0", "clear 255 255 255",
    "bufferSwapRequest" };
const Calls kBlack { "deactivateProjector", "switchMode 0", "setAlpha 0", "setBeta 0", "clear 0 0 0",
    "bufferSwapRequest" };

TEST_F(PreviewPatternTest, LightAndDarkFollowTheSelection)
{
    ASSERT_EQ(outputs.outputs.size(), 3u);
    // With nothing selected the command applies to all three projectors, so each of them turns
    // white.
    select({});
    window->projectorLight();
    for (int p : { 0, 1, 2 })
        EXPECT_EQ(calls(p), kWhite) << p;

    select({ 1 });
    window->projectorLight();
    EXPECT_EQ(calls(0), kBlack);
    EXPECT_EQ(calls(1), kWhite);
    EXPECT_EQ(calls(2), kBlack);

    window->projectorDark();
    // Light sends black to the projectors that are not selected, but dark leaves them alone: with
    // projector 1 selected, 0 and 2 get no commands at all.
    EXPECT_EQ(calls(0), Calls {});
    EXPECT_EQ(calls(1), kBlack);
    EXPECT_EQ(calls(2), Calls {});
}

TEST_F(PreviewPatternTest, IdentifyDrawsTheFrameAndTheName)
{
    select({ 2 });
    window->projectorIdentify();
    const std::string L = " 128 128 255";
    // The figures follow from 1920 x 1080. The centre is 960, 540, so the cross starts 100 before
    // it, at 860 and 440, and is 200 long. The last row and column are 1079 and 1919, counted from
    // 0. The name stands 10 right of and 10 above the centre.
    const Calls expected { "clear 0 0 0", "drawLineRGB 0 0 100 100" + L, "drawLineRGB 1920 0 1820 100" + L,
        "drawLineRGB 1920 1080 1820 980" + L, "drawLineRGB 0 1080 100 980" + L,
        "drawRectangleRGB 960 0 1 100" + L, "drawRectangleRGB 1820 540 100 1" + L,
        "drawRectangleRGB 960 980 1 100" + L, "drawRectangleRGB 0 540 100 1" + L,
        "drawRectangleRGB 860 540 200 1" + L, "drawRectangleRGB 960 440 1 200" + L,
        "drawRectangleRGB 0 0 1920 1 255 0 0", "drawRectangleRGB 0 0 1 1080 0 255 0",
        "drawRectangleRGB 0 1079 1920 1" + L, "drawRectangleRGB 1919 0 1 1080" + L,
        "drawString 970 530 " + window->currentProject()->projectors[2].name, "bufferSwapRequest" };
    EXPECT_EQ(calls(2), expected);
    // A projector that is not selected is only cleared, without a request to swap its buffers.
    EXPECT_EQ(calls(0), Calls { "clear 0 0 0" });
}

TEST_F(PreviewPatternTest, DotPatternNeedsAPositionAndStripesDoNot)
{
    select({ 0 });
    PromptAnswers answers(UserPrompt::Ok);
    // The project has position 0, yet the command is refused as long as the table has no current
    // row. Nothing may reach the projector in that case.
    window->on_actionSelectedProjectorGray_triggered();
    EXPECT_EQ(answers.asked.value(0),
        QStringLiteral("Gray Code|No Position Selected.\n Please select a position to project Graycode."));
    EXPECT_EQ(calls(0), Calls {});

    auto* table = child<QTableWidget>("tw_positions");
    // The row is made by hand, and choosing its cell makes the position current.
    table->setRowCount(1);
    table->setColumnCount(1);
    table->setCurrentCell(0, 0);
    // A new current position selects its active projectors; the pattern goes to the chosen one only.
    select({ 0 });
    window->on_actionSelectedProjectorGray_triggered();
    const Calls chosen = calls(0);
    // The size is asserted first because the entries below are read by index, which would be
    // invalid on a short list.
    ASSERT_GE(chosen.size(), 3u);
    EXPECT_EQ(chosen[0], "activateProjector");
    EXPECT_EQ(chosen[1], "switchMode 0");
    EXPECT_EQ(chosen.back(), "bufferSwapRequest");
    EXPECT_EQ(calls(1), (Calls { "deactivateProjector", "switchMode 0", "clear 0 0 0" }));
    // The result is dropped on purpose: this empties the record of projector 2, so the comparison
    // after the stripes sees only the commands of the stripes.
    calls(2);

    window->on_actionSelectedProjectorsStripes_triggered();
    const Calls stripes = calls(0);
    ASSERT_GE(stripes.size(), 4u);
    EXPECT_EQ(stripes[0], "activateProjector");
    EXPECT_EQ(stripes[2], "clear 0 0 0");
    // Four-pixel bars: the first horizontal one in the top-left quadrant.
    EXPECT_EQ(stripes[3], "drawRectangle 0 0 960 4");
    EXPECT_EQ(stripes.back(), "bufferSwapRequest");
    EXPECT_EQ(calls(2), (Calls { "deactivateProjector", "switchMode 0", "clear 0 0 0" }));
}

} // namespace
