#pragma once

#include <optional>

class QWidget;

// Asks the operator for the factor an imported point file's coordinates are multiplied by (0 to
// 2147583647, three decimals, `preset` offered), its texts translated in `context`; none when cancelled.
std::optional<double> askPointFileScale(const char* context, double preset, QWidget* parent);
