#pragma once

#include <vector>

// Appends value to out as eight bytes, least significant first; nothing already in out changes.
void writeUint64(std::vector<unsigned char>& out, unsigned long long value);
