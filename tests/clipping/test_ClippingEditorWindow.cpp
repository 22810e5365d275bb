/*
 * Drives the clipping editor window through its actions, buttons and public calls, and checks
 * files, prompts, selection, preview hooks, menus and titles. The fixture gives each test its own
 * temporary folder and an Answers object that replies to the window's questions, so no dialog
 * waits for a user. Where the outcome is a file, independent programs read it back as well as the
 * window itself. Preview behaviour is observed through a subclass that counts hook calls or
 * through recording projectors. Scene notices arrive from the event loop, so tests call settle()
 * before they count or compare.
 */
#include "core/project/UserPrompt.h"
#include "tests/clipping/ClippingHall.h"
#include "tests/clipping/ClippingWindowTestUtil.h"
#include "tests/common/TestUtil.h"
#include "tests/output/RecordingProjector.h"
#include "ui/clipping/ClippingScene.h"
#include "ui/clipping/EditableEllipseItem.h"
#include "ui/clipping/EditableRectangleItem.h"
#include "ui/clipping/ManipulatablePolygonItem.h"
#include "ui/clipping/widgets/ClippingEditorWindow.h"
#include "ui/clipping/widgets/ClippingView.h"
#include "ui/clipping/widgets/GraphicsItemEditor.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QGraphicsBlurEffect>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Answers every box, chooser and number question of the window and writes down what was asked.
struct Answers
{
    // The records and answers are declared before the handlers that use them, so they exist first
    // and are destroyed last.
    std::vector<UserPrompt::Request> boxes;
    std::vector<UserPrompt::FileRequest> files;
    std::vector<UserPrompt::NumberRequest> numbers;
    std::vector<UserPrompt::ColorRequest> colours;
    std::vector<QString> fileAnswers; // in order; an empty text cancels
    // Used in order like fileAnswers; an empty optional cancels.
    std::vector<std::optional<double>> numberAnswers;
    // A default QColor is invalid, which the window takes as a cancelled choice.
    QColor colourAnswer;

    // The handlers capture this object's address, so an Answers must stay where it was built.
    UserPrompt::ScopedHandler boxHandler { [this](const UserPrompt::Request& r) {
        boxes.push_back(r);
        return UserPrompt::Ok;
    } };
    UserPrompt::ScopedFileHandler fileHandler { [this](const UserPrompt::FileRequest& r) {
        files.push_back(r);
        // The request is stored first, so its number picks the answer: request 1 takes answer 0.
        // Beyond the list the question counts as cancelled. Clearing files makes the answers start
        // again from the first.
        return files.size() <= fileAnswers.size() ? fileAnswers[files.size() - 1] : QString();
    } };
    UserPrompt::ScopedNumberHandler numberHandler { [this](const UserPrompt::NumberRequest& r) {
        numbers.push_back(r);
        return numbers.size() <= numberAnswers.size() ? numberAnswers[numbers.size() - 1]
                                                      : std::optional<double>();
    } };
    UserPrompt::ScopedColorHandler colourHandler { [this](const UserPrompt::ColorRequest& r) {
        colours.push_back(r);
        return colourAnswer;
    } };

    // Looks through the boxes since the last clearing for a warning whose text holds the fragment;
    // other icons do not count.
    bool warned(const QString& fragment) const
    {
        return std::any_of(boxes.begin(), boxes.end(), [&](const UserPrompt::Request& r) {
            return r.icon == UserPrompt::Icon::Warning && r.text.contains(fragment);
        });
    }
};

// Counts the calls of the preview hooks.
class RecordingWindow : public ClippingEditorWindow
{
public:
    using ClippingEditorWindow::ClippingEditorWindow;
    int inits = 0, draws = 0, overlays = 0, clears = 0;
    // The overrides count without calling the base, so no output is needed.
    void initRemoteDraw() override { ++inits; }
    void drawRemote() override { ++draws; }
    void drawOverlay() override { ++overlays; }
    void clearOverlay() override { ++clears; }
    void reset() { inits = draws = overlays = clears = 0; }
};

// Finds an action by its object name; an unknown name gives null.
QAction* action(QMainWindow& window, const char* name)
{
    return window.findChild<QAction*>(QString::fromLatin1(name));
}

QPixmap greyPicture(int width, int height)
{
    QPixmap picture(width, height);
    // A fresh QPixmap has undefined content, so it is filled before use.
    picture.fill(QColor(128, 128, 128));
    return picture;
}

// A file that cannot be opened reads as empty text, so the comparison that follows fails rather
// than this helper.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class ClippingEditorWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = makeTempDir();
        isolateSettings(folder);
    }
    // Runs after the test body, when the windows made there are already destroyed.
    void TearDown() override { QDir(folder).removeRecursively(); }

    QString path(const QString& name) const { return QDir(folder).filePath(name); }

    QString folder;
    // Lives as long as the fixture, so each test has the handlers in place before it builds a
    // window.
    Answers answers;
};

} // namespace

TEST_F(ClippingEditorWindowTest, SavedXmlReadsBackInIndependentReaders)
{
    ClippingEditorWindow window(nullptr, true);
    ClippingScene* scene = window.clippingScene();
    scene->setBackgroundBrush(QBrush(QColor(10, 20, 30), Qt::SolidPattern));
    EditableRectangleItem* rect
        = scene->addEditableRect(QRectF(0, 0, 500, 200), QPen(Qt::NoPen), QBrush(QColor(1, 2, 3)), 0);
    // Position and local rectangle are stored apart, both as fractions of 1000: posX 0.25, posY
    // 0.1, w 0.5, h 0.2.
    rect->setPos(250, 100);
    // Stays at position (0, 0) with a negative corner, written as x -0.1; the last argument is the
    // blur of 4.
    scene->addEditableEllipse(QRectF(-100, -100, 200, 200), QPen(Qt::NoPen), QBrush(Qt::black), 4);
    scene->addEditablePolygon(
        QPolygonF({ QPointF(0, 0), QPointF(100, 0), QPointF(0, 300) }), QPen(Qt::NoPen), QBrush(Qt::red), 0);

    const QString file = path(QStringLiteral("clip.xml"));
    ASSERT_TRUE(window.saveXML(file));
    // Saving also makes the file the window's current one, which save() relies on in later tests.
    EXPECT_EQ(window.currentFile(), file);

    const QStringList lines = readAll(file).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 3);
    // Pins the layout of the text, doctype and four-space indentation included, which an XML
    // parser would not notice.
    EXPECT_EQ(lines[0], QStringLiteral("<!DOCTYPE mydocument>"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("<clipData")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("    <rect"))) << lines[2].toStdString();

    QProcess lint;
    lint.start(QStringLiteral("xmllint"), { QStringLiteral("--noout"), file });
    // Also fails when xmllint cannot be started, so the exit code below belongs to a finished run.
    ASSERT_TRUE(lint.waitForFinished(30000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();

    // Prints the root colour, then one line per shape ending in its child count. The %g format
    // hides differences in how numbers are written, and an absent attribute prints None.
    const QString script = QStringLiteral(R"(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
num = lambda v: 'None' if v is None else '%g' % float(v)
print(root.tag, root.get('r'), root.get('g'), root.get('b'))
for e in root:
    print(e.tag, *[num(e.get(k)) for k in ('posX', 'posY', 'x', 'w', 'h', 'blur')], len(list(e)))
)");
    int exitCode = 0;
    QString errors;
    const QString out = runPython(script, { file }, &exitCode, &errors);
    ASSERT_EQ(exitCode, 0) << errors.toStdString();
    // The polygon has no x, w or h of its own; its geometry is the three child elements counted at
    // the end.
    EXPECT_EQ(out.trimmed().toStdString(),
        "clipData 10 20 30\nrect 0.25 0.1 0 0.5 0.2 0 0\nellipse 0 0 -0.1 0.2 0.2 4 0\n"
        "polygon 0 0 None None None 0 3");

    // And the window reads its own file back.
    ClippingEditorWindow other(nullptr, true);
    // Loads into a second window, so what it shows can only come from the file.
    ASSERT_TRUE(other.loadXML(file));
    EXPECT_EQ(other.clippingScene()->items().size(), 3);
    EXPECT_EQ(other.clippingScene()->backgroundBrush().color(), QColor(10, 20, 30));
}

TEST_F(ClippingEditorWindowTest, LoadOfAnUnreadableFileChangesNothing)
{
    ClippingEditorWindow window(nullptr, true);
    window.clippingScene()->addEditableRect(QRectF(0, 0, 10, 10), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    const QString good = path(QStringLiteral("good.xml"));
    ASSERT_TRUE(window.saveXML(good));
    QFile broken(path(QStringLiteral("broken.xml")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // A tag that never closes, so parsing fails after a valid beginning.
    broken.write("<clipData><rect");
    // Closing writes the buffered bytes out before the window reads the file.
    broken.close();

    EXPECT_FALSE(window.loadXML(broken.fileName()));
    EXPECT_FALSE(window.loadXML(path(QStringLiteral("missing.xml"))));
    // The one shape is still there, so a failed load does not empty the scene first.
    EXPECT_EQ(window.clippingScene()->items().size(), 1);
    // The current name stays too; otherwise the next save would go over the file that failed to
    // load.
    EXPECT_EQ(window.currentFile(), good);
}

// Open takes a file from elsewhere: one nested deep enough to exhaust the stack of a recursive parser is
// refused like a broken one, with a box naming the file and why, and the drawing stays.
TEST_F(ClippingEditorWindowTest, OpenRefusesADeeplyNestedOrBrokenFileWithItsCause)
{
    struct Case
    {
        const char* name;
        QByteArray content;
        // A piece of the warning text that tells why the file was refused.
        const char* cause;
    };
    // Far beyond the 256 levels that the message names as the limit.
    const int levels = 25000;
    // The tags are balanced, so the depth alone is the ground for refusing it.
    const std::vector<Case> cases { { "nested.xml",
                                        QByteArray("<clipData>") + QByteArray("<rect>").repeated(levels)
                                            + QByteArray("</rect>").repeated(levels) + "</clipData>",
                                        "nested deeper than 256" },
        { "broken.xml", "<clipData><rect", "line 1" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClippingEditorWindow window(nullptr, true);
        window.show();
        window.clippingScene()->addEditableRect(QRectF(0, 0, 10, 10), QPen(Qt::NoPen), QBrush(Qt::black), 0);
        const QString good = path(QStringLiteral("good.xml"));
        ASSERT_TRUE(window.saveXML(good));
        const QString bad = path(QString::fromLatin1(c.name));
        QFile file(bad);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        file.close();

        // Restarts the answers: the next chooser takes fileAnswers[0].
        answers.boxes.clear();
        answers.files.clear();
        answers.fileAnswers = { bad };
        action(window, "actionLoad")->trigger();

        // The box shows the path with the platform's separators, so the expected text is converted
        // the same way.
        EXPECT_TRUE(answers.warned(QDir::toNativeSeparators(bad)));
        EXPECT_TRUE(answers.warned(QString::fromLatin1(c.cause)));
        EXPECT_EQ(window.clippingScene()->items().size(), 1);
        EXPECT_EQ(window.currentFile(), good);
    }
}

TEST_F(ClippingEditorWindowTest, SaveWritesTheMaskBesideTheFileAtTheReferenceSize)
{
    struct Case
    {
        const char* xml;
        const char* png;
    };
    // The picture's name is the file name up to its first dot: "cam.pos3.xml" gives "cam.png", not
    // "cam.pos3.png".
    for (const Case& c : { Case { "mask.xml", "mask.png" }, Case { "cam.pos3.xml", "cam.png" } }) {
        SCOPED_TRACE(c.xml);
        ClippingEditorWindow window(nullptr, false);
        QPixmap reference = greyPicture(320, 180);
        // The mask takes the size of this picture, 320 x 180.
        window.setReferenceImage(reference);
        // A black band over the left quarter of the shape space.
        window.clippingScene()->addEditableRect(
            QRectF(0, 0, 250, 1000), QPen(Qt::NoPen), QBrush(Qt::black, Qt::SolidPattern), 0);
        const QString xml = path(QString::fromLatin1(c.xml));
        // Gives the window a file name, so save() below does not ask for one. The spy comes
        // afterwards and counts save() alone.
        ASSERT_TRUE(window.saveXML(xml));
        QSignalSpy saved(&window, &ClippingEditorWindow::clippingSaved);

        EXPECT_TRUE(window.save());
        EXPECT_EQ(saved.count(), 1);
        EXPECT_TRUE(answers.boxes.empty());

        const QString png = path(QString::fromLatin1(c.png));
        // The band covers 250 / 1000 * 320 = 80 columns, so pixel 40 is black and pixel 280 shows
        // the white background.
        const QString script = QStringLiteral(R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert('RGB')
print(im.size[0], im.size[1], im.getpixel((40, 90)), im.getpixel((280, 90)))
)");
        int exitCode = 0;
        QString errors;
        const QString out = runPython(script, { png }, &exitCode, &errors);
        ASSERT_EQ(exitCode, 0) << errors.toStdString();
        EXPECT_EQ(out.trimmed(), QStringLiteral("320 180 (0, 0, 0) (255, 255, 255)"));
        QFile::remove(png);
    }
}

TEST_F(ClippingEditorWindowTest, SaveWithoutAFileNameAsksAndWritesOnlyTheXml)
{
    ClippingEditorWindow window(nullptr, false);
    QPixmap reference = greyPicture(64, 64);
    window.setReferenceImage(reference);
    QSignalSpy saved(&window, &ClippingEditorWindow::clippingSaved);
    const QString xml = path(QStringLiteral("chosen.xml"));
    // The one answer is for the chooser that save() opens because the window has no file name yet.
    answers.fileAnswers = { xml };

    EXPECT_TRUE(window.save());
    ASSERT_EQ(answers.files.size(), 1u);
    EXPECT_EQ(answers.files[0].mode, UserPrompt::FileMode::Save);
    EXPECT_EQ(answers.files[0].caption, QStringLiteral("Select File"));
    EXPECT_EQ(answers.files[0].filter, QStringLiteral("Clipping Files (*.xml)"));
    EXPECT_TRUE(QFile::exists(xml));
    // Saving under a freshly asked name writes no mask and sends no signal, unlike save() with a
    // known name, even though a reference picture is set.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("chosen.png"))));
    EXPECT_EQ(saved.count(), 0);
    EXPECT_EQ(window.currentFile(), xml);
}

// A mask the capture cannot find must not look saved: the user hears of it, the XML is still written.
TEST_F(ClippingEditorWindowTest, AMaskImageThatCannotBeWrittenIsReported)
{
    struct Case
    {
        const char* name;
        // Without a reference picture there is no size to render the mask at.
        bool reference;
        bool blockPng; // a folder where the picture should go
    };
    for (const Case& c :
        { Case { "no reference picture", false, false }, Case { "unwritable picture", true, true } }) {
        SCOPED_TRACE(c.name);
        // The answers outlive the loop round, so warnings of the previous case must go first.
        answers.boxes.clear();
        ClippingEditorWindow window(nullptr, false);
        if (c.reference) {
            QPixmap reference = greyPicture(32, 32);
            window.setReferenceImage(reference);
        }
        const QString xml = path(QStringLiteral("mask.xml"));
        const QString png = path(QStringLiteral("mask.png"));
        // An earlier round may have left a folder or a file under this name, so both kinds are
        // removed.
        QDir(png).removeRecursively();
        QFile::remove(png);
        if (c.blockPng) {
            // A folder with the picture's name makes writing the picture fail while the XML beside
            // it can still be written.
            ASSERT_TRUE(QDir().mkpath(png));
        }
        // Saved while the scene is empty. The shape is added afterwards, so a <rect in the file
        // proves that save() wrote the XML again.
        ASSERT_TRUE(window.saveXML(xml));
        window.clippingScene()->addEditableRect(QRectF(0, 0, 10, 10), QPen(Qt::NoPen), QBrush(Qt::black), 0);
        QSignalSpy saved(&window, &ClippingEditorWindow::clippingSaved);
        MessageCatcher log;

        // The mask alone failed, so save() still returns true and the signal still goes out; the
        // log and the warning box carry the bad news.
        EXPECT_TRUE(window.save());
        EXPECT_TRUE(log.contains(QStringLiteral("Could not save mask image ") + png));
        EXPECT_TRUE(answers.warned(QDir::toNativeSeparators(png)));
        EXPECT_EQ(saved.count(), 1);
        EXPECT_TRUE(readAll(xml).contains(QStringLiteral("<rect")));
        QDir(png).removeRecursively();
    }
}

TEST_F(ClippingEditorWindowTest, AFailedSaveWarnsAndKeepsTheWindowOpen)
{
    ClippingEditorWindow window(nullptr, false);
    QPixmap reference = greyPicture(32, 32);
    window.setReferenceImage(reference);
    const QString sub = path(QStringLiteral("gone"));
    ASSERT_TRUE(QDir().mkpath(sub));
    const QString xml = QDir(sub).filePath(QStringLiteral("mask.xml"));
    // Sets the current file while its folder still exists, so Save later goes straight to that
    // path without asking.
    ASSERT_TRUE(window.saveXML(xml));
    ASSERT_TRUE(QDir(sub).removeRecursively()); // the file can no longer be written
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto* buttons = window.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    // Clicks the real button, which covers the link from the button to saving and closing.
    QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);

    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(answers.warned(QDir::toNativeSeparators(xml)));
    // The name is kept, so another try goes to the same file.
    EXPECT_EQ(window.currentFile(), xml);

    // Once the file can be written again, Save closes.
    ASSERT_TRUE(QDir().mkpath(sub));
    // Forgets the first warning, so the empty list below speaks for the second try.
    answers.boxes.clear();
    QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(answers.boxes.empty());
    EXPECT_TRUE(QFile::exists(xml));
}

TEST_F(ClippingEditorWindowTest, ExportImageAsksNameWidthAndHeight)
{
    ClippingEditorWindow window(nullptr, false);
    window.clippingScene()->addEditableRect(QRectF(0, 0, 500, 1000), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    const QString png = path(QStringLiteral("export.png"));

    // Cancelled at each of the three questions: false, no file.
    struct Cancel
    {
        std::vector<QString> files;
        std::vector<std::optional<double>> numbers;
    };
    // Stops at the file name, at the width, and at the height after a width of 10 was accepted.
    for (const Cancel& c : { Cancel { { QString() }, {} }, Cancel { { png }, { std::nullopt } },
             Cancel { { png }, { 10.0, std::nullopt } } }) {
        // The answers are picked by the number of requests so far, so both records are cleared
        // before each round.
        answers.files.clear();
        answers.numbers.clear();
        answers.fileAnswers = c.files;
        answers.numberAnswers = c.numbers;
        EXPECT_FALSE(window.exportImage());
        EXPECT_FALSE(QFile::exists(png));
    }
    // The records are those of the last round, which got as far as asking for the height.
    ASSERT_EQ(answers.numbers.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const UserPrompt::NumberRequest& r = answers.numbers[size_t(i)];
        EXPECT_EQ(r.kind, UserPrompt::NumberRequest::Kind::Integer);
        EXPECT_EQ(r.title, QStringLiteral("Image Export"));
        EXPECT_EQ(r.label, i == 0 ? QStringLiteral("Image width") : QStringLiteral("Image height"));
        // Both sides are offered as 1000, the side of the shape space, with 1 to 10000 allowed.
        EXPECT_EQ(r.value, 1000);
        EXPECT_EQ(r.minimum, 1);
        EXPECT_EQ(r.maximum, 10000);
        EXPECT_EQ(r.step, 1);
    }
    EXPECT_EQ(answers.files[0].caption, QStringLiteral("Save Image"));
    EXPECT_EQ(answers.files[0].filter, QStringLiteral("Image Files (*.png *.jpg *.bmp *.tif)"));

    // The smallest and the largest side.
    answers.files.clear();
    answers.numbers.clear();
    // The file answer is still the one from the last round. The numbers are the two ends of the
    // allowed range, width first.
    answers.numberAnswers = { 10000.0, 1.0 };
    EXPECT_TRUE(window.exportImage());
    QImage image(png);
    EXPECT_EQ(image.size(), QSize(10000, 1));
    // The rectangle covers the left half, up to column 5000 of 10000, so column 100 is black and
    // column 9900 is white.
    EXPECT_EQ(image.pixelColor(100, 0), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(9900, 0), QColor(Qt::white));
    EXPECT_TRUE(window.clippingScene()->selectedItems().isEmpty());

    // Takes the name and size as arguments and so asks nothing; it overwrites the previous
    // picture.
    EXPECT_TRUE(window.saveImage(png, 1, 1));
    EXPECT_EQ(QImage(png).size(), QSize(1, 1));
}

TEST_F(ClippingEditorWindowTest, InvertTwiceRestoresColoursOpaque)
{
    ClippingEditorWindow window(nullptr, false);
    ClippingScene* scene = window.clippingScene();
    scene->setBackgroundBrush(QBrush(QColor(200, 100, 50), Qt::SolidPattern));
    // Starts half transparent, to show what inverting does to the alpha value.
    auto* rect
        = scene->addEditableRect(QRectF(0, 0, 10, 10), QPen(Qt::NoPen), QBrush(QColor(10, 20, 30, 128)), 0);
    auto* polygon = scene->addEditablePolygon(QPolygonF({ QPointF(0, 0), QPointF(9, 0), QPointF(0, 9) }),
        QPen(Qt::NoPen), QBrush(QColor(0, 255, 7)), 0);
    QAction* invert = action(window, "actionInvert");
    ASSERT_NE(invert, nullptr);

    invert->trigger();
    // Each channel becomes 255 minus itself: 200 gives 55, 100 gives 155, 50 gives 205.
    EXPECT_EQ(scene->backgroundBrush().color(), QColor(55, 155, 205));
    // QColor comparison includes alpha, so this also shows that the shape has lost its
    // transparency.
    EXPECT_EQ(rect->brush().color(), QColor(245, 235, 225));
    // The colour for new shapes becomes the opposite of the new background, which is the old
    // background's colour.
    EXPECT_EQ(window.view()->shapeColor, QColor(200, 100, 50));

    invert->trigger();
    EXPECT_EQ(scene->backgroundBrush().color(), QColor(200, 100, 50));
    EXPECT_EQ(rect->brush().color(), QColor(10, 20, 30)); // opaque now
    EXPECT_EQ(polygon->brush().color(), QColor(0, 255, 7));
    EXPECT_EQ(window.view()->shapeColor, QColor(55, 155, 205));
}

TEST_F(ClippingEditorWindowTest, ColourAndBlurApplyToTheSelectionOnly)
{
    ClippingEditorWindow window(nullptr, false);
    ClippingScene* scene = window.clippingScene();
    auto* a = scene->addEditableRect(QRectF(0, 0, 10, 10), QPen(Qt::NoPen), QBrush(QColor(1, 2, 3)), 0);
    auto* b = scene->addEditableEllipse(QRectF(0, 0, 10, 10), QPen(Qt::NoPen), QBrush(QColor(4, 5, 6)), 0);
    // The one shape that starts with a blur, so that setting the radius to 0 has something to
    // change.
    auto* c = scene->addEditableEllipse(QRectF(0, 0, 10, 10), QPen(Qt::NoPen), QBrush(QColor(7, 8, 9)), 3);
    answers.colourAnswer = QColor(90, 80, 70);
    answers.numberAnswers = { 0.0 };

    // Nothing selected: nothing is asked.
    window.on_actionSetItemColor_triggered();
    window.on_actionSetItemBlur_triggered();
    EXPECT_TRUE(answers.colours.empty());
    EXPECT_TRUE(answers.numbers.empty());

    // The rectangle and the second ellipse are selected; b stays out as the control.
    a->setSelected(true);
    c->setSelected(true);
    window.on_actionSetItemColor_triggered();
    ASSERT_EQ(answers.colours.size(), 1u);
    EXPECT_EQ(a->brush().color(), QColor(90, 80, 70));
    EXPECT_EQ(c->brush().color(), QColor(90, 80, 70));
    EXPECT_EQ(b->brush().color(), QColor(4, 5, 6));
    // The chosen colour is also taken over for shapes drawn next.
    EXPECT_EQ(window.view()->shapeColor, QColor(90, 80, 70));

    window.on_actionSetItemBlur_triggered();
    ASSERT_EQ(answers.numbers.size(), 1u);
    EXPECT_EQ(answers.numbers[0].title, QStringLiteral("Blur Radius"));
    EXPECT_EQ(answers.numbers[0].label, QStringLiteral("Select blur radius"));
    EXPECT_EQ(answers.numbers[0].maximum, 20);
    // A radius of 0 is a real answer, not a cancel: the rectangle gains a blur effect of radius 0,
    // and the other's 3 drops to 0.
    for (QGraphicsItem* item : { static_cast<QGraphicsItem*>(a), static_cast<QGraphicsItem*>(c) }) {
        auto* blur = qobject_cast<QGraphicsBlurEffect*>(item->graphicsEffect());
        ASSERT_NE(blur, nullptr);
        EXPECT_EQ(blur->blurRadius(), 0);
    }
    // A shape created with blur 0 carries no effect object, and b was not selected.
    EXPECT_EQ(b->graphicsEffect(), nullptr);

    // A cancelled colour changes nothing.
    answers.colourAnswer = QColor();
    // The shapes are still selected, so the question is asked; the invalid colour stands for its
    // cancel button.
    window.on_actionSetItemColor_triggered();
    EXPECT_EQ(a->brush().color(), QColor(90, 80, 70));
}

TEST_F(ClippingEditorWindowTest, ToolsSelectionAndPointTools)
{
    ClippingEditorWindow window(nullptr, false);
    ClippingScene* scene = window.clippingScene();
    auto* p1 = scene->addEditablePolygon(
        QPolygonF({ QPointF(0, 0), QPointF(9, 0), QPointF(0, 9) }), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    auto* p2 = scene->addEditablePolygon(
        QPolygonF({ QPointF(0, 0), QPointF(9, 0), QPointF(0, 9) }), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    auto* rect = scene->addEditableRect(QRectF(0, 0, 10, 10), QPen(Qt::NoPen), QBrush(Qt::black), 0);

    struct Case
    {
        const char* name;
        std::vector<QGraphicsItem*> selected;
        bool pointTools;
    };
    // The point tools work on one polygon, so they are enabled for a selection of exactly that and
    // for none of the other mixes.
    const std::vector<Case> cases { { "none", {}, false }, { "one polygon", { p1 }, true },
        { "one rectangle", { rect }, false }, { "two polygons", { p1, p2 }, false },
        { "polygon and rectangle", { p1, rect }, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases must not add to each other's selection.
        scene->clearSelection();
        for (QGraphicsItem* item : c.selected)
            item->setSelected(true);
        for (const char* name : { "actionAddPoint", "actionRemovePoint", "actionEditPoints" })
            EXPECT_EQ(action(window, name)->isEnabled(), c.pointTools) << name;
    }

    // Each tool action hands its number to the view; Add Polygon also deselects.
    struct Tool
    {
        const char* name;
        int number;
    };
    // The numbers are what the view's tool field holds, so changing one means changing the view
    // with it.
    for (const Tool& t : { Tool { "actionAddCircle", 2 }, Tool { "actionAddRectangle", 3 },
             Tool { "actionEditItems", 1 }, Tool { "actionAddPolygon", 4 } }) {
        // Selects again in each round, so an empty selection afterwards is the doing of the action
        // just triggered.
        p1->setSelected(true);
        action(window, t.name)->trigger();
        EXPECT_EQ(window.view()->tool, t.number) << t.name;
        // The selection is expected to be empty for tool 4 and kept for 1, 2 and 3.
        EXPECT_EQ(scene->selectedItems().isEmpty(), t.number == 4) << t.name;
    }
    // The Add Polygon round left nothing selected, and the point tools are enabled only with one
    // polygon selected.
    p1->setSelected(true);
    for (const auto& t : { std::make_pair("actionEditPoints", 5), std::make_pair("actionAddPoint", 6),
             std::make_pair("actionRemovePoint", 7) }) {
        action(window, t.first)->trigger();
        EXPECT_EQ(window.view()->tool, t.second) << t.first;
    }
}

TEST_F(ClippingEditorWindowTest, ThePanelFollowsTheSelectionAndDropsDeletedShapes)
{
    ClippingEditorWindow window(nullptr, false);
    ClippingScene* scene = window.clippingScene();
    auto* rect = scene->addEditableRect(QRectF(0, 0, 10, 10), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    auto* other = scene->addEditableRect(QRectF(0, 0, 10, 10), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    rect->setSelected(true);
    EXPECT_EQ(window.itemEditor()->currentItem, rect);

    // The panel edits a single shape, so a second selected one empties it until one is left again.
    other->setSelected(true);
    EXPECT_EQ(window.itemEditor()->currentItem, nullptr);
    other->setSelected(false);
    EXPECT_EQ(window.itemEditor()->currentItem, rect);

    // Deletes the shape that the panel is showing. The panel must drop its pointer, or it would go
    // on using a destroyed item.
    action(window, "actionDelete_Selected_Items")->trigger();
    EXPECT_EQ(window.itemEditor()->currentItem, nullptr);
    EXPECT_EQ(scene->items().size(), 1);
    // Delivers the queued notices after the deletion, so that anything still reaching for the
    // deleted shape would show up here.
    settle();

    other->setSelected(true);
    // Clearing takes the same path with the other shape selected, and sets the background to
    // white.
    action(window, "actionClearScene")->trigger();
    EXPECT_EQ(window.itemEditor()->currentItem, nullptr);
    EXPECT_TRUE(scene->items().isEmpty());
    EXPECT_EQ(scene->backgroundBrush().color(), QColor(Qt::white));
    settle();
}

// A projector record's scene can die while the window still shows it (project reset, projector removed).
TEST_F(ClippingEditorWindowTest, ADestroyedSceneLeavesTheWindowOnItsOwn)
{
    RecordingWindow window(nullptr, false);
    // The window's own scene, which it falls back to when a scene from outside goes away.
    ClippingScene* own = window.clippingScene();
    // Held by pointer so that it can be destroyed in the middle of the test, while the window
    // shows it.
    auto caller = std::make_unique<ClippingScene>();
    auto* rect = caller->addEditableRect(QRectF(0, 0, 10, 10), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    window.setClippingScene(caller.get());
    // Puts a shape of the doomed scene into the panel, so that a stale item pointer is covered as
    // well as a stale scene.
    rect->setSelected(true);
    ASSERT_EQ(window.itemEditor()->currentItem, rect);

    caller.reset();
    EXPECT_EQ(window.clippingScene(), own);
    // The view must switch along with the window, or the two would work on different scenes.
    EXPECT_EQ(window.view()->scene(), own);
    EXPECT_EQ(window.itemEditor()->currentItem, nullptr);

    // The window goes on working with its own scene and can take a new one.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.reset();
    own->addEditableRect(QRectF(0, 0, 10, 10), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    settle();
    // The edit to the own scene causes a redraw, so its signals are connected again after the
    // fallback.
    EXPECT_GE(window.draws, 1);
    // Declared after the window and so destroyed before it: the window loses its scene once more
    // at the end of the test.
    ClippingScene next;
    window.setClippingScene(&next);
    EXPECT_EQ(window.clippingScene(), &next);
}

TEST_F(ClippingEditorWindowTest, ThePreviousSceneReachesNothingAndLives)
{
    RecordingWindow window(nullptr, false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Turns null if the window destroys the scene, which the check further down rules out.
    QPointer<ClippingScene> first = window.clippingScene();
    ClippingScene second;
    window.reset();
    window.setClippingScene(&second);
    // Setting a scene redraws once, at once, without waiting for the event loop.
    EXPECT_EQ(window.draws, 1);
    EXPECT_EQ(window.view()->scene(), &second);
    settle(); // the new scene's own first repaint notice

    window.reset();
    // An edit, a selection and a mouse move cover the separate ways in which the old scene could
    // still reach the window.
    auto* stray = first->addEditableRect(QRectF(0, 0, 10, 10), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    stray->setSelected(true);
    emit first->mouseMoved();
    settle();
    // Counters only go up, so a sum of zero means that each of the four hooks stayed unused.
    EXPECT_EQ(window.draws + window.overlays + window.inits + window.clears, 0);
    EXPECT_EQ(window.itemEditor()->currentItem, nullptr);
    EXPECT_FALSE(action(window, "actionAddPoint")->isEnabled());
    EXPECT_FALSE(first.isNull());

    // The counterpart: the same kind of edit in the current scene does reach the preview.
    second.addEditableRect(QRectF(0, 0, 10, 10), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    settle();
    EXPECT_GE(window.draws, 1);
    EXPECT_EQ(window.draws, window.overlays);
}

TEST_F(ClippingEditorWindowTest, PreviewHooksRunWhenVisibleWithThePreviewOn)
{
    RecordingWindow window(nullptr, false);
    QAction* preview = action(window, "actionTogglePreview");
    ASSERT_TRUE(preview->isChecked());

    // Hidden: edits and mouse moves draw nothing.
    window.clippingScene()->addEditableRect(QRectF(0, 0, 10, 10), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    // Sent by hand, so that no real cursor is involved.
    emit window.clippingScene()->mouseMoved();
    settle();
    EXPECT_EQ(window.draws + window.overlays, 0);

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Lets the notices caused by showing the window pass, so that the counters start clean for the
    // edit below.
    settle();
    window.reset();
    window.clippingScene()->addEditableRect(QRectF(0, 0, 20, 20), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    settle();
    // Qt may report one edit in more than one notice; each notice redraws and then moves the cross-hair.
    EXPECT_GE(window.draws, 1);
    EXPECT_EQ(window.overlays, window.draws);
    const int overlays = window.overlays;
    // A mouse move reaches the overlay hook directly, so exactly one more call is expected without
    // running the event loop.
    emit window.clippingScene()->mouseMoved();
    EXPECT_EQ(window.overlays, overlays + 1);

    window.reset();
    preview->trigger(); // off
    // Switching off wipes the cross-hair once, as later mouse moves will no longer replace it.
    EXPECT_EQ(window.clears, 1);
    window.clippingScene()->addEditableRect(QRectF(0, 0, 30, 30), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    emit window.clippingScene()->mouseMoved();
    settle();
    EXPECT_EQ(window.draws + window.overlays, 0);
    window.close();
    EXPECT_EQ(window.clears, 1); // closing with the preview off clears nothing

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.reset();
    preview->trigger(); // on
    // Switching on prepares the outputs first and then draws at once, without waiting for an edit.
    EXPECT_EQ(window.inits, 1);
    EXPECT_EQ(window.draws, 1);
    window.close();
    // Closing with the preview on clears the overlay but does not prepare the outputs again.
    EXPECT_EQ(window.clears, 1);
    EXPECT_EQ(window.inits, 1);
}

TEST_F(ClippingEditorWindowTest, MainProgramFormAndTitle)
{
    // Set before the window is built, since the constructor lays out menus and buttons by flavour.
    ScopedFlavour flavour(ClippingEditorWindow::Flavour::Kestrelbay);
    for (bool standalone : { true, false }) {
        SCOPED_TRACE(standalone);
        ClippingEditorWindow window(nullptr, standalone);
        EXPECT_EQ(window.isStandalone(), standalone);
        QMenuBar* bar = window.menuBar();
        QStringList shown;
        // Gathers the visible entries alone; hidden menus are still in the bar.
        for (QAction* menu : bar->actions())
            if (menu->isVisible())
                shown << menu->text();
        EXPECT_EQ(shown, QStringList { QStringLiteral("Edit") });
        EXPECT_FALSE(action(window, "actionTogglePreview")->isVisible());
        EXPECT_FALSE(action(window, "actionSetItemBlur")->isVisible());
        // Uses isHidden because the window was never shown: isVisible would be false in any case
        // and prove nothing.
        EXPECT_TRUE(window.findChild<QDockWidget*>(QStringLiteral("dockWidget_ItemEditor"))->isHidden());
        EXPECT_EQ(action(window, "actionSave")->isVisible(), standalone);
        // The hosted form speaks of exporting and importing, as the drawing itself belongs to the
        // owner.
        EXPECT_EQ(action(window, "actionSave_as")->text(),
            standalone ? QStringLiteral("Save as...") : QStringLiteral("Export..."));
        EXPECT_EQ(action(window, "actionLoad")->text(),
            standalone ? QStringLiteral("Load...") : QStringLiteral("Import..."));
        auto* buttons = window.findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        EXPECT_EQ(buttons->standardButtons(), QDialogButtonBox::Save | QDialogButtonBox::Cancel);
        EXPECT_FALSE(action(window, "actionEditPoints")->icon().isNull());
        EXPECT_FALSE(action(window, "actionTogglePreview")->icon().isNull());

        // An owner's title stays through load and save.
        window.setWindowTitle(QStringLiteral("Mask of position 3"));
        const QString xml = path(QStringLiteral("title.xml"));
        ASSERT_TRUE(window.saveXML(xml));
        ASSERT_TRUE(window.loadXML(xml));
        // Assigning an output would rewrite the title in the form that names its file and display.
        window.setProjectorData(std::make_shared<RecordingProjector>(1920, 1080));
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Mask of position 3"));
    }
    // An image that is not in the compiled-in resources loads as null, so a wrong path is caught
    // here.
    for (const char* icon : { "manipulatePath", "createNewCircle", "createNewRect", "createNewPolygon",
             "manipulatePathPoint", "addPathPoint", "removePathPoint", "uploadToProjector" })
        EXPECT_FALSE(QImage(QStringLiteral(":/images/%1.png").arg(QLatin1String(icon))).isNull()) << icon;
}

TEST_F(ClippingEditorWindowTest, TwoDimensionalProgramFormSaveAndTitles)
{
    ScopedFlavour flavour(ClippingEditorWindow::Flavour::Ploverbay);
    ClippingEditorWindow window(nullptr, true);
    QStringList shown;
    for (QAction* menu : window.menuBar()->actions())
        if (menu->isVisible())
            shown << menu->text();
    EXPECT_EQ(shown,
        QStringList({ QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("View"),
            QStringLiteral("Help") }));
    EXPECT_TRUE(action(window, "actionTogglePreview")->isVisible());
    EXPECT_TRUE(action(window, "actionSetItemBlur")->isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("ClippingEditor: untitled.xml"));

    // One output adds "single display" to the title, and the list of two below changes that to
    // "multiple displays".
    window.setProjectorData(std::make_shared<RecordingProjector>(1920, 1080));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("ClippingEditor: untitled.xml -> single display"));
    const QString xml = path(QStringLiteral("plover.xml"));
    window.setProjectors({ std::make_shared<RecordingProjector>(1920, 1080),
        std::make_shared<RecordingProjector>(1280, 800) });
    ASSERT_TRUE(window.saveXML(xml));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("ClippingEditor: %1 -> multiple displays").arg(xml));

    // save() writes only the XML and says nothing.
    QPixmap reference = greyPicture(16, 16);
    window.setReferenceImage(reference);
    QSignalSpy saved(&window, &ClippingEditorWindow::clippingSaved);
    EXPECT_TRUE(window.save());
    // Even with a reference picture and a file name, this flavour writes no mask and sends no
    // clippingSaved.
    EXPECT_EQ(saved.count(), 0);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("plover.png"))));

    // One OK, which closes.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* buttons = window.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->standardButtons(), QDialogButtonBox::Ok);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());

    // Hosted: no Help, and the owner's title survives the outputs and the files.
    window.setStandalone(false);
    // Help is the last menu in the bar, as the list above shows.
    EXPECT_FALSE(window.menuBar()->actions().last()->isVisible());
    // In the hosted form the title belongs to the owner, so neither a new output nor a save may
    // replace it.
    window.setWindowTitle(QStringLiteral("Clipping Projector 2"));
    window.setProjectorData(std::make_shared<RecordingProjector>(1920, 1080));
    ASSERT_TRUE(window.saveXML(xml));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Clipping Projector 2"));
}

TEST_F(ClippingEditorWindowTest, HooksDrawOnEveryOutputOfTheList)
{
    ScopedFlavour flavour(ClippingEditorWindow::Flavour::Ploverbay);
    ClippingEditorWindow window(nullptr, false);
    auto a = std::make_shared<RecordingProjector>(1920, 1080);
    // A second size, to show that the calls do not depend on one resolution.
    auto b = std::make_shared<RecordingProjector>(800, 600);
    window.setProjectors({ a, b });

    window.drawRemote();
    window.clearOverlay();
    for (const auto& output : { a, b }) {
        ASSERT_GE(output->calls.size(), 4u);
        EXPECT_EQ(output->calls.front(), "switchMode 0");
        EXPECT_EQ(output->calls[1], "clear 255 255 255");
        // Counted from the end: the last two calls come from clearOverlay, so the one before them
        // closes the drawing. It is there although the scene is empty.
        EXPECT_EQ(output->calls[output->calls.size() - 3], "bufferSwapRequest");
        EXPECT_EQ(output->calls[output->calls.size() - 2], "clearL1");
        EXPECT_EQ(output->calls.back(), "bufferSwapRequestL1");
    }

    // The cross-hair at the view's centre.
    window.resize(600, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ClippingView* view = window.view();
    const QPoint centre = view->mapFromScene(QPointF(500, 500));
    QCursor::setPos(view->viewport()->mapToGlobal(centre));
    // Reads the cursor back, because it can only sit on whole pixels and may be slightly off the
    // wanted point.
    const QPointF scenePoint = view->mapToScene(view->viewport()->mapFromGlobal(QCursor::pos()));
    a->calls.clear();
    window.drawOverlay();
    // Scene units become output pixels and are cut to whole numbers: 500 / 1000 * 1920 = 960.
    const int x = int(scenePoint.x() / 1000 * 1920);
    const int y = int(scenePoint.y() / 1000 * 1080);
    EXPECT_EQ(a->calls, crossHairCalls(x, y, 1920, 1080));
    // Makes sure the cursor really was near the centre; the comparison above would also hold for
    // any other place.
    EXPECT_NEAR(x, 960, 10);
    EXPECT_NEAR(y, 540, 10);
}

TEST_F(ClippingEditorWindowTest, LooksRightWithAPictureAndShapes)
{
    using Flavour = ClippingEditorWindow::Flavour;
    for (const auto& [flavourOfProgram, name] : { std::make_pair(Flavour::Kestrelbay, "kestrelbay"),
             std::make_pair(Flavour::Ploverbay, "ploverbay") }) {
        SCOPED_TRACE(name);
        ScopedFlavour flavour(flavourOfProgram);
        ClippingEditorWindow window(nullptr, true);
        window.resize(900, 640);
        QImage picture(640, 360, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixelColor(x, y, QColor(x * 255 / 640, y * 255 / 360, 160));
        // Two gradients, so that each place in the picture has its own look.
        QPixmap reference = QPixmap::fromImage(picture);
        window.setReferenceImage(reference, 0.8f);
        ClippingScene* scene = window.clippingScene();
        scene->addEditableEllipse(QRectF(-100, -80, 200, 160), QPen(Qt::NoPen), QBrush(Qt::black), 0)
            ->setPos(300, 300);
        auto* polygon = scene->addEditablePolygon(
            QPolygonF({ QPointF(550, 500), QPointF(900, 550), QPointF(800, 900), QPointF(600, 850) }),
            QPen(Qt::NoPen), QBrush(QColor(20, 20, 20)), 0);
        polygon->setSelected(true);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
        // The view is not squeezed out, and the panel holds the selected polygon.
        EXPECT_GT(window.view()->width(), 300);
        EXPECT_GT(window.view()->height(), 300);
        EXPECT_EQ(window.itemEditor()->currentItem, polygon);
        // The panel follows the selection in both flavours, but only Ploverbay shows it.
        EXPECT_EQ(window.itemEditor()->isVisible(), flavourOfProgram == Flavour::Ploverbay);
    }
}

TEST_F(ClippingEditorWindowTest, ALanguageChangeSetsTheTextsAgainAndKeepsTheTitle)
{
    ClippingEditorWindow window(nullptr, false);
    window.setWindowTitle(QStringLiteral("Clipping Projector 4"));
    // Spoils the text and the shortcut first, so that finding them right afterwards proves they
    // were set again.
    action(window, "actionAddPoint")->setText(QStringLiteral("stale"));
    action(window, "actionAddPoint")->setShortcut(QKeySequence());

    QEvent change(QEvent::LanguageChange);
    // sendEvent delivers the event before it returns, so no event loop run is needed.
    QApplication::sendEvent(&window, &change);

    EXPECT_EQ(action(window, "actionAddPoint")->text(), QStringLiteral("Add Point"));
    EXPECT_EQ(action(window, "actionAddPoint")->shortcut(), QKeySequence(QStringLiteral("+")));
    // These two depend on the hosted form and not on the translated form alone, so they must be
    // applied again after it.
    EXPECT_EQ(action(window, "actionSave_as")->text(), QStringLiteral("Export..."));
    EXPECT_EQ(action(window, "actionLoad")->text(), QStringLiteral("Import..."));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Clipping Projector 4"));
}

TEST_F(ClippingEditorWindowTest, ChoosersStartInTheOwnersFolderThenInTheLastOneUsed)
{
    const QString project = path(QStringLiteral("project"));
    const QString elsewhere = path(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(project));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ClippingEditorWindow window(nullptr, true);
    window.setStartFolder(project);
    // Only the second answer names a file; the empty ones cancel. Six choosers open below, and the
    // sixth finds no answer left and is cancelled too.
    answers.fileAnswers = { QString(), QDir(elsewhere).filePath(QStringLiteral("mask.xml")), QString(),
        QString(), QString() };

    // A cancelled chooser leaves the start folder as it was, so the next one starts in the project
    // folder again.
    window.saveAs(); // cancelled
    window.saveAs(); // written into the other folder
    ASSERT_EQ(window.currentFile(), QDir(elsewhere).filePath(QStringLiteral("mask.xml")));
    window.open();
    // The picture chooser shares the remembered folder with the drawing's own choosers.
    window.loadReferenceImage();
    // The same owner again keeps the folder last used; another owner's folder starts over.
    window.setStartFolder(project);
    window.exportImage();
    // A different folder means a different owner, so the remembered one is dropped.
    window.setStartFolder(folder);
    window.open();
    // One entry per chooser in the order they opened: two for saveAs, then open, the reference
    // picture, the export and the last open.
    const QStringList expected { project, project, elsewhere, elsewhere, elsewhere, folder };
    QStringList started;
    for (const UserPrompt::FileRequest& request : answers.files)
        started << request.folder;
    EXPECT_EQ(started, expected);
}
