#!/usr/bin/env python3
"""make_hostile.py - builds the jars that bound the tool's memory: zip bombs and a huge directory.

Usage: make_hostile.py DIR   (writes DIR/<case>/mods/<case>.jar for each case)

Each jar ends with a fabric.mod.json, so a run that survives it renames it and exits 0.
"""
import os
import sys
import zipfile

DESCRIPTOR = b'{"id": "x", "name": "Hostile", "version": "1"}'
CHUNK = b"\0" * (1 << 20)


def bomb(path, mebibytes):
    # zipfile needs Zip64 for an entry of 2 GiB or more (its limit is 2**31 - 1).
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as jar:
        with jar.open("bomb.bin", "w", force_zip64=mebibytes >= 2048) as entry:
            for _ in range(mebibytes):
                entry.write(CHUNK)
        jar.writestr("fabric.mod.json", DESCRIPTOR)


def many_entries(path, count):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as jar:
        for i in range(count):
            jar.writestr(zipfile.ZipInfo("c/%07d.class" % i, (2024, 1, 1, 0, 0, 0)), b"")
        jar.writestr("fabric.mod.json", DESCRIPTOR)


CASES = {
    "bomb-64MiB": lambda p: bomb(p, 64),
    "bomb-2GiB": lambda p: bomb(p, 2048),
    "entries-1000000": lambda p: many_entries(p, 1000000),
}

if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for name, build in CASES.items():
        mods = os.path.join(sys.argv[1], name, "mods")
        jar = os.path.join(mods, name + ".jar")
        if os.path.exists(jar):
            continue
        os.makedirs(mods, exist_ok=True)
        build(jar + ".part")
        os.rename(jar + ".part", jar)
        print("make_hostile: built", jar, file=sys.stderr)
