#!/usr/bin/env python3
"""make_out_of_order.py - builds a jar whose central directory lists its entries out of the
file's order, for the time of the directory's overlap check.

Usage: make_out_of_order.py PATH COUNT

PATH gets COUNT empty stored entries and a fabric.mod.json (the first record, so that the run
reads nothing else), the other records in the reverse of the entries' order. No Zip64: the end
record keeps the count's low 16 bits, as writers do, so COUNT stays under about 40 million.
"""
import struct
import sys
import zlib

DESCRIPTOR = b'{"id": "x", "name": "OutOfOrder", "version": "1"}'
LOCAL = struct.Struct("<IHHHHHIIIHH")
CENTRAL = struct.Struct("<IHHHHHHIIIHHHHHII")


def local(name, data, crc):
    return LOCAL.pack(0x04034B50, 10, 0, 0, 0, 0x21, crc, len(data), len(data), len(name), 0) + name + data


def central(name, size, crc, offset):
    return CENTRAL.pack(0x02014B50, 20, 10, 0, 0, 0, 0x21, crc, size, size, len(name), 0, 0, 0, 0, 0,
                        offset) + name


def main():
    path, count = sys.argv[1], int(sys.argv[2])
    with open(path, "wb") as out:
        crc = zlib.crc32(DESCRIPTOR)
        out.write(local(b"fabric.mod.json", DESCRIPTOR, crc))
        first = out.tell()
        step = LOCAL.size + 8
        chunk = []
        for i in range(count):
            chunk.append(local(b"%08d" % i, b"", 0))
            if len(chunk) == 65536:
                out.write(b"".join(chunk))
                chunk = []
        out.write(b"".join(chunk))
        start = out.tell()
        out.write(central(b"fabric.mod.json", len(DESCRIPTOR), crc, 0))
        chunk = []
        for i in reversed(range(count)):
            chunk.append(central(b"%08d" % i, 0, 0, first + i * step))
            if len(chunk) == 65536:
                out.write(b"".join(chunk))
                chunk = []
        out.write(b"".join(chunk))
        end = out.tell()
        records = count + 1
        out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, records & 0xFFFF, records & 0xFFFF,
                              end - start, start, 0))


if __name__ == "__main__":
    main()
