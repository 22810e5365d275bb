/*
 * Checks that a clipping scene's shapes, colours and blur survive being written to and read back
 * from two XML forms. The file form passes through toXML and loadXML as a DOM element and gives
 * positions and sizes as fractions of 1000 scene units. The project form passes through writeToXML
 * and readFromXML on a settings object whose cursor must already stand inside "clipData", and
 * keeps scene units. The helpers build the input and compare two scenes in stacking order, while
 * other tests feed in hand-written XML to pin down defaults, skipped elements and values that do
 * not convert.
 */
#include "core/project/qtXmlSettings.h"
#include "tests/common/TestUtil.h"
#include "ui/clipping/ClippingScene.h"
#include "ui/clipping/EditableEllipseItem.h"
#include "ui/clipping/EditableRectangleItem.h"
#include "ui/clipping/ManipulatablePolygonItem.h"

#include <QDir>
#include <QFile>
#include <QGraphicsBlurEffect>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdio>
#include <unistd.h>

namespace {

// Collects what is written to standard output while it lives.
class StandardOutputCapture
{
public:
    // Flushing first keeps text that was buffered before the capture out of the file. The old
    // descriptor has to be duplicated into saved before dup2 replaces it, or there would be no way
    // back to the real output.
    StandardOutputCapture()
    {
        std::fflush(stdout);
        file.open();
        saved = dup(fileno(stdout));
        dup2(file.handle(), fileno(stdout));
    }
    // Puts standard output back even when a test ends without asking for the lines; after lines()
    // this is a no-op.
    ~StandardOutputCapture() { restore(); }
    // Ends the capture before reading, so the text still in the stdio buffer reaches the file
    // first. A second handle opened by name reads from the start, whatever the position of the
    // writing one. Empty lines are dropped, and output printed after this call is not collected.
    QStringList lines()
    {
        restore();
        QFile read(file.fileName());
        read.open(QIODevice::ReadOnly);
        return QString::fromUtf8(read.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    void restore()
    {
        // Makes a second call harmless, since both lines() and the destructor come through here.
        if (saved < 0)
            return;
        // The flush must come before the switch; afterwards the buffered text would land in the
        // real output instead of the file.
        std::fflush(stdout);
        dup2(saved, fileno(stdout));
        close(saved);
        saved = -1;
    }
    // Members are destroyed after the destructor's body, so the file is still open while restore()
    // flushes into it.
    QTemporaryFile file;
    // Descriptor of the real output during a capture, -1 once it has been put back.
    int saved = -1;
};

// The document is shared between calls, so a root should be used up before the next text is
// parsed. The parse is checked with EXPECT because gtest's ASSERT macros need a function that
// returns void.
QDomElement parseRoot(const QString& xml)
{
    static QDomDocument document; // keeps the parsed nodes alive for the caller
    document = QDomDocument();
    EXPECT_TRUE(document.setContent(xml));
    return document.documentElement();
}

// A store whose cursor stands on an empty "clipData" group, as the owners place it.
void openClipData(qtXmlSettings& settings)
{
    settings.CreateDocument(QStringLiteral("project"), QStringLiteral("4.0"));
    settings.writeTag(QStringLiteral("clipData"), QString(), -1);
    // A failed ASSERT leaves this helper but not the calling test, which then goes on with a
    // cursor in the wrong place.
    ASSERT_TRUE(settings.pushTag(QStringLiteral("clipData")));
}

// Wraps the fragment in a project document and takes it through a real file, then leaves the
// cursor inside "clipData", ready for readFromXML. An empty fragment gives a group with neither
// background nor items.
void loadClipData(qtXmlSettings& settings, const QString& clipDataXml)
{
    const QString dir = makeTempDir();
    const QString path = QDir(dir).filePath(QStringLiteral("clip.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("<project version=\"4.0\"><clipData>%1</clipData></project>")
                   .arg(clipDataXml)
                   .toUtf8());
    // Closing pushes the buffered bytes to disk before loadFile opens the same path.
    file.close();
    ASSERT_TRUE(settings.loadFile(path, false, false));
    ASSERT_TRUE(settings.pushTag(QStringLiteral("clipData")));
    // The settings hold the loaded document in memory, so the directory can go before the caller
    // reads from them.
    QDir(dir).removeRecursively();
}

// The file form as the clipping editor saves it.
QString fileFormText(ClippingScene& scene)
{
    // This name ends up in the DOCTYPE line at the top of the text, which the rectangle example
    // checks.
    QDomDocument document(QStringLiteral("mydocument"));
    document.appendChild(scene.toXML());
    return document.toString(4);
}

// A scene with one shape of every kind, each with its own colour, transform and blur.
void fillScene(ClippingScene& scene)
{
    // The values differ from shape to shape, so a field written to or read from the wrong shape
    // shows up in the comparison.
    scene.setBackgroundBrush(QBrush(QColor(12, 34, 56), Qt::SolidPattern));
    ManipulatablePolygonItem* polygon = scene.addEditablePolygon(
        QPolygonF({ QPointF(10, 20), QPointF(300.25, 40), QPointF(250, 333.5), QPointF(-20, 200) }),
        QPen(Qt::NoPen), QBrush(QColor(255, 0, 128), Qt::SolidPattern), 4);
    // Three modes for four vertices: the last vertex is left without one to test how the gap is
    // filled.
    polygon->setModes({ 1, 0, 1 });
    polygon->setPos(123.5, 456.25);
    polygon->setRotation(33.5);
    // Blur 0 covers a shape that carries no blur, between two that do.
    QGraphicsItem* rect = scene.addEditableRect(
        QRectF(-50, -25, 100, 50), QPen(Qt::NoPen), QBrush(QColor(0, 200, 0), Qt::SolidPattern), 0);
    rect->setPos(700, 300);
    rect->setScale(1.75);
    QGraphicsItem* ellipse = scene.addEditableEllipse(
        QRectF(0, 0, 400, 200), QPen(Qt::NoPen), QBrush(QColor(1, 2, 3), Qt::SolidPattern), 9);
    ellipse->setPos(250, 600);
    // A negative angle and a scale below one check that neither the sign nor the fraction is lost.
    ellipse->setRotation(-90);
    ellipse->setScale(0.5);
}

// No effect and an effect of radius 0 both give 0.0, so tests that need to tell them apart look at
// graphicsEffect() itself.
double blurOf(QGraphicsItem* item)
{
    auto* blur = qobject_cast<QGraphicsBlurEffect*>(item->graphicsEffect());
    return blur ? blur->blurRadius() : 0.0;
}

// The cast is unchecked and holds only for shape items, such as the rectangles, ellipses and
// polygons these scenes contain.
QColor colourOf(QGraphicsItem* item)
{
    return static_cast<QAbstractGraphicsShapeItem*>(item)->brush().color();
}

// Whether two scenes hold the same shapes, to the precision of the form they went through.
void expectSameScene(ClippingScene& want, ClippingScene& got, double tol)
{
    EXPECT_EQ(got.backgroundBrush().color(), want.backgroundBrush().color());
    // Ascending order runs from the bottom item to the top one, so pairing by index compares the
    // stacking as well.
    const QList<QGraphicsItem*> a = want.items(Qt::AscendingOrder);
    const QList<QGraphicsItem*> b = got.items(Qt::AscendingOrder);
    // Fatal, because the loop indexes b with the size of a.
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i) {
        // The kinds must agree before going on: the casts below choose the class from each item's
        // type and are then dereferenced.
        ASSERT_EQ(a[i]->type(), b[i]->type()) << i;
        EXPECT_NEAR(a[i]->pos().x(), b[i]->pos().x(), tol) << i;
        EXPECT_NEAR(a[i]->pos().y(), b[i]->pos().y(), tol) << i;
        EXPECT_NEAR(a[i]->scale(), b[i]->scale(), tol) << i;
        EXPECT_NEAR(a[i]->rotation(), b[i]->rotation(), tol) << i;
        // Blur and colour are compared exactly, with no tolerance, as both are whole numbers in
        // these scenes.
        EXPECT_EQ(blurOf(a[i]), blurOf(b[i])) << i;
        EXPECT_EQ(colourOf(a[i]), colourOf(b[i])) << i;
        // Pen and flags are held against fixed values rather than against the first scene: a shape
        // that was read must have no outline and must be movable and selectable.
        EXPECT_EQ(static_cast<QAbstractGraphicsShapeItem*>(b[i])->pen().style(), Qt::NoPen);
        EXPECT_TRUE(b[i]->flags() & QGraphicsItem::ItemIsMovable);
        EXPECT_TRUE(b[i]->flags() & QGraphicsItem::ItemIsSelectable);
        // The cast gives null for another type, so rectangles and ellipses take the else branch,
        // where whatever is not a rectangle is treated as an ellipse.
        if (auto* pa = qgraphicsitem_cast<ManipulatablePolygonItem*>(a[i])) {
            auto* pb = qgraphicsitem_cast<ManipulatablePolygonItem*>(b[i]);
            ASSERT_EQ(pa->polygon().size(), pb->polygon().size());
            for (int v = 0; v < pa->polygon().size(); ++v) {
                EXPECT_NEAR(pa->polygon()[v].x(), pb->polygon()[v].x(), tol);
                EXPECT_NEAR(pa->polygon()[v].y(), pb->polygon()[v].y(), tol);
            }
            EXPECT_TRUE(pa->modes() == pb->modes());
        } else {
            const QRectF ra = a[i]->type() == EditableRectangleItem::Type
                ? qgraphicsitem_cast<EditableRectangleItem*>(a[i])->rect()
                : qgraphicsitem_cast<EditableEllipseItem*>(a[i])->rect();
            const QRectF rb = b[i]->type() == EditableRectangleItem::Type
                ? qgraphicsitem_cast<EditableRectangleItem*>(b[i])->rect()
                : qgraphicsitem_cast<EditableEllipseItem*>(b[i])->rect();
            EXPECT_NEAR(ra.x(), rb.x(), tol);
            EXPECT_NEAR(ra.y(), rb.y(), tol);
            EXPECT_NEAR(ra.width(), rb.width(), tol);
            EXPECT_NEAR(ra.height(), rb.height(), tol);
        }
    }
}

double attribute(const tinyxml2::XMLElement* e, const char* name)
{
    // This odd start value is what comes back when the attribute is missing or is no number, so
    // the caller's own comparison fails too.
    double value = -12345;
    EXPECT_EQ(e->QueryDoubleAttribute(name, &value), tinyxml2::XML_SUCCESS) << name;
    return value;
}

} // namespace

// Positions and sizes are divided by 1000: 250 becomes 0.25, 500 becomes 0.5 and 200 becomes 0.2.
// Scale, rotation, blur and colour stay as they are. The text is parsed with tinyxml2, so the
// check does not lean on the Qt classes that wrote it.
TEST(ClippingSceneXML, RectangleExampleInTheFileForm)
{
    ClippingScene scene;
    scene.addEditableRect(QRectF(0, 0, 500, 200), QPen(Qt::NoPen), QBrush(QColor(7, 8, 9)), 0)
        ->setPos(250, 100);
    const QByteArray text = fileFormText(scene).toUtf8();
    EXPECT_TRUE(text.startsWith("<!DOCTYPE mydocument>"));

    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse(text.constData(), size_t(text.size())), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* root = document.RootElement();
    ASSERT_STREQ(root->Name(), "clipData");
    // The background has no element of its own in this form; its channels are attributes of the
    // root, and an untouched scene has a white one.
    EXPECT_EQ(attribute(root, "r"), 255);
    const tinyxml2::XMLElement* rect = root->FirstChildElement();
    ASSERT_NE(rect, nullptr);
    EXPECT_STREQ(rect->Name(), "rect");
    EXPECT_EQ(rect->NextSiblingElement(), nullptr);
    const struct
    {
        const char* name;
        double value;
    } expected[] = { { "posX", 0.25 }, { "posY", 0.1 }, { "x", 0 }, { "y", 0 }, { "w", 0.5 }, { "h", 0.2 },
        { "scale", 1 }, { "rotation", 0 }, { "blur", 0 }, { "r", 7 }, { "g", 8 }, { "b", 9 } };
    // The comparison is exact, so the text must say 0.1 and not the longer decimal expansion of
    // the single precision value, which would parse to a different double.
    for (const auto& e : expected)
        EXPECT_EQ(attribute(rect, e.name), e.value) << e.name;
    // As a number "0.0" would pass as well; comparing the text requires blur to be written as a
    // whole number.
    EXPECT_STREQ(rect->Attribute("blur"), "0");
}

// Here the background is an element beside "items", and a shape is an "item" whose kind is the
// number in "type", 1 being a rectangle. Lengths are not divided: 250 is stored as 250.
TEST(ClippingSceneXML, RectangleExampleInTheProjectForm)
{
    ClippingScene scene;
    scene.addEditableRect(QRectF(0, 0, 500, 200), QPen(Qt::NoPen), QBrush(QColor(7, 8, 9)), 0)
        ->setPos(250, 100);
    qtXmlSettings settings;
    openClipData(settings);
    scene.writeToXML(settings);
    const QString dir = makeTempDir();
    const QString path = QDir(dir).filePath(QStringLiteral("project.xml"));
    // The cursor still stands inside "clipData", yet the saved file must contain the document from
    // its root, where the checks below begin.
    ASSERT_TRUE(settings.saveFile(path, false));

    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.LoadFile(path.toUtf8().constData()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* clipData = document.RootElement()->FirstChildElement("clipData");
    ASSERT_NE(clipData, nullptr);
    const tinyxml2::XMLElement* background = clipData->FirstChildElement("background");
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(attribute(background, "g"), 255);
    const tinyxml2::XMLElement* item = clipData->FirstChildElement("items")->FirstChildElement("item");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->NextSiblingElement(), nullptr);
    const struct
    {
        const char* name;
        double value;
    } expected[] = { { "type", 1 }, { "posX", 250 }, { "posY", 100 }, { "x", 0 }, { "y", 0 }, { "w", 500 },
        { "h", 200 }, { "scale", 1 }, { "rotation", 0 }, { "blur", 0 }, { "r", 7 }, { "g", 8 }, { "b", 9 } };
    for (const auto& e : expected)
        EXPECT_EQ(attribute(item, e.name), e.value) << e.name;
    QDir(dir).removeRecursively();
}

TEST(ClippingSceneXML, FileFormRoundTrip)
{
    ClippingScene scene;
    fillScene(scene);
    ClippingScene back;
    back.loadXML(parseRoot(fileFormText(scene)));
    // A coordinate such as 456.25 is stored as 0.45625 and multiplied by 1000 on the way back,
    // which enlarges the rounding error too; it still stays well below the tolerance.
    expectSameScene(scene, back, 1e-3); // through single precision
    // The polygon's third entry survives as a mode; the fourth vertex had none and writes 0.
    const QString text = fileFormText(back);
    // The count covers the whole text, so it would also rise if the rectangle or the ellipse wrote
    // a mode.
    EXPECT_EQ(text.count(QStringLiteral("mode=\"1\"")), 2);
    EXPECT_EQ(text.count(QStringLiteral("mode=\"0\"")), 2);
}

TEST(ClippingSceneXML, ProjectFormRoundTrip)
{
    ClippingScene scene;
    fillScene(scene);
    qtXmlSettings settings;
    openClipData(settings);
    scene.writeToXML(settings);
    const QString first = settings.document.toString(1);
    // This works only if the first call left the cursor in "clipData"; otherwise a second pair of
    // elements would appear somewhere else and the texts would differ.
    scene.writeToXML(settings); // writing again replaces in place
    EXPECT_EQ(settings.document.toString(1), first);
    EXPECT_EQ(settings.getNumTags(QStringLiteral("background")), 1);
    EXPECT_EQ(settings.getNumTags(QStringLiteral("items")), 1);

    const QString dir = makeTempDir();
    const QString path = QDir(dir).filePath(QStringLiteral("project.xml"));
    ASSERT_TRUE(settings.saveFile(path, true));
    // A second settings object makes sure that the values come from the file and not from the
    // document still in memory.
    qtXmlSettings reread;
    ASSERT_TRUE(reread.loadFile(path, true));
    ASSERT_TRUE(reread.pushTag(QStringLiteral("clipData")));
    ClippingScene back;
    back.readFromXML(reread);
    // Nothing is divided by 1000 in this form, so the tolerance can be far tighter than for the
    // file form.
    expectSameScene(scene, back, 1e-9);
    QDir(dir).removeRecursively();
}

TEST(ClippingSceneXML, ReadingReplacesEverything)
{
    // Gives the scene a red background and one shape, so anything a reader fails to clear is
    // noticed.
    const auto prepared = [](ClippingScene& scene) {
        scene.setBackgroundBrush(QBrush(Qt::red, Qt::SolidPattern));
        scene.addEditableRect(QRectF(0, 0, 10, 10), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    };
    ClippingScene fromFile;
    prepared(fromFile);
    // The root's name is not checked: any element without children and attributes reads as an
    // empty scene with a white background.
    fromFile.loadXML(parseRoot(QStringLiteral("<anything/>")));
    EXPECT_EQ(fromFile.backgroundBrush().color(), QColor(Qt::white));
    EXPECT_TRUE(fromFile.items().isEmpty());

    ClippingScene fromProject;
    prepared(fromProject);
    qtXmlSettings settings;
    loadClipData(settings, QString());
    // Comparing two QDomElements asks whether they are the same node, so this remembers the exact
    // place and not merely an equal tag.
    const QDomElement cursor = settings.current;
    fromProject.readFromXML(settings);
    EXPECT_EQ(fromProject.backgroundBrush().color(), QColor(Qt::white));
    EXPECT_TRUE(fromProject.items().isEmpty());
    EXPECT_EQ(settings.current, cursor); // no "items": the cursor stays
}

TEST(ClippingSceneXML, FileFormDefaultsAndSkippedElements)
{
    ClippingScene scene;
    // Must exist before loadXML, which prints a line for each child element it meets.
    StandardOutputCapture output;
    scene.loadXML(parseRoot(
        QStringLiteral("<clipData r=\"1\" g=\"2\" b=\"3\">"
                       "<rect/><triangle x=\"0.5\"/><!-- a comment --><polygon/>"
                       "<polygon><vertex x=\"0.1\" y=\"0.2\" mode=\"1\"/><point x=\"0.3\"/></polygon>"
                       "<Ellipse w=\"1\"/></clipData>")));
    // The name is printed before the kind is decided, so skipped elements appear as well, while
    // the comment node does not. Calling lines() also restores the output, so that later failure
    // messages are seen.
    EXPECT_EQ(output.lines(),
        QStringList({ "Add: rect", "Add: triangle", "Add: polygon", "Add: polygon", "Add: Ellipse" }));
    EXPECT_EQ(scene.backgroundBrush().color(), QColor(1, 2, 3));
    const QList<QGraphicsItem*> items = scene.items(Qt::AscendingOrder);
    // Of five elements three become shapes: "triangle" is unknown, and "Ellipse" does not match
    // because names are case sensitive.
    ASSERT_EQ(items.size(), 3);

    auto* rect = qgraphicsitem_cast<EditableRectangleItem*>(items[0]);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->rect(), QRectF());
    EXPECT_EQ(rect->pos(), QPointF());
    // A missing scale reads as 1, unlike the other numbers, which read as 0; with 0 the shape
    // would shrink to nothing.
    EXPECT_EQ(rect->scale(), 1.0);
    EXPECT_EQ(rect->brush().color(), QColor(0, 0, 0));
    EXPECT_EQ(rect->graphicsEffect(), nullptr);

    // A polygon without children has no vertices, paints nothing and still writes back.
    auto* empty = qgraphicsitem_cast<ManipulatablePolygonItem*>(items[1]);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->polygon().isEmpty());
    const QDomElement written = scene.toXML();
    // The empty polygon lies below the other one and is written first, so the first match is the
    // one wanted.
    const QDomElement firstPolygon = written.firstChildElement(QStringLiteral("polygon"));
    ASSERT_FALSE(firstPolygon.isNull());
    EXPECT_FALSE(firstPolygon.hasChildNodes());

    // Child elements of any name are vertices.
    auto* polygon = qgraphicsitem_cast<ManipulatablePolygonItem*>(items[2]);
    ASSERT_NE(polygon, nullptr);
    ASSERT_EQ(polygon->polygon().size(), 2);
    // The single precision value nearest 0.1 gives about 100.0000015 after multiplying by 1000,
    // hence a tolerance instead of equality.
    EXPECT_NEAR(polygon->polygon()[0].x(), 100, 1e-4);
    EXPECT_NEAR(polygon->polygon()[0].y(), 200, 1e-4);
    EXPECT_NEAR(polygon->polygon()[1].x(), 300, 1e-4);
    EXPECT_EQ(polygon->polygon()[1].y(), 0.0);
    // The second child has no mode and gets 0.
    EXPECT_TRUE(polygon->modes() == std::vector<int>({ 1, 0 }));
}

// The two forms differ here. The file form takes blur only as whole-number text, so "2.5" counts
// as 0 and leaves no effect, whereas the project form cuts 2.5 down to 2.
TEST(ClippingSceneXML, BlurTextThatIsNoWholeNumber)
{
    ClippingScene fromFile;
    fromFile.loadXML(
        parseRoot(QStringLiteral("<clipData><rect blur=\"2.5\"/><rect blur=\"3\"/></clipData>")));
    const QList<QGraphicsItem*> fileItems = fromFile.items(Qt::AscendingOrder);
    ASSERT_EQ(fileItems.size(), 2);
    EXPECT_EQ(fileItems[0]->graphicsEffect(), nullptr);
    EXPECT_EQ(blurOf(fileItems[1]), 3.0);

    ClippingScene fromProject;
    qtXmlSettings settings;
    loadClipData(settings, QStringLiteral("<items><item type=\"1\" blur=\"2.5\"/></items>"));
    fromProject.readFromXML(settings);
    ASSERT_EQ(fromProject.items().size(), 1);
    EXPECT_EQ(blurOf(fromProject.items().first()), 2.0);
}

// The type numbers are 0 for an ellipse, 1 for a rectangle and 2 for a polygon; an item with
// another number, here 7, is passed over without stopping the rest.
TEST(ClippingSceneXML, ProjectFormSkipsUnknownTypes)
{
    ClippingScene scene;
    qtXmlSettings settings;
    loadClipData(settings,
        QStringLiteral("<background r=\"10\" g=\"20\" b=\"30\"/><items>"
                       "<item type=\"0\" x=\"1\" y=\"2\" w=\"3\" h=\"4\" r=\"5\" posX=\"6\" rotation=\"7\"/>"
                       "<item type=\"7\" x=\"9\"/>"
                       "<item type=\"2\"><vertex x=\"1.5\" y=\"2.5\" mode=\"1.9\"/><point x=\"4\"/>"
                       "<vertex y=\"8\"/></item>"
                       "<item/></items>"));
    scene.readFromXML(settings);
    EXPECT_EQ(scene.backgroundBrush().color(), QColor(10, 20, 30));
    const QList<QGraphicsItem*> items = scene.items(Qt::AscendingOrder);
    ASSERT_EQ(items.size(), 3); // a missing type reads as 0, an ellipse

    auto* ellipse = qgraphicsitem_cast<EditableEllipseItem*>(items[0]);
    ASSERT_NE(ellipse, nullptr);
    EXPECT_EQ(ellipse->rect(), QRectF(1, 2, 3, 4));
    EXPECT_EQ(ellipse->brush().color(), QColor(5, 0, 0));
    EXPECT_EQ(ellipse->pos(), QPointF(6, 0));
    EXPECT_EQ(ellipse->rotation(), 7.0);
    EXPECT_EQ(ellipse->scale(), 1.0);

    // Only "vertex" children are vertices; modes are truncated.
    auto* polygon = qgraphicsitem_cast<ManipulatablePolygonItem*>(items[1]);
    ASSERT_NE(polygon, nullptr);
    // The "point" child is ignored, in contrast to the file form, where it would count. The second
    // vertex has no x and gets 0.
    EXPECT_EQ(polygon->polygon(), QPolygonF(QVector<QPointF> { QPointF(1.5, 2.5), QPointF(0, 8) }));
    EXPECT_TRUE(polygon->modes() == std::vector<int>({ 1, 0 }));
    EXPECT_NE(qgraphicsitem_cast<EditableEllipseItem*>(items[2]), nullptr);
}

// The order of the elements is the only record of which shape lies on top, so both forms must
// write from the bottom up and add in the same order when reading.
TEST(ClippingSceneXML, StackingOrderSurvivesBothForms)
{
    ClippingScene scene;
    const QColor colours[] = { QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255) };
    for (int i = 0; i < 3; ++i)
        scene.addEditableRect(
            QRectF(100 + 50 * i, 100 + 50 * i, 500, 500), QPen(Qt::NoPen), QBrush(colours[i]), 0);

    ClippingScene fromFile;
    fromFile.loadXML(parseRoot(fileFormText(scene)));
    ClippingScene fromProject;
    qtXmlSettings settings;
    openClipData(settings);
    scene.writeToXML(settings);
    // Reads from the same settings without moving the cursor, relying on writeToXML to leave it in
    // "clipData".
    fromProject.readFromXML(settings);
    for (ClippingScene* back : { &fromFile, &fromProject }) {
        const QList<QGraphicsItem*> items = back->items(Qt::AscendingOrder);
        ASSERT_EQ(items.size(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(colourOf(items[i]), colours[i]);
        QImage image(100, 100, QImage::Format_ARGB32);
        // A new QImage has undefined pixels until it is filled.
        image.fill(Qt::white);
        back->renderToImage(&image);
        // The image shows 1000 units on 100 pixels, so pixel 40 is scene 400. That point lies in
        // all three squares, which start at 100, 150 and 200 and are 500 wide, so the last colour
        // must win.
        EXPECT_EQ(image.pixel(40, 40), colours[2].rgb());
    }
}

// QColor treats a colour with one channel outside 0 to 255 as invalid as a whole, and an invalid
// colour reports 0 for each channel.
TEST(ClippingSceneXML, OutOfRangeColourStaysInvalidAndWritesZero)
{
    ClippingScene fromFile;
    // Lives through both halves of the test, so the last check covers reading and writing in
    // either form.
    MessageCatcher catcher;
    fromFile.loadXML(
        parseRoot(QStringLiteral("<clipData r=\"300\" g=\"10\" b=\"10\"><rect g=\"-1\"/></clipData>")));
    EXPECT_FALSE(fromFile.backgroundBrush().color().isValid());
    const QDomElement written = fromFile.toXML();
    EXPECT_EQ(written.attribute(QStringLiteral("r")), QStringLiteral("0"));
    // The text had a valid 10 here; it is lost because the red value of 300 spoils the whole
    // colour.
    EXPECT_EQ(written.attribute(QStringLiteral("g")), QStringLiteral("0"));
    EXPECT_EQ(written.firstChildElement().attribute(QStringLiteral("g")), QStringLiteral("0"));

    ClippingScene fromProject;
    qtXmlSettings settings;
    loadClipData(settings, QStringLiteral("<background r=\"10\" g=\"256\" b=\"10\"/>"));
    fromProject.readFromXML(settings);
    EXPECT_FALSE(fromProject.backgroundBrush().color().isValid());
    fromProject.writeToXML(settings);
    // The default of -1 tells a missing attribute apart from a written 0.
    EXPECT_EQ(settings.getAttribute(QStringLiteral("background"), QStringLiteral("r"), -1), 0);
    EXPECT_EQ(settings.getAttribute(QStringLiteral("background"), QStringLiteral("b"), -1), 0);
    EXPECT_TRUE(catcher.messages().isEmpty()) << catcher.messages().join('\n').toStdString();
}
