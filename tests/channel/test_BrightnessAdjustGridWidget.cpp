#include "tests/channel/AdjustGridUser.h"
#include "tests/common/TestUtil.h"
#include "tests/output/RecordingProjector.h"
#include "tests/output/RenderClientStandIn.h"
#include "ui/channel/widgets/BrightnessAdjustGridWidget.h"

#include "core/output/OscSingleProjector.h"

#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// A spin box reads its text by the locale, so with a decimal comma "0.5" has to be typed as "0,5".
QString decimal(const char* text)
{
    return QString::fromLatin1(text).replace('.', QLocale().decimalPoint());
}

// Line breaks count as white space too, so a printout of several lines comes back as one flat list
// that the caller cuts up by position.
std::vector<double> ints(const QString& printed)
{
    std::vector<double> values;
    for (const QString& word : printed.split(QRegExp("\\s+"), Qt::SkipEmptyParts))
        values.push_back(word.toDouble());
    return values;
}

// The widget is declared before the user because the user is built from its address. A test that
// needs another gamma builds its own widget and its own user.
class BrightnessGridTest : public ::testing::Test
{
protected:
    BrightnessAdjustGridWidget widget { nullptr, 2.2 };
    AdjustGridUser user { &widget };
};

TEST_F(BrightnessGridTest, ARubberBandAndATypedValueChangeExactlyTheBandedNodes)
{
    widget.setGrid(gridOf(3, 3, { 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9 }));
    auto* value = widget.findChild<QDoubleSpinBox*>("sb_value");
    EXPECT_FALSE(value->isEnabled());
    // Around the markers of nodes 1 and 2 (top row, at x 250 and 500), starting on the picture.
    user.dragBand(QPointF(240, 3), QPointF(505, -3));
    // Nodes count row by row, so 4 is the centre node at (250, 250), far below the band, and 0 is
    // at the left corner outside it.
    ASSERT_TRUE(user.marker(1)->isSelected());
    ASSERT_TRUE(user.marker(2)->isSelected());
    EXPECT_FALSE(user.marker(0)->isSelected());
    EXPECT_FALSE(user.marker(4)->isSelected());
    EXPECT_TRUE(value->isEnabled());

    // Both banded nodes take the typed value itself, so 0.2 and 0.3 both become 0.5 and lose their
    // difference.
    user.typeInto<QDoubleSpinBox>("sb_value", decimal("0.5"));
    EXPECT_EQ(
        widget.getGrid().fadeValues, (std::vector<double> { 0.1, 0.5, 0.5, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9 }));
    EXPECT_TRUE(user.marker(1)->isSelected()) << "a typed value keeps the selection";
    EXPECT_EQ(user.text(2)->text(), QStringLiteral("0.5000"));
}

// Each case: the start value, the button or key, the step in its box, the result.
struct Operation
{
    const char* name;
    double start;
    // Null where the operation has only a key; such a case then runs by key alone.
    const char* button;
    Qt::Key key;
    const char* box;
    double step;
    double expected;
};

const Operation kOperations[] = {
    { "subtract to zero", 0.005, "tb_sub", Qt::Key_Minus, "sb_add", 0.01, 0.0 },
    { "less subtracts", 0.5, nullptr, Qt::Key_Less, "sb_add", 0.01, 0.49 },
    { "add", 0.5, "tb_add", Qt::Key_Plus, "sb_add", 0.25, 0.75 },
    { "greater adds up to one", 0.995, nullptr, Qt::Key_Greater, "sb_add", 0.01, 1.0 },
    { "multiply", 0.8, "tb_mult", Qt::Key_multiply, "sb_mult", 1.1, 0.88 },
    { "multiply up to one", 0.95, "tb_mult", Qt::Key_multiply, "sb_mult", 1.1, 1.0 },
    { "divide by the factor", 0.88, "tb_div", Qt::Key_division, "sb_mult", 1.1, 0.8 },
    { "divide by two", 0.5, "tb_div", Qt::Key_division, "sb_mult", 2.0, 0.25 },
};

TEST_F(BrightnessGridTest, OperationsByButtonAndKeyChangeTheSelectedNodesWithinZeroToOne)
{
    for (const Operation& op : kOperations) {
        for (const bool byKey : { false, true }) {
            if (!byKey && !op.button)
                continue;
            SCOPED_TRACE(std::string(op.name) + (byKey ? " by key" : " by button"));
            // A fresh grid for each round, so that no result of the round before is operated on
            // again.
            widget.setGrid(gridOf(3, 3, std::vector<double>(9, op.start)));
            widget.findChild<QDoubleSpinBox*>(op.box)->setValue(op.step);
            user.clickMarker(4);
            // The Control click adds node 8 to the selection that the plain click on node 4 made.
            user.clickMarker(8, Qt::ControlModifier);
            if (byKey)
                user.key(op.key);
            else
                user.click(op.button);
            const std::vector<double> values = widget.getGrid().fadeValues;
            // The tolerance is for binary rounding: 0.8 * 1.1 need not be the very double written
            // as 0.88. The seven unselected nodes must still hold the start value.
            for (int i = 0; i < 9; ++i)
                EXPECT_NEAR(values[size_t(i)], i == 4 || i == 8 ? op.expected : op.start, 1e-12) << i;
            EXPECT_TRUE(user.marker(8)->isSelected());
        }
    }
    // Without a selection nothing changes, and the value box is off.
    widget.setGrid(gridOf(3, 3, std::vector<double>(9, 0.5)));
    // Nodes 4 and 8 were selected in the last round, so this also shows that loading a grid leaves
    // no node selected.
    user.key(Qt::Key_Plus);
    EXPECT_EQ(widget.getGrid().fadeValues, std::vector<double>(9, 0.5));
    EXPECT_FALSE(widget.findChild<QDoubleSpinBox*>("sb_value")->isEnabled());
}

TEST_F(BrightnessGridTest, ResetByButtonOrKeyGivesThreeByThreeWhite)
{
    for (const bool byKey : { false, true }) {
        // The size and the values both differ from the reset state, so a reset that restored only
        // one of them would fail.
        widget.setGrid(gridOf(5, 4, std::vector<double>(20, 0.3)));
        EXPECT_EQ(widget.findChild<QSpinBox*>("sb_dim_x")->value(), 5);
        if (byKey)
            user.key(Qt::Key_R);
        else
            user.click("tb_Reset");
        const BrightAdjustGrid grid = widget.getGrid();
        EXPECT_EQ(grid.columns, 3);
        EXPECT_EQ(grid.rows, 3);
        EXPECT_EQ(grid.fadeValues, std::vector<double>(9, 1.0));
        // The size boxes must follow the reset as well, not only the grid behind them.
        EXPECT_EQ(widget.findChild<QSpinBox*>("sb_dim_x")->value(), 3);
        EXPECT_EQ(widget.findChild<QSpinBox*>("sb_dim_y")->value(), 3);
    }
}

TEST_F(BrightnessGridTest, TypedSizesResampleAndKeepTheNodes)
{
    // All rows are alike and rise from 0 to 1, so the expected value depends on the column alone.
    // The new columns lie at 0, 0.25, 0.5, 0.75 and 1, and the old nodes are found again in
    // columns 0, 2 and 4.
    widget.setGrid(gridOf(3, 3, { 0, 0.5, 1, 0, 0.5, 1, 0, 0.5, 1 }));
    user.typeInto<QSpinBox>("sb_dim_x", QStringLiteral("5"));
    // The second size is typed onto the grid that the first one already resampled, so the steps
    // are 3 x 3, 5 x 3 and 5 x 5.
    user.typeInto<QSpinBox>("sb_dim_y", QStringLiteral("5"));
    const BrightAdjustGrid grid = widget.getGrid();
    ASSERT_EQ(grid.columns, 5);
    ASSERT_EQ(grid.rows, 5);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_DOUBLE_EQ(grid.fadeValues[size_t(c + 5 * r)], 0.25 * c) << c << ", " << r;
    // Node 24 is the last of 25 and belongs at (500, 500). Its circle is 10 wide and centred
    // there, hence the corner at 495.
    EXPECT_EQ(user.marker(24)->rect(), QRectF(495, 495, 10, 10));
}

// The picture and the text colours, with the bilinear values and grey levels from Python.
TEST_F(BrightnessGridTest, ThePictureIsTheGridInGreyAndDarkValuesReadLight)
{
    // 0.2499 and 0.25 lie on the two sides of the limit at which the value text changes from light
    // grey to black.
    const std::vector<double> values { 0.0, 0.2499, 0.25, 1.0, 0.6, 0.05 };
    widget.setGrid(gridOf(3, 2, values));
    // Pixel 0 falls on the first node and pixel 499 on the last, which is why the model divides by
    // 499 and not by 500. Example: pixel (250, 0) is at 250 / 499 * 2 = 1.002 columns, just right
    // of node 1, so the value is about 0.2499 and the grey int(255 * 0.2499 ** (1 / 2.2)) = 135.
    // The min calls keep the right and lower neighbour inside the grid at the far edges.
    const char* const model = R"(
import sys
v = [0.0, 0.2499, 0.25, 1.0, 0.6, 0.05]
cols, rows = 3, 2
def fade(x, y):
    fx, fy = x * (cols - 1), y * (rows - 1)
    i0, j0 = min(int(fx), cols - 1), min(int(fy), rows - 1)
    i1, j1 = min(i0 + 1, cols - 1), min(j0 + 1, rows - 1)
    tx, ty = fx - int(fx), fy - int(fy)
    a = v[i0 + cols * j0] * (1 - ty) + v[i0 + cols * j1] * ty
    b = v[i1 + cols * j0] * (1 - ty) + v[i1 + cols * j1] * ty
    return a * (1 - tx) + b * tx
for px, py in [(0, 0), (499, 0), (250, 0), (100, 300), (377, 123), (499, 499), (12, 488)]:
    print(px, py, int(255 * fade(px / 499, py / 499) ** (1 / 2.2)))
)";
    int exitCode = 0;
    const QString printed = runPython(model, {}, &exitCode);
    ASSERT_EQ(exitCode, 0);
    const QImage picture = user.picture();
    ASSERT_EQ(picture.size(), QSize(500, 500));
    const std::vector<double> expected = ints(printed);
    // Seven points with x, y and grey level each; the loop below walks the list in steps of three
    // and relies on this length.
    ASSERT_EQ(expected.size(), 21u);
    for (size_t k = 0; k < expected.size(); k += 3) {
        const QRgb pixel = picture.pixel(int(expected[k]), int(expected[k + 1]));
        EXPECT_EQ(qRed(pixel), int(expected[k + 2])) << expected[k] << ", " << expected[k + 1];
        EXPECT_EQ(qGreen(pixel), qRed(pixel));
        EXPECT_EQ(qBlue(pixel), qRed(pixel));
    }
    EXPECT_EQ(user.text(1)->text(), QStringLiteral("0.2499"));
    EXPECT_EQ(user.text(1)->brush().color(), QColor(192, 192, 192));
    EXPECT_EQ(user.text(2)->brush().color(), QColor(Qt::black));
    EXPECT_EQ(user.text(0)->brush().color(), QColor(192, 192, 192));
}

// A grid from a stored file may not fit its size: the editor pads or cuts it as the grid reader does,
// and places a lone column at 0.
TEST_F(BrightnessGridTest, GridsThatDoNotFitTheirSizeArePaddedOrCut)
{
    struct Case
    {
        const char* name;
        BrightAdjustGrid grid;
        std::vector<double> expected;
    };
    // A short list is filled up with 1, which is full brightness, and a long one loses its tail:
    // of six values a 2 x 2 grid keeps the first four. The one-column grid fits its size and is
    // here for the marker positions.
    const Case cases[] = {
        { "short list", gridOf(3, 3, { 0.5, 0.25 }), { 0.5, 0.25, 1, 1, 1, 1, 1, 1, 1 } },
        { "long list", gridOf(2, 2, { 0.1, 0.2, 0.3, 0.4, 0.5, 0.6 }), { 0.1, 0.2, 0.3, 0.4 } },
        { "empty list", gridOf(2, 3, {}), std::vector<double>(6, 1.0) },
        { "one column", gridOf(1, 3, { 0.2, 0.4, 0.6 }), { 0.2, 0.4, 0.6 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created before setGrid, because the message comes while the grid is loaded, and anew for
        // each case so that the counts do not add up.
        MessageCatcher messages;
        widget.setGrid(c.grid);
        EXPECT_EQ(widget.getGrid().fadeValues, c.expected);
        // One message if the list had to be padded or cut, none if it fitted.
        EXPECT_EQ(messages.count(QStringLiteral("\"fadeValues\" holds")),
            c.expected.size() == c.grid.fadeValues.size() ? 0 : 1);
        const int columns = c.grid.columns;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            QGraphicsEllipseItem* marker = user.marker(int(i));
            ASSERT_TRUE(marker) << i;
            const int column = int(i) % columns;
            // The position is truncated before the half width of 5 is taken off: the middle one of
            // three columns gives 250 - 5 = 245. A lone column has no gap to divide by and is
            // centred on 0.
            EXPECT_EQ(marker->rect().x(), columns > 1 ? int(500.0 / (columns - 1) * column) - 5 : -5) << i;
        }
    }
}

TEST_F(BrightnessGridTest, PreviewOnTheRenderClientDrawsTheGradientQuads)
{
    RenderClientStandIn standIn;
    ASSERT_TRUE(standIn.started());
    // The 3 is the projector's number, which comes back as the first argument of the messages
    // checked below.
    auto output = std::make_shared<OscSingleProjector>(
        "127.0.0.1", standIn.oscPort, 3, 1920, 1080, false, standIn.binaryPort, standIn.tcpPort);
    ASSERT_TRUE(output->connect());
    BrightnessAdjustGridWidget preview(nullptr, 1.8);
    preview.setRemoteProjector(output);
    preview.setGrid(gridOf(2, 2, { 0.2, 0.9, 0.5, 1.0 }));
    // Two nodes per side give 5 samples, so the model prints 4 x 4 quads, one per line. The
    // corners run clockwise from the top left, each as x, y and three equal levels, which makes 20
    // numbers. The steps on the output are 1920 / 4 = 480 and 1080 / 4 = 270 pixels.
    const char* const model = R"(
v = [0.2, 0.9, 0.5, 1.0]
n = m = 5
def level(i, j):
    x, y = i / (n - 1), j / (m - 1)
    f = (v[0] * (1 - y) + v[2] * y) * (1 - x) + (v[1] * (1 - y) + v[3] * y) * x
    return int(255 * f ** (1 / 1.8))
for j in range(m - 1):
    for i in range(n - 1):
        out = []
        for ci, cj in [(i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1)]:
            g = level(ci, cj)
            out += [ci * 1920 // (n - 1), cj * 1080 // (m - 1), g, g, g]
        print(' '.join(map(str, out)))
)";
    int exitCode = 0;
    // Without trimming, the line break at the end of the printout would add an empty 17th entry.
    const QStringList expected = runPython(model, {}, &exitCode).trimmed().split('\n');
    ASSERT_EQ(exitCode, 0);
    ASSERT_EQ(expected.size(), 16);

    // Counts what has arrived so far, so that only the messages after the click are compared.
    const int before = standIn.fileCount("osc");
    // The fixture's user works on the fixture's widget; this preview widget has gamma 1.8 and
    // needs its own.
    AdjustGridUser previewUser(&preview);
    previewUser.click("tb_Project");
    ASSERT_TRUE(standIn.fence("osc"));
    const QJsonArray got = standIn.entries("osc", before);
    // One mode switch, one clear and the 16 quads, in that order.
    ASSERT_EQ(got.size(), 18);
    EXPECT_EQ(got.at(0).toObject().value("address").toString(), QStringLiteral("/switchMode"));
    EXPECT_EQ(got.at(0).toObject().value("args").toArray(), QJsonArray({ 3, 0 }));
    EXPECT_EQ(got.at(1).toObject().value("address").toString(), QStringLiteral("/clearRGB"));
    EXPECT_EQ(got.at(1).toObject().value("args").toArray(), QJsonArray({ 3, 0, 0, 0 }));
    for (int k = 0; k < 16; ++k) {
        const QJsonObject message = got.at(k + 2).toObject();
        EXPECT_EQ(message.value("address").toString(), QStringLiteral("/drawGradientRect"));
        // The projector's number comes first, then the 20 numbers of the model's line for this
        // quad.
        QJsonArray want { 3 };
        for (double x : ints(expected[k]))
            want.append(int(x));
        EXPECT_EQ(message.value("args").toArray(), want) << k;
    }
}

TEST_F(BrightnessGridTest, PreviewSamplesAreCappedAtSixty)
{
    auto output = std::make_shared<RecordingProjector>(1920, 1080);
    widget.setRemoteProjector(output);
    // By the four-per-gap rule 16 columns would need 61 samples, so this is the smallest width
    // that meets the cap.
    BrightAdjustGrid grid = gridOf(16, 2, std::vector<double>(32, 0.5));
    widget.setGrid(grid);
    user.key(Qt::Key_P);
    // 60 samples across, 5 down: 59 x 4 quads after the mode switch and the clear.
    ASSERT_EQ(output->calls.size(), 2u + 59u * 4u);
    EXPECT_EQ(output->calls[0], "switchMode 0");
    EXPECT_EQ(output->calls[1], "clear 0 0 0");
    const std::string grey = std::to_string(int(255 * std::pow(0.5, 1 / 2.2)));
    // The last quad starts at 58 * 1920 / 59 = 1887.5, cut to 1887, and at 3 * 1080 / 4 = 810, and
    // it ends exactly in the corner of the output. The grid is uniform, so all four corners have
    // the same grey, int(255 * 0.5 ^ (1 / 2.2)) = 186.
    EXPECT_EQ(output->calls.back(),
        "drawGradientRect 1887 810 " + grey + " " + grey + " " + grey + " 1920 810 " + grey + " " + grey + " "
            + grey + " 1920 1080 " + grey + " " + grey + " " + grey + " 1887 1080 " + grey + " " + grey + " "
            + grey);
}

TEST_F(BrightnessGridTest, EveryValueTextStaysOnThePicture)
{
    widget.setGrid(gridOf(4, 3, std::vector<double>(12, 0.75)));
    EXPECT_EQ(user.textsOutsideThePicture(), "");
    // Node 11 is the last one, in the bottom-right corner. Its text must exist, so that the check
    // above cannot pass because the text was left out.
    ASSERT_TRUE(user.text(11));
    EXPECT_EQ(user.text(11)->text(), QStringLiteral("0.7500"));
}

} // namespace
