"""A reader of its own for the published VWF layout: file header, every header field at its offset,
the warp entries, and each embedded BMP with its headers, row padding and pixels.

usage: vwfread.py FILE [--headers]   prints the file as JSON; --headers leaves out warp entries and pixels
"""
import json, struct, sys


def text(h, o, n):
    span = h[o:o + n]
    end = span.index(b'\0')
    assert span[end:] == bytes(n - end), 'text at %d not zero-filled' % o
    return span[:end].decode('utf-8')


def read(data, maps=True):
    magic, count, size, zero = struct.unpack_from('<4sIII', data, 0)
    out = {'magic': magic.decode('ascii'), 'count': count, 'size': size, 'zero': zero, 'records': []}
    pos = 16
    while pos < len(data):
        h = data[pos:pos + 6040]
        assert len(h) == 6040, 'short header'
        r = {'magic': h[0:4].decode('ascii')}
        r['headerSize'], r['flags'], r['monitor'], r['warpBytes'] = struct.unpack_from('<4I', h, 4)
        r['width'], r['height'] = struct.unpack_from('<2i', h, 20)
        r['gain'] = struct.unpack_from('<4f', h, 28)
        r['splitCell'] = struct.unpack_from('<4f', h, 60)
        r['splitSize'] = struct.unpack_from('<2f', h, 76)
        r['splitMarker'] = struct.unpack_from('<f', h, 84)[0]
        r['output'] = struct.unpack_from('<2f', h, 88)
        r['blackScale'] = struct.unpack_from('<f', h, 96)[0]
        r['blackRange'] = struct.unpack_from('<2f', h, 100)
        r['mapping'] = struct.unpack_from('<i', h, 108)[0]
        r['name'] = text(h, 124, 4360)
        r['projectorSize'] = struct.unpack_from('<2f', h, 4492)
        r['contentScale'] = struct.unpack_from('<2f', h, 4500)
        r['contentRect'] = struct.unpack_from('<4f', h, 4512)
        r['mappingName'] = text(h, 4548, 832)
        r['host'] = text(h, 5380, 660)
        r['zeros'] = not any(h[44:60] + h[112:124] + h[4484:4492] + h[4528:4548])
        pos += 6040
        n = r['width'] * r['height']
        r['warpAt'] = pos
        if maps:
            r['warp'] = [list(struct.unpack_from('<4f', data, pos + 16 * k)) for k in range(n)]
        pos += 16 * n
        r['images'] = []
        while data[pos:pos + 2] == b'BM':
            _, fsize, btype, res, off = struct.unpack_from('<2sIHHI', data, pos)
            isz, bw, bh, planes, bits, comp, imsize, xppm, yppm, used, important = \
                struct.unpack_from('<IiiHHIIiiII', data, pos + 14)
            rowsize = (bw * bits + 31) // 32 * 4
            width = {24: 1, 48: 2, 96: 4}[bits]
            fmt = {1: 'B', 2: 'H', 4: 'f'}[width]
            filled = bw * 3 * width
            pixels, pads = [], True
            for row in range(-bh):
                line = data[pos + off + row * rowsize:pos + off + (row + 1) * rowsize]
                pads = pads and line[filled:] == bytes(rowsize - filled)
                if maps:
                    pixels.append(list(struct.unpack('<%d%s' % (bw * 3, fmt), line[:filled])))
            r['images'].append({'at': pos, 'fileSize': fsize, 'type': btype, 'reserved': res, 'pixelOffset': off,
                'infoSize': isz, 'width': bw, 'height': bh, 'planes': planes, 'bits': bits, 'compression': comp,
                'imageSize': imsize, 'ppm': [xppm, yppm], 'colours': [used, important], 'rowSize': rowsize,
                'padsZero': pads, 'pixels': pixels})
            pos += fsize
        out['records'].append(r)
    out['end'] = pos
    out['length'] = len(data)
    return out


if __name__ == '__main__':
    with open(sys.argv[1], 'rb') as f:
        print(json.dumps(read(f.read(), '--headers' not in sys.argv[2:])))
