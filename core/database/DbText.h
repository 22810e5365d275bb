#pragma once

#include <optional>
#include <string>

// The two number forms in which the project database stores reals, and the parsing of result cells.
// Nothing here depends on the locale.
namespace dbtext {

// printf's "%g": 6 significant digits (1234.5678 -> "1234.57", 0.0000123 -> "1.23e-05").
std::string generalForm(double value);
// Fixed notation, 7 decimals unless told (1234.5678 -> "1234.5678000"); sensor pitches take 10.
std::string fixedForm(double value, int decimals = 7);

// The value of the text of each form, which is what a column stores; empty for a value that
// is not finite (its text is no SQL number).
std::optional<double> generalValue(double value);
std::optional<double> fixedValue(double value, int decimals = 7);

// Result cells: a null cell gives the fallback. Integers take the leading digits with an optional
// sign (a fractional part is cut off); reals take the longest leading number.
int parseInt(const char* cell, int fallback = 0);
float parseFloat(const char* cell, float fallback = 0.f);
double parseDouble(const char* cell, double fallback = 0.0);

} // namespace dbtext
