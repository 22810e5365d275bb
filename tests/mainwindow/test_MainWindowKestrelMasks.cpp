/*
 * Checks how a projector's and a position's mask files are named, opened, edited, reset and
 * deleted, first on MaskFiles and openMaskDrawing alone and then through the capture hall's main
 * window. The window tests share a fixture that copies the project's paths. They write files below
 * those paths first, then pick a cell with selectCell so that the view finds them, and then click
 * a button or call a slot. Prompts go to a scoped handler and dialogs to a callback, so no person
 * has to answer. The verdict comes mostly from the disk: which files exist, their bytes and their
 * pixels.
 */
#include "CaptureHallWindow.h"
#include "HallCopy.h"
#include "core/database/DbSqlite3.h"
#include "core/project/UserPrompt.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/PinholeLens.h"
#include "tests/common/TestUtil.h"
#include "tests/recognition/MaskEditDriver.h"
#include "tests/recognition/OverrideReaders.h"
#include "tests/workflow/KestrelTestUtil.h"
#include "tests/workflow/WorkerProject.h"
#include "ui/clipping/ClippingScene.h"
#include "ui/clipping/widgets/ClippingEditorWindow.h"
#include "ui/clipping/widgets/ClippingView.h"
#include "ui/mainwindow/MaskFiles.h"
#include "ui/mainwindow/widgets/MainWindowKestrel.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsView>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Runs every name through both modes with projector 2 and position 5, two different numbers, so
// swapped arguments would show. Tarvik mode changes the result folder's prefix from simul_prj_ to
// tarvik_, while the stripe scan folder keeps gray_prj_ and just moves below the other pict
// folder. The mask and position files keep their names and change folder alone.
TEST(MaskFiles, NamesTheFilesOfProjectorTwoAtPositionFiveInBothModes)
{
    Tpath path;
    path.pict = QStringLiteral("/p/pict");
    path.pos = QStringLiteral("/p/pos");
    path.mask = QStringLiteral("/p/mask");
    path.tarvikPict = QStringLiteral("/p/tarvik/pict");
    path.tarvikPos = QStringLiteral("/p/tarvik/pos");
    path.tarvikMask = QStringLiteral("/p/tarvik/mask");
    struct Case
    {
        bool tarvik;
        const char* result;
        const char* pos;
        const char* mask;
        const char* scan;
    };
    const Case cases[] = {
        { false, "/p/pict/simul_prj_2_pos_5", "/p/pos", "/p/mask", "/p/pict/gray_prj_2_pos_5" },
        { true, "/p/tarvik/pict/tarvik_2_pos_5", "/p/tarvik/pos", "/p/tarvik/mask",
            "/p/tarvik/pict/gray_prj_2_pos_5" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tarvik ? "Tarvik" : "normal");
        const MaskFiles masks(path, c.tarvik);
        const QString result = QLatin1String(c.result);
        const QString pos = QLatin1String(c.pos);
        const QString mask = QLatin1String(c.mask);
        EXPECT_EQ(masks.globalDotMask(2), mask + "/prjMask_2.png");
        EXPECT_EQ(masks.positionDotMask(2, 5), mask + "/prjMask_2_5.png");
        EXPECT_EQ(masks.resultFolder(2, 5), result);
        EXPECT_EQ(masks.imageMaskDrawing(2, 5), result + "/mask.xml");
        EXPECT_EQ(masks.imageMaskImage(2, 5), result + "/mask.png");
        EXPECT_EQ(masks.imageMaskReference(2, 5), result + "/ImageAllPoints.tif");
        EXPECT_EQ(masks.recognitionOverride(2, 5), result + "/param.xml");
        EXPECT_EQ(masks.stripeScanFolder(2, 5), QLatin1String(c.scan));
        EXPECT_EQ(masks.positionMaskDrawing(5), pos + "/mask_5.xml");
        EXPECT_EQ(masks.positionMaskImage(5), pos + "/mask_5.png");
        EXPECT_EQ(masks.positionMaskReference(5), pos + "/MaskAllPoints_5.png");
    }
}

// The third argument is the calibration mode. Mode 2 gives six layers; mode 3 gives eight, with
// the _cut pictures for black and white, BlendMaskResult.jpg as the result and two layers from the
// scan folder. The test writes no picture at all, so a layer's entry does not depend on its file
// being there.
TEST(MaskFiles, ResultLayersFollowTheCalibrationModeAndTheStripeScan)
{
    const QString root = makeTempDir();
    Tpath path;
    path.pict = root;
    const MaskFiles masks(path, false);
    // Shortens each layer to title=folder/file, for example
    // "Black=simul_prj_2_pos_5/ImageBlack.tif". The temporary root differs from run to run and
    // would otherwise end up in the expected strings. The order of the layers is kept and so is
    // part of the check.
    const auto names = [](const std::vector<MaskFiles::ResultLayer>& layers) {
        QStringList list;
        for (const MaskFiles::ResultLayer& layer : layers)
            list << layer.title + "=" + QFileInfo(layer.file).dir().dirName() + "/"
                    + QFileInfo(layer.file).fileName();
        return list;
    };
    const QString r = QStringLiteral("simul_prj_2_pos_5/");
    EXPECT_EQ(names(masks.resultLayers(2, 5, 2)),
        QStringList({ "Black=" + r + "ImageBlack.tif", "White=" + r + "ImageAllPoints.tif",
            "Average=" + r + "ImageAverage.jpg", "Binary=" + r + "imageBinar_0.jpg",
            "Contours=" + r + "contours.jpg", "Result=" + r + "ImageMarker.jpg" }));
    // The scan folder is made between the two calls, so the second list holds for mode 3 with the
    // folder present; mode 3 without the folder is not covered here.
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("gray_prj_2_pos_5")));
    EXPECT_EQ(names(masks.resultLayers(2, 5, 3)),
        QStringList({ "Black=" + r + "ImageBlack_cut.tif", "White=" + r + "ImageAllPoints_cut.tif",
            "Average=" + r + "ImageAverage.jpg", "Binary=" + r + "imageBinar_0.jpg",
            "Contours=" + r + "contours.jpg", "Result=" + r + "BlendMaskResult.jpg",
            "Scan Check=gray_prj_2_pos_5/ResultCheck.jpg", "Scan Result=gray_prj_2_pos_5/Result.tif" }));
    QDir(root).removeRecursively();
}

// The clipping editor's load and save, as the file form of a clipping scene.
struct SceneFile
{
    // Load and save both work on this one scene, so counting its items after a load tells what was
    // read.
    ClippingScene scene;
    // Returns false when the file cannot be opened or is not well-formed XML. Both checks come
    // before loadXML, so a failed load leaves the scene as it was.
    bool load(const QString& file)
    {
        QFile in(file);
        QDomDocument document;
        if (!in.open(QIODevice::ReadOnly) || !document.setContent(&in))
            return false;
        scene.loadXML(document.documentElement());
        return true;
    }
    // Writes the scene's element as the root of a new document, which is the same element load
    // hands back to loadXML. The result is that of the file write.
    bool save(const QString& file)
    {
        QDomDocument document(QStringLiteral("mydocument"));
        document.appendChild(scene.toXML());
        return writeFile(file, document.toByteArray(4));
    }
};

// openMaskDrawing gets its load and save as callbacks, so the test can count the saves. A drawing
// that loads is saved back once, an absent one is created by one save of the empty scene, and an
// unreadable one must see no save, because that would replace the user's damaged drawing with an
// empty one.
TEST(MaskFiles, OpeningADrawingWritesItBackOnlyWhenItWasReadOrAbsent)
{
    const QString root = makeTempDir();
    SceneFile drawn;
    drawn.scene.addEditableRect(QRectF(100, 100, 300, 200), QPen(Qt::black), QBrush(Qt::black), 0);
    const QString valid = QDir(root).filePath(QStringLiteral("valid/mask.xml"));
    ASSERT_TRUE(drawn.save(valid));
    const QByteArray drawing = readFile(valid);
    // A drawing cut off in the middle, as a full disk or a crash leaves it.
    const QString damaged = QDir(root).filePath(QStringLiteral("damaged/mask.xml"));
    // Half of the bytes lack the closing tag of the root element, so the XML parser rejects the
    // file although it exists and opens.
    ASSERT_TRUE(writeFile(damaged, drawing.left(drawing.size() / 2)));
    const QString absent = QDir(root).filePath(QStringLiteral("absent/mask.xml"));
    // Just the folder is made. The absent case is thus about a missing file, not about a folder
    // that cannot be written to.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(absent).absolutePath()));

    struct Case
    {
        QString file;
        MaskDrawingOpen outcome;
        int shapes;
    };
    const Case cases[] = {
        { valid, MaskDrawingOpen::Loaded, 1 },
        { damaged, MaskDrawingOpen::Unreadable, 0 },
        { absent, MaskDrawingOpen::Created, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const QByteArray before = readFile(c.file);
        SceneFile editor;
        int saves = 0;
        const MaskDrawingOpen outcome = openMaskDrawing(
            c.file, [&](const QString& f) { return editor.load(f); },
            [&](const QString& f) {
                ++saves;
                return editor.save(f);
            });
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(editor.scene.items().size(), c.shapes);
        // The loop goes on to the next case here, since the checks below parse the file and a
        // damaged one would fail them by design.
        if (c.outcome == MaskDrawingOpen::Unreadable) {
            EXPECT_EQ(saves, 0);
            EXPECT_EQ(readFile(c.file), before);
            continue;
        }
        EXPECT_EQ(saves, 1);
        int code = 0;
        QString errors;
        // Python's ElementTree reads the file instead of Qt, so a fault that Qt's writer and
        // reader share would still show. It prints the root tag and the number of child elements:
        // "clipData 1" for the drawn rectangle and "clipData 0" for the created file.
        const QString out = runPython(QStringLiteral("import sys, xml.etree.ElementTree as E\n"
                                                     "r = E.parse(sys.argv[1]).getroot()\n"
                                                     "print(r.tag, len(list(r)))\n"),
            { c.file }, &code, &errors);
        EXPECT_EQ(code, 0) << errors.toStdString();
        EXPECT_EQ(out.trimmed(), QStringLiteral("clipData %1").arg(c.shapes));
    }
    QDir(root).removeRecursively();
}

// The capture hall's window with the paths of its project.
class MasksPanelTest : public CaptureHallWindow
{
protected:
    // A fatal assertion in the base SetUp returns from that function alone, and this one would
    // carry on. The check stops it before it uses a window that may not have been set up.
    void SetUp() override
    {
        CaptureHallWindow::SetUp();
        if (HasFatalFailure())
            return;
        path = window->currentProject()->getPath();
    }

    // Finds a button by its object name among all descendants of the window. The result is null
    // when there is none, hence the ASSERT_TRUE on it in several tests.
    QPushButton* button(const char* name) { return window->findChild<QPushButton*>(QLatin1String(name)); }

    Tpath path;
};

// Both "Reset to Global" buttons delete without asking, and only the file of the cell.
TEST_F(MasksPanelTest, ResetToGlobalDeletesExactlyTheFileOfTheCell)
{
    // Each case lists the cell's own file first and near misses after it. For the dot mask these
    // are the global mask, another position, two other projectors and position 70, whose name
    // would also match a search for names that begin with prjMask_2_7.
    struct Case
    {
        const char* button;
        QString folder;
        QStringList names; // the first one is the cell's file: projector 2 at position 7
    };
    const Case cases[] = {
        { "pb_posDotPatternReset", path.mask,
            { "prjMask_2_7.png", "prjMask_2.png", "prjMask_2_1.png", "prjMask_0_7.png", "prjMask_5_7.png",
                "prjMask_2_70.png" } },
        { "pb_resetRecognitionOverride", path.pict,
            { "simul_prj_2_pos_7/param.xml", "simul_prj_2_pos_7/mask.xml", "simul_prj_2_pos_1/param.xml",
                "simul_prj_5_pos_7/param.xml" } },
    };
    // Returns the names still on disk in the order of the case, so the result can be compared
    // directly with the full list, or with mid(1) once the first file is gone.
    const auto present = [](const Case& c) {
        QStringList names;
        for (const QString& name : c.names)
            if (QFileInfo::exists(QDir(c.folder).filePath(name)))
                names << name;
        return names;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        for (const QString& name : c.names)
            ASSERT_TRUE(writeFile(QDir(c.folder).filePath(name), "kept"));
        QPushButton* reset = button(c.button);
        ASSERT_TRUE(reset);
        QStringList asked;
        // Any prompt would be recorded and answered with Cancel. A reset that began to ask would
        // therefore fail twice: its file would stay and the list of questions would not be empty.
        const UserPrompt::ScopedHandler answer([&](const UserPrompt::Request& request) {
            asked << request.text;
            return UserPrompt::Cancel;
        });
        // The position column names no projector: nothing goes.
        selectCell(7, -2);
        QTest::mouseClick(reset, Qt::LeftButton);
        EXPECT_EQ(present(c), c.names);
        // The button offers itself while the cell's file exists.
        selectCell(7, 1);
        ASSERT_TRUE(reset->isEnabled());
        QTest::mouseClick(reset, Qt::LeftButton);
        EXPECT_EQ(present(c), c.names.mid(1));
        // From here on the button is disabled and ignores clicks, so the repeat below calls the
        // slot by its name.
        EXPECT_FALSE(reset->isEnabled());
        // Again, now without the file: no error, nothing else goes.
        QMetaObject::invokeMethod(window.get(),
            c.folder == path.mask ? "on_pb_posDotPatternReset_clicked" : "resetRecognitionOverride");
        EXPECT_EQ(present(c), c.names.mid(1));
        EXPECT_TRUE(asked.isEmpty());
    }
}

// "Edit..." opens the threshold editor on the cell's capture, preset from the projector's threshold, and
// its OK keeps the override of that cell alone.
TEST_F(MasksPanelTest, EditingTheRecognitionOverrideStoresTheThresholdOfTheCell)
{
    const QDir pict(path.pict);
    const QString capture = pict.filePath(QStringLiteral("simul_prj_2_pos_7"));
    ASSERT_TRUE(QDir().mkpath(capture));
    // cv::Mat takes rows before columns, so this picture is 80 wide and 60 high, the size the
    // dialog's scene must have. The white picture starts as a clone and differs from the black one
    // just in the bright disc.
    cv::Mat black(60, 80, CV_8UC1, cv::Scalar(20));
    cv::Mat white = black.clone();
    cv::circle(white, cv::Point(40, 30), 8, cv::Scalar(200), cv::FILLED);
    ASSERT_TRUE(
        cv::imwrite(QDir(capture).filePath(QStringLiteral("ImageAllPoints.tif")).toStdString(), white));
    ASSERT_TRUE(cv::imwrite(QDir(capture).filePath(QStringLiteral("ImageBlack.tif")).toStdString(), black));
    Cprojector_base* projector = window->currentProject()->getBaseProjector(2);
    ASSERT_TRUE(projector);
    // 33 is set on the projector before the cell is selected, and the same number must turn up in
    // the dialog's slider and in the stored file.
    projector->detection.binThreshold = 33;

    selectCell(7, 1);
    QPushButton* edit = button("pb_editRecognitionOverride");
    ASSERT_TRUE(edit && edit->isEnabled());
    // No param.xml exists for this cell yet, so there is nothing to reset. The same button is
    // checked again after the dialog, when it must be enabled.
    EXPECT_FALSE(button("pb_resetRecognitionOverride")->isEnabled());
    // The second callback runs while the dialog is open, so everything about its widgets has to be
    // checked in there. The returned flag tells whether a dialog came up; without it, a click that
    // opened nothing would skip those checks unnoticed.
    const bool opened = withModalDialog([edit] { QTest::mouseClick(edit, Qt::LeftButton); },
        [](QDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Threshold Position 7 Projector 2"));
            auto* use = dialog.findChild<QCheckBox*>(QStringLiteral("cb_useTresh"));
            auto* slider = dialog.findChild<QSlider*>(QStringLiteral("hs_threshold"));
            ASSERT_TRUE(use && slider);
            // The box starts unticked because the cell has no override. The test ticks it and
            // leaves the slider alone, so the stored 33 is the preset taken from the projector.
            EXPECT_FALSE(use->isChecked());
            EXPECT_EQ(slider->value(), 33);
            // The white layer is shown at the image's size.
            auto* view = dialog.findChild<QGraphicsView*>(QStringLiteral("graphicsView"));
            ASSERT_TRUE(view);
            EXPECT_EQ(view->sceneRect(), QRectF(0, 0, 80, 60));
            QTest::mouseClick(use, Qt::LeftButton);
            QTest::mouseClick(
                dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
    ASSERT_TRUE(opened);
    const QString stored = QDir(capture).filePath(QStringLiteral("param.xml"));
    QString errors;
    // The stored file is read by tools outside Qt: Python for the root tag and the value, xmllint
    // for well-formed XML.
    const QJsonObject xml = overrideReaders::python(stored, &errors);
    EXPECT_EQ(xml["root"].toString(), QStringLiteral("pos_param")) << errors.toStdString();
    EXPECT_EQ(xml["threshold"].toString(), QStringLiteral("33"));
    EXPECT_EQ(overrideReaders::xmllint(stored), 0);
    // Another position of the same projector and two other projectors at the same position must
    // stay without an override.
    for (const char* other : { "simul_prj_2_pos_1", "simul_prj_5_pos_7", "simul_prj_0_pos_7" })
        EXPECT_FALSE(QFileInfo::exists(QDir(pict.filePath(QLatin1String(other))).filePath("param.xml")))
            << other;
    // The position view sees the override at once.
    EXPECT_TRUE(button("pb_resetRecognitionOverride")->isEnabled());
    // The override belongs to the cell's file; the projector's own threshold must not change with
    // it.
    EXPECT_EQ(projector->detection.binThreshold, 33);
}

// Both delete buttons are tried with each of the three answers. Ok must remove the picture and the
// drawing together, while Cancel and Escape must leave both. The neighbours have to survive every
// case.
TEST_F(MasksPanelTest, DeletingAnImageMaskAsksAndOnlyOkDeletes)
{
    const QString folder = QDir(path.pict).filePath(QStringLiteral("simul_prj_2_pos_7"));
    const QStringList projectorMask { QDir(folder).filePath(QStringLiteral("mask.png")),
        QDir(folder).filePath(QStringLiteral("mask.xml")) };
    const QStringList positionMask { QDir(path.pos).filePath(QStringLiteral("mask_7.png")),
        QDir(path.pos).filePath(QStringLiteral("mask_7.xml")) };
    // Neighbours that no answer may touch.
    const QStringList others { QDir(path.pict).filePath(QStringLiteral("simul_prj_0_pos_7/mask.xml")),
        QDir(path.pos).filePath(QStringLiteral("mask_1.png")) };

    enum class Answer { Cancel, Escape, Ok };
    struct Case
    {
        const char* button;
        QStringList files;
        Answer answer;
    };
    const Case cases[] = {
        { "pb_deleteMask", projectorMask, Answer::Cancel },
        { "pb_deleteMask", projectorMask, Answer::Escape },
        { "pb_deleteMask", projectorMask, Answer::Ok },
        { "pb_deletePositionMask", positionMask, Answer::Cancel },
        { "pb_deletePositionMask", positionMask, Answer::Escape },
        { "pb_deletePositionMask", positionMask, Answer::Ok },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + std::to_string(int(c.answer)));
        // The files are written anew for each case because an Ok case deletes them. This comes
        // before selectCell, so that the delete button is enabled when it is checked.
        for (const QString& file : c.files + others)
            ASSERT_TRUE(writeFile(file, "drawing"));
        selectCell(7, 1);
        QPushButton* remove = button(c.button);
        ASSERT_TRUE(remove);
        ASSERT_TRUE(remove->isEnabled());
        QStringList asked;
        if (c.answer == Answer::Escape) {
            // The real box, closed with the key a user presses.
            UserPrompt::setUnattended(false);
            // A null handler takes the scripted answer out of the way for this scope, so that the
            // real message box appears and the key press is tested on it.
            const UserPrompt::ScopedHandler messageBox(nullptr);
            QTimer closer;
            // The click below does not return while the box is open, so the key has to come from a
            // timer served by the box's own event loop. The timer repeats every 20 ms: a tick
            // before the box is up finds no modal widget and does nothing, and a later one closes
            // it.
            QObject::connect(&closer, &QTimer::timeout, [&asked] {
                if (QWidget* box = QApplication::activeModalWidget()) {
                    asked << box->windowTitle();
                    QTest::keyClick(box, Qt::Key_Escape);
                }
            });
            closer.start(20);
            QTest::mouseClick(remove, Qt::LeftButton);
        } else {
            // The handler sees the request itself, so this branch can also check the offered
            // buttons and that Cancel is the default, which keeps a stray Enter from deleting a
            // mask.
            const UserPrompt::ScopedHandler answer([&](const UserPrompt::Request& request) {
                asked << request.title + "|" + request.text;
                EXPECT_EQ(request.buttons, UserPrompt::Ok | UserPrompt::Cancel);
                EXPECT_EQ(request.defaultButton, UserPrompt::Cancel);
                return c.answer == Answer::Ok ? UserPrompt::Ok : UserPrompt::Cancel;
            });
            QTest::mouseClick(remove, Qt::LeftButton);
        }
        // Exactly one question per click. The Escape branch recorded just the window title of the
        // box, the other one title and text joined by a bar, hence the two expectations.
        ASSERT_EQ(asked.size(), 1);
        if (c.answer == Answer::Escape) {
            EXPECT_EQ(asked.front(), QStringLiteral("Kestrel"));
        }
        else
            EXPECT_EQ(
                asked.front(), QStringLiteral("Kestrel|This will delete all your current mask.\nContinue?"));
        // One comparison serves all the answers: the files must exist exactly when the answer was
        // not Ok.
        for (const QString& file : c.files)
            EXPECT_EQ(QFileInfo::exists(file), c.answer != Answer::Ok) << file.toStdString();
        for (const QString& file : others)
            EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    }
}

TEST_F(MasksPanelTest, EditingAnImageMaskWithoutReferenceImageWarnsAndWritesNothing)
{
    // Record 1 is projector 2, while -2 and -1 are the position and the camera column. No
    // reference picture has been written for any of them, so all three must give the same single
    // warning.
    for (int record : { 1, -2, -1 }) {
        SCOPED_TRACE(record);
        selectCell(7, record);
        QStringList asked;
        const UserPrompt::ScopedHandler answer([&](const UserPrompt::Request& request) {
            asked << request.title + "|" + request.text;
            return UserPrompt::Ok;
        });
        window->editMask();
        EXPECT_EQ(asked,
            QStringList(QStringLiteral("Kestrel|There is no reference image available. Capture dot pattern "
                                       "sequence at least once, before editing the mask.")));
        EXPECT_FALSE(
            QFileInfo::exists(QDir(path.pict).filePath(QStringLiteral("simul_prj_2_pos_7/mask.xml"))));
    }
}

TEST_F(MasksPanelTest, RebuildingGlobalDotMasksKeepsOnExactlyTheMeasuredDots)
{
    // Codes are made from projector, row and column. Dot (3, 7) is stored at positions 0 and 7 and
    // must count once. Row 12 does not exist in a grid of 10 rows, so that code must be left out
    // without disturbing the rest.
    DbSqlite3& database = *window->currentProject()->database;
    // Projector 2: three dots, one of them seen from two positions, and a code outside its 20 x 10 grid.
    database.setPoints(2, 0, { dotCode(2, 3, 7), dotCode(2, 9, 19) }, { { 10, 10 }, { 20, 20 } });
    database.setPoints(2, 7, { dotCode(2, 3, 7), dotCode(2, 1, 12), dotCode(2, 12, 3) },
        { { 10, 10 }, { 30, 30 }, { 40, 40 } });
    // Projector 5 has points but no mask file; projector 0 a mask file but no points.
    database.setPoints(5, 1, { dotCode(5, 1, 1) }, { { 5, 5 } });
    const QString mask2 = QDir(path.mask).filePath(QStringLiteral("prjMask_2.png"));
    const QString mask0 = QDir(path.mask).filePath(QStringLiteral("prjMask_0.png"));
    cv::Mat grid(10, 20, CV_8UC1, cv::Scalar(0));
    // The old mask holds a block of 25 cells at 255 and zeros elsewhere. A rebuild that merged
    // with the old content, instead of replacing it, would give other counts than those expected
    // below.
    grid(cv::Rect(0, 0, 5, 5)).setTo(255);
    ASSERT_TRUE(cv::imwrite(mask2.toStdString(), grid));
    ASSERT_TRUE(cv::imwrite(mask0.toStdString(), grid));
    const QByteArray before0 = readFile(mask0);

    // The Tools entry shows in development builds only; the slot is the same.
    window->onActionConfigureGlobalDotMasks();

    const cv::Mat result = cv::imread(mask2.toStdString(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(result.type(), CV_8UC1);
    ASSERT_EQ(result.size(), cv::Size(20, 10));
    // The grid has 20 x 10 = 200 cells. Three distinct dots were measured inside it and become 0,
    // which leaves 200 - 3 = 197 cells at 255.
    EXPECT_EQ(cv::countNonZero(result == 255), 197);
    EXPECT_EQ(cv::countNonZero(result == 0), 3);
    EXPECT_EQ(result.at<uchar>(3, 7), 0);
    EXPECT_EQ(result.at<uchar>(9, 19), 0);
    EXPECT_EQ(result.at<uchar>(1, 12), 0);
    // Projector 0 has no points, so its mask must stay the same byte for byte; a rebuild from
    // nothing would have switched off all its dots.
    EXPECT_EQ(readFile(mask0), before0);
    EXPECT_FALSE(QFileInfo::exists(QDir(path.mask).filePath(QStringLiteral("prjMask_5.png"))));
}

// The dot-mask editor from the Position tab: the position's mask over the global one, grid groups hidden.
TEST_F(MasksPanelTest, EditDotPatternOpensTheEditorOnTheCellsMaskAndSaveWritesIt)
{
    // The global mask has 15 rows and 25 columns with a single cell set, and the position has no
    // mask of its own. That one cell later shows whether the editor started from the global mask.
    cv::Mat global(15, 25, CV_8UC1, cv::Scalar(0));
    global.at<uchar>(5, 5) = 255;
    ASSERT_TRUE(cv::imwrite(QDir(path.mask).filePath(QStringLiteral("prjMask_2.png")).toStdString(), global));
    const QString own = QDir(path.mask).filePath(QStringLiteral("prjMask_2_7.png"));
    selectCell(7, 1);
    QPushButton* edit = button("pb_posDotPattern");
    ASSERT_TRUE(edit->isEnabled());
    QString title;
    bool groupsHidden = false;
    ASSERT_TRUE(withModalDialog([edit] { QTest::mouseClick(edit, Qt::LeftButton); },
        [&](QDialog& dialog) {
            title = dialog.windowTitle();
            // isHidden tells whether the group itself was hidden, whatever its parents do, so it
            // cannot be true merely because the dialog is not on screen.
            groupsHidden = dialog.findChild<QWidget*>(QStringLiteral("group_settings"))->isHidden()
                && dialog.findChild<QWidget*>(QStringLiteral("group_padding"))->isHidden();
            auto* editor = qobject_cast<CdlgMaskEdit*>(&dialog);
            ASSERT_TRUE(editor);
            MaskEditDriver driver(*editor, 15);
            // The driver takes column before row, while cv::Mat::at takes row before column:
            // click(8, 9) is found again at (9, 8) below.
            driver.click(8, 9);
            QTest::mouseClick(driver.save(), Qt::LeftButton);
        }));
    EXPECT_EQ(title, QStringLiteral("Dot Pattern Position 7 Projector 2"));
    EXPECT_TRUE(groupsHidden);
    const cv::Mat saved = readPng(own);
    ASSERT_EQ(saved.size(), cv::Size(25, 15));
    // One cell comes from the global mask and one from the click. A count of 1 would mean that the
    // editor had started from an empty grid.
    EXPECT_EQ(cv::countNonZero(saved), 2);
    EXPECT_EQ(saved.at<uchar>(5, 5), 255) << "started from the global mask";
    EXPECT_EQ(saved.at<uchar>(9, 8), 255);
    EXPECT_EQ(button("pb_posDotPatternReset")->isEnabled(), true) << "the panel shows the new mask";

    // The position and camera columns name no projector: nothing opens.
    for (int record : { -2, -1 }) {
        selectCell(7, record);
        bool opened = false;
        // A dialog that does open is recorded and rejected at once, so a failure is reported
        // instead of leaving the test stuck in a modal loop.
        withModalDialog([this] { window->maskPosDotPattern(); },
            [&](QDialog& dialog) {
                opened = true;
                dialog.reject();
            });
        EXPECT_FALSE(opened) << record;
    }
}

// A double click in the projector list edits the projector's global mask.
TEST_F(MasksPanelTest, DoubleClickingAProjectorOpensItsGlobalMask)
{
    auto* list = window->findChild<QListView*>(QStringLiteral("lv_projector"));
    ASSERT_TRUE(list);
    // The list's rows are not projector numbers: row 2 is projector 5, as the title and the saved
    // file name below confirm.
    const QModelIndex third = list->model()->index(2, 0);
    const QPoint where = list->visualRect(third).center();
    // A single click selects the row first, so that the double click finds the projector selected.
    // Both go to the viewport, because an item view receives its mouse events there and visualRect
    // uses its coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, where);
    QString title;
    bool groupsShown = false;
    ASSERT_TRUE(
        withModalDialog([&] { QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, where); },
            [&](QDialog& dialog) {
                title = dialog.windowTitle();
                groupsShown = dialog.findChild<QWidget*>(QStringLiteral("group_settings"))->isVisible();
                auto* editor = qobject_cast<CdlgMaskEdit*>(&dialog);
                ASSERT_TRUE(editor);
                MaskEditDriver driver(*editor, 15);
                driver.click(0, 0);
                QTest::mouseClick(driver.save(), Qt::LeftButton);
            }));
    SorelProjectKestrel* project = window->currentProject();
    EXPECT_EQ(title,
        QStringLiteral("Mask Edit - ") + QString::fromStdString(project->getProjectorDataByNum(5).name));
    EXPECT_TRUE(groupsShown);
    const cv::Mat saved = readPng(QDir(path.mask).filePath(QStringLiteral("prjMask_5.png")));
    ASSERT_EQ(saved.size(), cv::Size(25, 15));
    EXPECT_EQ(cv::countNonZero(saved), 1);
    EXPECT_EQ(saved.at<uchar>(0, 0), 255);

    // Two selected projectors: nothing opens.
    list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::Select);
    // The row from the double click is still selected, and Select adds row 0 to it instead of
    // replacing it. With two projectors there is no single mask to edit.
    bool opened = false;
    withModalDialog([this] { window->maskDotPatternProjector(); },
        [&](QDialog& dialog) {
            opened = true;
            dialog.reject();
        });
    EXPECT_FALSE(opened);
}

// The clipping editor of the image masks: both "Edit..." buttons open the one standalone window on the
// cell's drawing over its reference picture, and its save refreshes the position views.
TEST_F(MasksPanelTest, EditingImageMasksOpensTheClippingEditorOnTheDrawingOfTheCell)
{
    struct Case
    {
        const char* button;
        QString folder;
        const char* reference;
        const char* drawing;
        const char* image;
        const char* title;
    };
    const Case cases[] = {
        { "pb_editMask", QDir(path.pict).filePath(QStringLiteral("simul_prj_2_pos_7")), "ImageAllPoints.tif",
            "mask.xml", "mask.png", "Mask Position 7 Projector 2" },
        { "pb_editPositionMask", path.pos, "MaskAllPoints_7.png", "mask_7.xml", "mask_7.png",
            "Mask Position 7" },
    };
    // The same window object is used for both cases, so the second one also proves that nothing of
    // the first mask is carried over.
    ClippingEditorWindow* editor = window->clippingEditorWindow();
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->parent()) << "a window of its own";
    EXPECT_TRUE(editor->isStandalone());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        const QDir folder(c.folder);
        ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
        QImage reference(320, 200, QImage::Format_Grayscale8);
        reference.fill(128);
        ASSERT_TRUE(reference.save(folder.filePath(QLatin1String(c.reference))));
        // One black square in the middle, as the editor writes it.
        ASSERT_TRUE(writeFile(folder.filePath(QLatin1String(c.drawing)),
            "<!DOCTYPE mydocument>\n<clipData r=\"255\" g=\"255\" b=\"255\">\n"
            "    <rect posX=\"0.5\" posY=\"0.5\" scale=\"1\" rotation=\"0\" blur=\"0\"\n"
            "          r=\"0\" g=\"0\" b=\"0\" x=\"-0.1\" y=\"-0.1\" w=\"0.2\" h=\"0.2\"/>\n</clipData>\n"));
        // What an earlier mask left in the window goes.
        editor->clippingScene()->addEditableRect(QRectF(0, 0, 10, 10), QPen(Qt::NoPen), QBrush(Qt::red), 0);
        editor->clippingScene()->setBackgroundBrush(Qt::blue);
        // Red differs from the black the view must offer after opening, just as the red shape and
        // the blue background differ from what the drawing holds. Closing the window afterwards
        // makes the later visibility check depend on the click.
        editor->setCurrentColor(Qt::red);
        editor->close();

        QStringList asked;
        const UserPrompt::ScopedHandler answer([&](const UserPrompt::Request& request) {
            asked << request.text;
            return UserPrompt::Ok;
        });
        selectCell(7, 1);
        QPushButton* edit = button(c.button);
        ASSERT_TRUE(edit->isEnabled());
        QTest::mouseClick(edit, Qt::LeftButton);
        EXPECT_TRUE(asked.isEmpty()) << asked.join(QLatin1Char('|')).toStdString();
        ASSERT_TRUE(editor->isVisible());
        EXPECT_EQ(editor->windowTitle(), QLatin1String(c.title));
        EXPECT_EQ(editor->currentFile(), folder.filePath(QLatin1String(c.drawing)));
        const QList<QGraphicsItem*> shapes = editor->clippingScene()->items();
        // One item means that the left-over shape was removed and the drawing's rectangle loaded.
        // The file keeps fractions and the scene has 1000 units a side, so posX 0.5 becomes 500.
        ASSERT_EQ(shapes.size(), 1);
        EXPECT_EQ(shapes.front()->pos(), QPointF(500, 500));
        EXPECT_EQ(editor->clippingScene()->backgroundBrush().color(), QColor(Qt::white));
        EXPECT_EQ(editor->view()->shapeColor, QColor(Qt::black));

        // Saving also renders the mask picture at the reference's 320 x 200 pixels. The square
        // reaches from 0.4 to 0.6 of the scene, so the centre pixel (160, 100) is black and (5, 5)
        // keeps the white background.
        ASSERT_TRUE(editor->save());
        const QImage mask(folder.filePath(QLatin1String(c.image)));
        EXPECT_EQ(mask.size(), reference.size()) << "the reference picture's size";
        EXPECT_EQ(qGray(mask.pixel(160, 100)), 0);
        EXPECT_EQ(qGray(mask.pixel(5, 5)), 255);
        if (QLatin1String(c.button) == QLatin1String("pb_editMask")) {
            EXPECT_TRUE(button("pb_deleteMask")->isEnabled()) << "the views refreshed on save";
        }
    }
    // A QPointer becomes null when its object is destroyed, so it can be asked after the window is
    // gone. The reset has to come last, as button() and selectCell need the window.
    const QPointer<ClippingEditorWindow> kept(editor);
    window.reset();
    EXPECT_TRUE(kept.isNull()) << "the editor goes with the main window";
}

// A drawing that does not read stays as it is on disk, and the editor does not open on it: its Save
// would write the file of the mask it showed before.
TEST_F(MasksPanelTest, ADamagedDrawingIsNeitherReplacedNorEdited)
{
    const QDir folder(QDir(path.pict).filePath(QStringLiteral("simul_prj_2_pos_7")));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    QImage reference(64, 48, QImage::Format_Grayscale8);
    reference.fill(128);
    ASSERT_TRUE(reference.save(folder.filePath(QStringLiteral("ImageAllPoints.tif"))));
    const QString drawing = folder.filePath(QStringLiteral("mask.xml"));
    // The start tag is never finished, so the XML parser must fail. The reference picture does
    // exist, which rules out the warning about a missing one as the source of the prompt.
    ASSERT_TRUE(writeFile(drawing, "<clipData r=\"0\""));
    QStringList asked;
    const UserPrompt::ScopedHandler answer([&](const UserPrompt::Request& request) {
        asked << request.text;
        return UserPrompt::Ok;
    });
    selectCell(7, 1);
    QTest::mouseClick(button("pb_editMask"), Qt::LeftButton);
    ASSERT_EQ(asked.size(), 1);
    // The message must name the file as the platform writes paths, hence the conversion before the
    // comparison.
    EXPECT_TRUE(asked.front().contains(QDir::toNativeSeparators(drawing))) << asked.front().toStdString();
    EXPECT_FALSE(window->clippingEditorWindow()->isVisible());
    QFile file(drawing);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("<clipData r=\"0\""));
}

// A damaged drawing leaves the editor on the mask it shows, unsaved shapes and picture included, so
// that its Save still writes that mask and nothing else.
TEST_F(MasksPanelTest, ADamagedDrawingLeavesTheOpenMaskAsItIs)
{
    const QDir open(QDir(path.pict).filePath(QStringLiteral("simul_prj_2_pos_7")));
    const QDir damaged(QDir(path.pict).filePath(QStringLiteral("simul_prj_0_pos_7")));
    // The two reference pictures differ in width, 64 against 32, so the width alone tells later
    // which of them the editor shows.
    const auto addReference = [](const QDir& folder, int width) {
        QImage reference(width, 48, QImage::Format_Grayscale8);
        reference.fill(128);
        return folder.mkpath(QStringLiteral("."))
            && reference.save(folder.filePath(QStringLiteral("ImageAllPoints.tif")));
    };
    ASSERT_TRUE(addReference(open, 64));
    ASSERT_TRUE(addReference(damaged, 32));
    ASSERT_TRUE(writeFile(damaged.filePath(QStringLiteral("mask.xml")), "<clipData r=\"0\""));
    QStringList asked;
    const UserPrompt::ScopedHandler answer([&](const UserPrompt::Request& request) {
        asked << request.text;
        return UserPrompt::Ok;
    });
    ClippingEditorWindow* editor = window->clippingEditorWindow();
    selectCell(7, 1);
    QTest::mouseClick(button("pb_editMask"), Qt::LeftButton);
    ASSERT_TRUE(editor->isVisible());
    // This shape exists in the scene alone, as nothing has been saved since it was added. It
    // covers the upper left quarter of the scene, which decides the two pixels checked at the end.
    editor->clippingScene()->addEditableRect(QRectF(0, 0, 500, 500), QPen(Qt::NoPen), QBrush(Qt::black), 0);

    // Record 0 is projector 0, the cell with the damaged drawing. The click must give one message
    // and otherwise change nothing in the open window.
    selectCell(7, 0);
    QTest::mouseClick(button("pb_editMask"), Qt::LeftButton);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Mask Position 7 Projector 2"));
    // The file must still be that of the first mask. If it had moved on to the damaged drawing,
    // the save below would overwrite it with the wrong shapes.
    EXPECT_EQ(editor->currentFile(), open.filePath(QStringLiteral("mask.xml")));
    EXPECT_EQ(editor->clippingScene()->items().size(), 1) << "the unsaved shape stays";
    EXPECT_EQ(editor->view()->referenceImage.width(), 64) << "the open mask's picture stays";

    ASSERT_TRUE(editor->save());
    const QImage mask(open.filePath(QStringLiteral("mask.png")));
    EXPECT_EQ(mask.size(), QSize(64, 48));
    // Pixel (5, 5) lies under the unsaved rectangle and (60, 40) outside it, so the saved picture
    // proves that the shape was kept and written. The size of 64 x 48 proves the same for the
    // reference picture.
    EXPECT_EQ(qGray(mask.pixel(5, 5)), 0);
    EXPECT_EQ(qGray(mask.pixel(60, 40)), 255);
    EXPECT_FALSE(QFileInfo::exists(damaged.filePath(QStringLiteral("mask.png"))));
}

} // namespace
