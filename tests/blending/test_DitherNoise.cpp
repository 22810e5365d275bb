/*
 * Checks that both random generators behind the dither follow their seed, and that the image
 * conversion does too. The generators keep state between calls, so each test calls
 * DitherNoise::seed before it draws or converts. One generator is compared with libc's own
 * sequence; the other is checked for repetition, independence between threads and even spread.
 */
#include "core/blending/DitherNoise.h"
#include "core/blending/ShadingGeneratorCV.h"

#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QStringList>

#include <array>
#include <thread>
#include <vector>

namespace {

// Continues from the generator's current state, so the caller seeds first; two calls in a row give
// different stretches of one sequence.
std::vector<int> draws(int (*generator)(), int count)
{
    std::vector<int> out;
    for (int i = 0; i < count; ++i)
        out.push_back(generator());
    return out;
}

} // namespace

TEST(DitherNoise, SeededLibraryGeneratorIsTheCLibrarySequence)
{
    // Another reader of libc's generator: Python through ctypes.
    const QString script = QStringLiteral("import ctypes, sys\n"
                                          "libc = ctypes.CDLL('libc.so.6')\n"
                                          "libc.srand(int(sys.argv[1]))\n"
                                          "print(' '.join(str(libc.rand()) for _ in range(50)))\n");
    for (unsigned seed : { 1u, 7u, 123456u }) {
        SCOPED_TRACE(seed);
        // Starts as a failure, so only a reported 0 passes the check below.
        int exit = -1;
        QString errors;
        const QStringList expected
            = runPython(script, { QString::number(seed) }, &exit, &errors).trimmed().split(' ');
        ASSERT_EQ(exit, 0) << errors.toStdString();
        DitherNoise::seed(seed);
        const std::vector<int> got = draws(&DitherNoise::next, 50);
        // Guards the indexing in the loop: a shorter list stops the test here.
        ASSERT_EQ(expected.size(), 50);
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(got[size_t(i)], expected[i].toInt()) << "draw " << i;
    }
}

TEST(DitherNoise, FastGeneratorRepeatsPerSeedAndIsUniform)
{
    DitherNoise::seed(5);
    const std::vector<int> first = draws(&DitherNoise::fast, 1000);
    DitherNoise::seed(5);
    EXPECT_EQ(draws(&DitherNoise::fast, 1000), first);
    DitherNoise::seed(6);
    EXPECT_NE(draws(&DitherNoise::fast, 1000), first);

    // A thread's sequence starts from the seed, whatever other threads drew.
    DitherNoise::seed(5);
    std::vector<int> other;
    // The join comes before the comparison, so the list is complete when it is read.
    std::thread([&] { other = draws(&DitherNoise::fast, 1000); }).join();
    EXPECT_EQ(other, first);

    // The dither rule takes the numbers modulo 1000: ten buckets of 100 each get about a tenth.
    DitherNoise::seed(11);
    std::array<int, 10> buckets {};
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
        const int r = DitherNoise::fast();
        // A negative number would give a negative remainder and, cast to size_t, an index far
        // outside the array.
        ASSERT_GE(r, 0);
        // 4567, for example, leaves 567 and lands in bucket 5.
        ++buckets[size_t((r % 1000) / 100)];
    }
    // Each bucket expects 20000 draws and may miss by 2000, many times the random spread of about
    // 134.
    for (int count : buckets)
        EXPECT_NEAR(count, n / 10, n / 100);
}

TEST(DitherNoise, SeedMakesTheBlendImageDitherRepeat)
{
    cv::Mat_<float> mask(8, 64, 0.3f); // 76.5: every byte is a coin toss
    DitherNoise::seed(42);
    const QImage a = ShadingGeneratorCV::convertToQImage(mask, 0, true);
    // The first conversion used up random numbers, so the seed is set again to restart the
    // sequence.
    DitherNoise::seed(42);
    const QImage b = ShadingGeneratorCV::convertToQImage(mask, 0, true);
    DitherNoise::seed(43);
    const QImage c = ShadingGeneratorCV::convertToQImage(mask, 0, true);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}
