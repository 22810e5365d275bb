#include "ui/screen/widgets/MarkerMoverDialog.h"

#include "core/database/ProjectorData.h"
#include "core/project/HvlChannel.h"
#include "core/project/UserPrompt.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/TestUtil.h"
#include "tests/output/RecordingProjector.h"
#include "tests/output/RenderClientStandIn.h"
#include "tests/output/ScopedCreator.h"
#include "tests/workflow/ChannelHall.h"
#include "ui/screen/MarkerProjector.h"
#include "ui/screen/widgets/ProjectorWidget.h"
#include "ui/screen/widgets/SetupDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsEllipseItem>
#include <QGraphicsView>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace {

// Replaces what a field shows by the text and ends the edit with Return, as a user does.
void typeInto(QLineEdit* field, const QString& text)
{
    // Without the selection the typed keys would be added to the old text. Typing also passes the
    // field's validator, which setText() would bypass.
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// The set-up dialog's answer: the four fields in form order, the marker kind, ok or cancel.
struct SetupAnswer
{
    // Fewer than four entries leave the other fields as the dialog set them; an empty list takes
    // its defaults, which the grid test pins to three columns, two rows, radius 20 and start
    // number 0.
    QStringList fields; // columns, rows, radius, start number
    bool codeMarkers = true;
    bool accept = true;
};

// Runs `open` and answers the set-up dialog it shows. Whether the dialog was answered is returned.
bool answerSetup(const SetupAnswer& answer, const std::function<void()>& open)
{
    return withModalDialog(open, [&answer](QDialog& dialog) {
        ASSERT_TRUE(qobject_cast<SetupDialog*>(&dialog));
        // Same order as SetupAnswer::fields, since the index pairs them: { "4", "0", "15", "7" }
        // becomes 4 columns, 0 rows, radius 15 and start number 7.
        const char* names[] = { "le_num_markers_x", "le_num_markers_y", "le_radius", "le_start_number" };
        for (int i = 0; i < answer.fields.size() && i < 4; ++i)
            typeInto(dialog.findChild<QLineEdit*>(QLatin1String(names[i])), answer.fields[i]);
        dialog.findChild<QCheckBox*>(QStringLiteral("cb_code_marker"))->setChecked(answer.codeMarkers);
        QTest::mouseClick(dialog.findChild<QPushButton*>(
                              answer.accept ? QStringLiteral("pb_ok") : QStringLiteral("pb_cancel")),
            Qt::LeftButton);
    });
}

// Keeps "title|text" of every box and answers Ok; `during` runs inside each box, as its event loop would.
class Prompts
{
public:
    explicit Prompts(std::function<void()> during = {})
        : handler([this, during](const UserPrompt::Request& request) {
            asked << request.title + QStringLiteral("|") + request.text;
            if (during)
                during();
            return UserPrompt::Ok;
        })
    {
    }
    QStringList asked;

private:
    UserPrompt::ScopedHandler handler;
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// WriteOnly truncates, so a test can write the same file again for its next case.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Returns the last picture: the calls from the last one beginning with `first` up to the end. From
// "clear 0 0 0", "a", "clear 1 1 1", "b" with "clear" it gives the final two. No match gives an
// empty list.
std::vector<std::string> from(const std::vector<std::string>& calls, const std::string& first)
{
    // The test comes before the decrement, so index 0 is still visited and an empty list is
    // skipped.
    for (size_t i = calls.size(); i-- > 0;)
        if (calls[i].rfind(first, 0) == 0)
            return std::vector<std::string>(calls.begin() + long(i), calls.end());
    return {};
}

// A main-program project of three 1920 x 1080 channels (numbers 0, 1, 2) whose outputs are recorded,
// and the window on it, shown.
class MarkerMoverTest : public ::testing::Test
{
protected:
    // isolateSettings comes before the project and the window, so that neither is built on the
    // user's own settings. A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        parent = makeTempDir();
        isolateSettings(parent);
        project = makeChannelHall(parent, 3);
        ASSERT_TRUE(project);
        ASSERT_EQ(project->channels.size(), 3u);
        mover = std::make_unique<MarkerMoverDialog>();
        mover->project = project.get();
        // The window has a resize() of its own, without arguments, which hides the one of QWidget.
        mover->QWidget::resize(1300, 900);
        mover->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(mover.get()));
    }
    void TearDown() override
    {
        // The window points to the project, so it has to go first; the folder goes last, when
        // neither uses it any more.
        mover.reset();
        project.reset();
        QDir(parent).removeRecursively();
    }

    template <typename T> T* child(const char* name) { return mover->findChild<T*>(QLatin1String(name)); }
    // at() throws for a number that never got an output, where operator[] would add a null entry.
    std::vector<std::string>& calls(int projector) { return outputs.at(projector)->calls; }
    void clearCalls()
    {
        for (auto& entry : outputs)
            entry.second->calls.clear();
    }
    // True means the dialog was answered, by cancel as well as by ok.
    bool newLayout(const SetupAnswer& answer)
    {
        const bool answered = answerSetup(answer, [this] { mover->on_pb_new_clicked(); });
        QTest::qWait(40); // the refit after the tab change
        return answered;
    }
    QString file(const char* name) const { return QDir(parent).filePath(QLatin1String(name)); }

    QString parent;
    std::map<int, std::shared_ptr<RecordingProjector>> outputs;
    // Declared after outputs, which its lambda fills, and already in place when SetUp builds the
    // project, so the channels get recorders from the start.
    ScopedCreator recording { RemoteProjectorFactory::OutputClass::OscSingle,
        [this](const RemoteProjectorFactory::Resolution& r) {
            auto output = std::make_shared<RecordingProjector>(1920, 1080);
            outputs[r.num] = output;
            return output;
        } };
    std::unique_ptr<SorelProjectKestrel> project;
    std::unique_ptr<MarkerMoverDialog> mover;
};

TEST_F(MarkerMoverTest, TheZoomFitsTheViewToTheShownPicture)
{
    mover->findChild<QGraphicsView*>(QStringLiteral("graphicsView"))->setFixedSize(1002, 602);
    QTest::qWait(20);
    mover->resize();
    // The same view size gives another zoom before a layout exists than after, so the zoom follows
    // the picture and not the view alone.
    EXPECT_DOUBLE_EQ(mover->zoomFactor(), 0.703125);
    ASSERT_TRUE(newLayout({}));
    mover->resize();
    // The value agrees with nine tenths of a 1000 x 600 viewport: 900 / 1920 = 0.46875 is smaller
    // than 540 / 1080 = 0.5, so the width decides.
    EXPECT_DOUBLE_EQ(mover->zoomFactor(), 0.46875);
    // The box shows the zoom clipped to its range while the view keeps it.
    child<QCheckBox>("cb_auto_resize")->setChecked(false);
    mover->findChild<QGraphicsView*>(QStringLiteral("graphicsView"))->setFixedSize(2400, 1400);
    mover->resize();
    EXPECT_GT(mover->zoomFactor(), 1.0);
    mover->updateUI();
    EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>("sb_zoom")->value(), 1.0);
    // Read after updateUI(), so a clipped value fed back from the box into the view would be
    // caught.
    EXPECT_GT(mover->findChild<QGraphicsView*>(QStringLiteral("graphicsView"))->transform().m11(), 1.0);
}

TEST_F(MarkerMoverTest, ANewLayoutIsAGridPerChannelWhoseCodesRunOn)
{
    ASSERT_TRUE(newLayout({}));
    ASSERT_EQ(mover->projectors.size(), 3);
    auto* tabs = child<QTabWidget>("projectorTab");
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(mover->currentIndex(), 0);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Projector 0"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("Projector &2"));
    // Not reset per projector: projector 1 starts at code 6 and projector 2 ends at 17.
    int code = 0;
    for (int p = 0; p < 3; ++p) {
        const Projector* projector = mover->projectors[p];
        EXPECT_EQ(projector->number, p);
        EXPECT_TRUE(projector->codeMarkers);
        ASSERT_EQ(projector->markers.size(), 6);
        for (int i = 0; i < 6; ++i) {
            const MarkerEntry& marker = projector->markers[i];
            EXPECT_EQ(marker.code, code++);
            // Three columns split 1920 into four parts of 480, two rows split 1080 into three of
            // 360, so no marker sits on the edge. Marker 4 is in column 1, row 1, counted from 0:
            // 960, 720.
            EXPECT_EQ(marker.x, (480 * (i % 3 + 1)));
            EXPECT_EQ(marker.y, (360 * (i / 3 + 1)));
            EXPECT_EQ(marker.radius, 20);
        }
    }
    // The shown projector is in the scene: its discs and the corner texts.
    int discs = 0;
    for (QGraphicsItem* item : mover->editingScene().items())
        discs += item->type() == QGraphicsEllipseItem::Type && item->isVisible();
    EXPECT_GE(discs, 6);

    // Points with no rows: models without markers, their page says so; cancel changes nothing.
    ASSERT_TRUE(newLayout({ { "4", "0", "15", "7" }, false, true }));
    ASSERT_EQ(mover->projectors.size(), 3);
    EXPECT_TRUE(mover->projectors[1]->markers.isEmpty());
    EXPECT_FALSE(mover->projectors[1]->codeMarkers);
    EXPECT_FALSE(child<QCheckBox>("cb_use_marker")->isChecked());
    auto* radius = tabs->widget(1)->findChild<QLineEdit*>(QStringLiteral("le_rad"));
    EXPECT_EQ(radius->text(), QStringLiteral("no markers"));
    EXPECT_FALSE(radius->isEnabled());
    // The same address afterwards shows that the cancel left the models in place instead of
    // building equal ones.
    Projector* kept = mover->projectors[0];
    ASSERT_TRUE(newLayout({ { "1", "1", "5", "0" }, true, false }));
    EXPECT_EQ(mover->projectors[0], kept);

    // Without a project "new" shows nothing.
    mover->project = nullptr;
    EXPECT_FALSE(answerSetup({}, [this] { mover->on_pb_new_clicked(); }));
}

TEST_F(MarkerMoverTest, ASetupPastTheCodeTableWarnsOnceAndStillSendsTheIndex)
{
    Prompts prompts;
    // Codes 210 .. 227 over three projectors: 217 .. 227 have no line in the table.
    ASSERT_TRUE(newLayout({ { "3", "2", "20", "210" }, true, true }));
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_TRUE(prompts.asked[0].contains(QLatin1String("217"))) << prompts.asked[0].toStdString();
    clearCalls();
    mover->on_pb_resend_clicked();
    // Projector 2 holds codes 222 to 227; the last sits in column 2, row 1 of the grid: 1440, 720.
    const std::vector<std::string> last = from(calls(2), "clear");
    EXPECT_NE(std::find(last.begin(), last.end(), "drawCode 227 1440 720 20"), last.end());
    // Inside the table nothing is said.
    ASSERT_TRUE(newLayout({ { "3", "2", "20", "199" }, true, true }));
    // 199 + 17 = 216 is the last code, one below the first without a line, so the count stays at
    // 1.
    EXPECT_EQ(prompts.asked.size(), 1);
}

TEST_F(MarkerMoverTest, InfoSetsTheShownProjectorApartOnGrey)
{
    ASSERT_TRUE(newLayout({ { "1", "1", "20", "0" }, true, true }));
    child<QTabWidget>("projectorTab")->setCurrentIndex(1);
    QTest::qWait(40);
    clearCalls();
    child<QCheckBox>("cb_info")->click();
    QTest::qWait(20);
    for (int p : { 0, 2 }) {
        SCOPED_TRACE(p);
        // The whole picture is compared, so the order counts: text and border before the code, the
        // swap at the end.
        EXPECT_EQ(from(calls(p), "clear"),
            (std::vector<std::string> { "clear 0 0 0", "drawString 960 540 proj " + std::to_string(p),
                "drawLine 0 0 1920 0", "drawLine 1920 0 1920 1080", "drawLine 1920 1080 0 1080",
                "drawLine 0 1080 0 0", "drawCode " + std::to_string(p) + " 960 540 20",
                "bufferSwapRequest" }));
    }
    // On the shown projector the clear is grey, the border red, and a red circle of the marker's
    // radius follows the code.
    EXPECT_EQ(from(calls(1), "clear"),
        (std::vector<std::string> { "clear 64 64 64", "drawString 960 540 proj 1",
            "drawLineRGB 0 0 1920 0 255 0 0", "drawLineRGB 1920 0 1920 1080 255 0 0",
            "drawLineRGB 1920 1080 0 1080 255 0 0", "drawLineRGB 0 1080 0 0 255 0 0", "drawCode 1 960 540 20",
            "drawCircleRGB 960 540 20 255 0 0", "bufferSwapRequest" }));
}

TEST_F(MarkerMoverTest, ARebuildResendsTheShownProjectorOnce)
{
    ASSERT_TRUE(newLayout({}));
    // Lets the sends still queued from the new layout arrive before the lists are cleared;
    // otherwise they would be counted as part of the rebuild.
    QTest::qWait(20);
    clearCalls();
    mover->updateScene();
    QTest::qWait(20);
    const auto clears = [](const std::vector<std::string>& list) {
        return std::count_if(
            list.begin(), list.end(), [](const std::string& call) { return call.rfind("clear", 0) == 0; });
    };
    EXPECT_EQ(clears(calls(0)), 1);
    EXPECT_EQ(clears(calls(1)), 0);
    EXPECT_EQ(clears(calls(2)), 0);
}

TEST_F(MarkerMoverTest, ADragReachesTheProjectorAndBothFilesButIsStoredOnlyOnTakeOver)
{
    ASSERT_TRUE(newLayout({ { "1", "1", "20", "5" }, true, true }));
    mover->codeFilePath = file("codemarker_all.txt");
    mover->layoutFilePath = file("codemarker.txt");
    Projector* shown = mover->projectors[0];
    QGraphicsEllipseItem* disc = shown->markers[0].disc;
    ASSERT_TRUE(disc);
    auto* view = mover->findChild<QGraphicsView*>(QStringLiteral("graphicsView"));
    const QPoint start = view->mapFromScene(QPointF(960, 540));
    const QPoint end = start + QPoint(40, -15);
    QWidget* viewport = view->viewport();
    // The events go to the viewport, which is where a QGraphicsView receives the mouse. A move
    // names no button as its cause but the left one as held; on release nothing is held any more.
    QMouseEvent press(QEvent::MouseButtonPress, start, viewport->mapToGlobal(start), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    for (int step = 1; step <= 4; ++step) {
        // Multiplied before dividing, so the last step lands exactly on end: (160, -60) / 4 = (40,
        // -15).
        const QPoint at = start + (end - start) * step / 4;
        QMouseEvent move(
            QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, end, viewport->mapToGlobal(end), Qt::LeftButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
    QTest::qWait(20);

    // The disc's position is its offset from where it was drawn, not a place in the picture.
    const QPointF moved = disc->scenePos();
    // View pixels divided by the zoom are picture units: at zoom 0.5, 40 pixels are 80 units. Two
    // pixels of tolerance cover the rounding to whole pixels.
    EXPECT_NEAR(moved.x(), 40 / mover->zoomFactor(), 2 / mover->zoomFactor());
    EXPECT_NEAR(moved.y(), -15 / mover->zoomFactor(), 2 / mover->zoomFactor());
    // The fraction is cut off; the commands and both files must carry these same whole numbers.
    const int x = int(960 + moved.x());
    const int y = int(540 + moved.y());
    const std::string drawn = "drawCode 5 " + std::to_string(x) + " " + std::to_string(y) + " 20";
    const std::vector<std::string> last = from(calls(0), "clear");
    EXPECT_NE(std::find(last.begin(), last.end(), drawn), last.end());

    mover->on_pb_export_clicked();
    EXPECT_EQ(readAll(file("codemarker_all.txt")).split('\n').front(),
        QStringLiteral("0 5 %1 %2 20").arg(x).arg(y));
    EXPECT_TRUE(readAll(file("codemarker.txt"))
                    .startsWith(QStringLiteral("resolution 1920 1080\n0 not-used 0 0 5 %1 %2 20 1\n")
                                    .arg(x)
                                    .arg(y)
                                    .toLatin1()));
    // The export wrote the dragged place but left the model at 960; only the resend below stores
    // it.
    EXPECT_EQ(shown->markers[0].x, 960);
    mover->on_pb_resend_clicked();
    EXPECT_EQ(shown->markers[0].x, x);
    EXPECT_EQ(shown->markers[0].y, y);
}

TEST_F(MarkerMoverTest, SavingWritesBothFilesAndNamesTheOneThatFails)
{
    ASSERT_TRUE(newLayout({ { "2", "1", "25", "3" }, true, true }));
    mover->layoutFilePath = file("codemarker.txt");
    // No code file path: the user is asked each time, and a cancel writes no code file.
    std::vector<UserPrompt::FileRequest> asked;
    // Empty for now, which is a cancel; the chooser holds a reference, so the assignment further
    // down changes its next reply.
    QString answer;
    UserPrompt::ScopedFileHandler chooser([&](const UserPrompt::FileRequest& request) {
        asked.push_back(request);
        return answer;
    });
    mover->on_pb_export_clicked();
    ASSERT_EQ(asked.size(), 1u);
    // Beside the layout, not wherever the program started.
    EXPECT_EQ(asked[0].folder, QFileInfo(file("codemarker.txt")).absolutePath());
    EXPECT_EQ(asked[0].mode, UserPrompt::FileMode::Save);
    EXPECT_EQ(asked[0].caption, QStringLiteral("Select code file name"));
    EXPECT_EQ(asked[0].filter, QStringLiteral("txt files (*.txt)"));
    // Two columns split 1920 at 640 and 1280, one row splits 1080 at 540; the codes run from 3 to
    // 8, and each projector starts with its own resolution line.
    const QByteArray layout
        = "resolution 1920 1080\n0 not-used 0 0 3 640 540 25 1\n0 not-used 0 0 4 1280 540 25 1\n"
          "resolution 1920 1080\n1 not-used 0 0 5 640 540 25 1\n1 not-used 0 0 6 1280 540 25 1\n"
          "resolution 1920 1080\n2 not-used 0 0 7 640 540 25 1\n2 not-used 0 0 8 1280 540 25 1\n";
    EXPECT_EQ(readAll(file("codemarker.txt")), layout);

    answer = file("chosen.txt");
    mover->on_pb_export_clicked();
    EXPECT_EQ(readAll(answer),
        QByteArray("0 3 640 540 25\n0 4 1280 540 25\n1 5 640 540 25\n1 6 1280 540 25\n2 7 640 540 25\n"
                   "2 8 1280 540 25\n"));
    EXPECT_TRUE(mover->codeFilePath.isEmpty());

    // A layout path below a plain file cannot be written: one warning naming it, the code file still written.
    ASSERT_TRUE(writeAll(file("plain"), "x"));
    mover->codeFilePath = file("codemarker_all.txt");
    mover->layoutFilePath = file("plain/codemarker.txt");
    Prompts prompts;
    mover->on_pb_export_clicked();
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_TRUE(prompts.asked[0].contains(file("plain/codemarker.txt"))) << prompts.asked[0].toStdString();
    EXPECT_EQ(readAll(file("codemarker_all.txt")), readAll(answer));
}

TEST_F(MarkerMoverTest, LoadingFollowsRunsOfProjectorNumbers)
{
    struct Case
    {
        const char* name;
        // Per marker line: the projector number, three fields, then code, x, y, radius and the
        // code flag. The flag may be missing, which makes eight tokens instead of nine.
        QByteArray text;
        int models;
        int warnings;
    };
    // A change of number starts a new model, so 1, 2, 1 makes three. The empty line counts as a
    // bad one, and the first bad line ends the reading: the marker of projector 1 after it is
    // never seen, and two bad lines give one warning.
    const Case cases[] = {
        { "1, 2, then 1 again: three tabs",
            "resolution 1920 1080\n1 not-used 0 0 4 100 200 20 1\n2 not-used 0 0 5 300 400 20 0\n"
            "1 not-used 0 0 6 500 600 20\n",
            3, 0 },
        { "as written by save: no warning", "resolution 1920 1080\n0 not-used 0 0 4 100 200 20 1\n", 1, 0 },
        { "a doubled line end at the end warns after all markers", "0 not-used 0 0 4 100 200 20 1\n\n", 1,
            1 },
        { "a bad token count stops the import",
            "0 not-used 0 0 4 100 200 20 1\n0 a b\n0 1 2 3 4\n"
            "1 not-used 0 0 4 100 200 20 1\n",
            1, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeAll(file("layout.txt"), c.text));
        Prompts prompts;
        mover->init();
        mover->importProject(file("layout.txt"));
        EXPECT_EQ(mover->projectors.size(), c.models);
        EXPECT_EQ(child<QTabWidget>("projectorTab")->count(), c.models);
        EXPECT_EQ(prompts.asked.size(), c.warnings);
        if (c.warnings) {
            EXPECT_EQ(prompts.asked[0],
                QStringLiteral(
                    "Import|The import file is not valid.\nPlease check the number of tokens inside."));
        }
        ASSERT_FALSE(mover->projectors.isEmpty());
        EXPECT_EQ(mover->projectors[0]->markers.size(), 1);
    }
    // The first case's details: the code flag from the first line of each run, 8 and 9 tokens alike.
    ASSERT_TRUE(writeAll(file("layout.txt"), cases[0].text));
    mover->init();
    mover->importProject(file("layout.txt"));
    ASSERT_EQ(mover->projectors.size(), 3);
    EXPECT_TRUE(mover->projectors[0]->codeMarkers);
    EXPECT_FALSE(mover->projectors[1]->codeMarkers);
    EXPECT_EQ(mover->projectors[2]->number, 1);
    EXPECT_EQ(mover->projectors[2]->markers[0].x, 500);
    EXPECT_EQ(mover->projectors[2]->output, mover->projectors[0]->output);
    // Without this check two null outputs would pass as equal above.
    EXPECT_TRUE(mover->projectors[0]->output);
}

TEST_F(MarkerMoverTest, NumbersWithoutChannelKeepTheirMarkersThroughASave)
{
    // Channels are 0, 1 and 2, so number 7 has no output and takes its size from the resolution
    // line, 800 x 600.
    const QByteArray layout = "resolution 800 600\n7 not-used 0 0 4 100 200 20 1\n"
                              "resolution 1920 1080\n1 not-used 0 0 5 300 400 20 1\n";
    ASSERT_TRUE(writeAll(file("layout.txt"), layout));
    mover->codeFilePath = file("codemarker_all.txt");
    mover->layoutFilePath = file("codemarker.txt");
    for (const bool withProject : { true, false }) {
        SCOPED_TRACE(withProject);
        mover->project = withProject ? project.get() : nullptr;
        mover->init();
        mover->importProject(file("layout.txt"));
        ASSERT_EQ(mover->projectors.size(), 2);
        EXPECT_FALSE(mover->projectors[0]->output);
        EXPECT_EQ(mover->projectors[0]->width, 800);
        EXPECT_EQ(mover->projectors[0]->height, 600);
        EXPECT_EQ(bool(mover->projectors[1]->output), withProject);
        mover->on_pb_resend_clicked();
        mover->on_pb_export_clicked();
        EXPECT_EQ(readAll(file("codemarker.txt")), layout);
        EXPECT_EQ(readAll(file("codemarker_all.txt")), QByteArray("7 4 100 200 20\n1 5 300 400 20\n"));
    }
}

TEST_F(MarkerMoverTest, AnImportBoxRunningTheEventLoopFindsMarkersWithoutSceneItems)
{
    // The box's event loop delivers the scene's change and the refit while the markers read after the
    // first draw have no disc: they count at their stored place.
    Prompts prompts([] { QTest::qWait(60); });
    // The third line has one token, so the warning comes when both markers are already read.
    ASSERT_TRUE(
        writeAll(file("layout.txt"), "0 not-used 0 0 4 100 200 20 1\n0 not-used 0 0 9 300 400 20 1\nbad\n"));
    clearCalls();
    mover->importProject(file("layout.txt"));
    ASSERT_EQ(prompts.asked.size(), 1);
    ASSERT_EQ(mover->projectors.size(), 1);
    EXPECT_EQ(mover->projectors[0]->markers[0].x, 100);
    EXPECT_EQ(mover->projectors[0]->markers[1].y, 400);
    const std::vector<std::string>& sent = calls(0);
    EXPECT_NE(std::find(sent.begin(), sent.end(), "drawCode 9 300 400 20"), sent.end());
}

TEST_F(MarkerMoverTest, TheProjectorPageSetsTheRadiusAndRefusesPictureSizesBelowOne)
{
    ASSERT_TRUE(newLayout({ { "2", "1", "20", "0" }, true, true }));
    child<QCheckBox>("cb_auto_resize")->setChecked(false);
    // A zoom of 1.0 set by hand makes the refit below visible, as it has to bring the value under
    // 1.0.
    child<QDoubleSpinBox>("sb_zoom")->setValue(1.0);
    ASSERT_DOUBLE_EQ(mover->zoomFactor(), 1.0);
    auto* page = qobject_cast<ProjectorWidget*>(child<QTabWidget>("projectorTab")->widget(0));
    ASSERT_TRUE(page);
    typeInto(page->findChild<QLineEdit*>(QStringLiteral("le_rad")), QStringLiteral("33"));
    for (const MarkerEntry& marker : mover->projectors[0]->markers)
        EXPECT_EQ(marker.radius, 33);
    EXPECT_EQ(mover->projectors[1]->markers[0].radius, 20);
    EXPECT_LT(mover->zoomFactor(), 1.0); // refitted although auto resize is off

    auto* resx = page->findChild<QLineEdit*>(QStringLiteral("le_resx"));
    auto* resy = page->findChild<QLineEdit*>(QStringLiteral("le_resy"));
    // Both sizes are taken or neither: "abc" keeps the valid 1280 out as well. With 1280 accepted
    // the first marker moves to a third of it, 426.67 cut to 426.
    struct Case
    {
        const char *x, *y;
        int width, height, firstX;
    };
    const Case cases[] = { { "0", "720", 1920, 1080, 640 }, { "1280", "abc", 1920, 1080, 640 },
        { "1280", "720", 1280, 720, 426 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        resx->setText(QLatin1String(c.x));
        resy->setText(QLatin1String(c.y));
        page->updateProjector();
        EXPECT_EQ(mover->projectors[0]->width, c.width);
        EXPECT_EQ(mover->projectors[0]->height, c.height);
        EXPECT_EQ(mover->projectors[0]->markers[0].x, c.firstX);
        // A refused text is replaced by the size kept, so "0" turns back into 1920.
        EXPECT_EQ(resx->text(), QString::number(c.width));
        EXPECT_EQ(resy->text(), QString::number(c.height));
    }
}

TEST(MarkerMoverRenderClient, ResendDrawsEveryMarkerOnceAtTheRenderClient)
{
    const QString parent = makeTempDir();
    isolateSettings(parent);
    RenderClientStandIn standIn;
    ASSERT_TRUE(standIn.started());
    ASSERT_TRUE(SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("hall")));
    {
        // The inner block ends the window and the project before their folder is removed.
        SorelProjectKestrel project;
        ASSERT_TRUE(project.SorelProjectBase::create(
            QDir(parent).filePath(QStringLiteral("hall")), QStringLiteral("hall")));
        HvlChannel* channel = project.addChannel(1920, 1080);
        ProjectorData data = project.getProjectorDataByNum(channel->getNumber());
        // data is a local copy; the address reaches the channel only through setProjectorData().
        data.ip = standIn.host.toStdString();
        data.port = standIn.oscPort;
        channel->setProjectorData(data);
        MarkerMoverDialog mover;
        mover.project = &project;
        ASSERT_TRUE(
            answerSetup({ { "3", "2", "20", "10" }, true, true }, [&] { mover.on_pb_new_clicked(); }));
        QTest::qWait(40);
        // The fence waits until what was sent so far has arrived, so the entries counted from here
        // on belong to the resend.
        ASSERT_TRUE(standIn.fence("osc"));
        const int before = standIn.fileCount("osc");
        mover.on_pb_resend_clicked();
        ASSERT_TRUE(standIn.fence("osc"));
        // Every picture the resend makes (clear to swap) holds each marker once, in layout order.
        std::vector<std::vector<QJsonArray>> pictures;
        for (const QJsonValue& entry : standIn.entries("osc", before)) {
            const QJsonObject message = entry.toObject();
            const QString address = message.value("address").toString();
            // A clear opens the next picture; codes that come before the first one are left out.
            if (address.startsWith(QLatin1String("/clear")))
                pictures.emplace_back();
            else if (address == QLatin1String("/drawCode") && !pictures.empty())
                pictures.back().push_back(message.value("args").toArray());
        }
        ASSERT_FALSE(pictures.empty());
        EXPECT_GE(pictures.size(), 2u);
        for (const std::vector<QJsonArray>& codes : pictures) {
            ASSERT_EQ(codes.size(), 6u);
            for (int i = 0; i < 6; ++i) {
                const QJsonArray args = codes[size_t(i)];
                // Read from the end, so arguments in front of code, x, y and radius do not matter.
                // Marker 4 has code 14 at 960, 720.
                ASSERT_GE(args.size(), 4);
                EXPECT_EQ(args[args.size() - 4].toInt(), 10 + i);
                EXPECT_EQ(args[args.size() - 3].toInt(), 480 * (i % 3 + 1));
                EXPECT_EQ(args[args.size() - 2].toInt(), 360 * (i / 3 + 1));
                EXPECT_EQ(args[args.size() - 1].toInt(), 20);
            }
        }
    }
    QDir(parent).removeRecursively();
}

} // namespace
