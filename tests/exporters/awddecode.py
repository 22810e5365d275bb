#!/usr/bin/python3
"""Reads a warping.awd command stream and checks it.

usage: awddecode.py FILE BUMPER [GRID WIDTH HEIGHT IDXSIZE CACHEUSE]

BUMPER is the bumper size the file was written with (0: none). With a grid file (little-endian
doubles u, v per sample, row by row) the points, slots and releases are derived again from the grid
and compared with the file. Prints one JSON object: "errors" (empty when the file is sound) and a
summary of what the file holds.
"""

import json
import struct
import sys

errors = []


def fail(text):
    if len(errors) < 40:
        errors.append(text)


def bits(word, low, count):
    return (word >> low) & ((1 << count) - 1)


def f32(value):
    return struct.unpack('<f', struct.pack('<f', value))[0]


def decode_point_command(w0, w1):
    """The points of one point command: (outside, slot, position, yfrac, x16)."""
    points = [(bits(w0, 5, 1), bits(w0, 12, 12) | (bits(w0, 6, 2) << 12), bits(w0, 8, 4),
               bits(w0, 24, 4), bits(w0, 28, 16))]
    if bits(w0, 44, 1):
        points.append((bits(w0, 45, 1), bits(w0, 52, 12) | (bits(w0, 46, 2) << 12), bits(w0, 48, 4),
                       bits(w1, 4, 4), bits(w1, 8, 16)))
        if bits(w1, 24, 1):
            points.append((bits(w1, 25, 1), bits(w1, 32, 12) | (bits(w1, 26, 2) << 12),
                           bits(w1, 28, 4), bits(w1, 44, 4), bits(w1, 48, 16)))
    else:
        if w0 >> 44 or w1 != 0xc:
            fail('point command without a second point carries more: %x %x' % (w0, w1))
    if len(points) == 2 and (w1 >> 24):
        fail('point command without a third point carries more: %x' % w1)
    return points


def decode_release_command(w0, w1):
    """(patch, slot) of each entry."""
    entries = [(bits(w0, 24, 20), bits(w0, 12, 12) | (bits(w0, 10, 2) << 12))]
    if bits(w0, 5, 5):
        fail('release command with bits 5-9 set')
    if bits(w0, 44, 1):
        entries.append((bits(w1, 4, 20), bits(w0, 52, 12) | (bits(w0, 50, 2) << 12)))
        if bits(w1, 24, 1):
            entries.append((bits(w1, 44, 20), bits(w1, 32, 12) | (bits(w1, 30, 2) << 12)))
    elif w0 >> 44 or w1 != 0xe:
        fail('release command without a second entry carries more')
    return entries


def filler_expected(count):
    return count % 6 in (1, 2, 3)


def decode(data, bumper):
    if len(data) % 32:
        fail('length %d is not a multiple of 32' % len(data))
    words = struct.unpack('<%dQ' % (len(data) // 8), data[:len(data) // 16 * 16])
    commands = [(words[2 * i], words[2 * i + 1]) for i in range(len(words) // 2)]
    result = {'bytes': len(data), 'commands': len(commands)}
    if len(commands) < 2 or commands[0] != commands[1]:
        fail('the header is not there twice')
        return result, [], []
    h0, h1 = commands[0]
    if bits(h0, 0, 16) != 0x121 or bits(h1, 0, 12) != 0x29:
        fail('header codes %x %x' % (bits(h0, 0, 16), bits(h1, 0, 12)))
    width, height = bits(h0, 32, 16), bits(h0, 48, 16)
    if (bits(h1, 32, 16), bits(h1, 48, 16)) != (width, height):
        fail('the header words disagree on the size')
    result['header'] = {'maxRow': bits(h0, 16, 16), 'lastPatch': bits(h1, 12, 20), 'width': width,
                        'height': height}
    at = 2
    if bumper:
        if commands[at:at + 2] != [(2, 0xa), (2, 0xa)]:
            fail('no row start of row 0 before the bumper')
        at += 2
        for k in range(4 * bumper):
            if at >= len(commands):
                fail('the bumper is cut short')
                break
            m = k % 4
            expected = [(0, 0, 3 * m + i, 0, 0) for i in range(3)]
            if decode_point_command(*commands[at]) != expected:
                fail('bumper command %d holds %s' % (k, decode_point_command(*commands[at])))
            at += 1
    result['afterBumper'] = at

    rows = []  # (row, [points])
    releases = []  # (row, patch, slot)
    last_row = -1
    last_kind = None
    while at < len(commands):
        w0, w1 = commands[at]
        code0, code1 = w0 & 0xFFFFFFFFFFFF, w1 & 0xFFFFFFFFFFFF
        row = w0 >> 48
        if (w1 >> 48) != row or at + 1 >= len(commands) or commands[at + 1] != (w0, w1):
            fail('command %d is not a block start given twice' % at)
            return result, rows, releases
        at += 2
        if (code0, code1) == (2, 0xa):
            if row <= last_row:
                fail('row %d after row %d' % (row, last_row))
            last_row = row
            points = []
            while at < len(commands) and bits(commands[at][0], 0, 5) == 0x14 and bits(commands[at][1], 0, 4) == 0xc:
                if len(points) % 3:
                    fail('a point command of row %d follows one that was not full' % row)
                points += decode_point_command(*commands[at])
                at += 1
            if not points:
                fail('row %d starts without points' % row)
            if filler_expected(len(points)):
                if at >= len(commands) or commands[at] != (0, 0):
                    fail('row %d with %d points lacks its filler' % (row, len(points)))
                at += 1
            rows.append((row, points))
            last_kind = 'points'
        elif (code0, code1) == (0x12, 0x1a):
            if row != last_row or last_kind != 'points':
                fail('release block of row %d does not follow that row' % row)
            count = 0
            while at < len(commands) and bits(commands[at][0], 0, 5) == 0x16 and bits(commands[at][1], 0, 4) == 0xe:
                if count % 3:
                    fail('a release command of row %d follows one that was not full' % row)
                entries = decode_release_command(*commands[at])
                count += len(entries)
                releases += [(row, patch, slot) for patch, slot in entries]
                at += 1
            if filler_expected(count):
                if at >= len(commands) or commands[at] != (0, 0):
                    fail('release block of row %d lacks its filler' % row)
                at += 1
            last_kind = 'releases'
        else:
            fail('command %d: unknown block start %x %x' % (at - 2, code0, code1))
            return result, rows, releases
    if rows and last_kind != 'releases':
        fail('the last row has no release block')
    return result, rows, releases


def check_cache(rows, releases, bumper, slot_count):
    """Slots as the unit sees them: one patch per live slot, 16 positions, one release each."""
    live = {}  # slot -> set of positions
    released_patches = set()
    events = []
    for row, points in rows:
        for p in points:
            events.append(('p', row, p))
        for r in releases:
            if r[0] == row:
                events.append(('r', row, r))
    # releases of a row follow its points, so events are in file order
    order = []
    max_live = 0
    for kind, row, item in events:
        if kind == 'p':
            outside, slot, position, yfrac, x16 = item
            if bumper and slot == 0:
                fail('slot 0 outside the bumper (row %d)' % row)
            if slot >= slot_count:
                fail('slot %d beyond the cache' % slot)
            positions = live.setdefault(slot, set())
            if position in positions:
                fail('slot %d gets position %d twice while live' % (slot, position))
            positions.add(position)
            order.append((row, item))
            max_live = max(max_live, len(live))
        else:
            _, patch, slot = item
            if patch in released_patches:
                fail('patch %d released twice' % patch)
            released_patches.add(patch)
            positions = live.pop(slot, None)
            if positions is None:
                fail('slot %d released while free' % slot)
            elif len(positions) != 16:
                fail('slot %d released after %d positions' % (slot, len(positions)))
    if live:
        fail('%d slots never released' % len(live))
    return max_live


def expected_stream(grid, width, height, bumper, idx_size, cache_use):
    """Points per row and releases, derived from the grid by the writer's rules."""
    def point(index):
        u, v = grid[index]
        outside = not (0.0 <= u <= 1.0 and 0.0 <= v <= 1.0)
        def clamp(value, size):
            pixel = value * (size - 1)
            if not pixel > 0.0:
                return 0.0
            return min(pixel, float(size - 1))
        xd, yd = clamp(u, width), clamp(v, height)
        x, y = f32(xd), f32(yd)
        return outside, int(yd), x, y
    info = [point(i) for i in range(width * height)]
    outside_count = {}
    for i, (outside, _, _, _) in enumerate(info):
        c, r = i % width, i // width
        patch = c // 4 + 1024 * (r // 4)
        outside_count[patch] = outside_count.get(patch, 0) + outside
    max_row = max([row for outside, row, _, _ in info if not outside] or [0])
    keyed = []
    for i, (outside, row, x, y) in enumerate(info):
        c, r = i % width, i // width
        patch = c // 4 + 1024 * (r // 4)
        if outside_count[patch] < 16:
            keyed.append(((row, 0 if outside else 1, x, i), patch, 4 * (r % 4) + c % 4))
    keyed.sort()
    slot_count = 1 << idx_size
    free = list(range(1 if bumper else 0, slot_count))
    head = 0
    uses, slots, completed = {}, {}, []
    releases, points_by_row = [], {}
    threshold = (1.0 - f32(cache_use)) * slot_count
    current = -10000

    def release():
        nonlocal completed
        for patch, slot in sorted(completed):
            releases.append((current, patch, slot))
            free.append(slot)
        completed = []
    for (row, inside, x, i), patch, position in keyed:
        current = max(current, row)
        uses[patch] = uses.get(patch, 0) + 1
        if uses[patch] == 1:
            if len(free) - head < threshold:
                release()
            if len(free) == head:
                return None
            slots[patch] = free[head]
            head += 1
        elif uses[patch] == 16:
            completed.append((patch, slots[patch]))
        y = info[i][3]
        points_by_row.setdefault(row, []).append(
            (0 if inside else 1, slots[patch], position, int(y * 16) % 16, int(x * 16)))
    release()
    header = {'maxRow': max_row, 'lastPatch': keyed[-1][1] if keyed else 0, 'width': width, 'height': height}
    return header, sorted(points_by_row.items()), releases


def main():
    path, bumper = sys.argv[1], int(sys.argv[2])
    with open(path, 'rb') as f:
        data = f.read()
    result, rows, releases = decode(data, bumper)
    idx_size = int(sys.argv[6]) if len(sys.argv) > 6 else 14
    result['maxLive'] = check_cache(rows, releases, bumper, 1 << idx_size)
    result['rows'] = [[row, len(points)] for row, points in rows]
    result['points'] = sum(len(points) for _, points in rows)
    result['releases'] = len(releases)
    result['patches'] = sorted(patch for _, patch, _ in releases)[:64]
    result['slotsOfFirstRow'] = sorted({p[1] for p in rows[0][1]}) if rows else []
    result['outsidePoints'] = sum(p[0] for _, points in rows for p in points)
    if len(sys.argv) > 3:
        width, height = int(sys.argv[4]), int(sys.argv[5])
        with open(sys.argv[3], 'rb') as f:
            raw = f.read()
        values = struct.unpack('<%dd' % (len(raw) // 8), raw)
        grid = [(values[2 * i], values[2 * i + 1]) for i in range(len(values) // 2)]
        expected = expected_stream(grid, width, height, bumper, idx_size, float(sys.argv[7]))
        if expected is None:
            fail('the grid does not fit the cache, yet a file was written')
        else:
            header, want_rows, want_releases = expected
            if result.get('header') != header:
                fail('header %s, expected %s' % (result.get('header'), header))
            want = [(row, points) for row, points in want_rows]
            got = [(row, points) for row, points in rows]
            if [r for r, _ in got] != [r for r, _ in want]:
                fail('rows %s, expected %s' % ([r for r, _ in got][:10], [r for r, _ in want][:10]))
            for (row, points), (_, want_points) in zip(got, want):
                if points != want_points:
                    first = next(i for i in range(min(len(points), len(want_points)) + 1)
                                 if i >= min(len(points), len(want_points)) or points[i] != want_points[i])
                    fail('row %d differs at point %d: %s, expected %s' % (
                        row, first, points[first:first + 1], want_points[first:first + 1]))
            if releases != want_releases:
                fail('releases differ: %s, expected %s' % (releases[:6], want_releases[:6]))
    result['errors'] = errors
    print(json.dumps(result))


main()
