/*
 * Compares the angle conversions and pi constants bit by bit with the plain expressions written
 * beside them. angleBits turns a double or float into its raw bit pattern, and sampleAngles feeds
 * the same inputs to the first two tests. One test ties each conversion to its own order of
 * operations, and the other shows that these inputs can tell the orders apart. The last test does
 * the same bit comparison for the constants.
 */
#include "core/geometry/MathConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Comparing bits is stricter than ==, which would accept -0.0 for 0.0. Copying with memcpy reads
// the representation without breaking the aliasing rules.
std::uint64_t angleBits(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::uint32_t angleBits(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Whole and odd angles, both signs, and a fine sweep where the rounding orders part in the last bit.
std::vector<double> sampleAngles()
{
    std::vector<double> a { 0.0, -0.0, 1e-9, 0.5, 1.0, 3.0, 5.0, 8.0, 22.5, 37.3, 40.0, 45.0, 89.999, 90.0,
        123.456, 179.9, 180.0, 270.0, 359.99, 360.0, 720.5, 1e6 };
    for (int k = -3600; k <= 3600; ++k)
        a.push_back(k * 0.1);
    for (int k = 0; k < 1000; ++k)
        a.push_back(std::sin(k) * 400.0);
    // The count is taken before the loop because push_back makes the vector longer. The 22 + 7201
    // + 1000 = 8223 angles become 16446.
    const size_t count = a.size();
    for (size_t i = 0; i < count; ++i)
        a.push_back(-a[i]);
    return a;
}

} // namespace

TEST(MathConstants, EachConversionRoundsAsTheExpressionItStandsFor)
{
    for (const double x : sampleAngles()) {
        SCOPED_TRACE(x);
        const float f = float(x);
        EXPECT_EQ(angleBits(math::degToRad(x)), angleBits(x / 180.0 * math::kPi));
        EXPECT_EQ(angleBits(math::degToRadPiFirst(x)), angleBits(x * math::kPi / 180.0));
        EXPECT_EQ(angleBits(math::degToRadFactor(x)), angleBits(x * (M_PI / 180)));
        // The division happens in float and only its quotient is widened, so dividing in double
        // could change the last bits.
        EXPECT_EQ(angleBits(math::degToRadFloatDivided(f)), angleBits(double(f / 180.0f) * math::kPi));
        EXPECT_EQ(angleBits(math::degToRadFloatDivided(-f)), angleBits(double(f / -180.0f) * math::kPi));
        EXPECT_EQ(angleBits(math::degToRadPiFirstF(f)), angleBits(f * float(math::kPi) / 180.0f));
        EXPECT_EQ(angleBits(math::radToDeg(x)), angleBits(x * 180.0 / math::kPi));
        EXPECT_EQ(angleBits(math::radToDegPiFirst(x)), angleBits(x / math::kPi * 180.0));
        EXPECT_EQ(angleBits(math::radToDegFactor(x)), angleBits(x * (180 / M_PI)));
    }
}

TEST(MathConstants, TheRoundingOrdersDifferSoNoneStandsForAnother)
{
    // Each comparison adds 0 or 1, so the counters hold how many sample angles gave different
    // results; one is enough to pass.
    int divideFirst = 0, factor = 0, radiansFirst = 0;
    for (const double x : sampleAngles()) {
        divideFirst += math::degToRad(x) != math::degToRadPiFirst(x);
        factor += math::degToRadFactor(x) != math::degToRadPiFirst(x);
        radiansFirst += math::radToDeg(x) != math::radToDegPiFirst(x);
    }
    EXPECT_GT(divideFirst, 0);
    EXPECT_GT(factor, 0);
    EXPECT_GT(radiansFirst, 0);
}

TEST(MathConstants, TheConstantsAreTheSpellingsTheyReplace)
{
    EXPECT_EQ(angleBits(math::kPi), angleBits(M_PI));
    EXPECT_EQ(angleBits(math::kPi), angleBits(3.1415926535897932384626433832795)); // OpenCV's CV_PI
    EXPECT_EQ(angleBits(math::kPi), angleBits(3.141592653589793));
    EXPECT_EQ(angleBits(math::kHalfPi), angleBits(1.5707963267948966));
    EXPECT_EQ(angleBits(math::kTwoPi), angleBits(2.0 * M_PI));
    EXPECT_EQ(angleBits(math::kHalfPi), angleBits(0.5 * M_PI));
    EXPECT_EQ(angleBits(math::kDegToRad), angleBits(3.141592653589793 / 180.0));
    EXPECT_EQ(angleBits(math::kRadToDeg), angleBits(180.0 / 3.141592653589793));
    EXPECT_EQ(angleBits(math::kRadToDeg), angleBits(57.29577951308232));
    EXPECT_EQ(angleBits(math::kPiF), angleBits(float(M_PI)));
    EXPECT_EQ(angleBits(float(math::kHalfPi)), angleBits(1.5707964f));
    EXPECT_EQ(angleBits(float(math::kTwoPi / 14.0)), angleBits(0.44879895f));
}
