/*
 * Tests a grid of brightness factors: how it is resized, how it is read at a point between its
 * nodes, and how it is stored as XML and repaired on reading. The rule behind most cases is that
 * the value list holds columns x rows entries, row after row, and that 1.0 is the neutral value
 * wherever entries are lacking. Grids are filled directly to set up states that the resize method
 * would not leave behind. Read tests start from a 5 x 5 grid of zeros, so that old values
 * surviving the read would be noticed, and they also count the warnings.
 */
#include "FadeoutTestUtil.h"

#include "core/blending/BrightAdjustGrid.h"
#include "core/project/qtXmlSettings.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

namespace {

// Sets the fields directly and does not check that the list fits the size, which lets a test build
// a grid with too few values.
BrightAdjustGrid makeGrid(int columns, int rows, std::vector<double> values)
{
    BrightAdjustGrid grid;
    grid.columns = columns;
    grid.rows = rows;
    grid.fadeValues = std::move(values);
    return grid;
}

} // namespace

TEST(BrightAdjustGrid, StartsAsThreeByThreeOfOne)
{
    const BrightAdjustGrid grid;
    EXPECT_EQ(grid.columns, 3);
    EXPECT_EQ(grid.rows, 3);
    EXPECT_EQ(grid.fadeValues, std::vector<double>(9, 1.0));
}

TEST(BrightAdjustGrid, ResampleKeepsNodesAndInterpolatesBetween)
{
    BrightAdjustGrid grid = makeGrid(3, 3, { 0.0, 0.2, 0.4, 0.6, 0.8, 1.0, 0.3, 0.5, 0.9 });
    const BrightAdjustGrid old = grid;
    // The third argument asks for resampling: the new nodes are read from the old grid instead of
    // being reset to 1.
    grid.setResolution(5, 5, true);
    ASSERT_EQ(grid.columns, 5);
    ASSERT_EQ(grid.rows, 5);
    ASSERT_EQ(grid.fadeValues.size(), 25u);
    // Node (i, j) is stored at j * columns + i, so the factor is 5 for the new grid and 3 for the
    // old one.
    const auto at = [&](int i, int j) { return grid.fadeValues[size_t(j) * 5 + size_t(i)]; };
    const auto oldAt = [&](int i, int j) { return old.fadeValues[size_t(j) * 3 + size_t(i)]; };
    // Going from 3 to 5 nodes puts one new node between two old ones. Old node i sits at i / 2 and
    // new node 2i at 2i / 4, the same position, so its value must survive.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(at(2 * i, 2 * j), oldAt(i, j), 1e-12) << i << "," << j;
    // Half-way nodes: the mean of the two old neighbours, or of four in a cell's middle.
    EXPECT_NEAR(at(1, 0), (oldAt(0, 0) + oldAt(1, 0)) / 2, 1e-12);
    // Column 4 is the old last column, and row 3 lies halfway between old rows 1 and 2: (1.0 +
    // 0.9) / 2 = 0.95.
    EXPECT_NEAR(at(4, 3), (oldAt(2, 1) + oldAt(2, 2)) / 2, 1e-12);
    // The middle of the last cell: (0.8 + 1.0 + 0.5 + 0.9) / 4 = 0.8.
    EXPECT_NEAR(at(3, 3), (oldAt(1, 1) + oldAt(2, 1) + oldAt(1, 2) + oldAt(2, 2)) / 4, 1e-12);
}

TEST(BrightAdjustGrid, ResizeWithoutResampleResets)
{
    BrightAdjustGrid grid = makeGrid(2, 2, { 0.1, 0.2, 0.3, 0.4 });
    // Without resampling the four old values are dropped, even though the number of rows stays the
    // same.
    grid.setResolution(4, 2, false);
    EXPECT_EQ(grid.columns, 4);
    EXPECT_EQ(grid.rows, 2);
    EXPECT_EQ(grid.fadeValues, std::vector<double>(8, 1.0));

    // No nodes, no values; reading such a grid stays neutral instead of reading past the list.
    grid.setResolution(0, 3, true);
    EXPECT_TRUE(grid.fadeValues.empty());
    EXPECT_EQ(grid.fadeAt({ 0.5, 0.5 }), 1.0);
}

TEST(BrightAdjustGrid, SingleNodeSamplesPositionZero)
{
    // x ramps from 0.2 to 1 across, rows are equal.
    BrightAdjustGrid grid = makeGrid(3, 2, { 0.2, 0.6, 1.0, 0.2, 0.6, 1.0 });
    // With a single column there is no spacing to divide by, so the one node takes its value from
    // position 0: 0.2, not the mean of 0.6.
    grid.setResolution(1, 2, true);
    EXPECT_EQ(grid.fadeValues, (std::vector<double> { 0.2, 0.2 }));
    // A single column is constant across.
    EXPECT_EQ(grid.fadeAt({ 0.9, 0.0 }), 0.2);

    const BrightAdjustGrid column = makeGrid(1, 3, { 0.0, 0.5, 1.0 });
    // Three nodes down sit at 0, 0.5 and 1, so 0.25 is halfway between the values 0.0 and 0.5. The
    // x of 0.7 has no effect.
    EXPECT_NEAR(column.fadeAt({ 0.7, 0.25 }), 0.25, 1e-12);
    // At exactly 1.0 the last node is read, without a further node to interpolate towards.
    EXPECT_NEAR(column.fadeAt({ 0.1, 1.0 }), 1.0, 1e-12);
}

TEST(BrightAdjustGrid, HandSetListThatMissesNodesIsNeutral)
{
    // Nine nodes but two values. The far corner would need entry 8, so the lookup must notice the
    // short list and answer 1.0.
    const BrightAdjustGrid grid = makeGrid(3, 3, { 0.5, 0.5 });
    EXPECT_EQ(grid.fadeAt({ 1.0, 1.0 }), 1.0);
}

// Stored files with a value list that does not fit their size.
TEST(BrightAdjustGrid, ReadRepairsTheValueList)
{
    struct Case
    {
        const char* name;
        // The content of the fade group, parsed as it stands; an element left out here is missing
        // for the reader.
        const char* xml;
        int columns;
        int rows;
        std::vector<double> values;
        const char* warning; // fragment, or null for a read without warning
    };
    // An absent or empty list is normal and is filled with 1 silently, while a list of the wrong
    // length is repaired with a warning. For 3 x 2 nodes, two values are kept and four times 1 is
    // added; for 2 x 2 nodes the fifth value is cut. Without a resolution the size becomes 3 x 3,
    // not the 5 x 5 that the grid had before.
    const Case cases[] = {
        { "fitting list", "<resolution columns='2' rows='2'/><fadeValues>0.1 0.2 0.3 0.4</fadeValues>", 2, 2,
            { 0.1, 0.2, 0.3, 0.4 }, nullptr },
        { "no list", "<resolution columns='2' rows='3'/>", 2, 3, { 1, 1, 1, 1, 1, 1 }, nullptr },
        { "empty list", "<resolution columns='2' rows='2'/><fadeValues/>", 2, 2, { 1, 1, 1, 1 }, nullptr },
        { "no resolution", "<fadeValues>1 2 3 4 5 6 7 8 9</fadeValues>", 3, 3, { 1, 2, 3, 4, 5, 6, 7, 8, 9 },
            nullptr },
        { "short list", "<resolution columns='3' rows='2'/><fadeValues>0.5 0.25</fadeValues>", 3, 2,
            { 0.5, 0.25, 1, 1, 1, 1 },
            "BrightAdjustGrid: \"fadeValues\" holds 2 values for 3 x 2 nodes; padded with 1.0" },
        { "long list", "<resolution columns='2' rows='2'/><fadeValues>0.1 0.2 0.3 0.4 0.5</fadeValues>", 2, 2,
            { 0.1, 0.2, 0.3, 0.4 },
            "BrightAdjustGrid: \"fadeValues\" holds 5 values for 2 x 2 nodes; cut to 4" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qtXmlSettings settings;
        loadFadeGroup(settings, QString::fromLatin1(c.xml));
        BrightAdjustGrid grid = makeGrid(5, 5, std::vector<double>(25, 0.0));
        MessageCatcher catcher;
        grid.readFromXML(settings);
        EXPECT_EQ(grid.columns, c.columns);
        EXPECT_EQ(grid.rows, c.rows);
        EXPECT_EQ(grid.fadeValues, c.values);
        if (c.warning) {
            // The exact count catches a warning that is missing as well as one that is repeated.
            EXPECT_EQ(catcher.count(QString::fromLatin1(c.warning)), 1)
                << catcher.messages().join('\n').toStdString();
            EXPECT_TRUE(catcher.contains("sorel.blending", QString::fromLatin1(c.warning)));
        } else {
            EXPECT_TRUE(catcher.messages().isEmpty()) << catcher.messages().join('\n').toStdString();
        }
        // Every point of the area reads a stored node, also the far corner.
        EXPECT_NEAR(grid.fadeAt({ 1, 1 }), c.values.back(), 1e-12);
    }
}

// A project file from elsewhere must not size a grid beyond what the grid editors offer (2 to 40):
// 20000 x 20000 nodes would take 3.2 GB.
TEST(BrightAdjustGrid, ReadSizeOutsideTheEditorsRangeGivesTheDefault)
{
    struct Case
    {
        const char* attribute;
        const char* text;
        int expected;
        bool warns;
    };
    // Both ends of the range are tried from both sides: 2 and 40 are kept, 1 and 41 refused.
    // 2147483648 is one more than a 32-bit int can hold, so it must not wrap to a negative number.
    // Text that is no number and an empty attribute are refused the same way.
    const Case cases[] = {
        { "columns", "20000", 3, true },
        { "rows", "20000", 3, true },
        { "columns", "41", 3, true },
        { "columns", "1", 3, true },
        { "rows", "0", 3, true },
        { "rows", "-3", 3, true },
        { "columns", "2147483648", 3, true },
        { "columns", "1e9", 3, true },
        { "rows", "nan", 3, true },
        { "columns", "abc", 3, true },
        { "rows", "", 3, true },
        { "columns", "2", 2, false },
        { "columns", "40", 40, false },
        { "rows", "2", 2, false },
        { "rows", "40", 40, false },
        { "rows", "8", 8, false },
    };
    for (const Case& c : cases) {
        const QString attribute = QString::fromLatin1(c.attribute);
        const QString text = QString::fromLatin1(c.text);
        SCOPED_TRACE((attribute + " = " + text).toStdString());
        const bool columns = attribute == QLatin1String("columns");
        qtXmlSettings settings;
        // One attribute gets the tested text and the other a valid 3, so any warning and any
        // change can be traced to the attribute under test.
        loadFadeGroup(settings,
            QStringLiteral("<resolution columns='%1' rows='%2'/>")
                .arg(columns ? text : QStringLiteral("3"), columns ? QStringLiteral("3") : text));
        BrightAdjustGrid grid = makeGrid(5, 5, std::vector<double>(25, 0.0));
        MessageCatcher catcher;
        grid.readFromXML(settings);
        EXPECT_EQ(columns ? grid.columns : grid.rows, c.expected);
        EXPECT_EQ(columns ? grid.rows : grid.columns, 3);
        // No values are stored, so the list is all 1.0 and its length follows the accepted size,
        // such as 40 x 3 = 120.
        EXPECT_EQ(grid.fadeValues, std::vector<double>(size_t(grid.columns) * size_t(grid.rows), 1.0));
        const QString named = QStringLiteral("resolution/@%1 \"%2\"").arg(attribute, text);
        EXPECT_EQ(catcher.count(named), c.warns ? 1 : 0) << catcher.messages().join('\n').toStdString();
        EXPECT_EQ(catcher.contains("sorel.blending", named), c.warns);
        // No other message may come along, for example one about the list's length.
        EXPECT_EQ(int(catcher.caught().size()), c.warns ? 1 : 0);
    }

    // Values stored with a refused size are dropped with it: the refusal is the one warning.
    qtXmlSettings settings;
    // The 150 values would fit 50 x 3 exactly. Measured against the 3 x 3 default they would be
    // cut to nine times 0.5 with a second warning, which is what the checks below rule out.
    loadFadeGroup(settings,
        QStringLiteral("<resolution columns='50' rows='3'/><fadeValues>")
            + QStringLiteral("0.5 ").repeated(150) + QStringLiteral("</fadeValues>"));
    BrightAdjustGrid grid;
    MessageCatcher catcher;
    grid.readFromXML(settings);
    EXPECT_EQ(grid.columns, 3);
    EXPECT_EQ(grid.rows, 3);
    EXPECT_EQ(grid.fadeValues, std::vector<double>(9, 1.0));
    // Must stop the test on failure, since the next check reads the first caught message.
    ASSERT_EQ(catcher.caught().size(), 1u) << catcher.messages().join('\n').toStdString();
    EXPECT_EQ(catcher.caught()[0].text,
        QStringLiteral("BrightAdjustGrid: resolution/@columns \"50\" is outside 2..40; using 3"));
}

TEST(BrightAdjustGrid, WritesResolutionThenValues)
{
    // The fifth value has more digits than are written: the text keeps six significant digits,
    // 0.333333, so a stored grid can differ slightly from the one in memory.
    BrightAdjustGrid grid = makeGrid(2, 3, { 0, 0.5, 1, 0.125, 0.333333333, 2 });
    const QByteArray text = writeFadeGroup(grid);
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse(text.constData(), size_t(text.size())), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* fade = document.RootElement()->FirstChildElement("fade");
    ASSERT_NE(fade, nullptr);
    // Walks the children in order, first child, next sibling, then none, so the order and the
    // absence of further elements are checked along with the content.
    const tinyxml2::XMLElement* resolution = fade->FirstChildElement();
    ASSERT_NE(resolution, nullptr);
    EXPECT_STREQ(resolution->Name(), "resolution");
    EXPECT_STREQ(resolution->Attribute("columns"), "2");
    EXPECT_STREQ(resolution->Attribute("rows"), "3");
    // The size is held in attributes alone; the element has no text.
    EXPECT_EQ(resolution->GetText(), nullptr);
    const tinyxml2::XMLElement* values = resolution->NextSiblingElement();
    ASSERT_NE(values, nullptr);
    EXPECT_STREQ(values->Name(), "fadeValues");
    EXPECT_STREQ(values->GetText(), "0 0.5 1 0.125 0.333333 2");
    EXPECT_EQ(values->NextSiblingElement(), nullptr);
}

TEST(BrightAdjustGrid, RewriteKeepsOneResolutionElement)
{
    qtXmlSettings settings;
    // The group already holds a resolution with an extra attribute, and an element that has
    // nothing to do with the grid.
    loadFadeGroup(settings, QStringLiteral("<resolution columns='9' rows='9' note='kept'/><other>x</other>"));
    BrightAdjustGrid grid = makeGrid(1, 2, { 0.5, 0.25 });
    // Writing must update the existing element in place. Appending a second one would leave two
    // sizes in the group, and replacing it would lose the extra attribute.
    grid.writeToXML(settings);
    EXPECT_EQ(settings.getNumTags(QStringLiteral("resolution")), 1);
    const QDomElement resolution = settings.getElementForAttribute(QStringLiteral("resolution"));
    // A single column is written as it is: the range of 2 to 40 is applied when reading, not when
    // writing.
    EXPECT_EQ(resolution.attribute(QStringLiteral("columns")), QStringLiteral("1"));
    EXPECT_EQ(resolution.attribute(QStringLiteral("rows")), QStringLiteral("2"));
    EXPECT_EQ(resolution.attribute(QStringLiteral("note")), QStringLiteral("kept"));
    EXPECT_EQ(settings.getValue(QStringLiteral("other"), QString()), QStringLiteral("x"));
}
