#!/usr/bin/env python3
"""Decodes a stand-in render client's dump folder to JSON, independently of the system's encoders.

osc: address, type tags, arguments and the raw bytes in hex; binary: header fields, records and
whether the trailing CRC-16/CCITT-FALSE matches; tcp: the picture frame's fields, whether its CRC
matches, and the PNG written beside the frame (<n>.png) for the test to decode.
"""
import binascii
import json
import os
import struct
import sys


def crc(data):
    return binascii.crc_hqx(data, 0xFFFF)


def read_string(data, at):
    end = data.index(b"\0", at)
    text = data[at:end].decode("latin-1")
    return text, (end + 4) & ~3


def decode_osc(data):
    address, at = read_string(data, 0)
    entry = {"address": address, "size": len(data), "hex": data.hex()}
    if at >= len(data):
        entry.update(tags="", args=[])
        return entry
    tags, at = read_string(data, at)
    args = []
    for tag in tags[1:]:
        if tag == "i":
            args.append(struct.unpack_from(">i", data, at)[0])
            at += 4
        elif tag == "f":
            args.append(struct.unpack_from(">f", data, at)[0])
            at += 4
        elif tag == "s":
            text, at = read_string(data, at)
            args.append(text)
        else:
            raise ValueError("unexpected tag " + tag)
    entry.update(tags=tags[1:], args=args, trailing=len(data) - at)
    return entry


def decode_binary(data):
    entry = {"size": len(data)}
    if data.startswith(b"FENCE"):
        entry["fence"] = True
        return entry
    lead, fmt, output, a, b = struct.unpack_from("<hhhhh", data, 0)
    entry.update(lead=lead, format=fmt, id=output,
                 checksum=struct.unpack_from("<H", data, len(data) - 2)[0],
                 checksum_ok=struct.unpack_from("<H", data, len(data) - 2)[0] == crc(data[:-2]))
    if fmt == 1:
        count = max(a, 0) * max(b, 0) if a > 0 and b > 0 else 0
        entry.update(columns=a, rows=b,
                     records=[list(struct.unpack_from("<hhhh", data, 10 + 8 * i)) for i in range(count)])
        entry["length_ok"] = len(data) == 12 + 8 * count
    elif fmt == 4:
        entry["mesh"] = a
        nv = b
        at = 10
        entry["vertices"] = [list(struct.unpack_from("<hhh", data, at + 6 * i)) for i in range(nv)]
        at += 6 * nv
        nt = struct.unpack_from("<H", data, at)[0]
        at += 2
        entry["texture"] = [list(struct.unpack_from("<hh", data, at + 4 * i)) for i in range(nt)]
        at += 4 * nt
        ni = struct.unpack_from("<H", data, at)[0]
        at += 2
        entry["indices"] = [struct.unpack_from("<H", data, at + 2 * i)[0] for i in range(ni)]
        at += 2 * ni
        entry["length_ok"] = len(data) == at + 2
    return entry


def decode_frame(data, png_path):
    entry = {"size": len(data)}
    total = struct.unpack_from("<I", data, 0)[0]
    output, one, n, checksum, zero_len = struct.unpack_from(">iiiHI", data, 4)
    n2 = struct.unpack_from(">I", data, 54)[0]
    png = data[58:]
    with open(png_path, "wb") as f:
        f.write(png)
    entry.update(total=total, id=output, one=one, n=n, checksum=checksum, crc_ok=checksum == crc(png),
                 zero_len=zero_len, zeros_ok=data[22:54] == b"\0" * 32, n2=n2, png=png_path,
                 png_size=len(png))
    return entry


def main():
    folder = sys.argv[1]
    result = {"osc": [], "binary": [], "tcp": []}
    for kind in result:
        sub = os.path.join(folder, kind)
        if not os.path.isdir(sub):
            continue
        for name in sorted(f for f in os.listdir(sub) if f.endswith(".bin")):
            with open(os.path.join(sub, name), "rb") as f:
                data = f.read()
            if kind == "osc":
                result[kind].append(decode_osc(data))
            elif kind == "binary":
                result[kind].append(decode_binary(data))
            else:
                result[kind].append(decode_frame(data, os.path.join(sub, name[:-4] + ".png")))
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main()
