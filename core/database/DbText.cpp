/*
 * Turns reals into the two number texts of the project database and reads result cells back into
 * numbers. The value functions format a number and parse that text again, so the caller gets the
 * double the text stands for, not the one passed in. Cell parsing tells a null cell, which yields
 * the fallback, from a cell without a leading number, which yields 0.
 */
#include "core/database/DbText.h"

#include "core/project/Helpers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace dbtext {

namespace {

double parseLeadingReal(const char* cell, double fallback)
{
    if (!cell)
        return fallback;
    while (*cell == ' ')
        ++cell;
    const char* begin = cell;
    // from_chars accepts a minus sign but no plus, so "+2.5" would otherwise count as no number
    // and give 0.
    if (*begin == '+')
        ++begin;
    double value = 0.0;
    const auto result = std::from_chars(begin, begin + std::strlen(begin), value);
    if (result.ec == std::errc::invalid_argument)
        return 0.0;
    return value; // out of range keeps from_chars' unchanged 0 or the parsed value
}

} // namespace

std::string generalForm(double value)
{
    return formatGeneral(value);
}

std::string fixedForm(double value, int decimals)
{
    return toString(value, decimals);
}

std::optional<double> generalValue(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    // For 1234.5678 the text is "1234.57", so the result is 1234.57.
    const std::string text = formatGeneral(value);
    double stored = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), stored);
    return stored;
}

std::optional<double> fixedValue(double value, int decimals)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const std::string form = toString(value, decimals);
    double stored = 0.0;
    std::from_chars(form.data(), form.data() + form.size(), stored);
    return stored;
}

int parseInt(const char* cell, int fallback)
{
    if (!cell)
        return fallback;
    return int(std::strtol(cell, nullptr, 10));
}

float parseFloat(const char* cell, float fallback)
{
    if (!cell)
        return fallback;
    return float(parseLeadingReal(cell, fallback));
}

double parseDouble(const char* cell, double fallback)
{
    return parseLeadingReal(cell, fallback);
}

} // namespace dbtext
