/*
 * Checks that the markers held by a Projector come out the same on screen, on the output and in
 * files. The tests fill the model with MarkerEntry values, let draw() build movable groups in a
 * QGraphicsScene, and compare the calls that send() leaves as text in a RecordingProjector. A
 * boolean on position(), send(), save() and exportData() chooses between the stored coordinates
 * and those that include a drag in the scene. The disc and label pointers of an entry are filled
 * by draw(), so it has to run before a test moves or inspects them. A recorder keeps appending, so
 * its calls are cleared before a further send is compared whole.
 */
#include "ui/screen/MarkerProjector.h"

#include "core/project/Helpers.h"
#include "core/project/HvlChannel.h"
#include "core/project/SorelProject.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/Tpath.h"
#include "tests/common/TestUtil.h"
#include "tests/output/RecordingProjector.h"
#include "tests/output/ScopedCreator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsEllipseItem>
#include <QGraphicsItemGroup>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QPainter>
#include <QTextStream>

#include <climits>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

std::shared_ptr<RecordingProjector> recorder(int width = 1920, int height = 1080)
{
    return std::make_shared<RecordingProjector>(width, height);
}

// The scene's item list includes the children of groups, so the disc, the dots and the centre mark
// of a marker all turn up here, in ascending stacking order.
std::vector<QGraphicsEllipseItem*> ellipses(const QGraphicsScene& scene)
{
    std::vector<QGraphicsEllipseItem*> found;
    for (QGraphicsItem* item : scene.items(Qt::AscendingOrder))
        if (auto* ellipse = qgraphicsitem_cast<QGraphicsEllipseItem*>(item))
            found.push_back(ellipse);
    return found;
}

// Keyed by the text itself, so two items with equal text would collapse into one entry. Positions
// are scene positions and therefore include any offset of a parent group.
std::map<QString, QPointF> texts(const QGraphicsScene& scene)
{
    std::map<QString, QPointF> found;
    for (QGraphicsItem* item : scene.items())
        if (auto* text = qgraphicsitem_cast<QGraphicsSimpleTextItem*>(item))
            found[text->text()] = text->scenePos();
    return found;
}

// Runs a writer against a string in memory, which lets save() and exportData() be compared
// character by character without touching the disk.
QString written(const std::function<void(QTextStream&)>& write)
{
    QString text;
    QTextStream out(&text);
    write(out);
    out.flush();
    return text;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // The marker text keeps a file that cannot be opened distinct from one that exists but is
    // empty; both would otherwise compare as no bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(MarkerProjector, TakesSizeFromItsOutputOrTheFallback)
{
    const Projector shown(3, recorder(1280, 720));
    EXPECT_EQ(shown.number, 3);
    EXPECT_EQ(shown.width, 1280);
    EXPECT_EQ(shown.height, 720);
    EXPECT_EQ(shown.labelText, QStringLiteral("not-used"));
    EXPECT_FALSE(shown.markCenter);
    EXPECT_TRUE(shown.codeMarkers);
    EXPECT_FALSE(shown.info);
    EXPECT_TRUE(shown.markers.isEmpty());

    // Without an output there is nothing to ask for a size, so the third argument supplies it;
    // leaving that out as well gives 1024 by 768.
    const Projector orphan(9, nullptr, QSize(800, 600));
    EXPECT_EQ(orphan.width, 800);
    EXPECT_EQ(orphan.height, 600);
    EXPECT_EQ(Projector(9, nullptr).width, 1024) << "the window's default canvas";
    EXPECT_EQ(Projector(9, nullptr).height, 768);
}

TEST(MarkerProjector, DrawsDiscDotsLabelAndCornersInSinglePrecision)
{
    Projector p(3, recorder());
    p.markCenter = true;
    p.markers.append(MarkerEntry(0, 100, 100, 20)); // code number 32, eight dots
    QGraphicsScene scene;
    p.draw(scene);

    const MarkerEntry& entry = p.markers.front();
    ASSERT_TRUE(entry.disc);
    // The rectangle is centre minus radius with a side of twice the radius: 100 - 20 = 80 and 2 *
    // 20 = 40.
    EXPECT_EQ(entry.disc->rect(), QRectF(80, 80, 40, 40));
    // The marker's place lives in the rectangle while the item itself stays at the origin. A later
    // scene position is thus purely the drag offset, which can be added to the stored centre.
    EXPECT_EQ(entry.disc->scenePos(), QPointF(0, 0));
    EXPECT_EQ(entry.disc->brush().color(), QColor(255, 255, 255));
    EXPECT_TRUE(entry.disc->flags() & QGraphicsItem::ItemIsMovable);
    EXPECT_EQ(entry.disc->boundingRegionGranularity(), 1.0);
    ASSERT_TRUE(entry.disc->group());
    // The disc, dots and label share one group, so moving the group carries the whole marker
    // along. The drag tests below move this group and not the disc.
    EXPECT_TRUE(entry.disc->group()->flags() & QGraphicsItem::ItemIsMovable);
    EXPECT_EQ(entry.disc->group()->childItems().size(), 1 + 8 + 1 + 1) << "disc, dots, centre, label";

    int dots = 0;
    for (QGraphicsEllipseItem* item : ellipses(scene)) {
        if (item == entry.disc)
            continue;
        const QRectF r = item->rect();
        // The stacking value 2 tells the red centre mark apart from the code dots, which are
        // ellipses too. It spans one unit to each side of (100, 100), hence a rectangle from 99
        // with side 2.
        if (item->zValue() == 2) {
            EXPECT_EQ(r, QRectF(99, 99, 2, 2));
            EXPECT_EQ(item->brush().color(), QColor(255, 0, 0));
            continue;
        }
        ++dots;
        // The expected value has to be computed in float and widened afterwards. A product in
        // double would give 7.6 and miss the exact comparison, as the next expectation shows.
        EXPECT_EQ(r.width(), double(0.19f * 40.0f));
        EXPECT_NE(r.width(), 7.6) << "the dot diameter is a single-precision product";
        // The dots sit on a ring of 1.8 radii: 1.8 * 20 = 36. The tolerance absorbs the
        // single-precision rounding of their coordinates.
        EXPECT_NEAR(std::hypot(r.center().x() - 100, r.center().y() - 100), 36, 1e-4);
    }
    EXPECT_EQ(dots, 8);

    ASSERT_TRUE(entry.label);
    EXPECT_EQ(entry.label->text(), QStringLiteral("32"));
    EXPECT_EQ(entry.label->scenePos(), QPointF(100, 150));
    EXPECT_EQ(entry.label->scale(), 2);
    const std::map<QString, QPointF> labels = texts(scene);
    EXPECT_EQ(labels.at(QStringLiteral("projector 3")), QPointF(0, -30));
    EXPECT_EQ(labels.at(QStringLiteral("(0,0)")), QPointF(-80, -20));
    EXPECT_EQ(labels.at(QStringLiteral("(1920,1080)")), QPointF(1940, 1060));

    // Beyond 2^24 single precision cannot hold every integer: the rectangle shows it.
    Projector far(4, recorder());
    far.markers.append(MarkerEntry(0, 16777217, 3, 20));
    QGraphicsScene farScene;
    far.draw(farScene);
    // 16777217 rounds to 16777216 as a float, and subtracting the radius of 20 gives 16777196.
    // Integer or double arithmetic would give 16777197.
    EXPECT_EQ(far.markers.front().disc->rect().left(), 16777196.0);
}

// Renders each table row to pixels and checks it both ways: every set bit must be white at its
// ring place and every clear bit must not, and no white may appear anywhere else in the examined
// area.
TEST(MarkerProjector, RenderedRingLightsExactlyTheSetBitsOfEveryRow)
{
    const CodeMarker table;
    for (int index = 0; index < table.count(); ++index) {
        SCOPED_TRACE(index);
        Projector p(1, nullptr);
        p.markers.append(MarkerEntry(index, 100, 100, 20));
        QGraphicsScene scene;
        p.draw(scene);
        QImage picture(200, 140, QImage::Format_RGB32);
        picture.fill(Qt::black);
        {
            // The inner block ends the painter before the pixels are read back. Source and target
            // rectangles are equal, so one scene unit is one pixel and scene coordinates can index
            // the image directly.
            QPainter painter(&picture);
            scene.render(&painter, QRectF(0, 0, 200, 140), QRectF(0, 0, 200, 140));
        }
        const std::vector<bool> bits = table.bits(index);
        std::vector<QPointF> lit;
        for (int k = 0; k < 14; ++k) {
            // Place k sits 1.8 radii from the centre, the first straight above, then clockwise.
            const double theta = M_PI / 2 + k * 2 * M_PI / 14;
            // For k = 0 the angle is a quarter turn, so the cosine is 0 and the sine 1, giving
            // (100, 64), straight above the centre. For k = 1 the cosine turns negative and x
            // grows, which makes the order clockwise on a y axis that points down.
            const QPointF centre(100 - 36 * std::cos(theta), 100 - 36 * std::sin(theta));
            const bool white = picture.pixel(int(centre.x()), int(centre.y())) == qRgb(255, 255, 255);
            EXPECT_EQ(white, bits[size_t(k)]) << "ring place " << k;
            if (bits[size_t(k)])
                lit.push_back(centre);
        }
        int stray = 0;
        // Above y = 40 stands the projector's name; the label sits below 140.
        for (int y = 40; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                if (picture.pixel(x, y) == qRgb(0, 0, 0))
                    continue;
                // A pixel covers a unit square, so distances are taken from its middle and not
                // from its top left corner.
                const QPointF at(x + 0.5, y + 0.5);
                // The disc has radius 20; one more unit allows for pixels its edge only partly
                // covers.
                bool explained = std::hypot(at.x() - 100, at.y() - 100) <= 21;
                // A dot is about 7.6 wide, so its radius is about 3.8. The limit of 4.9 leaves
                // roughly one pixel for the edge and still lies far inside the gap to a
                // neighbouring place.
                for (const QPointF& c : lit)
                    explained = explained || std::hypot(at.x() - c.x(), at.y() - c.y()) <= 4.9;
                stray += !explained;
            }
        EXPECT_EQ(stray, 0) << "white outside the disc and the set dots";
    }
}

TEST(MarkerProjector, CodeIndexWithoutTableLineShowsItsDiscOnlyAndStillReachesTheOutput)
{
    const auto out = recorder();
    Projector p(3, out);
    p.markers.append(MarkerEntry(4, 100, 100, 20));
    p.markers.append(MarkerEntry(217, 300, 100, 20));
    // Reports the first code that the table has no row for: 4 is passed over and 217 is returned.
    // The value -1 stands for no such code.
    EXPECT_EQ(p.firstCodeOutsideTable(), 217);
    QGraphicsScene scene;
    p.draw(scene);
    EXPECT_FALSE(p.markers[1].label);
    ASSERT_TRUE(p.markers[1].disc);
    // With no row there are no dots and no label, so the group holds the disc alone. The scene
    // then has ten ellipses: disc and eight dots for code 4, and one disc for 217.
    EXPECT_EQ(p.markers[1].disc->group()->childItems().size(), 1);
    EXPECT_EQ(ellipses(scene).size(), 1u + 8u + 1u);
    // The table restricts only what the scene can show. The output still gets the drawCode call
    // for 217.
    p.send(false, 0);
    EXPECT_EQ(out->calls,
        (Calls { "clear 0 0 0", "drawCode 4 100 100 20", "drawCode 217 300 100 20", "bufferSwapRequest" }));

    // As numbered points the codes are plain numbers, so the table no longer matters and both
    // markers get a label. The second draw goes into a new scene and the entries then refer to the
    // items there.
    p.codeMarkers = false;
    EXPECT_EQ(p.firstCodeOutsideTable(), -1) << "numbered points print any number";
    QGraphicsScene points;
    p.draw(points);
    ASSERT_TRUE(p.markers[1].label);
    EXPECT_EQ(p.markers[1].label->text(), QStringLiteral("217"));
    EXPECT_EQ(p.markers[0].label->text(), QStringLiteral("4"));
}

// Pins the complete order of output calls for combinations of the switches: clear, then number and
// outline if info is set, then the markers with their red circles, then the centre crosses, and
// the buffer swap last. A call in another position fails the comparison even if the set of calls
// is the same.
TEST(MarkerProjector, SendSequences)
{
    struct Case
    {
        const char* name;
        bool info;
        int background;
        bool codes;
        bool markCenter;
        Calls calls;
    };
    // The outline runs once around the 1920 by 1080 area, starting top left. It uses the plain
    // line call on black, and the coloured one when info meets a nonzero background.
    const Calls plainOutline = { "drawLine 0 0 1920 0", "drawLine 1920 0 1920 1080",
        "drawLine 1920 1080 0 1080", "drawLine 0 1080 0 0" };
    const Calls redOutline = { "drawLineRGB 0 0 1920 0 255 0 0", "drawLineRGB 1920 0 1920 1080 255 0 0",
        "drawLineRGB 1920 1080 0 1080 255 0 0", "drawLineRGB 0 1080 0 0 255 0 0" };
    const auto join = [](std::initializer_list<Calls> parts) {
        Calls all;
        for (const Calls& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // The cross reaches a quarter of the radius to each side of the centre: 20 / 4 = 5, so x runs
    // from 635 to 645 and y from 355 to 365.
    const Calls cross = { "drawLineRGB 635 360 645 360 0 0 0", "drawLineRGB 640 355 640 365 0 0 0" };
    const Calls swap = { "bufferSwapRequest" };
    const Calls code = { "drawCode 5 640 360 20" };
    const Calls point = { "drawCircleRGB 640 360 20 255 255 255", "drawString 640 440 5" };
    // The red circle needs both info and a nonzero background. The cases with only one of the two
    // expect no such call.
    const Calls red = { "drawCircleRGB 640 360 20 255 0 0" };
    const Calls number = { "drawString 960 540 proj 3" };
    const Calls black = { "clear 0 0 0" };
    const Calls grey = { "clear 64 64 64" };
    const std::vector<Case> cases = {
        { "codes on black", false, 0, true, false, join({ black, code, swap }) },
        { "codes with centre", false, 0, true, true, join({ black, code, cross, swap }) },
        { "info on black: plain outline, no red", true, 0, true, false,
            join({ black, number, plainOutline, code, swap }) },
        { "info on grey: red outline and circles", true, 64, true, true,
            join({ grey, number, redOutline, code, red, cross, swap }) },
        { "grey without info: no red", false, 64, true, false, join({ grey, code, swap }) },
        { "points on black", false, 0, false, false, join({ black, point, swap }) },
        { "points with info on black", true, 0, false, true,
            join({ black, number, plainOutline, point, cross, swap }) },
        { "points with info on grey", true, 64, false, false,
            join({ grey, number, redOutline, point, red, swap }) },
        { "points on grey with centre", false, 64, false, true, join({ grey, point, cross, swap }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = recorder();
        Projector p(3, out);
        p.info = c.info;
        p.codeMarkers = c.codes;
        p.markCenter = c.markCenter;
        p.markers.append(MarkerEntry(5, 640, 360, 20));
        p.send(false, c.background);
        EXPECT_EQ(out->calls, c.calls);
    }

    const auto out = recorder();
    Projector empty(3, out);
    // A model without markers still clears and swaps, so sending it replaces the previous picture
    // with an even grey of the given level.
    empty.send(false, 17);
    EXPECT_EQ(out->calls, (Calls { "clear 17 17 17", "bufferSwapRequest" }));

    out->calls.clear();
    empty.markCenter = true;
    // With radius 3 the quarter is 3 / 4 = 0 in integer division. Both strokes shrink to a point
    // but are still sent, so the number of calls does not depend on the radius.
    empty.markers.append(MarkerEntry(5, 640, 360, 3));
    empty.send(false, 0);
    EXPECT_EQ(out->calls,
        (Calls { "clear 0 0 0", "drawCode 5 640 360 3", "drawLineRGB 640 360 640 360 0 0 0",
            "drawLineRGB 640 360 640 360 0 0 0", "bufferSwapRequest" }))
        << "radius 3: a cross of zero length";

    Projector silent(3, nullptr);
    silent.markers.append(MarkerEntry(5, 640, 360, 20));
    silent.info = true;
    silent.send(true, 64); // nothing to send to, nothing breaks
}

TEST(MarkerProjector, DraggedPositionsCountFromTheSceneUntilTakenOver)
{
    const auto out = recorder();
    Projector p(3, out);
    p.markers.append(MarkerEntry(0, 640, 360, 20));
    p.markers.append(MarkerEntry(1, 5, 5, 20));
    QGraphicsScene scene;
    p.draw(scene);
    // The fractions are chosen so that truncation and rounding differ: 640 + 10.6 = 650.6 becomes
    // 650, and 360 - 3.2 = 356.8 becomes 356.
    p.markers[0].disc->group()->moveBy(10.6, -3.2);
    p.markers[1].disc->group()->moveBy(-10.6, -10.6);

    EXPECT_EQ(p.markers[0].position(true), QPoint(650, 356));
    // 5 - 10.6 = -5.6 is cut to -5, where rounding down or to the nearest would give -6.
    EXPECT_EQ(p.markers[1].position(true), QPoint(-5, -5)) << "toward zero, not down";
    EXPECT_EQ(p.markers[0].position(false), QPoint(640, 360));

    EXPECT_EQ(written([&](QTextStream& s) { p.exportData(s, true); }),
        QStringLiteral("3 0 650 356 20\n3 1 -5 -5 20\n"));
    // The layout form starts with a resolution line and then has nine fields per marker: projector
    // number, label text, two fields that are 0 here, code, x, y, radius, and last the codeMarkers
    // switch as 1 or 0.
    EXPECT_EQ(written([&](QTextStream& s) { p.save(s, true); }),
        QStringLiteral("resolution 1920 1080\n3 not-used 0 0 0 650 356 20 1\n3 not-used 0 0 1 -5 -5 20 1\n"));
    EXPECT_EQ(written([&](QTextStream& s) { p.exportData(s, false); }),
        QStringLiteral("3 0 640 360 20\n3 1 5 5 20\n"));
    EXPECT_EQ(p.markers[0].x, 640) << "writing keeps the stored place";

    // The meta-object's short forms: send() takes the scene, send(bool) the given source.
    ASSERT_TRUE(QMetaObject::invokeMethod(&p, "send"));
    // Index 0 is the clear call, so index 1 is the first marker. Its dragged coordinates show that
    // the form without arguments reads the scene.
    EXPECT_EQ(out->calls[1], "drawCode 0 650 356 20");
    out->calls.clear();
    ASSERT_TRUE(QMetaObject::invokeMethod(&p, "send", Q_ARG(bool, false)));
    EXPECT_EQ(out->calls,
        (Calls { "clear 0 0 0", "drawCode 0 640 360 20", "drawCode 1 5 5 20", "bufferSwapRequest" }));

    out->calls.clear();
    // Takes the dragged coordinates into the stored ones and sends the result. The resend must not
    // add the old group offset again, or the first marker would land at x = 650 + 10.6, cut to
    // 660.
    p.updatePosition();
    EXPECT_EQ(p.markers[0].x, 650);
    EXPECT_EQ(p.markers[0].y, 356);
    EXPECT_EQ(p.markers[1].x, -5);
    EXPECT_EQ(out->calls,
        (Calls { "clear 0 0 0", "drawCode 0 650 356 20", "drawCode 1 -5 -5 20", "bufferSwapRequest" }));

    QGraphicsScene rebuilt;
    // The new groups start without an offset, so the scene position equals the stored one again.
    p.draw(rebuilt);
    EXPECT_EQ(p.markers[0].position(true), QPoint(650, 356)) << "a rebuild counts no drag twice";
}

TEST(MarkerProjector, MarkersAddedAfterTheLastDrawCountAtTheirStoredPlace)
{
    // A load draws the first model before its lines arrive; a prompt's event loop can then deliver the
    // scene's change report while the new entries have no disc yet.
    const auto out = recorder();
    Projector p(2, out);
    QGraphicsScene scene;
    p.draw(scene);
    p.addData({ "2", "not-used", "0", "0", "17", "480", "270", "20", "1" });
    // Confirms the premise: addData() only appends the entry and creates no scene item. The calls
    // below ask for scene positions all the same and must fall back to the stored 480, 270.
    ASSERT_FALSE(p.markers.front().disc);
    p.send(true, 64);
    EXPECT_EQ(out->calls, (Calls { "clear 64 64 64", "drawCode 17 480 270 20", "bufferSwapRequest" }));
    EXPECT_EQ(written([&](QTextStream& s) { p.exportData(s, true); }), QStringLiteral("2 17 480 270 20\n"));
    p.updatePosition();
    EXPECT_EQ(p.markers.front().position(false), QPoint(480, 270));
}

TEST(MarkerProjector, ChangeResolutionScalesCentresAndRefusesEmptySizes)
{
    Projector p(1, recorder());
    p.markers.append(MarkerEntry(0, 1000, 500, 20));
    EXPECT_TRUE(p.changeResolution(1280, 720));
    // 1000 * 1280 / 1920 = 666.67 and 500 * 720 / 1080 = 333.33, both cut to whole numbers. The
    // radius is not scaled.
    EXPECT_EQ(p.markers.front().position(false), QPoint(666, 333));
    EXPECT_EQ(p.markers.front().radius, 20);
    EXPECT_EQ(p.width, 1280);
    EXPECT_EQ(p.height, 720);

    // A zero or negative side is refused before anything changes, so size and markers both keep
    // their values. The cases spoil the width, the height, and the width by a negative number.
    for (const QSize& refused : { QSize(0, 720), QSize(1280, 0), QSize(-5, 5) }) {
        SCOPED_TRACE(refused.width());
        EXPECT_FALSE(p.changeResolution(refused.width(), refused.height()));
        EXPECT_EQ(p.width, 1280);
        EXPECT_EQ(p.height, 720);
        EXPECT_EQ(p.markers.front().position(false), QPoint(666, 333));
    }

    Projector empty(2, recorder());
    EXPECT_TRUE(empty.changeResolution(800, 600));
    EXPECT_EQ(empty.width, 800);

    // An old size of zero offers no ratio and would mean a division by zero. The new size is
    // accepted and the markers stay where they are.
    Projector sizeless(3, nullptr, QSize(0, 0));
    sizeless.markers.append(MarkerEntry(0, 10, 20, 5));
    EXPECT_TRUE(sizeless.changeResolution(1280, 720));
    EXPECT_EQ(sizeless.markers.front().position(false), QPoint(10, 20)) << "nothing to scale from";
    EXPECT_EQ(sizeless.width, 1280);
}

TEST(MarkerProjector, LayoutTokensReadAsAtoi)
{
    // Leading blanks and one sign are accepted, and reading stops at the first character that is
    // not a digit. No digits give 0, as in "- 3", where the blank follows the sign. Values beyond
    // the int range are clamped to its ends.
    const std::vector<std::pair<std::string, int>> cases = { { "42", 42 }, { " 7", 7 }, { "\t-3", -3 },
        { "+8", 8 }, { "12abc", 12 }, { "1.9", 1 }, { "abc", 0 }, { "", 0 }, { "- 3", 0 }, { "-0", 0 },
        { "99999999999", INT_MAX }, { "-99999999999", INT_MIN }, { "2147483647", INT_MAX } };
    for (const auto& [token, value] : cases)
        EXPECT_EQ(layoutTokenToInt(token), value) << token;

    Projector p(2, recorder());
    // Eight tokens are enough, because code, x, y and radius are tokens 4 to 7 counted from zero.
    // The ninth may be absent or 0 without changing the entry or the model's codeMarkers switch.
    p.addData({ "2", "not-used", "0", "0", "17", "480", "270", "20" });
    p.addData({ "2", "not-used", "0", "0", "17", "480", "270", "20", "0" });
    p.addData({ "2", "x", "0", "0", " 9z", "-4", "abc", "+6", "1" });
    ASSERT_EQ(p.markers.size(), 3);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(p.markers[i].code, 17);
        EXPECT_EQ(p.markers[i].position(false), QPoint(480, 270));
        EXPECT_EQ(p.markers[i].radius, 20);
    }
    EXPECT_EQ(p.markers[2].code, 9);
    EXPECT_EQ(p.markers[2].position(false), QPoint(-4, 0));
    EXPECT_EQ(p.markers[2].radius, 6);
    EXPECT_TRUE(p.codeMarkers) << "token 9 is the window's business";
}

TEST(MarkerProjector, BothFilesByteExactAndReadBack)
{
    const QString folder = makeTempDir();
    const QString codes = QDir(folder).filePath(QStringLiteral("codemarker_all.txt"));
    const QString layout = QDir(folder).filePath(QStringLiteral("codemarker.txt"));

    Projector first(1, recorder());
    first.markers.append(MarkerEntry(0, 480, 360, 20));
    first.markers.append(MarkerEntry(1, 960, 360, 20));
    Projector second(2, recorder());
    second.markers.append(MarkerEntry(17, 480, 270, 20));
    Projector points(4, recorder(1280, 720));
    points.codeMarkers = false;
    points.markers.append(MarkerEntry(7, 10, 20, 5));
    Projector bare(3, recorder());
    const QList<Projector*> all = { &first, &second, &points, &bare };

    // The last argument is the index of the model whose scene positions count; -1 takes the stored
    // ones for all. A model without markers adds nothing to this file but still writes its
    // resolution line in the layout.
    ASSERT_TRUE(writeMarkerCodeFile(codes, all, -1));
    ASSERT_TRUE(writeMarkerLayoutFile(layout, all, -1));
    EXPECT_EQ(fileBytes(codes), QByteArray("1 0 480 360 20\n1 1 960 360 20\n2 17 480 270 20\n4 7 10 20 5\n"));
    const QByteArray layoutBytes("resolution 1920 1080\n"
                                 "1 not-used 0 0 0 480 360 20 1\n"
                                 "1 not-used 0 0 1 960 360 20 1\n"
                                 "resolution 1920 1080\n"
                                 "2 not-used 0 0 17 480 270 20 1\n"
                                 "resolution 1280 720\n"
                                 "4 not-used 0 0 7 10 20 5 0\n"
                                 "resolution 1920 1080\n");
    EXPECT_EQ(fileBytes(layout), layoutBytes);

    // Only the model the scene shows contributes its drag.
    QGraphicsScene scene;
    second.draw(scene);
    first.draw(scene); // items of another model that the scene does not show
    // This disc is used after another model was drawn into the same scene, so draw() has to leave
    // foreign items alone.
    second.markers.front().disc->group()->moveBy(10.6, -3.2);
    first.markers.front().disc->group()->moveBy(100, 100);
    // Index 1 is the second list entry, whose projector number is 2. Its marker moves to 490, 266,
    // while the shift by 100 in the first model must not reach the file.
    ASSERT_TRUE(writeMarkerCodeFile(codes, all, 1));
    EXPECT_EQ(fileBytes(codes), QByteArray("1 0 480 360 20\n1 1 960 360 20\n2 17 490 266 20\n4 7 10 20 5\n"));

    // The layout reads back line by line into the same markers.
    Projector reread(2, recorder());
    QFile file(layout);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    for (const QByteArray& line : file.readAll().split('\n')) {
        const std::vector<std::string> tokens = splitString(line.toStdString(), " ");
        // Resolution lines have three tokens and the piece after the final newline is empty, so
        // the count of nine keeps just marker lines. The first token then picks projector 2. The
        // layout was written before the drag, hence 480, 270 below.
        if (tokens.size() == 9 && layoutTokenToInt(tokens[0]) == 2)
            reread.addData(tokens);
    }
    ASSERT_EQ(reread.markers.size(), 1);
    EXPECT_EQ(reread.markers.front().code, 17);
    EXPECT_EQ(reread.markers.front().position(false), QPoint(480, 270));
}

TEST(MarkerProjector, FailedWritesReportFalseAndKeepTheOldFile)
{
    Projector p(1, recorder());
    p.markers.append(MarkerEntry(0, 480, 360, 20));
    const QList<Projector*> all = { &p };
    const QString folder = makeTempDir();
    EXPECT_FALSE(
        writeMarkerCodeFile(QDir(folder).filePath(QStringLiteral("missing/codemarker_all.txt")), all, -1));
    EXPECT_FALSE(
        writeMarkerLayoutFile(QDir(folder).filePath(QStringLiteral("missing/codemarker.txt")), all, -1));
    if (QFile::exists(QStringLiteral("/dev/full"))) {
        // This device opens normally but refuses the data for lack of space, so the writer has to
        // notice errors when data is written out and not only when opening.
        EXPECT_FALSE(writeMarkerCodeFile(QStringLiteral("/dev/full"), all, -1)) << "a full disc";
    }
    const QString kept = QDir(folder).filePath(QStringLiteral("codemarker.txt"));
    {
        QFile old(kept);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old\n");
    }
    // Removing the write permission from the folder stops new files from being created in it, but
    // an existing file could still be opened and overwritten. The failure expected below therefore
    // relies on the writer creating a new file beside the old one.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const bool writable = QFileInfo(folder).isWritable(); // root writes anyway
    if (!writable) {
        EXPECT_FALSE(writeMarkerLayoutFile(kept, all, -1));
    }
    // Write permission has to return before the end of the test, since removing the folder's
    // contents needs it.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!writable) {
        EXPECT_EQ(fileBytes(kept), QByteArray("old\n"));
    }
    QDir(folder).removeRecursively();
}

// Sends markers once from the models and once through the capture side, which gets them from the
// code file, and requires identical calls. A change to the file format, to rounding or to the
// drawing order on one side alone shows up here.
TEST(MarkerProjector, CapturePageDrawsWhatTheMoverWrote)
{
    const QString parent = makeTempDir();
    isolateSettings(parent);
    // Declared before the creator because its callback holds a reference to this map. Each
    // recorder is stored under its projector number, so the test can read what the project's
    // channels send.
    std::map<int, std::shared_ptr<RecordingProjector>> outputs;
    ScopedCreator creator(RemoteProjectorFactory::OutputClass::OscSingle,
        [&outputs](const RemoteProjectorFactory::Resolution& r) {
            auto output = std::make_shared<RecordingProjector>(r.width, r.height);
            outputs[r.num] = output;
            return output;
        });
    {
        ASSERT_TRUE(SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("hall")));
        const QString folder = QDir(parent).filePath(QStringLiteral("hall"));
        SorelProject project;
        ASSERT_TRUE(project.create(folder, QStringLiteral("hall")));
        ASSERT_TRUE(project.addChannel(1920, 1080));
        ASSERT_TRUE(project.addChannel(1280, 800));

        QList<Projector*> models;
        std::vector<std::unique_ptr<Projector>> owned;
        for (HvlChannel* channel : project.channels) {
            owned.push_back(std::make_unique<Projector>(channel->getNumber(), channel->getRemoteProjector()));
            models << owned.back().get();
        }
        ASSERT_EQ(models.size(), 2);
        models[0]->markers.append(MarkerEntry(0, 480, 360, 20));
        models[0]->markers.append(MarkerEntry(216, 960, 720, 25));
        models[1]->markers.append(MarkerEntry(6, 320, 266, 18));
        models[1]->markers.append(MarkerEntry(300, 640, 533, 18)); // no table line, still sent
        QGraphicsScene scene;
        models[1]->draw(scene);
        models[1]->markers.front().disc->group()->moveBy(12.7, -0.5);

        Tpath path;
        path.code = QDir(folder).filePath(QStringLiteral("code"));
        ASSERT_TRUE(QDir().mkpath(path.code));
        ASSERT_TRUE(
            writeMarkerCodeFile(QDir(path.code).filePath(QStringLiteral("codemarker_all.txt")), models, 1));

        for (int i = 0; i < models.size(); ++i) {
            SCOPED_TRACE(i);
            const int number = models[i]->number;
            RecordingProjector& out = *outputs.at(number);
            // Drops whatever was recorded on this output earlier, so that sent holds exactly one
            // pass of the model. The second clear does the same for the capture page.
            out.calls.clear();
            // The second model alone is sent from the scene, matching the index 1 given to the
            // file writer. With different sources, the dragged marker would differ between the two
            // passes.
            models[i]->send(i == 1, 0);
            const Calls sent = out.calls;
            out.calls.clear();
            Cprojector_base capture(number, path, project.database, &project, nullptr);
            ASSERT_TRUE(capture.projectionCodePage(true, false));
            EXPECT_EQ(out.calls, sent);
        }
        // 320 + 12.7 = 332.7 and 266 - 0.5 = 265.5 are cut to 332 and 265. Equal call lists alone
        // would also pass if both sides ignored the drag, so the result is checked once by value.
        EXPECT_EQ(outputs.at(models[1]->number)->calls[1], "drawCode 6 332 265 18");
    }
    QDir(parent).removeRecursively();
}
