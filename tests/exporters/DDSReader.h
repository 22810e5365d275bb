#pragma once

// A DDS reader of its own for /usr/bin/python3 (file, width, height): every header field of the
// public layout and the size are asserted; prints the first and the last pixel's four values, then
// the hex bytes of their blend and black-level values.
inline const char* const kDDSReader = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
w, h = int(sys.argv[2]), int(sys.argv[3])
hdr = struct.unpack('<4s31I', data[:128])
assert hdr[0] == b'DDS ', hdr[0]
f = hdr[1:]
expect = {0: 124, 1: 0x1007, 2: h, 3: w, 4: 0, 5: 0, 6: 0, 18: 32, 19: 4, 20: 116, 21: 0, 22: 0, 23: 0, 24: 0,
          25: 0, 26: 0x1000, 27: 0, 28: 0, 29: 0, 30: 0}
for i in range(7, 18): expect[i] = 0
bad = [(i, f[i], v) for i, v in expect.items() if f[i] != v]
assert not bad, bad
assert len(data) == 128 + 16 * w * h, len(data)
def px(k): return struct.unpack_from('<4f', data, 128 + 16 * k)
print(' '.join('%.9g' % v for v in px(0) + px(w * h - 1)))
print(data[128 + 8:128 + 16].hex(), data[-8:].hex())
)";
