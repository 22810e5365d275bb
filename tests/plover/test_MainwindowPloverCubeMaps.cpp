/*
 * Tests the plover window's two cube-map tools: one turns six face images into a polar picture,
 * the other cuts a piece of that picture for each projector. A test opens a hall, starts a tool
 * and, while that call is still waiting in its modal dialog, fills the form as a user would. File
 * choosers and message boxes are answered by handlers that must be in place before the tool
 * starts. The files in a temporary output folder are then compared with what the Blending
 * functions give for the same faces. The tools work on the global thread pool, so tear-down waits
 * for it before deleting the folders.
 */
#include "PloverHall.h"
#include "PloverWindowFixture.h"

#include "apps/plover/CubeMaps.h"
#include "apps/plover/widgets/TransformDialog.h"
#include "core/geometry/MappingData.h"
#include "core/project/UserPrompt.h"
#include "tests/common/MeasuredPairs.h"
#include "tests/common/TestUtil.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QSemaphore>
#include <QSpinBox>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// Used for the expected pieces; it has to agree with what the tool passes, since the comparison is
// pixel by pixel.
constexpr double kCubeRim = -0.7853981633974483;
// No test waits longer than this for a worker, so a fault cannot hang the run.
constexpr int kBoundMs = 10000;

// Projector k of `count` over the k-th vertical strip of the default plane, so that its cutting rectangle
// is that strip.
std::function<void(SorelProjectKestrel&)> strips(int count)
{
    // Captures count by value, because the returned function runs after this call has ended.
    // Projectors are indexed without a check, so the hall must have at least count of them:
    // strips(2) goes with openHall(2).
    return [count](SorelProjectKestrel& p) {
        for (int k = 0; k < count; ++k)
            storeMeasuredPairs(*p.database, p.projectors[k].num, pixelLattice(1920, 1080, 7, 5),
                [k, count](double x, double y) {
                    // With count 2, projector 0 covers x from -1000 to 0 and projector 1 from 0 to
                    // 1000, both on the plane y = 1000. Pixel rows grow downwards, so row 0 is
                    // turned into height 1000 and row 1080 into -1000.
                    return amath::Avec3<double>(
                        (k + x / 1920) / count * 2000 - 1000, 1000, (1 - y / 1080) * 2000 - 1000);
                });
    };
}

// Red grows to the right and green downwards, and the seed shifts blue by 40 for each face, so a
// mirrored or swapped face changes the pixels. Width and height must be at least 2, as w - 1 and h
// - 1 are divisors.
QImage gradientFace(int w, int h, int seed)
{
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * 255) / (w - 1), (y * 255) / (h - 1), (seed * 40 + x + y) % 256));
    return image;
}

// The form's fields as a user fills them: faces through the "..." buttons (the chooser answered), the
// target typed, the size typed.
struct DialogInput
{
    // An empty path leaves that face's button unpressed and its field as it was.
    std::array<QString, 6> faces;
    QString target;
    // Odd in both directions, so the picture has a true middle pixel: (48, 30) of 97 × 61.
    int width = 97;
    int height = 61;
    // False fills in the whole form just the same but then presses Cancel.
    bool accept = true;
};

void typeNumber(QSpinBox* box, int value)
{
    // With the old number selected, the typed digits replace it instead of being inserted into it.
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QString::number(value));
}

// Presses, types and confirms from inside the dialog's own event loop. The assertions need a
// function returning void and leave only this function, not the calling test. The paths asked for
// are recorded only if requests is given.
void fillDialog(
    QDialog& dialog, const DialogInput& input, std::vector<UserPrompt::FileRequest>* requests = nullptr)
{
    for (int k = 0; k < 6; ++k) {
        if (input.faces[k].isEmpty())
            continue;
        // Lives for one pass of the loop, so it answers this face's chooser alone. Any handler the
        // test installed itself is left for the choosers that come after the form.
        UserPrompt::ScopedFileHandler chooser([&](const UserPrompt::FileRequest& request) {
            if (requests)
                requests->push_back(request);
            return input.faces[k];
        });
        auto* button = dialog.findChild<QPushButton*>(QStringLiteral("pb_src%1").arg(k));
        ASSERT_TRUE(button) << k;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    auto* target = dialog.findChild<QLineEdit*>(QStringLiteral("le_target0"));
    ASSERT_TRUE(target);
    target->setFocus();
    // An empty target types nothing, which is how a test leaves the target out.
    QTest::keyClicks(target, input.target);
    typeNumber(dialog.findChild<QSpinBox*>(QStringLiteral("targetWidth")), input.width);
    typeNumber(dialog.findChild<QSpinBox*>(QStringLiteral("targetHeight")), input.height);
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_TRUE(buttons);
    QTest::mouseClick(
        buttons->button(input.accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel), Qt::LeftButton);
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as a failure too, and truncating makes sure no bytes of an older,
    // longer file remain.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened looks the same as an empty one, so compare the result with
    // content that is not empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Picks out the tools' own dialog, so that the filling code is not let loose on another modal one,
// such as the progress dialog.
bool isTransformDialog(QDialog& dialog)
{
    return qobject_cast<TransformDialog*>(&dialog) != nullptr;
}

// The boxes the tool showed, answered with Ok.
class Boxes
{
public:
    // The handler holds this object's address, so a Boxes must stay where it was made; it answers
    // for as long as it lives.
    Boxes()
        : handler([this](const UserPrompt::Request& request) {
            shown.push_back(request);
            return UserPrompt::Ok;
        })
    {
    }
    std::vector<UserPrompt::Request> shown;

private:
    // Declared after the list, so it is destroyed first and cannot write to a list that is already
    // gone.
    UserPrompt::ScopedHandler handler;
};

} // namespace

class PloverCubeMaps : public PloverHallTest
{
protected:
    void SetUp() override
    {
        facesFolder = makeTempDir();
        // The sizes all differ and most are not square, so faces taken in the wrong order or with
        // width and height swapped show up. Face 4 is 45 × 45 and so has the middle pixel (22,
        // 22).
        const int sizes[6][2] = { { 40, 30 }, { 31, 31 }, { 25, 20 }, { 33, 27 }, { 45, 45 }, { 21, 35 } };
        for (int k = 0; k < 6; ++k) {
            faces[k] = gradientFace(sizes[k][0], sizes[k][1], k);
            facePaths[k] = QDir(facesFolder).filePath(QStringLiteral("face%1.png").arg(k));
            // PNG keeps the pixels exactly, so the images in memory can serve for the expected
            // results.
            ASSERT_TRUE(faces[k].save(facePaths[k]));
        }
        outFolder = QDir(facesFolder).filePath(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(outFolder));
    }

    void TearDown() override
    {
        // A worker may still be reading or writing in the folder, so it is deleted only after this
        // wait. A plain expectation lets the clean-up go on even if the wait fails.
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(kBoundMs));
        QDir(facesFolder).removeRecursively();
        PloverHallTest::TearDown();
    }

    // Without a target it suits the cutting tool, which asks for a folder instead, and the case of
    // a missing target.
    DialogInput allFaces(const QString& target = QString())
    {
        DialogInput input;
        for (int k = 0; k < 6; ++k)
            input.faces[k] = facePaths[k];
        input.target = target;
        return input;
    }

    // Runs the tool and fills its dialog; whether the dialog came.
    bool runTool(void (MainwindowPlover::*tool)(), const DialogInput& input,
        std::vector<UserPrompt::FileRequest>* requests = nullptr)
    {
        // The tool's call returns only after its dialog has closed, so the dialog is filled from
        // within that call. The tool comes as a pointer to a member function, and get() is there
        // because ->* needs a plain pointer.
        return withModalDialog([&] { (window.get()->*tool)(); },
            [&](QDialog& dialog) { fillDialog(dialog, input, requests); }, isTransformDialog);
    }

    // File names only, without folders, in QDir's default order by name.
    QStringList written() const { return QDir(outFolder).entryList(QDir::Files); }

    // Found by its visible text rather than an object name; null if the menu has no such entry, so
    // callers have to check.
    QAction* cutCubeMapEntry()
    {
        for (QAction* action : child<QMenu>("menuExtras")->actions())
            if (action->text() == QStringLiteral("Cut Cube Map..."))
                return action;
        return nullptr;
    }

    QString facesFolder;
    QString outFolder;
    std::array<QImage, 6> faces;
    std::array<QString, 6> facePaths;
};

TEST_F(PloverCubeMaps, BothEntriesAreEnabledAndOpenTheDialog)
{
    ASSERT_NO_FATAL_FAILURE(openHall(1));
    ASSERT_TRUE(child<QAction>("actionTransformImage")->isEnabled());
    QAction* cut = cutCubeMapEntry();
    ASSERT_TRUE(cut);
    ASSERT_TRUE(cut->isEnabled());
    for (QAction* entry : { child<QAction>("actionTransformImage"), cut }) {
        QString title;
        EXPECT_TRUE(withModalDialog([&] { entry->trigger(); },
            [&](QDialog& dialog) {
                title = dialog.windowTitle();
                // Ends the modal loop, without which trigger() would not return.
                dialog.reject();
            },
            isTransformDialog));
        EXPECT_EQ(title, QStringLiteral("Transform Image"));
    }
    EXPECT_TRUE(written().isEmpty());
}

TEST_F(PloverCubeMaps, TransformImageWritesThePolarPictureOfTheChosenFaces)
{
    ASSERT_NO_FATAL_FAILURE(openHall(1));
    const QString target = QDir(outFolder).filePath(QStringLiteral("dome.png"));
    std::vector<UserPrompt::FileRequest> requests;
    Boxes boxes;
    ASSERT_TRUE(runTool(&MainwindowPlover::transformImage, allFaces(target), &requests));
    EXPECT_TRUE(boxes.shown.empty());
    // One request for each face; the target is typed and so asks for nothing.
    ASSERT_EQ(requests.size(), 6u);
    for (const UserPrompt::FileRequest& request : requests) {
        EXPECT_EQ(request.mode, UserPrompt::FileMode::Open);
        EXPECT_EQ(request.caption, QStringLiteral("Open Image"));
        EXPECT_EQ(request.filter, QStringLiteral("Image Files (*.png *.jpg *.bmp *.tif)"));
    }
    const QImage read(target);
    ASSERT_FALSE(read.isNull());
    ASSERT_EQ(read.size(), QSize(97, 61));
    // Computed by the same library function from the images in memory, so this checks the way
    // through form, files and saving, not the projection's arithmetic.
    const QImage expected
        = Blending::transformImage(0, 0, 97, 61, faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]);
    // Asserted pixel by pixel, so the first difference ends the test instead of reporting up to 97
    // · 61 = 5917 of them.
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 97; ++x)
            ASSERT_EQ(read.pixel(x, y), expected.pixel(x, y)) << x << ", " << y;
    // The faces reach it in the dialog's order: the centre looks up at the top face.
    EXPECT_EQ(read.pixel(48, 30), faces[4].pixel(22, 22));
    // The tool only writes a picture and must leave the project without unsaved changes.
    EXPECT_FALSE(window->project.isModified());
}

TEST(TransformDialogForm, TheButtonsStartAtTheFieldsTextAndCancelKeepsIt)
{
    TransformDialog dialog;
    formChild<QLineEdit>(dialog, "le_src3")->setText(QStringLiteral("/somewhere/left.png"));
    formChild<QLineEdit>(dialog, "le_target0")->setText(QStringLiteral("/somewhere/dome.png"));
    std::vector<UserPrompt::FileRequest> requests;
    {
        UserPrompt::ScopedFileHandler chooser([&](const UserPrompt::FileRequest& request) {
            requests.push_back(request);
            // An empty string is what a cancelled chooser gives, and the fields must then keep
            // their text.
            return QString();
        });
        QTest::mouseClick(formChild<QPushButton>(dialog, "pb_src3"), Qt::LeftButton);
        QTest::mouseClick(formChild<QPushButton>(dialog, "pb_target0"), Qt::LeftButton);
    }
    ASSERT_EQ(requests.size(), 2u);
    // The field's whole text is handed over as the starting point, file name included.
    EXPECT_EQ(requests[0].folder, QStringLiteral("/somewhere/left.png"));
    EXPECT_EQ(requests[1].mode, UserPrompt::FileMode::Save);
    EXPECT_EQ(requests[1].caption, QStringLiteral("Save Image"));
    EXPECT_EQ(requests[1].folder, QStringLiteral("/somewhere/dome.png"));
    EXPECT_EQ(requests[1].filter, QStringLiteral("Image Files (*.png *.jpg *.bmp *.tif)"));
    EXPECT_EQ(formChild<QLineEdit>(dialog, "le_src3")->text(), QStringLiteral("/somewhere/left.png"));
    EXPECT_EQ(formChild<QLineEdit>(dialog, "le_target0")->text(), QStringLiteral("/somewhere/dome.png"));
    // From here on the chooser gives a path, which must replace the field's text.
    FileChooserAnswers chosen(QStringLiteral("/elsewhere/out.bmp"));
    QTest::mouseClick(formChild<QPushButton>(dialog, "pb_target0"), Qt::LeftButton);
    EXPECT_EQ(formChild<QLineEdit>(dialog, "le_target0")->text(), QStringLiteral("/elsewhere/out.bmp"));
    // The form as the tools expect it.
    EXPECT_EQ(dialog.size(), QSize(531, 288));
    EXPECT_EQ(formChild<QSpinBox>(dialog, "targetWidth")->value(), 4000);
    // The test with the oversized target types exactly this number, so a lower maximum would keep
    // it from reaching the size it needs.
    EXPECT_EQ(formChild<QSpinBox>(dialog, "targetHeight")->maximum(), 1000000);
    EXPECT_EQ(
        formChild<QComboBox>(dialog, "sourceType")->itemText(0), QStringLiteral("Cube (6 separate Images)"));
    EXPECT_EQ(formChild<QComboBox>(dialog, "targetType")->itemText(0), QStringLiteral("Spherical (polar)"));
}

TEST_F(PloverCubeMaps, IncompleteSettingsAndCancelWriteNothing)
{
    ASSERT_NO_FATAL_FAILURE(openHall(1));
    const QString target = QDir(outFolder).filePath(QStringLiteral("dome.png"));
    struct Case
    {
        const char* what;
        DialogInput input;
        const char* text; // the box's text; null: no box
    };
    // Each input lacks one thing: this one has a target but no faces, and allFaces() without an
    // argument has faces but no target.
    DialogInput noFaces;
    noFaces.target = target;
    DialogInput cancelled = allFaces(target);
    cancelled.accept = false;
    const std::vector<Case> cases {
        { "no face", noFaces, "No source file selected!" },
        { "no target", allFaces(), "No target file selected!" },
        { "dialog cancelled", cancelled, nullptr },
    };
    for (const Case& c : cases) {
        // Made anew for each case, so that the count of boxes starts at zero.
        Boxes boxes;
        ASSERT_TRUE(runTool(&MainwindowPlover::transformImage, c.input)) << c.what;
        if (c.text) {
            ASSERT_EQ(boxes.shown.size(), 1u) << c.what;
            EXPECT_EQ(boxes.shown[0].icon, UserPrompt::Icon::Critical) << c.what;
            EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Incomplete Settings")) << c.what;
            EXPECT_EQ(boxes.shown[0].text, QString::fromLatin1(c.text)) << c.what;
        } else {
            EXPECT_TRUE(boxes.shown.empty()) << c.what;
        }
        EXPECT_TRUE(written().isEmpty()) << c.what;
    }
    // Cut Cube Map: no face, then the folder chooser cancelled.
    {
        Boxes boxes;
        ASSERT_TRUE(runTool(&MainwindowPlover::cutCubeMap, noFaces));
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, QStringLiteral("No source file selected!"));
    }
    // The empty answer reaches only the folder chooser, as the face choosers are answered by
    // fillDialog's own handlers.
    FileChooserAnswers noFolder { QString() };
    Boxes boxes;
    ASSERT_TRUE(runTool(&MainwindowPlover::cutCubeMap, allFaces()));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(written().isEmpty());
}

TEST_F(PloverCubeMaps, AFaceThatDoesNotLoadIsNamedAndNothingIsWritten)
{
    ASSERT_NO_FATAL_FAILURE(openHall(2, strips(2)));
    const QString broken = QDir(facesFolder).filePath(QStringLiteral("broken.png"));
    // Begins with the PNG signature but holds no image, so the file exists and is recognised yet
    // fails to decode. The other bad path names no file at all.
    ASSERT_TRUE(writeBytes(broken, QByteArray("\x89PNG\r\n\x1a\n") + QByteArray(" not a picture")));
    const QString missing = QDir(facesFolder).filePath(QStringLiteral("nowhere.jpg"));
    const QString target = QDir(outFolder).filePath(QStringLiteral("dome.png"));
    // An earlier picture of the same name stays as it was.
    ASSERT_TRUE(writeBytes(target, "earlier"));
    // Two bad faces among six: one box must name both, and not the good ones.
    DialogInput input = allFaces(target);
    input.faces[1] = broken;
    input.faces[5] = missing;
    {
        Boxes boxes;
        ASSERT_TRUE(runTool(&MainwindowPlover::transformImage, input));
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].icon, UserPrompt::Icon::Warning);
        EXPECT_TRUE(boxes.shown[0].text.contains(broken)) << boxes.shown[0].text.toStdString();
        EXPECT_TRUE(boxes.shown[0].text.contains(missing));
        EXPECT_FALSE(boxes.shown[0].text.contains(facePaths[0]));
    }
    EXPECT_EQ(bytesOf(target), QByteArray("earlier"));
    {
        FileChooserAnswers folder(outFolder);
        Boxes boxes;
        ASSERT_TRUE(runTool(&MainwindowPlover::cutCubeMap, input));
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_TRUE(boxes.shown[0].text.contains(broken));
        // Refused before the folder is asked for.
        EXPECT_TRUE(folder.requests.empty());
    }
    // The earlier picture is the only file, so neither tool left a piece or a partial result
    // behind.
    EXPECT_EQ(written(), QStringList { QStringLiteral("dome.png") });
}

TEST_F(PloverCubeMaps, ATargetTooLargeToMakeOrToWriteIsReportedAndNothingIsWritten)
{
    ASSERT_NO_FATAL_FAILURE(openHall(1));
    DialogInput huge = allFaces(QDir(outFolder).filePath(QStringLiteral("dome.png")));
    // 1000000 × 1000000 is 10¹² pixels, about 4 · 10¹² bytes at 32 bits each, so the image cannot
    // be created at all.
    huge.width = 1000000;
    huge.height = 1000000;
    {
        Boxes boxes;
        ASSERT_TRUE(runTool(&MainwindowPlover::transformImage, huge));
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].icon, UserPrompt::Icon::Warning);
        EXPECT_TRUE(boxes.shown[0].text.contains(QStringLiteral("1000000 x 1000000")));
    }
    const QString unwritable = QDir(outFolder).filePath(QStringLiteral("no/such/folder/dome.png"));
    // QImage picks the format by the file's suffix when it is given none, so here the picture can
    // be made but not saved. In the other case the folder does not exist.
    const QString unknownFormat = QDir(outFolder).filePath(QStringLiteral("dome.unknown"));
    for (const QString& target : { unwritable, unknownFormat }) {
        Boxes boxes;
        ASSERT_TRUE(runTool(&MainwindowPlover::transformImage, allFaces(target)));
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_TRUE(boxes.shown[0].text.contains(target)) << boxes.shown[0].text.toStdString();
    }
    EXPECT_TRUE(written().isEmpty());

    // A projector too large for its piece: named, nothing drawn.
    ASSERT_EQ(window->project.projectors.size(), 1u);
    // A piece has its projector's resolution, so the size is forced through the project here and
    // not through the form.
    window->project.projectors[0].res_x = 1000000;
    window->project.projectors[0].res_y = 1000000;
    FileChooserAnswers folder(outFolder);
    Boxes boxes;
    ASSERT_TRUE(runTool(&MainwindowPlover::cutCubeMap, allFaces()));
    ASSERT_EQ(boxes.shown.size(), 1u);
    // Pieces are named after the projector's number, not its index in the list.
    const QString piece
        = QDir(outFolder).filePath(QStringLiteral("cut_%1.png").arg(window->project.projectors[0].num));
    EXPECT_TRUE(boxes.shown[0].text.contains(piece)) << boxes.shown[0].text.toStdString();
    EXPECT_TRUE(boxes.shown[0].text.contains(QStringLiteral("1000000 x 1000000")));
    EXPECT_TRUE(written().isEmpty());
}

TEST_F(PloverCubeMaps, CancelInTheProgressDialogWritesNothing)
{
    ASSERT_NO_FATAL_FAILURE(openHall(2, strips(2)));
    const QString target = QDir(outFolder).filePath(QStringLiteral("dome.png"));
    // Every pool thread held, so the work cannot start before Cancel: the test does not race it.
    QThreadPool& pool = *QThreadPool::globalInstance();
    // Starts without permits, so each task below blocks its thread. The wait is bounded, so the
    // threads come free even if the release is never reached.
    QSemaphore hold;
    for (int i = 0; i < pool.maxThreadCount(); ++i)
        pool.start([&hold] { hold.tryAcquire(1, kBoundMs); });
    // Waits until every thread is really taken; one still free could start the tool's work before
    // Cancel is pressed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pool.activeThreadCount() == pool.maxThreadCount(); }, kBoundMs));
    int cancels = 0;
    QTimer cancel;
    // Fires within the tool's own event loop, since the test itself is stuck in runTool by then.
    // It does nothing until the progress dialog is visible and presses the first button found in
    // it.
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        auto* progress = window->findChild<QProgressDialog*>(QStringLiteral("longWorkProgress"));
        if (!progress || !progress->isVisible())
            return;
        auto* button = progress->findChild<QPushButton*>();
        if (!button)
            return;
        ++cancels;
        QTest::mouseClick(button, Qt::LeftButton);
    });
    cancel.start(10);
    {
        Boxes boxes;
        ASSERT_TRUE(runTool(&MainwindowPlover::transformImage, allFaces(target)));
        EXPECT_TRUE(boxes.shown.empty());
    }
    {
        FileChooserAnswers folder(outFolder);
        Boxes boxes;
        ASSERT_TRUE(runTool(&MainwindowPlover::cutCubeMap, allFaces()));
        EXPECT_TRUE(boxes.shown.empty());
    }
    cancel.stop();
    // One permit for each blocked thread, so that the pool can run empty.
    hold.release(pool.maxThreadCount());
    // At least one press for each of the two tools; a later tick may press again before a dialog
    // has gone, so the exact number is open.
    EXPECT_GE(cancels, 2);
    // Cancelled work may still be queued behind the blocked threads, so the folder is checked only
    // after the pool has finished.
    EXPECT_TRUE(pool.waitForDone(kBoundMs));
    EXPECT_TRUE(written().isEmpty());
}

TEST_F(PloverCubeMaps, CutCubeMapWritesEachProjectorsPieceOfItsCuttingRectangle)
{
    ASSERT_NO_FATAL_FAILURE(openHall(2, strips(2)));
    const int first = window->project.projectors[0].num;
    const int second = window->project.projectors[1].num;
    // The second projector's rectangle stored: the whole polar picture.
    CuttingData whole;
    // Positions and sizes are fractions of the polar picture, so the centre (0.5, 0.5) with size 1
    // × 1 covers all of it.
    whole.transform.setPos(0.5, 0.5);
    whole.width = 1;
    whole.height = 1;
    // Marks the rectangle as set by hand, so that it is used as stored; the first projector has
    // none stored here and gets its rectangle from its measured strip.
    whole.autoGenerate = false;
    window->project.clipFrames[second] = whole;
    const MappingData strip = window->project.getMappingData(first);
    // Loose bounds that only rule out a degenerate rectangle, with which the comparison below
    // would prove little.
    ASSERT_GT(strip.width, 0.3);
    ASSERT_GT(strip.height, 0.9);

    FileChooserAnswers folder(outFolder);
    Boxes boxes;
    ASSERT_TRUE(runTool(&MainwindowPlover::cutCubeMap, allFaces()));
    EXPECT_TRUE(boxes.shown.empty());
    ASSERT_EQ(folder.requests.size(), 1u);
    EXPECT_EQ(folder.requests[0].mode, UserPrompt::FileMode::Folder);
    EXPECT_TRUE(folder.requests[0].caption.isEmpty());
    // No folder is given for it: it starts in the project's folder, not the process's working folder.
    EXPECT_EQ(folder.requests[0].folder, window->project.projectFolder);
    EXPECT_EQ(written(),
        (QStringList { QStringLiteral("cut_%1.png").arg(first), QStringLiteral("cut_%1.png").arg(second) }));

    const auto expectPiece = [&](int number, double x, double y, double rotation, double w, double h) {
        const QImage read(QDir(outFolder).filePath(QStringLiteral("cut_%1.png").arg(number)));
        // An assertion in a lambda leaves just the lambda, so a wrong size for one piece still
        // lets the other be checked.
        ASSERT_EQ(read.size(), QSize(1920, 1080)) << number;
        const QImage expected = Blending::cutCubePolar(faces[0], faces[1], faces[2], faces[3], faces[4],
            faces[5], x, y, rotation, w, h, kCubeRim, 1920, 1080, 1);
        // QImage's == also looks at the pixel format, and a PNG may be read back in another one
        // than the expected image has.
        EXPECT_EQ(read.convertToFormat(QImage::Format_ARGB32), expected) << number;
    };
    expectPiece(first, strip.centreX, strip.centreY, strip.angle, strip.width, strip.height);
    expectPiece(second, 0.5, 0.5, 0, 1, 1);
    // Bilinear: a whole cut differs from the nearest-pixel polar picture somewhere on the gradients.
    const QImage read(QDir(outFolder).filePath(QStringLiteral("cut_%1.png").arg(second)));
    // Both pictures cover the whole area at the same size, so a difference can come only from how
    // the faces are sampled.
    EXPECT_NE(read.convertToFormat(QImage::Format_ARGB32),
        Blending::transformImage(
            0, 0, 1920, 1080, faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]));
    EXPECT_FALSE(window->project.isModified());
}
