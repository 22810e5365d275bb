#include "core/database/DbText.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <iomanip>
#include <limits>
#include <locale>
#include <random>
#include <sstream>

TEST(DbText, NumberFormsOfTheStoredReals)
{
    struct Case
    {
        double value;
        const char* general;
        const char* fixed7;
        const char* fixed10;
    };
    const Case cases[] = {
        { 2345.67891, "2345.68", "2345.6789100", "2345.6789100000" },
        { -0.000987654321, "-0.000987654", "-0.0009877", "-0.0009876543" },
        { 0.00004567891, "4.56789e-05", "0.0000457", "0.0000456789" },
        { 0.00345, "0.00345", "0.0034500", "0.0034500000" },
        { 1234567.5, "1.23457e+06", "1234567.5000000", "1234567.5000000000" },
        { 959.5, "959.5", "959.5000000", "959.5000000000" },
        { 0.0, "0", "0.0000000", "0.0000000000" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dbtext::generalForm(c.value), c.general) << c.value;
        EXPECT_EQ(dbtext::fixedForm(c.value), c.fixed7) << c.value;
        EXPECT_EQ(dbtext::fixedForm(c.value, 10), c.fixed10) << c.value;
    }
    EXPECT_EQ(dbtext::fixedValue(0.000001234567891, 10), 0.0000012346);
    EXPECT_EQ(dbtext::generalValue(0.000001234567891), 1.23457e-06);
    for (double bad : { std::nan(""), std::numeric_limits<double>::infinity() }) {
        EXPECT_FALSE(dbtext::generalValue(bad).has_value());
        EXPECT_FALSE(dbtext::fixedValue(bad, 10).has_value());
    }
}

TEST(DbText, FixedValueIsTheFixedFormReadBack)
{
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-12, 15);
    std::vector<double> values { 0.5e-7, -0.5e-7, 1.5e-7, 2.5e-7, -0.0, 1e300, -1.7976931348623157e308 };
    for (int i = 0; i < 20000; ++i)
        values.push_back(mantissa(random) * std::pow(10.0, exponent(random)));
    for (const int decimals : { 7, 10, 0, -1 }) {
        for (const double value : values) {
            // The stream's fixed form, which the writer's faster formatting must reproduce digit for digit.
            std::ostringstream stream;
            stream.imbue(std::locale::classic());
            stream << std::fixed << std::setprecision(decimals < 0 ? 6 : decimals) << value;
            const std::string form = stream.str();
            double expected = 0.0;
            std::from_chars(form.data(), form.data() + form.size(), expected);
            const std::optional<double> stored = dbtext::fixedValue(value, decimals);
            ASSERT_TRUE(stored.has_value());
            ASSERT_EQ(*stored, expected) << form << " (" << decimals << " decimals)";
            ASSERT_EQ(std::signbit(*stored), std::signbit(expected)) << form;
        }
    }
}
