/*
 * Drives the main window's project settings dialog and its Tarvik conversion through the real
 * widgets, on a project the fixture writes to disk. A test writes that project first, then creates
 * the window and loads or converts the file, because the window's state comes from what was saved.
 * Dialog steps run in a callback that fills in the open dialog and closes it, after which the
 * triggering call returns and the test goes on. Results are read back from the current project,
 * the sync receiver's socket, the project database and the files on disk.
 */
#include "HallCopy.h"
#include "core/database/DbSqlite3.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/TestUtil.h"
#include "tests/workflow/KestrelTestUtil.h"
#include "ui/channel/widgets/DualTableWidget.h"
#include "ui/mainwindow/widgets/MainWindowKestrel.h"
#include "ui/wizard/GeneratedCalibration.h"
#include "ui/wizard/widgets/CameraPage.h"
#include "ui/wizard/widgets/ProjectSettingsWidget.h"
#include "ui/wizard/widgets/TarvikWizard.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QUdpSocket>

namespace {

// Binding to port 0 makes the system choose an unused port. The probe socket is destroyed on
// return, which releases the number again so that the window under test can bind it.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress(QHostAddress::LocalHost), quint16(0));
    return probe.localPort();
}

// Changes two settings that outlive a single test, the working folder and the catalogue folder, so
// both are remembered in SetUp and put back in TearDown.
class ProjectSettingsWindow : public WindowFixture
{
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        previousFolder = QDir::currentPath();
        // The value returned here is handed back to the same function in TearDown, so it has to be
        // kept unchanged during the test.
        catalogue = GeneratedCalibration::setCatalogueFolder(QDir(parent).filePath(QStringLiteral("types")));
    }
    void TearDown() override
    {
        // The base teardown runs while the test's own catalogue and working folder are still in
        // force; the previous ones come back afterwards.
        WindowFixture::TearDown();
        GeneratedCalibration::setCatalogueFolder(catalogue);
        // A test may have moved into the project's camera folder, and relative paths in later
        // tests would otherwise resolve there.
        QDir::setCurrent(previousFolder);
    }

    // A saved project "hall" of two channels with camera "7031" in its camera database; returns its
    // compressed project file.
    QString writeProject()
    {
        // Besides returning the file, this method fills `folder`, so a test that builds paths from
        // `folder` must call it first.
        EXPECT_TRUE(SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("hall")));
        folder = QDir(parent).filePath(QStringLiteral("hall"));
        EXPECT_TRUE(writeCameraDatabase(folder, QStringLiteral("camera.dbz"), { "7031" }));
        SorelProjectKestrel project;
        // The qualified name selects the base class's create, whatever the derived class declares
        // under that name.
        EXPECT_TRUE(project.SorelProjectBase::create(folder, QStringLiteral("hall")));
        project.addChannel(1920, 1080);
        project.addChannel(1920, 1080);
        // Saved with the project, so that loading the file makes the window listen on the port the
        // test knows.
        project.OscSyncPort = syncPort;
        project.OscSyncHosts = QStringLiteral("127.0.0.1");
        const QString file = QDir(folder).filePath(QLatin1String(SorelProjectBase::kProjectFileName));
        EXPECT_TRUE(project.save(file));
        return file;
    }

    // Gives null when no action has this object name, and `window` must already have been created.
    QAction* action(const char* name) { return window->findChild<QAction*>(QLatin1String(name)); }

    // Runs the settings dialog from the File menu's entry; `act` edits the panel, then `ok` decides.
    bool runSettings(const std::function<void(ProjectSettingsWidget&)>& act, bool ok)
    {
        // Stays false when no dialog comes up or its panel is missing, so callers assert the
        // result to be sure that `act` really ran.
        bool seen = false;
        withModalDialog([&] { action("actionProjectSettings")->trigger(); },
            [&](QDialog& dialog) {
                EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Project Settings"));
                auto* tabs = dialog.findChild<QTabWidget*>();
                auto* panel = dialog.findChild<ProjectSettingsWidget*>();
                // The dialog is rejected before leaving, since a modal dialog left open would keep
                // the triggering call from returning.
                if (!tabs || !panel) {
                    ADD_FAILURE() << "no panel in the dialog";
                    dialog.reject();
                    return;
                }
                EXPECT_EQ(tabs->count(), 1);
                EXPECT_EQ(tabs->tabText(0), QStringLiteral("General"));
                EXPECT_FALSE(panel->findChild<QComboBox*>(QStringLiteral("cb_mode"))->isEnabled());
                seen = true;
                // Edits come before the button click, so that Ok or Cancel decides about values
                // already typed into the panel.
                act(*panel);
                auto* buttons = dialog.findChild<QDialogButtonBox*>();
                QTest::mouseClick(
                    buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel), Qt::LeftButton);
            });
        return seen;
    }

    // Chosen while the fixture is constructed, before SetUp. Googletest builds a new fixture
    // object for each test, so the port is picked afresh each time.
    quint16 syncPort = freeUdpPort();
    QString folder;
    QString previousFolder;
    QString catalogue;
    RecordingOutputs outputs;
};

// Selecting the old number first makes the keystrokes replace it: with 40000 in the box, typing
// 50123 leaves 50123 and not a mixture of both.
void typePort(ProjectSettingsWidget& panel, quint16 port)
{
    auto* box = panel.findChild<QSpinBox*>(QStringLiteral("sb_OscSyncPort"));
    box->selectAll();
    QTest::keyClicks(box, QString::number(port));
}

} // namespace

// Walks through one dialog twice with the same typed port, first cancelled and then accepted, so
// the only difference between the two outcomes is the button.
TEST_F(ProjectSettingsWindow, ThePanelRunsInTheDialogAndAChangedPortRebinds)
{
    const QString file = writeProject();
    window = std::make_unique<MainWindowKestrel>();
    EXPECT_FALSE(action("actionProjectSettings")->isEnabled()) << "no project open";
    ASSERT_TRUE(window->loadProject(file));
    EXPECT_TRUE(action("actionProjectSettings")->isEnabled());
    // Asserted because the next line dereferences it. The second check then gives the starting
    // point for the rebind: the socket is on the port from the file.
    ASSERT_TRUE(window->syncReceiver().socket());
    ASSERT_EQ(window->syncReceiver().socket()->localPort(), syncPort);

    // Cancel changes nothing, not even a typed port.
    const quint16 newPort = freeUdpPort();
    // The new port was picked while the receiver still held the old one, so that the two numbers
    // differ and a rebind can be told from no change.
    ASSERT_TRUE(runSettings([&](ProjectSettingsWidget& panel) { typePort(panel, newPort); }, false));
    EXPECT_EQ(window->currentProject()->OscSyncPort, syncPort);
    EXPECT_FALSE(window->currentProject()->isModified());
    EXPECT_EQ(window->syncReceiver().socket()->localPort(), syncPort);

    ASSERT_TRUE(runSettings([&](ProjectSettingsWidget& panel) { typePort(panel, newPort); }, true));
    EXPECT_EQ(window->currentProject()->OscSyncPort, newPort);
    EXPECT_TRUE(window->currentProject()->isModified());
    // The socket is fetched again instead of being kept from before, because rebinding may have
    // replaced the object.
    ASSERT_TRUE(window->syncReceiver().socket());
    EXPECT_EQ(window->syncReceiver().socket()->localPort(), newPort);

    // The new port paces the captures.
    int woken = 0;
    // The project was written with two channels, so one datagram is expected to raise the counter
    // to 2, once for each.
    for (auto& entry : window->currentProject()->baseProjectors)
        QObject::connect(entry.second, &Cprojector_base::wakeOnOsc, [&woken] { ++woken; });
    // An OSC message without arguments: the address padded with a zero to four bytes, then the
    // type tag string "," padded to four. The explicit length of 8 is needed because the text
    // holds zero bytes; without it the array would end after "/bs", at 3 bytes.
    QByteArray swap("/bs\0,\0\0\0", 8);
    QUdpSocket sender;
    ASSERT_TRUE(sender.bind(QHostAddress(QHostAddress::LocalHost), quint16(0)));
    ASSERT_EQ(sender.writeDatagram(swap, QHostAddress::LocalHost, newPort), swap.size());
    // The datagram reaches the receiver through the event loop, so the count is polled for up to
    // 5000 ms instead of being compared at once.
    QTRY_COMPARE_WITH_TIMEOUT(woken, 2, 5000);
}

// Runs in order on one project: conversion by the wizard, saving as plain XML, then the offer of
// first alignment data. The later parts rely on the project the wizard left open.
TEST_F(ProjectSettingsWindow, BuildTarvikOpensTheConvertedProjectWhichStaysPlain)
{
    const QString compressed = writeProject();
    const QString plain = QDir(folder).filePath(QStringLiteral("config.xml"));
    {
        // The same document is read in compressed form and written uncompressed; the second
        // argument selects the form in both calls. The block ends the document's life before the
        // wizard opens the new file.
        qtXmlSettings document;
        ASSERT_TRUE(document.loadFile(compressed, true, false));
        ASSERT_TRUE(document.saveFile(plain, false));
    }
    // The camera page opens the first camera database of the working folder.
    QDir::setCurrent(QDir(folder).filePath(QStringLiteral("camera")));
    PromptAnswers prompts(UserPrompt::Ok);

    window = std::make_unique<MainWindowKestrel>();
    bool finished = false;
    withModalDialog([&] { window->buildTarvikProject(); },
        [&](QDialog& dialog) {
            auto* wizard = qobject_cast<TarvikWizard*>(&dialog);
            if (!wizard) {
                ADD_FAILURE() << "not the Tarvik wizard";
                dialog.reject();
                return;
            }
            QTest::keyClicks(wizard->tarvikPage->projectFileEdit, plain);
            QTest::mouseClick(wizard->button(QWizard::NextButton), Qt::LeftButton);
            auto* tables = wizard->cameraPage->findChild<DualTableWidget*>();
            QTableView* left = tables->leftTableView();
            // Exactly one row is expected because writeProject put a single camera, "7031", into
            // the database. Checking here keeps row 0 below from being selected in an empty list.
            if (left->model()->rowCount() != 1) {
                ADD_FAILURE() << "the camera database lists " << left->model()->rowCount() << " cameras";
                dialog.reject();
                return;
            }
            left->selectRow(0);
            QTest::mouseClick(tables->findChild<QPushButton*>(QStringLiteral("pb_toRight")), Qt::LeftButton);
            QTest::mouseClick(wizard->button(QWizard::FinishButton), Qt::LeftButton);
            // The result is read while the wizard still exists. The early returns above leave
            // `finished` false, which stops the test after the dialog.
            finished = wizard->result() == QDialog::Accepted;
        });
    ASSERT_TRUE(finished);
    SorelProjectKestrel* project = window->currentProject();
    ASSERT_NE(project, nullptr);
    // The project must carry the path typed into the wizard, since the save below writes to that
    // path and not to the compressed file.
    EXPECT_EQ(project->projectFileName, plain);
    EXPECT_TRUE(project->isTarvikProject());
    EXPECT_TRUE(window->windowTitle().contains(plain)) << window->windowTitle().toStdString();

    // Ctrl+S writes the project back as the plain XML it was read from.
    project->setModified(true);
    // Qt delivers a shortcut only to the active window, so the window is shown and activated
    // before the keys are sent.
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keySequence(window.get(), QKeySequence(QStringLiteral("Ctrl+S")));
    EXPECT_FALSE(project->isModified());
    EXPECT_TRUE(readFile(plain).startsWith("<?xml"));
    qtXmlSettings saved;
    ASSERT_TRUE(saved.loadFile(plain, false, false));
    EXPECT_TRUE(saved.tagExists(QStringLiteral("Kestrel:CAMERAS_TARVIK:CAMERA")));
    // The main program's own file is still read in its compressed form only.
    EXPECT_TRUE(readFile(compressed).size() > 4 && !readFile(compressed).startsWith("<?xml"));

    // A Tarvik project without alignment data is offered the measured points as its first.
    const std::vector<unsigned long> codes { 10001, 10002 };
    const std::vector<amath::Avec3<double>> points { { 1, 2, 3 }, { 4, 5, 6 } };
    // The two projectors get different codes and point counts, so results read for index 1 cannot
    // be mistaken for those of index 0.
    project->database->setCoords(0, { 20001 }, { { 7, 8, 9 } }, { 0.125 });
    project->database->setCoords(1, codes, points, { 0.5, 0.25 });
    // Drops prompts recorded during the wizard and the save, so the comparison below sees only
    // what this dialog asks.
    prompts.asked.clear();
    prompts.answer = UserPrompt::No;
    // Nothing is edited in the panel: pressing Ok alone has to bring up the question.
    ASSERT_TRUE(runSettings([](ProjectSettingsWidget&) {}, true));
    EXPECT_EQ(prompts.asked,
        QStringList({ QStringLiteral("Project Settings|Project Contains no alignment data. Should "
                                     "initial alignment data be created?") }));
    std::vector<unsigned long> tarvikCodes;
    std::vector<amath::Avec3<double>> tarvikPoints;
    std::vector<double> errors;
    project->database->getTarvikCoords(1, tarvikCodes, tarvikPoints, errors, false);
    EXPECT_TRUE(tarvikCodes.empty()) << "No leaves the database as it was";

    prompts.answer = UserPrompt::Yes;
    ASSERT_TRUE(runSettings([](ProjectSettingsWidget&) {}, true));
    project->database->getTarvikCoords(1, tarvikCodes, tarvikPoints, errors, false);
    EXPECT_EQ(tarvikCodes, codes);
    // The size is asserted before indexing. The second measured point was {4, 5, 6}, so its z must
    // come back as 6.
    ASSERT_EQ(tarvikPoints.size(), 2u);
    EXPECT_EQ(tarvikPoints[1].z, 6);

    // With alignment data nothing is asked.
    prompts.asked.clear();
    ASSERT_TRUE(runSettings([](ProjectSettingsWidget&) {}, true));
    EXPECT_TRUE(prompts.asked.isEmpty());
}
