/*
 * Checks what RemoteProjector's shared code does by running it on a RecordingProjector, which
 * keeps its drawing operations as lines of text. The parameterised test compares the whole list,
 * so order, coordinates and colours all count. The plain tests cover the connected flag and the
 * size getters.
 */
#include "tests/output/RecordingProjector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct CodePointCase
{
    const char* label;
    int code, x, y, radius;
    bool labelled;
    std::vector<std::string> calls;
};

// GoogleTest finds this by argument type and prints the label instead of the raw bytes of the
// struct.
void PrintTo(const CodePointCase& c, std::ostream* os)
{
    *os << c.label;
}

class DrawCodePoint : public ::testing::TestWithParam<CodePointCase>
{
};

TEST_P(DrawCodePoint, DrawsDiscLabelAndCrossThroughTheOutputsOwnOperations)
{
    const CodePointCase& c = GetParam();
    RecordingProjector output(1920, 1080);
    output.drawCodePoint(c.code, c.x, c.y, c.radius, c.labelled);
    EXPECT_EQ(output.calls, c.calls);
}

// The label sits 40 + 2 * radius below the centre: radius 10 at y 60 gives 120, radius -6 at y 10
// gives 38. Each arm of the cross is radius / 4 long, so 10 gives 2 and x runs from 48 to 52.
INSTANTIATE_TEST_SUITE_P(Cases, DrawCodePoint,
    ::testing::Values(CodePointCase { "unlabelledIsTheDiscAlone", 7, 100, 200, 10, false,
                          { "drawCircleRGB 100 200 10 255 255 255" } },
        // A quarter of 3 truncates to 0: the cross shrinks to two one-point lines.
        CodePointCase { "smallDiscHasAZeroCross", 7, 100, 200, 3, true,
            { "drawCircleRGB 100 200 3 255 255 255", "drawString 100 246 7",
                "drawLineRGB 100 200 100 200 0 0 0", "drawLineRGB 100 200 100 200 0 0 0" } },
        CodePointCase { "crossOfAQuarterRadius", 1234, 50, 60, 10, true,
            { "drawCircleRGB 50 60 10 255 255 255", "drawString 50 120 1234", "drawLineRGB 48 60 52 60 0 0 0",
                "drawLineRGB 50 58 50 62 0 0 0" } },
        // 1.75 becomes 1, not 2.
        CodePointCase { "quarterIsTruncatedNotRounded", 5, 0, 0, 7, true,
            { "drawCircleRGB 0 0 7 255 255 255", "drawString 0 54 5", "drawLineRGB -1 0 1 0 0 0 0",
                "drawLineRGB 0 -1 0 1 0 0 0" } },
        // -1.5 becomes -1 (toward zero), not -2 (floor); the label is a signed decimal.
        CodePointCase { "negativeRadiusTruncatesTowardZero", -3, 10, 10, -6, true,
            { "drawCircleRGB 10 10 -6 255 255 255", "drawString 10 38 -3", "drawLineRGB 11 10 9 10 0 0 0",
                "drawLineRGB 10 11 10 9 0 0 0" } }),
    [](const ::testing::TestParamInfo<CodePointCase>& info) { return std::string(info.param.label); });

TEST(RemoteProjector, StartsUnconnectedAndTheDefaultConnectOnlySetsTheFlag)
{
    RecordingProjector output(1400, 1050);
    EXPECT_FALSE(output.connected());
    // No call is recorded, so the default connect() draws nothing.
    EXPECT_TRUE(output.connect());
    EXPECT_TRUE(output.connected());
    EXPECT_TRUE(output.calls.empty());
}

TEST(RemoteProjector, SizeAgreesWithWidthAndHeight)
{
    RecordingProjector output(1400, 1050);
    EXPECT_EQ(output.getWidth(), 1400);
    EXPECT_EQ(output.getHeight(), 1050);
    EXPECT_EQ(output.getSize(), cv::Vec2i(1400, 1050));
}

} // namespace
