/*
 * Drives the Kestrel main window through its camera workflow with real clicks, key presses and
 * menu actions, and checks the result in the widgets, in the project in memory and in the file on
 * disk. The fixture prepares scripted devices, a global camera database and a saved project, and
 * each test then opens a window on that project. Modal dialogs block the code that opens them, so
 * whatever answers them, a timer or a scoped prompt handler, has to exist before the click.
 * Expected serial lists depend on which cameras the fixture puts into the global and the project
 * database.
 */
#include "CameraBackend.h"
#include "HallCopy.h"
#include "core/camera/CalibratedCamera.h"
#include "core/camera/widgets/DialogCameraHandling.h"
#include "core/camera/widgets/DlgCameraSettings.h"
#include "core/database/DbCamera.h"
#include "core/geometry/Mapping.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/camera/CameraDatabaseFixture.h"
#include "tests/common/FixtureCameraTest.h"
#include "tests/common/TestUtil.h"
#include "tests/workflow/KestrelTestUtil.h"
#include "ui/mainwindow/widgets/MainWindowKestrel.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {

// Answers the next camera handling dialog as a user would: selects the rows of the serials in the
// calibration table and presses OK, or Cancel when no serial is given. Keeps the serials it offered.
class CameraHandlingAnswer
{
public:
    // Create this before the click that opens the dialog: the click returns only once the dialog
    // has closed, and until then the timer ticks inside the dialog's own event loop.
    explicit CameraHandlingAnswer(QStringList choose)
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this, choose] {
            auto* dialog = qobject_cast<DialogCameraHandling*>(QApplication::activeModalWidget());
            // Another modal widget, or a dialog not yet visible, is left alone; the next tick 5 ms
            // later looks again.
            if (!dialog || !dialog->isVisible())
                return;
            auto* table = dialog->findChild<QTableView*>(QStringLiteral("tw_globalCameras"));
            QAbstractItemModel* model = table->model();
            for (int row = 0; row < model->rowCount(); ++row) {
                // The serial is read from column 1, while the selection starts at column 0 and the
                // Rows flag extends it over the whole row.
                const QString serial = model->index(row, 1).data().toString();
                offered << serial;
                if (choose.contains(serial))
                    table->selectionModel()->select(
                        model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            }
            // The button follows from the requested serials, not from what was found: a serial
            // missing from the table still leads to OK, with no row selected for it.
            auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            QTest::mouseClick(
                buttons->button(choose.isEmpty() ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok),
                Qt::LeftButton);
            // The timer is not stopped here, so a second dialog during this object's life would be
            // answered too, raising the count to 2 and appending its serials to the offered ones.
            // A count of 0 proves that no dialog came up.
            ++answered;
        });
        timer.start();
    }
    QStringList offered;
    int answered = 0;

private:
    // The callback captures this object, so the timer has to be a member: it ends together with
    // the lists it writes to. Being declared last, it is destroyed first.
    QTimer timer;
};

// Serials of the cameras a project file lists, as Python's zlib and xml.etree read them.
QStringList camerasInFile(const QString& projectFile)
{
    // Starts at -1 so that an exit code which is never filled in fails the check below.
    int exitCode = -1;
    QString errors;
    // The script drops the four bytes in front of the zlib stream, the layout Qt's qCompress uses.
    // It therefore suits compressed project files only; on plain XML the decompression raises an
    // error and the exit code is not 0.
    const QString out = runPython(QStringLiteral("import sys, zlib, xml.etree.ElementTree as ET\n"
                                                 "data = open(sys.argv[1], 'rb').read()\n"
                                                 "root = ET.fromstring(zlib.decompress(data[4:]))\n"
                                                 "for camera in root.iter('CAMERAS'):\n"
                                                 "    for entry in camera.findall('CAMERA'):\n"
                                                 "        print(entry.findtext('SERIALNUMBER'))\n"),
        { projectFile }, &exitCode, &errors);
    EXPECT_EQ(exitCode, 0) << errors.toStdString();
    // Each serial is printed with a line end, so "7031\n5555\n" would split into three parts;
    // skipping the empty one leaves two.
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A saved project "hall" with three projectors and cameras 7031 and 5555 on fixture devices; the
// global camera database in the working folder offers 4242 and 6666 as well. Each test runs in its own
// working folder, as the program does in the folder it was started from.
class MainWindowCameras : public FixtureCameraTest
{
protected:
    // Leaves the members ready for openWindow(): the working folder is set first, then the
    // devices, the global database, the project folder with its own database, and last the project
    // file whose name goes into file.
    void SetUp() override
    {
        FixtureCameraTest::SetUp();
        // A skip in the base class returns only from the base function, so it has to be checked
        // here before anything is built on it.
        if (IsSkipped())
            return;
        previousFolder = QDir::currentPath();
        QDir::setCurrent(parent);
        // The returned script's address also serves as a mark for TearDown(): while it is null, no
        // devices were set up and none need taking away.
        script = &scriptDevices({ { "sorel-fixture-0", QStringLiteral("Model A S/N: 7031") },
            { "sorel-fixture-1", QStringLiteral("Model B S/N: 5555") },
            { "sorel-fixture-2", QStringLiteral("Model C S/N: 4242") },
            { "sorel-fixture-3", QStringLiteral("Model D S/N: 6666") } });
        {
            // The inner scope destroys this database object before the project is created and a
            // window opened. 5555 is left out of the global database, so dialogs offer three
            // serials although four devices exist.
            DbCamera global;
            ASSERT_TRUE(
                openCameraDatabase(global, QDir(parent).filePath(QStringLiteral("camera_global.dbz"))));
            for (const char* serial : { "7031", "4242", "6666" })
                ASSERT_TRUE(addPinhole(global, serial, std::string("L") + serial));
        }
        ASSERT_TRUE(SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("hall")));
        const QString folder = QDir(parent).filePath(QStringLiteral("hall"));
        // The project has a database of its own with exactly the two cameras that create() is
        // given below; 5555 is found only here.
        ASSERT_TRUE(writeCameraDatabase(folder, QStringLiteral("camera.dbz"), { "7031", "5555" }));
        SorelProjectKestrel project;
        ASSERT_TRUE(project.create(folder, QStringLiteral("hall"), 3,
            { identifier(QStringLiteral("7031")), identifier(QStringLiteral("5555")) },
            QStringLiteral("camera.dbz")));
        // A fatal failure in SetUp() keeps the test body from running, so the tests can rely on
        // two cameras in the order 7031, 5555.
        ASSERT_EQ(project.cameras.size(), 2u);
        file = project.projectFileName;
    }
    void TearDown() override
    {
        // The window goes first, while its devices, working folder and base fixture are still
        // there. GoogleTest calls TearDown() even after a skipped or failed SetUp(), hence the
        // conditions on the steps that follow.
        window.reset();
        // The other window tests run without devices.
        if (script)
            scriptDevices({});
        if (!parent.isEmpty())
            QDir::setCurrent(previousFolder);
        FixtureCameraTest::TearDown();
    }

    // Loads the saved project into a new window, replacing an earlier one. A failed load is
    // reported with EXPECT because ASSERT can't be used in a function that returns a value; the
    // test then runs on.
    MainWindowKestrel& openWindow()
    {
        window = std::make_unique<MainWindowKestrel>();
        EXPECT_TRUE(window->loadProject(file));
        return *window;
    }

    // Gives null if no descendant has both this object name and this type; many callers use the
    // result at once, so a renamed widget would crash the test instead of failing a check.
    template <typename T> T* child(const char* name) { return window->findChild<T*>(QLatin1String(name)); }

    // The serials in memory, in project order; the counterpart of camerasInFile(), which reads the
    // disk. The window must have a project open.
    QStringList projectSerials() const
    {
        QStringList serials;
        for (const CalibratedCamera* camera : window->currentProject()->cameras)
            serials << camera->serialNumber;
        return serials;
    }

    // The leading :: is needed because this member hides the free function of the same name.
    QAction* menuEntry(const QString& menu, const QString& text) { return ::menuEntry(*window, menu, text); }

    QString previousFolder;
    QString file;
    FixtureCameraScript* script = nullptr;
    RecordingOutputs outputs;
    std::unique_ptr<MainWindowKestrel> window;
};

// Tests tell pictures apart by their size, not their colour. The fill matters because a new QImage
// holds uninitialised pixels.
QImage filled(int width, int height, Qt::GlobalColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

} // namespace

TEST_F(MainWindowCameras, ChoosingACameraSelectsItAndMovesTheLiveView)
{
    MainWindowKestrel& w = openWindow();
    w.show();
    auto* combo = child<QComboBox>("cb_camera");
    ASSERT_EQ(combo->count(), 2);
    // The entry carries the serial as user data, so the check doesn't depend on the text shown.
    EXPECT_EQ(combo->itemData(1, Qt::UserRole).toString(), QStringLiteral("5555"));
    SorelProjectKestrel* project = w.currentProject();
    CalibratedCamera* first = project->getCamera("7031");
    CalibratedCamera* second = project->getCamera("5555");
    ASSERT_TRUE(first && second);
    ASSERT_EQ(project->selectedCamera, QStringLiteral("7031"));
    auto* view = child<QGraphicsView>("graphicsView");
    // Lists the size of each pixmap in the scene. A leftover picture would show as a second entry,
    // such as "40x30 32x24", and an empty scene gives an empty string.
    const auto shown = [view] {
        QStringList items;
        for (QGraphicsItem* item : view->scene()->items())
            if (auto* pixmap = dynamic_cast<QGraphicsPixmapItem*>(item))
                items << QStringLiteral("%1x%2").arg(pixmap->pixmap().width()).arg(pixmap->pixmap().height());
        return items.join(QLatin1Char(' '));
    };

    // The frame is emitted by hand in place of a running camera; processing events lets a queued
    // delivery reach the scene before the check.
    emit first->imageAvailable(filled(40, 30, Qt::red));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(), QStringLiteral("40x30")) << "one picture per frame of the selected camera";
    EXPECT_EQ(view->scene()->sceneRect(), QRectF(0, 0, 40, 30));

    // The key press changes the entry from 0 to 1 the way a user does, rather than by setting the
    // index in code.
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(project->selectedCamera, QStringLiteral("5555"));
    // The choice has to reach every projector, not just the project's selected serial; the
    // comparison is by pointer, so it must be the same camera object.
    for (const auto& entry : project->baseProjectors)
        EXPECT_EQ(entry.second->camera, second) << entry.first;

    emit second->imageAvailable(filled(32, 24, Qt::green));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(), QStringLiteral("32x24"));
    emit first->imageAvailable(filled(40, 30, Qt::red));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(), QStringLiteral("32x24")) << "the previous camera's pictures no longer reach the view";

    // A selection made elsewhere shows in the combo box without selecting again.
    project->setSelectedCamera(QStringLiteral("7031"));
    EXPECT_EQ(combo->currentIndex(), 0);
    // A picture still on its way when the selection went to no camera leaves the view empty.
    emit first->imageAvailable(filled(8, 8, Qt::blue));
    // No camera has the serial 0000. The order matters: the frame is emitted before the selection
    // changes and events run only afterwards, so the frame arrives when nothing is selected.
    project->setSelectedCamera(QStringLiteral("0000"));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(), QString());
}

// The cases run in order on the same settings, each starting from what the one before stored: the
// first two see no stored Vimba and expect index 1, the third finds "Vimba" and expects index 0.
TEST_F(MainWindowCameras, TheBackendChoiceIsStoredForTheNextStart)
{
    openWindow();
    QAction* entry = menuEntry(QStringLiteral("Help"), QStringLiteral("Camera Backend..."));
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->isEnabled());
    struct Case
    {
        const char* name;
        // No value stands for a cancelled dialog. An empty stored text means that the setting must
        // stay as it was, and boxes is the number of messages expected afterwards.
        std::optional<QString> answer;
        QString stored;
        int boxes;
    };
    const Case cases[] = {
        { "cancelled", std::nullopt, QString(), 0 },
        { "Vimba", QStringLiteral("Vimba"), QStringLiteral("Vimba"), 1 },
        { "back to Daheng", QStringLiteral("Daheng"), QStringLiteral("Daheng"), 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = QSettings().value(QStringLiteral("cameraBackend")).toString();
        std::vector<UserPrompt::ItemRequest> asked;
        // Takes the place of the item dialog for this pass of the loop: it records the request for
        // the checks below and returns the case's answer.
        UserPrompt::ScopedItemHandler choose([&](const UserPrompt::ItemRequest& request) {
            asked.push_back(request);
            return c.answer;
        });
        PromptAnswers boxes;
        entry->trigger();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].title, QStringLiteral("Camera Backend"));
        EXPECT_EQ(asked[0].label, QStringLiteral("Type"));
        EXPECT_EQ(asked[0].items, (QStringList { "Vimba", "Daheng" }));
        EXPECT_FALSE(asked[0].editable);
        // The stored choice is preselected; Daheng without one.
        EXPECT_EQ(asked[0].current, before == QStringLiteral("Vimba") ? 0 : 1);
        EXPECT_EQ(QSettings().value(QStringLiteral("cameraBackend")).toString(),
            c.stored.isEmpty() ? before : c.stored);
        EXPECT_EQ(boxes.asked.size(), c.boxes);
        if (c.boxes) {
            // Prompts are recorded as title and text joined by a bar, which is the form of the
            // expected strings throughout these tests.
            EXPECT_EQ(boxes.asked[0],
                QStringLiteral(
                    "Camera Backend|Backend switch will take effect after restart of application."));
        }
    }
}

// One chain of steps in which each block needs the result of the one before: 7031, 5555 gains 4242
// at the end, 5555 becomes 6666, then 4242 and 6666 are removed, and the last camera is refused.
// After each successful change the file and the project in memory must agree.
TEST_F(MainWindowCameras, AddingExchangingAndRemovingCamerasEndInTheProjectFile)
{
    MainWindowKestrel& w = openWindow();
    w.show();
    {
        PromptAnswers ok;
        w.enterServiceMode();
    }
    auto* add = child<QToolButton>("tb_addCamera");
    auto* exchange = child<QToolButton>("tb_replaceCamera");
    auto* remove = child<QToolButton>("tb_delCamera");
    ASSERT_TRUE(add->isVisible() && add->isEnabled());

    {
        // Cancelled: nothing saved, the camera system on again.
        CameraHandlingAnswer cancel({});
        PromptAnswers none;
        QTest::mouseClick(add, Qt::LeftButton);
        EXPECT_EQ(cancel.answered, 1);
        // 7031 is offered although the project already has it, and 5555 is not, since the list
        // comes from the global database alone.
        EXPECT_EQ(cancel.offered, (QStringList { "7031", "4242", "6666" }))
            << "the global database of the working folder";
        EXPECT_EQ(projectSerials(), (QStringList { "7031", "5555" }));
        EXPECT_TRUE(child<QAction>("actionToggleCamera")->isChecked());
        EXPECT_FALSE(w.currentProject()->SIMUL);
    }
    {
        CameraHandlingAnswer choose({ QStringLiteral("4242") });
        PromptAnswers none;
        QTest::mouseClick(add, Qt::LeftButton);
        EXPECT_EQ(choose.answered, 1);
        EXPECT_TRUE(none.asked.isEmpty()) << none.asked.join('\n').toStdString();
        EXPECT_EQ(camerasInFile(file), (QStringList { "7031", "5555", "4242" }));
        EXPECT_EQ(projectSerials(), (QStringList { "7031", "5555", "4242" }));
        EXPECT_EQ(child<QComboBox>("cb_camera")->count(), 3) << "the load rebuilt the combo box";
        // The change is saved as part of adding the camera, so nothing is left unsaved afterwards.
        EXPECT_FALSE(w.currentProject()->isModified());
        EXPECT_TRUE(child<QAction>("actionToggleCamera")->isChecked());
    }
    {
        // The exchange asks first; Cancel ends it before the dialog.
        CameraHandlingAnswer choose({ QStringLiteral("7031") });
        PromptAnswers cancel(UserPrompt::Cancel);
        QTest::mouseClick(exchange, Qt::LeftButton);
        EXPECT_EQ(cancel.asked,
            QStringList {
                "Exchange Cameras|This will permanently remove data captured or associated with current "
                "camera from project." });
        // The answerer was ready to choose 7031, so a count of 0 shows that the dialog never
        // opened.
        EXPECT_EQ(choose.answered, 0);
    }
    {
        // The selected camera is exchanged in its place.
        child<QComboBox>("cb_camera")->setCurrentIndex(1);
        ASSERT_EQ(w.currentProject()->selectedCamera, QStringLiteral("5555"));
        CameraHandlingAnswer choose({ QStringLiteral("6666") });
        PromptAnswers ok;
        QTest::mouseClick(exchange, Qt::LeftButton);
        EXPECT_EQ(choose.answered, 1);
        EXPECT_EQ(ok.asked.size(), 1);
        // The new serial takes the middle position of the old one; a removal followed by an
        // addition would have given 7031, 4242, 6666.
        EXPECT_EQ(camerasInFile(file), (QStringList { "7031", "6666", "4242" }));
        EXPECT_EQ(projectSerials(), (QStringList { "7031", "6666", "4242" }));
    }
    {
        // Index 2 is 4242, the camera added above. Its removal leaves two entries, so index 1 is
        // 6666 for the second removal.
        child<QComboBox>("cb_camera")->setCurrentIndex(2);
        PromptAnswers ok;
        QTest::mouseClick(remove, Qt::LeftButton);
        EXPECT_EQ(ok.asked,
            QStringList {
                "Remove Camera|This will permanently remove the current camera and assosiated camera "
                "positions from current project." });
        EXPECT_EQ(camerasInFile(file), (QStringList { "7031", "6666" }));
        EXPECT_EQ(projectSerials(), (QStringList { "7031", "6666" }));
        child<QComboBox>("cb_camera")->setCurrentIndex(1);
        QTest::mouseClick(remove, Qt::LeftButton);
        EXPECT_EQ(projectSerials(), QStringList { "7031" });
        // The two removals left their questions in the list; clearing it makes the refusal the
        // only entry to compare.
        ok.asked.clear();
        QTest::mouseClick(remove, Qt::LeftButton);
        EXPECT_EQ(ok.asked, QStringList { "Remove Camera|A project must contain at least one camera." })
            << "refused before any question";
        EXPECT_EQ(camerasInFile(file), QStringList { "7031" });
    }
}

// The plain XML of a converted Tarvik project: a camera change saves it in that form and loads it again.
TEST_F(MainWindowCameras, ACameraChangeReloadsAPlainXmlProject)
{
    {
        // Reads the compressed file and writes it back to the same path with the flag off, so the
        // project is already plain when the window opens it.
        qtXmlSettings document;
        ASSERT_TRUE(document.loadFile(file, true, false));
        ASSERT_TRUE(document.saveFile(file, false));
    }
    // Opened the way the Tarvik build opens it, so that only the reload is put to the test.
    window = std::make_unique<MainWindowKestrel>();
    ASSERT_TRUE(window->loadProject(file));
    MainWindowKestrel& w = *window;
    w.show();
    {
        PromptAnswers ok;
        w.enterServiceMode();
    }
    // Index 1 is 5555, so the removal has to leave 7031 alone.
    child<QComboBox>("cb_camera")->setCurrentIndex(1);
    PromptAnswers ok;
    QTest::mouseClick(child<QToolButton>("tb_delCamera"), Qt::LeftButton);
    // The single box is the question before the removal; a further message, for instance about a
    // reload that failed, would raise the count and is printed.
    EXPECT_EQ(ok.asked.size(), 1) << ok.asked.join('\n').toStdString();
    ASSERT_TRUE(w.isProjectOpen());
    EXPECT_EQ(w.currentProject()->projectFileName, file);
    EXPECT_EQ(projectSerials(), QStringList { "7031" });
    EXPECT_EQ(child<QComboBox>("cb_camera")->count(), 1);
    qtXmlSettings plain;
    EXPECT_TRUE(plain.loadFile(file, false, false)) << "saved in the form it was read";
}

// After a damaged project was refused, nothing of the project before stays in view.
TEST_F(MainWindowCameras, AFailedLoadLeavesNoPanelShowingTheProjectBefore)
{
    // Each panel is first filled and checked to be filled, because finding it empty after the
    // failed load would otherwise prove nothing.
    MainWindowKestrel& w = openWindow();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    {
        PromptAnswers ok;
        w.enterServiceMode();
    }
    // Positions with their coloured cells, a cylinder of radius 7.5 m and a live picture.
    for (int i = 0; i < 2; ++i)
        QTest::mouseClick(child<QToolButton>("tb_addCameraPosition"), Qt::LeftButton);
    auto* positions = child<QTableWidget>("tw_positions");
    ASSERT_EQ(positions->rowCount(), 2);
    Mapping* screen = w.currentProject()->screens.front();
    // The fields are set directly on the model, so the signal has to be emitted by hand for the
    // editors to take them over. The radius is in millimetres: 7500 for 7.5 m.
    screen->mappingType = Mapping::Cylindrical;
    screen->cylinder.radius = 7500;
    emit screen->settingsChanged();
    auto* radius = w.findChild<QDoubleSpinBox*>(QStringLiteral("ed_mapping_cyl_radius"));
    auto* type = w.findChild<QComboBox*>(QStringLiteral("cb_screenType"));
    ASSERT_TRUE(radius && type);
    ASSERT_EQ(radius->value(), 7500);
    const QString cylindrical = type->currentText();
    emit w.currentProject()->getCamera("7031")->imageAvailable(filled(40, 30, Qt::red));
    QCoreApplication::processEvents();
    auto* view = child<QGraphicsView>("graphicsView");
    ASSERT_FALSE(view->scene()->items().isEmpty());
    ASSERT_EQ(child<QComboBox>("cb_camera")->count(), 2);
    ASSERT_EQ(child<QListView>("lv_projector")->model()->rowCount(), 3);
    auto* projectors = child<QListView>("lv_projector");
    // Selecting a projector is what fills the name field, which the end of the test expects to be
    // empty again.
    projectors->setCurrentIndex(projectors->model()->index(0, 0));
    auto* name = child<QLineEdit>("le_name");
    ASSERT_FALSE(name->text().isEmpty());

    const QString damaged = QDir(parent).filePath(QStringLiteral("damaged/config.hvlconfig"));
    // QFile creates a file but not its folder, so the folder has to be made first.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(damaged).absolutePath()));
    {
        // Keeps the first half of the bytes, so 4000 would become 2000: the start is genuine but
        // the data breaks off. The block closes both files, which writes the copy out before it is
        // loaded.
        QFile whole(file);
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        QFile cut(damaged);
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(whole.read(whole.size() / 2));
    }
    UserPrompt::ScopedFileHandler chooser([&](const UserPrompt::FileRequest&) { return damaged; });
    PromptAnswers answers(UserPrompt::Ok);
    child<QAction>("actionLoadProject")->trigger();
    // From here on only widgets are asked: the screen pointer above belongs to the project that
    // was open before.
    ASSERT_FALSE(w.isProjectOpen());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Kestrel Demo 6.0.1 alpha - No Project"));
    EXPECT_EQ(child<QListView>("lv_projector")->model()->rowCount(), 0);
    EXPECT_EQ(positions->rowCount(), 0);
    EXPECT_EQ(child<QComboBox>("cb_camera")->count(), 0);
    EXPECT_EQ(child<QComboBox>("cb_positionCamera")->count(), 0);
    // Only the old values are ruled out here; which defaults the editors return to is left open.
    EXPECT_NE(type->currentText(), cylindrical);
    EXPECT_NE(radius->value(), 7500);
    EXPECT_TRUE(view->scene()->items().isEmpty());
    EXPECT_TRUE(name->text().isEmpty()) << name->text().toStdString();
    // A picture still on its way from a camera of the project that went shows nowhere.
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->scene()->items().isEmpty());
}

// Help > Camera Backend...: the dialog is wide enough for its own title.
TEST_F(MainWindowCameras, TheBackendDialogHasRoomForItsTitle)
{
    openWindow();
    window->show();
    QAction* entry = menuEntry(QStringLiteral("Help"), QStringLiteral("Camera Backend..."));
    ASSERT_TRUE(entry);
    bool seen = false;
    // The first function opens the dialog and the second runs while it is up. The seen flag makes
    // sure that the checks inside the second were really reached.
    EXPECT_TRUE(withModalDialog([&] { entry->trigger(); },
        [&](QDialog& dialog) {
            seen = true;
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Camera Backend"));
            // The title bar's text beside its icon and three buttons.
            EXPECT_GE(dialog.width(), dialog.fontMetrics().horizontalAdvance(dialog.windowTitle()) + 150)
                << dialog.width();
            dialog.reject();
        }));
    EXPECT_TRUE(seen);
    // Rejecting the dialog must not write the key at all, not even with an empty value.
    EXPECT_FALSE(QSettings().contains(QStringLiteral("cameraBackend")));
}

TEST_F(MainWindowCameras, AFailedSaveKeepsTheNewCameraAndLoadsNothing)
{
    MainWindowKestrel& w = openWindow();
    // A name of 250 characters leaves no room for the temporary file beside it, so the save fails;
    // the file there is the project as it was before the change.
    const QString longName = QDir(QFileInfo(file).absolutePath()).filePath(QString(250, QLatin1Char('p')));
    // Common file systems allow 255 characters in a name, so the copy itself succeeds, but only
    // five remain for anything appended to the name.
    ASSERT_TRUE(QFile::copy(file, longName));
    // Redirects the next save to the long name without saving or loading anything now.
    w.currentProject()->projectFileName = longName;
    // Copies the camera pointers so that the end of the test can tell whether the objects were
    // kept: a reload would have built new ones.
    const std::vector<CalibratedCamera*> before = w.currentProject()->cameras;

    CameraHandlingAnswer choose({ QStringLiteral("4242") });
    PromptAnswers ok;
    // Called directly, since the window is neither shown nor in service mode here and the test is
    // about the save.
    w.addCamera();
    EXPECT_EQ(choose.answered, 1);
    ASSERT_EQ(ok.asked.size(), 1);
    EXPECT_TRUE(ok.asked[0].contains(QLatin1String("could not be saved"))) << ok.asked[0].toStdString();
    EXPECT_EQ(projectSerials(), (QStringList { "7031", "5555", "4242" })) << "the change stays in memory";
    EXPECT_TRUE(w.currentProject()->isModified());
    ASSERT_GE(w.currentProject()->cameras.size(), 2u);
    EXPECT_EQ(w.currentProject()->cameras[0], before[0]) << "nothing was loaded again";
    // The file still lists two cameras while memory has three, which is why the project counts as
    // modified and the title ends in an asterisk.
    EXPECT_EQ(camerasInFile(longName), (QStringList { "7031", "5555" }));
    EXPECT_TRUE(w.windowTitle().endsWith(QLatin1Char('*')));
}

// SIMUL is the reverse of the toggle: checked means real cameras and SIMUL false. The test goes
// from on to off and on again, and then tries to switch on without a selected camera.
TEST_F(MainWindowCameras, TheToggleSwitchesTheCameraSystemAndTheButtonsFollowIt)
{
    MainWindowKestrel& w = openWindow();
    w.show();
    SorelProjectKestrel* project = w.currentProject();
    auto* toggle = child<QAction>("actionToggleCamera");
    ASSERT_TRUE(toggle->isEnabled());
    ASSERT_TRUE(toggle->isChecked());
    ASSERT_FALSE(project->SIMUL);

    PromptAnswers boxes;
    QTest::mouseClick(child<QPushButton>("pb_cameraInfo"), Qt::LeftButton);
    EXPECT_EQ(boxes.asked, QStringList { "Camera Info|Type:   cam2k\nFocal length:   7.8" });

    {
        // The settings show the camera without its lens and leave the camera running as it was.
        QStringList seen;
        // Declared after the list its callback fills by reference, so it is destroyed before that
        // list.
        QTimer closer;
        closer.setInterval(5);
        QObject::connect(&closer, &QTimer::timeout, [&seen] {
            auto* dialog = qobject_cast<DlgCameraSettings*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            // Booleans are written as 0 or 1: "lens 0" means the lens group is hidden, and "type 0
            // 0" means index 0 in a disabled combo box.
            auto* lensType = dialog->findChild<QComboBox*>(QStringLiteral("cb_lenstype"));
            seen << QStringLiteral("lens %1").arg(
                dialog->findChild<QWidget*>(QStringLiteral("groupBox_lens"))->isVisible())
                 << QStringLiteral("type %1 %2").arg(lensType->currentIndex()).arg(lensType->isEnabled());
            for (const char* name : { "sb_fov", "sb_radius", "sb_centerX", "sb_centerY" })
                seen << QStringLiteral("%1 %2")
                            .arg(QLatin1String(name))
                            .arg(dialog->findChild<QWidget*>(QLatin1String(name))->isEnabled());
            dialog->reject();
        });
        closer.start();
        QTest::mouseClick(child<QPushButton>("pb_cameraParam"), Qt::LeftButton);
        // The exact list also shows that the dialog was handled once, as a second pass would
        // append the six entries again.
        EXPECT_EQ(seen,
            (QStringList {
                "lens 0", "type 0 0", "sb_fov 0", "sb_radius 0", "sb_centerX 0", "sb_centerY 0" }));
        EXPECT_EQ(project->getCamera("7031")->state(), QCamera::ActiveState);
    }

    toggle->trigger();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_TRUE(project->SIMUL);
    EXPECT_FALSE(child<QAction>("actionTake")->isEnabled());
    boxes.asked.clear();
    QTest::mouseClick(child<QPushButton>("pb_cameraParam"), Qt::LeftButton);
    // Nothing stands before the bar because this message box has an empty title.
    EXPECT_EQ(boxes.asked, QStringList { "|no camera connected or initlized." });
    child<QAction>("action_reinitialize_cameras")->trigger();
    EXPECT_TRUE(project->SIMUL) << "a deactivated camera system stays so";

    toggle->trigger();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_FALSE(project->SIMUL);
    EXPECT_TRUE(child<QAction>("actionTake")->isEnabled());

    // No selected camera: the warning, and the action keeps what the user gave it.
    project->setSelectedCamera(QStringLiteral("0000"));
    boxes.asked.clear();
    // setChecked() changes the state without emitting triggered; trigger() then flips it back to
    // checked and runs the action. The one warning expected below thus covers both calls.
    toggle->setChecked(false);
    toggle->trigger();
    EXPECT_EQ(boxes.asked, QStringList { "Kestrel|Can't select current camera." });
    EXPECT_TRUE(toggle->isChecked());
    boxes.asked.clear();
    for (const char* button : { "pb_cameraInfo", "pb_cameraParam" })
        QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton);
    // One warning for each of the two buttons, and no dialog opens in either case.
    EXPECT_EQ(boxes.asked,
        (QStringList { "Kestrel|Can't select current camera.", "Kestrel|Can't select current camera." }));
}
