/*
 * Shifting makes the order independent of the host: 0x0102 appends 02, 01 and six zeros.
 */
#include "exporters/warpunits/writeUint64.h"

void writeUint64(std::vector<unsigned char>& out, unsigned long long value)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xFF));
}
