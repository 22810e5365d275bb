#pragma once

#include <cstddef>
#include <functional>

// Runs body in a forked child whose files may not grow beyond limitBytes (a full disk, as the writer
// sees it) and returns what body returned; INT_MIN when the child did not report. The limit never
// touches this process.
int inChildWithFileLimit(std::size_t limitBytes, const std::function<int()>& body);
