/*
 * Checks how the main window changes the resolution of selected projectors, reports the selected
 * channels, and adds and removes screens. writeHall saves a hall with the sizes, dot layouts and
 * screens a test needs, openHall loads it into a fresh window, and the test then acts on rows,
 * menu entries and buttons as a user would. Results are read from three places that have to agree:
 * the widgets, the open project with its change signals, and the database file. changeResolution
 * needs an open window, and the rows have to be selected beforehand.
 */
#include "HallCopy.h"
#include "core/database/DbSqlite3.h"
#include "core/geometry/Mapping.h"
#include "core/project/HvlChannel.h"
#include "core/project/UserPrompt.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/RawDb.h"
#include "tests/common/TestUtil.h"
#include "tests/workflow/KestrelTestUtil.h"
#include "tests/workflow/WorkerProject.h"
#include "ui/mainwindow/widgets/DlgResolution.h"
#include "ui/mainwindow/widgets/MainWindowKestrel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

// One projector of the hall: its number, stored size and the dot layout of its capture object.
struct HallProjector
{
    int num;
    int width, height;
    // One value serves two sides: `top` also fills the bottom paddings and `left` the right ones,
    // in both sets of paddings of the capture object.
    int radius, top, left;
};

// What the user does in the resolution dialog: the size typed over the one shown (empty keeps it)
// and the key that ends it.
struct DialogInput
{
    QString width;
    QString height;
    // Return accepts the dialog and Escape cancels it, so the default input accepts the values as
    // shown.
    Qt::Key key = Qt::Key_Return;
};

// What the dialog showed, read when it opened.
struct DialogSeen
{
    int count = 0;
    QString title;
    int width = 0;
    int height = 0;
};

QStringList itemTexts(const QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// Lists the types in the order of the project's screens, so that one comparison checks both which
// screens remain and where they stand.
std::vector<int> screenTypes(const SorelProjectBase& project)
{
    std::vector<int> types;
    for (const Mapping* screen : project.screens)
        types.push_back(screen->getMappingType());
    return types;
}

// Keeps one window at a time and numbers its halls, so a test can write and open several in turn.
class ScreensWindowTest : public WindowFixture
{
protected:
    // The hall of projectors 0, 2 and 5 with the given sizes and layouts and screens of the given types
    // after its first one, saved and copied into a folder of its own below the test's folder; returns its
    // project file.
    QString writeHall(
        const std::vector<HallProjector>& projectors, const std::vector<Mapping::Type>& addedScreens = {})
    {
        // The counter gives each hall its own folder, hall0, hall1 and so on, which keeps a later
        // case from meeting the files of an earlier one.
        const QString target = writeHallCopy(
            parent, QStringLiteral("hall%1").arg(halls++), { 0, 2, 5 }, [&](WorkerProject& hall) {
                for (const HallProjector& p : projectors) {
                    // The record is read whole, changed in two fields and written back, so the
                    // projector's other settings stay as they were.
                    ProjectorData data = hall.project.getProjectorDataByNum(p.num);
                    data.res_x = p.width;
                    data.res_y = p.height;
                    hall.project.updateProjectorData(data);
                    Cprojector_base* base = hall.project.getBaseProjector(p.num);
                    EXPECT_TRUE(base);
                    // The EXPECT above reports a missing capture object without stopping, so the
                    // loop has to step over it before using the pointer.
                    if (!base)
                        continue;
                    base->dotRadius = p.radius;
                    base->paddingTop = base->paddingBottom = base->tarvikPaddingTop
                        = base->tarvikPaddingBottom = p.top;
                    base->paddingLeft = base->paddingRight = base->tarvikPaddingLeft
                        = base->tarvikPaddingRight = p.left;
                }
                // The hall already has one screen, so the first type added here ends up at index
                // 1.
                for (Mapping::Type type : addedScreens)
                    hall.project.addScreen(type);
                EXPECT_TRUE(writeCameraDatabase(hall.folder, QStringLiteral("camera.dbz"), { "7031" }));
            });
        return QDir(target).filePath(QLatin1String(SorelProjectBase::kProjectFileName));
    }

    MainWindowKestrel& openHall(const QString& file)
    {
        // Each window takes over standard output from the one before, so they never overlap.
        window.reset();
        window = std::make_unique<MainWindowKestrel>();
        EXPECT_TRUE(window->loadProject(file));
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *window;
    }

    // Gives null when the window has no child of that type and name; the callers use the result
    // unchecked, so the names must match the form.
    template <typename T> T* child(const char* name) { return window->findChild<T*>(QLatin1String(name)); }

    // Clicks the rows of the projector list, the later ones with Ctrl held.
    void selectProjectorRows(const std::vector<int>& rows)
    {
        // The first click without a modifier replaces the selection and the ones with Ctrl extend
        // it, so the order of `rows` becomes the order of selection. The clicks go to the viewport
        // because that is the widget which receives mouse events for the rows.
        auto* list = child<QListView>("lv_projector");
        for (size_t i = 0; i < rows.size(); ++i) {
            const QRect cell = list->visualRect(list->model()->index(rows[i], 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, i == 0 ? Qt::NoModifier : Qt::ControlModifier,
                cell.center());
        }
    }

    // Chooses "Change Projector Resolution..." and answers its dialog, when one opens, with `input`.
    DialogSeen changeResolution(const DialogInput& input)
    {
        // An exit an earlier test asked for outside any event loop would end the dialog's loop at once;
        // a turn of the application's own loop clears it.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QApplication::exec();
        DialogSeen seen;
        // Triggering the entry blocks until the dialog closes. The timer keeps firing inside the
        // dialog's own event loop and can therefore answer it from there; when no dialog opens,
        // `seen.count` stays 0.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<DlgResolution*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Stopped before any typing, so a later timeout cannot handle the same dialog a second
            // time.
            poll.stop();
            ++seen.count;
            seen.title = dialog->windowTitle();
            // The sizes are read before the typing below replaces them, so they are the ones the
            // dialog opened with.
            seen.width = dialog->ed_width->value();
            seen.height = dialog->ed_height->value();
            for (auto entry : { std::make_pair(dialog->ed_width, input.width),
                     std::make_pair(dialog->ed_height, input.height) })
                if (!entry.second.isEmpty()) {
                    entry.first->selectAll();
                    QTest::keyClicks(entry.first, entry.second);
                }
            QTest::keyClick(dialog->ed_width, input.key);
            // A dialog still open after the key would block the test.
            QTimer::singleShot(500, dialog, &QDialog::reject);
        });
        poll.start();
        QAction* entry = nullptr;
        for (QAction* action : child<QMenu>("menuTools")->actions())
            if (action->text() == QLatin1String("Change Projector Resolution..."))
                entry = action;
        EXPECT_TRUE(entry);
        if (entry) {
            EXPECT_TRUE(entry->isEnabled());
            entry->trigger();
        }
        return seen;
    }

    // "res_x x res_y" of every projector row on disk, by number.
    std::map<int, std::string> storedSizes()
    {
        // Opens the database file separately from the project, so the result shows what has been
        // written and not what the project holds in memory.
        RawDb raw(window->currentProject()->databasePath(), kTestDatabaseKey, false);
        std::map<int, std::string> sizes;
        for (const auto& row : raw.rows("SELECT num, res_x, res_y FROM projector"))
            sizes[std::stoi(row[0])] = row[1] + "x" + row[2];
        return sizes;
    }

    int halls = 0;
    RecordingOutputs outputs;
};

// All three projectors are set to 960 x 1080: the width is typed, the height stays as shown for
// the first one. Projector 2 already has that size and must be left alone, without even a change
// signal. The other two get the new size and a dot layout scaled to match.
TEST_F(ScreensWindowTest, ResolutionChangeRewritesOnlyProjectorsNotYetAtTheNewSize)
{
    const QString file = writeHall(
        { { 0, 1920, 1080, 21, 9, 15 }, { 2, 960, 1080, 21, 9, 15 }, { 5, 3840, 2160, 21, 9, 15 } });
    MainWindowKestrel& w = openHall(file);
    selectProjectorRows({ 0, 1, 2 });
    SorelProjectKestrel* project = w.currentProject();
    // The spies start after the selection, so they count just what the command causes.
    QSignalSpy listRebuilt(child<QListView>("lv_projector")->model(), &QAbstractItemModel::modelReset);
    QSignalSpy projectChanged(project, &SorelProjectBase::settingsChanged);
    QSignalSpy changed2(project->getBaseProjector(2), &Cprojector_base::settingsChanged);
    const DialogSeen seen = changeResolution({ QStringLiteral("960"), QString(), Qt::Key_Return });

    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.title, QLatin1String("Change Resolution"));
    EXPECT_EQ(seen.width, 1920);
    EXPECT_EQ(seen.height, 1080);
    EXPECT_EQ(storedSizes(),
        (std::map<int, std::string> { { 0, "960x1080" }, { 2, "960x1080" }, { 5, "960x1080" } }));
    // 0 halved across: 21 -> 10, 15 -> 7, vertical kept; 5 quartered across and halved down.
    const struct
    {
        // Scaled values lose their fraction. For projector 5, a quarter across turns 21 into 5
        // (5.25) and 15 into 3 (3.75), and half down turns 9 into 4 (4.5). The radius follows the
        // stronger reduction.
        int num, radius, top, left;
    } expected[] = { { 0, 10, 9, 7 }, { 2, 21, 9, 15 }, { 5, 5, 4, 3 } };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.num);
        const Cprojector_base* base = project->getBaseProjector(e.num);
        EXPECT_EQ(base->dotRadius, e.radius);
        EXPECT_EQ(base->paddingTop, e.top);
        EXPECT_EQ(base->tarvikPaddingBottom, e.top);
        EXPECT_EQ(base->paddingLeft, e.left);
        EXPECT_EQ(base->tarvikPaddingRight, e.left);
    }
    EXPECT_TRUE(changed2.isEmpty());
    // The project's own change signals refresh the window as after any edit; the command adds one.
    EXPECT_EQ(listRebuilt.count(), projectChanged.count() + 1);
    // The new sizes can already be read from the database file, yet the project still counts as
    // modified and the title carries its star.
    EXPECT_TRUE(project->isModified());
    EXPECT_TRUE(w.windowTitle().endsWith(QLatin1String("*")));
    const QAbstractItemModel* list = child<QListView>("lv_projector")->model();
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(list->index(row, 0).data().toString().endsWith(QLatin1String(", 960x1080)")))
            << list->index(row, 0).data().toString().toStdString();
}

// Each case has to end with the stored sizes, the layout of projector 5 and the modified state as
// they were. Row 2 of the list is projector 5, whose size of 3840 x 2160 is shown and accepted
// without typing.
TEST_F(ScreensWindowTest, ResolutionChangeLeavesEverythingWithoutSelectionOnCancelAndWhenUnchanged)
{
    // Projector 5 is a 4K projector: the dialog shows its size, so accepting it as shown changes nothing.
    const struct
    {
        const char* name;
        std::vector<int> rows;
        DialogInput input;
        int dialogs;
        int shownWidth, shownHeight;
        QStringList warnings;
    } cases[] = {
        { "no selection", {}, {}, 0, 0, 0,
            { QStringLiteral("Change Resolution|At least one projector needs to be selected.") } },
        { "cancelled", { 0, 2 }, { QStringLiteral("960"), QStringLiteral("600"), Qt::Key_Escape }, 1, 1920,
            1080, {} },
        { "4K accepted as shown", { 2 }, {}, 1, 3840, 2160, {} },
    };
    const QString file = writeHall({ { 0, 1920, 1080, 21, 9, 15 }, { 5, 3840, 2160, 21, 9, 15 } });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases open the same hall again; this works because none of them is allowed to change
        // it.
        MainWindowKestrel& w = openHall(file);
        selectProjectorRows(c.rows);
        SorelProjectKestrel* project = w.currentProject();
        // Read before the command runs, to have the state on disk for comparison afterwards.
        const std::map<int, std::string> before = storedSizes();
        QSignalSpy projectChanged(project, &SorelProjectBase::settingsChanged);
        QSignalSpy layoutChanged(project->getBaseProjector(5), &Cprojector_base::settingsChanged);
        PromptAnswers answers(UserPrompt::Ok);
        const DialogSeen seen = changeResolution(c.input);

        EXPECT_EQ(seen.count, c.dialogs);
        EXPECT_EQ(seen.width, c.shownWidth);
        EXPECT_EQ(seen.height, c.shownHeight);
        EXPECT_EQ(answers.asked, c.warnings);
        EXPECT_EQ(storedSizes(), before);
        EXPECT_EQ(before.at(5), "3840x2160");
        EXPECT_EQ(project->getBaseProjector(5)->dotRadius, 21);
        EXPECT_EQ(project->getBaseProjector(5)->paddingLeft, 15);
        EXPECT_TRUE(projectChanged.isEmpty());
        EXPECT_TRUE(layoutChanged.isEmpty());
        EXPECT_FALSE(project->isModified());
    }
}

// Projector 2 has a stored width of 0, so there is no old size from which to derive a scale. It
// gets the new size but keeps radius 21 and paddings 15 and 9, and the user is told so. Projector
// 0 in the same selection is still rescaled, from 21 to 10.
TEST_F(ScreensWindowTest, ResolutionChangeOfAProjectorWithoutStoredSizeKeepsItsLayoutAndSaysSo)
{
    const QString file = writeHall({ { 0, 1920, 1080, 21, 9, 15 }, { 2, 0, 1080, 21, 9, 15 } });
    MainWindowKestrel& w = openHall(file);
    // Row 1 is clicked first so that the projector with the missing width is the one that fills
    // the dialog.
    selectProjectorRows({ 1, 0 });
    PromptAnswers answers(UserPrompt::Ok);
    const DialogSeen seen = changeResolution({ QStringLiteral("960"), QString(), Qt::Key_Return });

    // The first selected row fills the dialog, a stored 0 shown as the smallest size.
    EXPECT_EQ(seen.width, 1);
    EXPECT_EQ(seen.height, 1080);
    EXPECT_EQ(storedSizes().at(2), "960x1080");
    EXPECT_EQ(storedSizes().at(0), "960x1080");
    const Cprojector_base* unscaled = w.currentProject()->getBaseProjector(2);
    EXPECT_EQ(unscaled->dotRadius, 21);
    EXPECT_EQ(unscaled->paddingLeft, 15);
    EXPECT_EQ(unscaled->paddingTop, 9);
    EXPECT_EQ(w.currentProject()->getBaseProjector(0)->dotRadius, 10);
    ASSERT_EQ(answers.asked.size(), 1);
    EXPECT_EQ(answers.asked[0],
        QLatin1String("Change Resolution|No resolution was stored for projector 2, so its dot layout was not "
                      "rescaled."));
}

// Clicking row 2 and then row 0 has to give channels 5 and 0, not the list order 0 and 5. Before
// any click the result is empty.
TEST_F(ScreensWindowTest, SelectedChannelsFollowTheSelectionOrder)
{
    const QString file = writeHall({});
    MainWindowKestrel& w = openHall(file);
    EXPECT_TRUE(w.selectedChannels().empty());
    selectProjectorRows({ 2, 0 });
    std::vector<int> numbers;
    for (const HvlChannel* channel : w.selectedChannels())
        numbers.push_back(channel->getNumber());
    EXPECT_EQ(numbers, (std::vector<int> { 5, 0 }));
}

// Removing the second of three screens leaves the entries "0" and "1": they are positions, not
// fixed names, and are counted anew. With a single screen the button must do nothing, so neither
// signals nor the modified mark may appear.
TEST_F(ScreensWindowTest, ScreenSelectorCountsFromZeroAndRemovesTheCurrentScreenButNeverTheLast)
{
    const struct
    {
        const char* name;
        std::vector<Mapping::Type> added;
        int current;
        QStringList itemsAfter;
        std::vector<int> typesAfter;
        // Doubles as the switch for the whole case: 1 means that the removal took place, 0 that
        // nothing changed.
        int modifiedSignals;
    } cases[] = {
        { "three screens, the second removed", { Mapping::Cylindrical, Mapping::SphericalPolar }, 1,
            { QStringLiteral("0"), QStringLiteral("1") }, { Mapping::Orthographic, Mapping::SphericalPolar },
            1 },
        { "one screen kept", {}, 0, { QStringLiteral("0") }, { Mapping::Orthographic }, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindowKestrel& w = openHall(writeHall({}, c.added));
        SorelProjectKestrel* project = w.currentProject();
        auto* selector = child<QComboBox>("cb_screens");
        EXPECT_EQ(itemTexts(selector).size(), int(c.added.size()) + 1);
        EXPECT_EQ(itemTexts(selector).value(0), QLatin1String("0"));
        EXPECT_EQ(selector->currentIndex(), 0);
        // The dock edits the first screen of an open project; its selector row stays out of sight.
        for (const char* name : { "cb_screens", "label_screens", "tb_addScreen", "tb_delScreen" })
            EXPECT_FALSE(child<QWidget>(name)->isVisible()) << name;
        // The row of controls is hidden, but the selector can still be set from code and click()
        // works on any enabled button, shown or not.
        selector->setCurrentIndex(c.current);
        // Becomes null once the screen is destroyed, so the end of the removed object can be
        // checked without touching freed memory.
        QPointer<Mapping> current = project->screens[size_t(c.current)];
        // Created after the selector was moved, so that choosing a screen is not counted as a
        // change.
        QSignalSpy modified(project, &SorelProjectBase::modifiedStateChanged);
        QSignalSpy changed(project, &SorelProjectBase::settingsChanged);
        child<QToolButton>("tb_delScreen")->click();

        EXPECT_EQ(itemTexts(selector), c.itemsAfter);
        EXPECT_EQ(selector->currentIndex(), 0);
        EXPECT_EQ(screenTypes(*project), c.typesAfter);
        EXPECT_EQ(modified.count(), c.modifiedSignals);
        EXPECT_EQ(changed.count(), c.modifiedSignals);
        EXPECT_EQ(project->isModified(), c.modifiedSignals > 0);
        EXPECT_EQ(w.windowTitle().endsWith(QLatin1String("*")), c.modifiedSignals > 0);
        // An object released with deleteLater lives on until its delete event is handled. Sending
        // those events now settles whether the removed screen is really gone before the pointer is
        // tested.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(current.isNull(), c.modifiedSignals > 0);
    }
}

// The selector is moved to the second screen first, so that its return to 0 after adding is a
// visible effect. The new plane goes to the end of the list, behind the cylinder, and the project
// counts as modified.
TEST_F(ScreensWindowTest, AddedScreenIsAParallelPlaneAndTheSelectorReturnsToTheFirst)
{
    MainWindowKestrel& w = openHall(writeHall({}, { Mapping::Cylindrical }));
    auto* selector = child<QComboBox>("cb_screens");
    selector->setCurrentIndex(1);
    child<QToolButton>("tb_addScreen")->click();
    EXPECT_EQ(
        itemTexts(selector), (QStringList { QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2") }));
    EXPECT_EQ(selector->currentIndex(), 0);
    EXPECT_EQ(screenTypes(*w.currentProject()),
        (std::vector<int> { Mapping::Orthographic, Mapping::Cylindrical, Mapping::Orthographic }));
    EXPECT_TRUE(w.windowTitle().endsWith(QLatin1String("*")));
}

} // namespace
