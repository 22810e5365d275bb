/*
 * Tests the colour version of the grid editor, which keeps one grid each for red, green and blue
 * and shows a selected point in RGB and HSV boxes. The fixture reads and writes one point across
 * the three grids, and AdjustGridUser supplies the clicks and keystrokes. HSV results are compared
 * with Python's colorsys, and previews are read from recording projectors. A projector that also
 * writes to a shared list reveals the order in which several outputs are served.
 */
#include "tests/channel/AdjustGridUser.h"
#include "tests/common/TestUtil.h"
#include "tests/output/RecordingProjector.h"
#include "ui/channel/widgets/ColorAdjustGridWidget.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLocale>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

BrightAdjustGrid filled(double value)
{
    return gridOf(3, 3, std::vector<double>(9, value));
}

// QString::replace changes the string in place, so it works on a copy of the argument.
QString decimal(const QString& text)
{
    return QString(text).replace('.', QLocale().decimalPoint());
}

// An output that also notes, in one list shared by all outputs, when each one starts a preview.
class OrderedProjector : public RecordingProjector
{
public:
    // Only a reference to the list is kept, so the list must outlive the projectors that write to
    // it.
    OrderedProjector(int id, std::vector<int>& order)
        : RecordingProjector(1920, 1080)
        , id(id)
        , order(order)
    {
    }
    // A preview switches the mode once at its start, so each entry in the list stands for one
    // preview on one output.
    void switchMode(int mode) override
    {
        order.push_back(id);
        RecordingProjector::switchMode(mode);
    }

private:
    int id;
    std::vector<int>& order;
};

class ColorGridTest : public ::testing::Test
{
protected:
    ColorAdjustGridWidget widget { nullptr, 2.2 };
    AdjustGridUser user { &widget };

    // Reads all three grids, changes one node and sets them together, because setGrids wants grids
    // of equal size. The other nodes keep their colours.
    void setPoint(int index, double r, double g, double b)
    {
        BrightAdjustGrid red = widget.getGridR(), green = widget.getGridG(), blue = widget.getGridB();
        red.fadeValues[size_t(index)] = r;
        green.fadeValues[size_t(index)] = g;
        blue.fadeValues[size_t(index)] = b;
        widget.setGrids(red, green, blue);
    }
    std::vector<double> point(int index) const
    {
        return { widget.getGridR().fadeValues[size_t(index)], widget.getGridG().fadeValues[size_t(index)],
            widget.getGridB().fadeValues[size_t(index)] };
    }
    // The name must be that of a double spin box in the widget, as the result of the search is
    // used directly.
    double box(const char* name) const { return widget.findChild<QDoubleSpinBox*>(name)->value(); }
};

// Each case: a point's colour, the HSV box typed into and the text (without a leading 0, whose
// keystroke alone would make the colour black or grey on the way); Python's colorsys gives the
// colour afterwards. A grey point has no hue: saturation tints it red, a new hue leaves it grey.
struct HsvEdit
{
    const char* name;
    double r, g, b;
    const char* box;
    const char* typed;
};

// The colour 0.8, 0.4, 0.2 has saturation 0.75 and value 0.8. Value 0.5 scales it to 0.5, 0.25,
// 0.125; hue 0.5 turns it into 0.2, 0.8, 0.8. Saturation 0.6 on the grey keeps red at 0.5 and
// lowers green and blue to 0.5 * 0.4 = 0.2.
const HsvEdit kHsvEdits[] = {
    { "saturation tints grey red", 0.5, 0.5, 0.5, "sb_saturation", ".6" },
    { "hue leaves grey grey", 0.5, 0.5, 0.5, "sb_hue", ".3" },
    { "hue of a colour", 0.8, 0.4, 0.2, "sb_hue", ".5" },
    { "value of a colour", 0.8, 0.4, 0.2, "sb_value", ".5" },
    { "saturation of a colour", 0.8, 0.4, 0.2, "sb_saturation", ".25" },
};

TEST_F(ColorGridTest, HueSaturationAndValueEditsFollowColorsys)
{
    // Prints two lines: the HSV values before the edit, which the boxes must show after the click,
    // and the RGB values after it.
    const char* const model = R"(
import colorsys, sys
r, g, b, box, x = float(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), sys.argv[4], float(sys.argv[5])
h, s, v = colorsys.rgb_to_hsv(r, g, b)
print(h, s, v)
if box == 'sb_hue': h = x
elif box == 'sb_saturation': s = x
else: v = x
print(*colorsys.hsv_to_rgb(h, s, v))
)";
    for (const HsvEdit& edit : kHsvEdits) {
        SCOPED_TRACE(edit.name);
        // Back to white for each case, so that nothing is left of the last edit and the check of
        // point 0 at the end holds.
        widget.setGrids(filled(1.0), filled(1.0), filled(1.0));
        setPoint(4, edit.r, edit.g, edit.b);
        user.clickMarker(4);
        int exitCode = 0;
        // Python wants a decimal point whatever the locale, so these arguments do not go through
        // decimal(), unlike the text typed into the box below.
        const QStringList printed = runPython(model,
            { QString::number(edit.r), QString::number(edit.g), QString::number(edit.b),
                QString::fromLatin1(edit.box), QString::fromLatin1(edit.typed) },
            &exitCode)
                                        .trimmed()
                                        .split('\n');
        ASSERT_EQ(exitCode, 0);
        ASSERT_EQ(printed.size(), 2);
        const QStringList hsv = printed[0].split(' ');
        // QColor keeps 16 bits per channel; the boxes show 4 decimals.
        // A grey's hue -1 lands on 0 or 1 in the wrapping box: red either way.
        EXPECT_NEAR(std::fmod(box("sb_hue"), 1.0), hsv[0].toDouble(), 1e-4);
        EXPECT_NEAR(box("sb_saturation"), hsv[1].toDouble(), 1e-4);
        EXPECT_NEAR(box("sb_value"), hsv[2].toDouble(), 1e-4);

        user.typeInto<QDoubleSpinBox>(edit.box, decimal(QString::fromLatin1(edit.typed)));
        const QStringList rgb = printed[1].split(' ');
        const std::vector<double> got = point(4);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[size_t(c)], rgb[c].toDouble(), 1e-4) << c;
        // An edit in an HSV box must also refresh the RGB boxes, not only the grids.
        EXPECT_NEAR(box("sb_red"), rgb[0].toDouble(), 1e-4);
        EXPECT_NEAR(box("sb_green"), rgb[1].toDouble(), 1e-4);
        EXPECT_NEAR(box("sb_blue"), rgb[2].toDouble(), 1e-4);
        EXPECT_EQ(point(0), (std::vector<double> { 1, 1, 1 })) << "unselected points stay";
    }
}

TEST_F(ColorGridTest, OperationsApplyToAllThreeChannelsAndClamp)
{
    setPoint(2, 0.95, 0.5, 0.0);
    setPoint(5, 0.2, 0.4, 0.6);
    widget.findChild<QDoubleSpinBox*>("sb_add")->setValue(0.1);
    user.clickMarker(2);
    user.clickMarker(5, Qt::ControlModifier);
    user.click("tb_add");
    const std::vector<double> added = point(2);
    // 0.95 + 0.1 = 1.05 is held at 1.
    EXPECT_NEAR(added[0], 1.0, 1e-12);
    EXPECT_NEAR(added[1], 0.6, 1e-12);
    EXPECT_NEAR(added[2], 0.1, 1e-12);
    widget.findChild<QDoubleSpinBox*>("sb_mult")->setValue(2.0);
    user.key(Qt::Key_division);
    const std::vector<double> divided = point(5);
    // Point 5 was raised to 0.3, 0.5, 0.7 by the addition and is now halved; the divisor is the 2
    // in sb_mult.
    EXPECT_NEAR(divided[0], 0.15, 1e-12);
    EXPECT_NEAR(divided[1], 0.25, 1e-12);
    EXPECT_NEAR(divided[2], 0.35, 1e-12);
    EXPECT_EQ(point(0), (std::vector<double> { 1, 1, 1 }));
    // Point 2 went from 1, 0.6, 0.1 to half of that. The 0.50 shows that the limit applied after
    // the addition, since 1.05 / 2 would be 0.525.
    EXPECT_EQ(user.text(2)->text(), QStringLiteral("0.50/0.30/0.05"));
    EXPECT_EQ(user.text(2)->brush().color(), QColor(Qt::black));
    EXPECT_EQ(user.text(0)->text(), QStringLiteral("1.00/1.00/1.00"));
}

TEST_F(ColorGridTest, GridsOfUnequalSizeAreIgnoredAndShortListsPadded)
{
    // Only green differs in size, yet none of the three is taken: the widget keeps the 3 x 3 white
    // grids it started with.
    widget.setGrids(gridOf(4, 3, std::vector<double>(12, 0.5)), gridOf(3, 3, std::vector<double>(9, 0.5)),
        gridOf(4, 3, std::vector<double>(12, 0.5)));
    EXPECT_EQ(widget.getGridR().columns, 3);
    EXPECT_EQ(widget.getGridR().fadeValues, std::vector<double>(9, 1.0));
    EXPECT_EQ(widget.getGridG().fadeValues, std::vector<double>(9, 1.0));

    MessageCatcher messages;
    // Red has one value of four and blue none, so both are padded with 1 and reported; green fits,
    // which makes two messages.
    widget.setGrids(gridOf(2, 2, { 0.1 }), gridOf(2, 2, { 0.2, 0.2, 0.2, 0.2 }), gridOf(2, 2, {}));
    EXPECT_EQ(widget.getGridR().fadeValues, (std::vector<double> { 0.1, 1, 1, 1 }));
    EXPECT_EQ(widget.getGridB().fadeValues, std::vector<double>(4, 1.0));
    EXPECT_EQ(messages.count(QStringLiteral("\"fadeValues\" holds")), 2);
    EXPECT_EQ(widget.findChild<QSpinBox*>("sb_dim_x")->value(), 2);
    EXPECT_EQ(user.marker(3)->rect(), QRectF(495, 495, 10, 10));
    // The picture: each channel its own grid, encoded with 2.2.
    const QRgb corner = user.picture().pixel(0, 0);
    // Pixel (0, 0) shows node 0 itself: red 0.1 becomes int(255 * 0.1 ^ (1 / 2.2)) = 89 and green
    // 0.2 becomes 122. Blue was padded to 1 and stays at 255.
    EXPECT_EQ(qRed(corner), int(255 * std::pow(0.1, 1 / 2.2)));
    EXPECT_EQ(qGreen(corner), int(255 * std::pow(0.2, 1 / 2.2)));
    EXPECT_EQ(qBlue(corner), 255);
}

TEST_F(ColorGridTest, LivePreviewFollowsColourBoxEditsOnEveryOutputOnly)
{
    std::vector<int> order;
    auto first = std::make_shared<OrderedProjector>(1, order);
    auto second = std::make_shared<OrderedProjector>(2, order);
    auto third = std::make_shared<OrderedProjector>(3, order);
    widget.setRemoteProjectors({ first, second, third });
    user.clickMarker(4);
    user.typeInto<QDoubleSpinBox>("sb_red", decimal(QStringLiteral("0.5")));
    // Every keystroke is an edit; each previews on the three outputs in list order.
    ASSERT_FALSE(order.empty());
    // How many keystrokes count as edits is left open; the list must only hold complete rounds of
    // the three outputs.
    ASSERT_EQ(order.size() % 3, 0u);
    // The list has to read 1, 2, 3, 1, 2, 3 and so on. An output that ran through several edits
    // before the next one got its turn would break this.
    for (size_t k = 0; k < order.size(); ++k)
        EXPECT_EQ(order[k], int(k % 3) + 1) << k;
    const size_t previews = order.size() / 3;
    // 3 x 3 grids: 9 x 9 samples, 64 quads after the mode switch and the clear.
    EXPECT_EQ(first->calls.size(), previews * 66);
    EXPECT_EQ(third->calls.size(), first->calls.size());

    order.clear();
    user.typeInto<QDoubleSpinBox>("sb_value", decimal(QStringLiteral("0.7")));
    EXPECT_FALSE(order.empty()) << "HSV edits preview too";

    order.clear();
    // Point 4 is still selected here, so both operations do change the grid and the missing
    // preview is not due to an edit without effect.
    user.click("tb_add");
    user.key(Qt::Key_multiply);
    user.typeInto<QSpinBox>("sb_dim_x", QStringLiteral("4"));
    user.click("tb_Reset");
    EXPECT_TRUE(order.empty()) << "operations, sizes and reset do not preview";

    widget.findChild<QCheckBox*>("cb_livePreview")->setChecked(false);
    // The resize and the reset came in between, so the centre point is selected again before
    // typing.
    user.clickMarker(4);
    user.typeInto<QDoubleSpinBox>("sb_green", decimal(QStringLiteral("0.3")));
    EXPECT_TRUE(order.empty());
    // Switching the live preview off must not stop the edit itself.
    EXPECT_NEAR(point(4)[1], 0.3, 1e-12);
}

TEST_F(ColorGridTest, UniformGridsPreviewAsOneClearInTheirColour)
{
    auto output = std::make_shared<RecordingProjector>(1920, 1080);
    ColorAdjustGridWidget preview(nullptr, 1.8);
    preview.setRemoteProjectors({ output });
    // The channels differ from one another, but each grid holds a single value. That is enough to
    // leave out the quads.
    preview.setGrids(filled(0.5), filled(0.25), filled(1.0));
    // Calls the slot by its name, so no click and no visible window are needed.
    QMetaObject::invokeMethod(&preview, "on_tb_Project_clicked");
    const auto level = [](double v) { return std::to_string(int(255 * std::pow(v, 1 / 1.8))); };
    // With gamma 1.8 this reads "clear 173 118 255": 255 * 0.5 ^ (1 / 1.8) = 173.5 and 255 * 0.25
    // ^ (1 / 1.8) = 118.05, both truncated.
    EXPECT_EQ(output->calls,
        (std::vector<std::string> { "switchMode 0", "clear " + level(0.5) + " " + level(0.25) + " 255" }));

    output->calls.clear();
    BrightAdjustGrid blue = filled(1.0);
    // One differing node in one channel is enough to bring back the 8 x 8 quads, for 66 calls in
    // all.
    blue.fadeValues[8] = 0.0;
    preview.setGrids(filled(0.5), filled(0.25), blue);
    QMetaObject::invokeMethod(&preview, "on_tb_Project_clicked");
    ASSERT_EQ(output->calls.size(), 66u);
    EXPECT_EQ(output->calls[1], "clear " + level(0.5) + " " + level(0.25) + " 255");
    // The last quad ends at the bottom-right corner, whose blue is 0.
    const std::string& last = output->calls.back();
    // The corner is the third of the quad's four, so another one follows it. The spaces at both
    // ends make the search match whole numbers only.
    EXPECT_NE(last.find(" 1920 1080 " + level(0.5) + " " + level(0.25) + " 0 "), std::string::npos) << last;
}

TEST_F(ColorGridTest, EveryValueTextStaysOnThePicture)
{
    // The grid sizes a user picks, a dark and a light grid (their texts differ in colour only).
    for (const auto& [columns, rows] : { std::make_pair(3, 3), std::make_pair(5, 4), std::make_pair(12, 9) }) {
        SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows));
        const BrightAdjustGrid grid = gridOf(columns, rows, std::vector<double>(size_t(columns * rows), 0.1));
        widget.setGrids(grid, grid, grid);
        EXPECT_EQ(user.textsOutsideThePicture(), "");
        // Every node still has its text, the last column's and row's included.
        for (int index = 0; index < columns * rows; ++index)
            ASSERT_TRUE(user.text(index)) << index;
    }
    // Here the channels differ, so the longest text is checked with three different values in it.
    widget.setGrids(filled(1.0), filled(0.5), filled(0.05));
    EXPECT_EQ(user.textsOutsideThePicture(), "");
    ASSERT_TRUE(user.text(8));
    EXPECT_EQ(user.text(8)->text(), QStringLiteral("1.00/0.50/0.05"));
}

} // namespace
