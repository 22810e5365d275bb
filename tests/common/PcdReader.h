#pragma once

// Reads a binary-compressed PCD file with nothing but the standard library: header, the LZF block,
// the fields one after the other. Prints the header lines, then x and y of every point.
inline const char* const kPcdReader = R"(
import struct, sys
raw = open(sys.argv[1], 'rb').read()
end = raw.index(b'DATA binary_compressed\n') + len(b'DATA binary_compressed\n')
header = raw[:end].decode('ascii').splitlines()
packed, size = struct.unpack('<II', raw[end:end + 8])
data = raw[end + 8:end + 8 + packed]
out = bytearray()
i = 0
while i < len(data):
    ctrl = data[i]; i += 1
    if ctrl < 32:
        out += data[i:i + ctrl + 1]; i += ctrl + 1
    else:
        length = ctrl >> 5
        ref = len(out) - ((ctrl & 0x1f) << 8) - 1
        if length == 7:
            length += data[i]; i += 1
        ref -= data[i]; i += 1
        for _ in range(length + 2):
            out.append(out[ref]); ref += 1
assert len(out) == size, (len(out), size)
fields = dict(line.split(' ', 1) for line in header if not line.startswith('#'))
n = int(fields['POINTS'])
xs = struct.unpack('<%df' % n, bytes(out[:4 * n]))
ys = struct.unpack('<%df' % n, bytes(out[4 * n:8 * n]))
for line in header:
    print(line)
for x, y in zip(xs, ys):
    print(repr(x), repr(y))
)";
