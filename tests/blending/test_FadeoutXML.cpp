/*
 * Checks how fade shapes are stored in and restored from the "fade" group of the settings XML. The
 * tests write a shape and read it into a second one, then parse the written text with tinyxml2, so
 * that a mistake shared by writer and reader cannot hide. Further tests feed hand-written groups
 * to readFromXML to pin down defaults, the reading of flags and the refusal of unusable edges.
 */
#include "FadeoutTestUtil.h"

#include "core/blending/BrightAdjustGrid.h"
#include "core/blending/CircularFadeout.h"
#include "core/blending/DistanceMeasureFadeout.h"
#include "core/blending/RectangularFadeout.h"
#include "core/project/qtXmlSettings.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Element names and texts of the "fade" group, in document order, as an independent reader sees them.
std::vector<std::pair<std::string, std::string>> children(
    const QByteArray& text, tinyxml2::XMLDocument& document)
{
    // The caller owns the document, so the parsed elements stay valid for the attribute checks
    // made after this call.
    std::vector<std::pair<std::string, std::string>> out;
    EXPECT_EQ(document.Parse(text.constData(), size_t(text.size())), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* fade = document.RootElement()->FirstChildElement("fade");
    // A missing group gives an empty list, and an element without text gives an empty string, so
    // either shows as a plain mismatch.
    for (const tinyxml2::XMLElement* e = fade ? fade->FirstChildElement() : nullptr; e;
         e = e->NextSiblingElement())
        out.emplace_back(e->Name(), e->GetText() ? e->GetText() : "");
    return out;
}

using Children = std::vector<std::pair<std::string, std::string>>;

} // namespace

TEST(FadeoutXML, CircularRoundTripAndForm)
{
    CircularFadeout shape;
    // 0.125 and 0.4375 are exact in binary and short in decimal, so they survive the text
    // unchanged. The seven digits of 0.1234567 are there to show the rounding.
    shape.start = 0.125f;
    shape.stop = 0.4375f;
    shape.startValue = 0.9;
    shape.stopValue = 0.1234567;
    CircularFadeout back;
    roundTrip(shape, back);
    EXPECT_EQ(back.start, 0.125f);
    EXPECT_EQ(back.stop, 0.4375f);
    EXPECT_EQ(back.startValue, 0.9);
    EXPECT_EQ(back.stopValue, 0.123457); // six significant digits

    tinyxml2::XMLDocument document;
    // The order of the elements is compared too. This call also fills the document that the next
    // lines look into.
    EXPECT_EQ(
        children(writeFadeGroup(shape), document), (Children { { "start", "0.125" }, { "stop", "0.4375" } }));
    const tinyxml2::XMLElement* fade = document.RootElement()->FirstChildElement("fade");
    // Each radius is the element's text, and the fade value at that radius is its "value"
    // attribute.
    EXPECT_STREQ(fade->FirstChildElement("start")->Attribute("value"), "0.9");
    EXPECT_STREQ(fade->FirstChildElement("stop")->Attribute("value"), "0.123457");
}

TEST(FadeoutXML, RectangularRoundTripAndForm)
{
    RectangularFadeout shape;
    // Eight different numbers, so two edges swapped on the way out or back would show.
    shape.bottomStart = 0.75f;
    shape.bottomStop = 0.875f;
    shape.topStart = 0.3f;
    shape.topStop = 0.1f;
    shape.leftStart = 0.2f;
    shape.leftStop = 0.05f;
    shape.rightStart = 0.6f;
    shape.rightStop = 0.95f;
    // The opposite of the default, so a flag that was not stored would come back true.
    shape.smoothCorners = false;
    RectangularFadeout back;
    roundTrip(shape, back);
    EXPECT_EQ(back.bottomStart, 0.75f);
    EXPECT_EQ(back.bottomStop, 0.875f);
    EXPECT_EQ(back.topStart, 0.3f);
    EXPECT_EQ(back.topStop, 0.1f);
    EXPECT_EQ(back.leftStart, 0.2f);
    EXPECT_EQ(back.leftStop, 0.05f);
    EXPECT_EQ(back.rightStart, 0.6f);
    EXPECT_EQ(back.rightStop, 0.95f);
    EXPECT_FALSE(back.smoothCorners);

    tinyxml2::XMLDocument document;
    // Six significant digits are enough here: 0.3f is written as 0.3, which reads back as the same
    // float.
    EXPECT_EQ(children(writeFadeGroup(shape), document),
        (Children { { "bottomStart", "0.75" }, { "bottomStop", "0.875" }, { "topStart", "0.3" },
            { "topStop", "0.1" }, { "leftStart", "0.2" }, { "leftStop", "0.05" }, { "rightStart", "0.6" },
            { "rightStop", "0.95" }, { "smoothCorners", "0" } }));
}

TEST(FadeoutXML, DistanceRoundTripAndForm)
{
    DistanceMeasureFadeout shape;
    // These edges are doubles; each has at most six significant digits, so the text loses nothing.
    shape.left = 0.015625;
    shape.right = 0.8;
    shape.top = 0.2;
    shape.bottom = 0.999;
    DistanceMeasureFadeout back;
    roundTrip(shape, back);
    EXPECT_EQ(back.left, 0.015625);
    EXPECT_EQ(back.right, 0.8);
    EXPECT_EQ(back.top, 0.2);
    EXPECT_EQ(back.bottom, 0.999);

    tinyxml2::XMLDocument document;
    EXPECT_EQ(children(writeFadeGroup(shape), document),
        (Children { { "left", "0.015625" }, { "right", "0.8" }, { "top", "0.2" }, { "bottom", "0.999" } }));
}

TEST(FadeoutXML, GridRoundTrip)
{
    BrightAdjustGrid shape;
    // Unequal column and row counts reveal a swap of the two. The eight values must match 4 x 2,
    // and 1.5 shows that a factor above 1 is kept.
    shape.setResolution(4, 2, false);
    shape.fadeValues = { 0.5, 0.25, 1.5, 0, 0.75, 0.125, 1, 0.875 };
    BrightAdjustGrid back;
    roundTrip(shape, back);
    EXPECT_EQ(back.columns, 4);
    EXPECT_EQ(back.rows, 2);
    EXPECT_EQ(back.fadeValues, shape.fadeValues);
}

// Every key missing: the read defaults, whatever the shape held before.
TEST(FadeoutXML, EmptyGroupReadsDefaults)
{
    qtXmlSettings settings;
    // One empty group serves all four shapes, since reading does not change it.
    loadFadeGroup(settings, QString());

    CircularFadeout circle;
    // Each shape first gets values that differ from the defaults, so a field the read left alone
    // would fail the checks.
    circle.start = circle.stop = 0.1f;
    circle.startValue = circle.stopValue = 0.3;
    circle.readFromXML(settings);
    // Start and stop coincide: a hard-edged circle of radius 0.5, 1 inside and 0 outside.
    EXPECT_EQ(circle.start, 0.5f);
    EXPECT_EQ(circle.stop, 0.5f);
    EXPECT_EQ(circle.startValue, 1.0);
    EXPECT_EQ(circle.stopValue, 0.0);

    RectangularFadeout rect;
    rect.bottomStart = rect.bottomStop = rect.topStart = rect.topStop = 0.5f;
    rect.leftStart = rect.leftStop = rect.rightStart = rect.rightStop = 0.5f;
    rect.smoothCorners = false;
    rect.readFromXML(settings);
    // Start and stop coincide on each border, so the default rectangle has no ramp at all.
    EXPECT_EQ(rect.bottomStart, 1.0f);
    EXPECT_EQ(rect.bottomStop, 1.0f);
    EXPECT_EQ(rect.topStart, 0.0f);
    EXPECT_EQ(rect.topStop, 0.0f);
    EXPECT_EQ(rect.leftStart, 0.0f);
    EXPECT_EQ(rect.leftStop, 0.0f);
    EXPECT_EQ(rect.rightStart, 1.0f);
    EXPECT_EQ(rect.rightStop, 1.0f);
    EXPECT_TRUE(rect.smoothCorners);

    DistanceMeasureFadeout distance;
    distance.left = distance.right = distance.top = distance.bottom = 0.5;
    distance.readFromXML(settings);
    EXPECT_EQ(distance.left, 0.0);
    EXPECT_EQ(distance.right, 1.0);
    EXPECT_EQ(distance.top, 0.0);
    EXPECT_EQ(distance.bottom, 1.0);

    BrightAdjustGrid grid;
    // The 2 x 2 grid must be replaced as a whole: new counts and nine neutral values of 1.
    grid.setResolution(2, 2, false);
    grid.readFromXML(settings);
    EXPECT_EQ(grid.columns, 3);
    EXPECT_EQ(grid.rows, 3);
    EXPECT_EQ(grid.fadeValues, std::vector<double>(9, 1.0));
}

TEST(FadeoutXML, NonZeroSmoothCornersIsTrue)
{
    qtXmlSettings settings;
    // The flag is read as a number, so 7 counts as true just as 1 does. The second element shows
    // that its neighbour is still read.
    loadFadeGroup(settings, QStringLiteral("<smoothCorners>7</smoothCorners><leftStart>0.25</leftStart>"));
    RectangularFadeout rect;
    rect.smoothCorners = false;
    rect.readFromXML(settings);
    EXPECT_TRUE(rect.smoothCorners);
    EXPECT_EQ(rect.leftStart, 0.25f);
}

// Edges that span no area would divide by zero in the fade: the read keeps what the shape held.
TEST(FadeoutXML, DistanceEdgesWithoutAreaAreRefused)
{
    struct Case
    {
        const char* name;
        // The elements inside the group. An edge not named takes its default, so the first case
        // amounts to 0.5, 0.5, 0, 1.
        const char* inner;
    };
    const Case cases[] = {
        { "equal left and right", "<left>0.5</left><right>0.5</right>" },
        { "equal top and bottom", "<top>0.25</top><bottom>0.25</bottom>" },
        { "right before left", "<left>0.75</left><right>0.25</right>" },
        { "bottom above top", "<top>0.9</top><bottom>0.1</bottom>" },
        { "left not a number", "<left>nan</left>" },
        { "an infinite bottom", "<bottom>inf</bottom>" },
    };
    for (const Case& c : cases) {
        qtXmlSettings settings;
        loadFadeGroup(settings, QString::fromLatin1(c.inner));
        DistanceMeasureFadeout distance;
        // None of the held edges equals its default or the text of its case, so even a partial
        // read would show.
        distance.left = 0.1;
        distance.right = 0.9;
        distance.top = 0.2;
        distance.bottom = 0.8;
        distance.readFromXML(settings);
        // The group is refused as a whole: with equal top and bottom, the usable defaults for left
        // and right are not taken over either.
        EXPECT_EQ(distance.left, 0.1) << c.name;
        EXPECT_EQ(distance.right, 0.9) << c.name;
        EXPECT_EQ(distance.top, 0.2) << c.name;
        EXPECT_EQ(distance.bottom, 0.8) << c.name;
    }
    // A shape set to such edges in code fades to 0, never to no number.
    DistanceMeasureFadeout flat;
    // No width, and the point lies on that very line, where a plain division would be 0 / 0.
    flat.left = flat.right = 0.5;
    EXPECT_EQ(flat.fadeAt({ 0.5, 0.5 }), 0.0);
    // The width is opened again, so that now only the height is zero.
    flat.right = 1.0;
    flat.top = flat.bottom = 0.5;
    EXPECT_EQ(flat.fadeAt({ 0.5, 0.5 }), 0.0);
}
