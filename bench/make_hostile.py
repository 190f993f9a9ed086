#!/usr/bin/env python3
"""make_hostile.py - builds the jars that bound the tool's memory: zip bombs, huge directories and
large descriptors.

Usage: make_hostile.py DIR   (writes DIR/<case>/mods/<case>.jar for each case)

Each jar ends with a descriptor, so a run that survives it renames it and exits 0, or ends on the
fatal line that its case must end with (a name longer than any file system takes, a text refused);
then a file named fatal beside the jar holds the start of that line. Beside each jar,
descriptor-bytes holds the size of its largest descriptor.
"""
import io
import os
import struct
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


def sparse_directory(path, mebibytes):
    # One record, then a hole that the end record counts into the directory's size: the records
    # end where the signature stops, so the jar reads, yet its directory is recorded as huge.
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as jar:
        jar.writestr("fabric.mod.json", DESCRIPTOR)
    data = buffer.getvalue()
    end = data.rindex(b"PK\x05\x06")
    size, offset = struct.unpack("<II", data[end + 12:end + 20])
    hole = mebibytes << 20
    record = data[end - size:end]
    with open(path, "wb") as out:
        out.write(data[:offset] + record)
        out.seek(hole, os.SEEK_CUR)
        out.write(data[end:end + 12] + struct.pack("<II", size + hole, offset) + data[end + 20:])
    return len(DESCRIPTOR)


def large_descriptor(path, entry, text):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as jar:
        jar.writestr(entry, text)
    return len(text)


def manifest_then_descriptor(path, manifest, entry, text):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as jar:
        jar.writestr("META-INF/MANIFEST.MF", manifest)
        jar.writestr(entry, text)
    return len(text)


def short_keys(count):
    return b"".join(b"k%d=1\n" % i for i in range(count)) + b'[[mods]]\nmodId = "x"\n'


FILLER = b"a" * (50 << 20)
# Characters that grow in the new name: U+00E9 (2 bytes) to "&#233", U+4E2D (3 bytes) to "&#20013".
ACUTE = "\u00e9".encode() * (25 << 20)
HAN = "\u4e2d".encode() * ((50 << 20) // 3)
# Each "\e" is read as "\u001B": 60 MiB of them are 180 MiB rewritten.
ESCAPES = b"\\e" * (30 << 20)
# A manifest a little larger than the display name below, given back to make room for the
# descriptor: the size that once moved glibc's threshold for blocks of their own past the name.
FILLER30 = b"a" * (30 << 20)
MANIFEST30 = (b"Manifest-Version: 1.0\r\nImplementation-Version: 1\r\n\r\nName: x\r\nX: "
              + b"p" * (30 << 20) + b"\r\n")
CASES = {
    "bomb-64MiB": lambda p: bomb(p, 64),
    "bomb-2GiB": lambda p: bomb(p, 2048),
    "entries-1000000": lambda p: many_entries(p, 1000000),
    "sparse-directory-2GiB": lambda p: sparse_directory(p, 2048),
    "json-50MiB-unread": lambda p: large_descriptor(
        p, "fabric.mod.json", DESCRIPTOR[:-1] + b', "x": "' + FILLER + b'"}'),
    "toml-50MiB-unread": lambda p: large_descriptor(
        p, "META-INF/mods.toml",
        b'x = "' + FILLER + b'"\n[[mods]]\nmodId = "x"\nversion = "1"\ndisplayName = "H"\n'),
    "json-50MiB-name": lambda p: large_descriptor(
        p, "fabric.mod.json", b'{"id": "x", "version": "1", "name": "' + FILLER + b'"}'),
    "toml-50MiB-name": lambda p: large_descriptor(
        p, "META-INF/mods.toml",
        b'[[mods]]\nmodId = "x"\nversion = "1"\ndisplayName = "' + FILLER + b'"\n'),
    "json-50MiB-acute-name": lambda p: large_descriptor(
        p, "fabric.mod.json", b'{"id": "x", "version": "1", "name": "' + ACUTE + b'"}'),
    "toml-50MiB-han-name": lambda p: large_descriptor(
        p, "META-INF/mods.toml",
        b'[[mods]]\nmodId = "x"\nversion = "1"\ndisplayName = "' + HAN + b'"\n'),
    "toml-4M-keys": lambda p: large_descriptor(p, "META-INF/mods.toml", short_keys(4000000)),
    "toml-60MiB-escapes": lambda p: large_descriptor(
        p, "META-INF/mods.toml",
        b'x = "' + ESCAPES + b'"\n[[mods]]\nmodId = "x"\nversion = "1"\ndisplayName = "H"\n'),
    "toml-30MiB-name-after-manifest": lambda p: manifest_then_descriptor(
        p, MANIFEST30, "META-INF/mods.toml",
        b'[[mods]]\nmodId = "x"\nversion = "${file.jarVersion}"\ndisplayName = "' + FILLER30
        + b'"\n'),
}
FATAL = {
    "json-50MiB-name": "[RENAME MOD] rename ./mods/json-50MiB-name.jar ./mods/aaaa",
    "toml-50MiB-name": "[RENAME MOD] rename ./mods/toml-50MiB-name.jar ./mods/aaaa",
    "json-50MiB-acute-name":
        "[RENAME MOD] rename ./mods/json-50MiB-acute-name.jar ./mods/&#233&#233",
    "toml-50MiB-han-name":
        "[RENAME MOD] rename ./mods/toml-50MiB-han-name.jar ./mods/&#20013&#20013",
    "toml-4M-keys": "[DECODE FORGE MOD] too many values for its size",
    "toml-30MiB-name-after-manifest":
        "[RENAME MOD] rename ./mods/toml-30MiB-name-after-manifest.jar ./mods/aaaa",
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
        descriptor = build(jar + ".part") or len(DESCRIPTOR)
        with open(os.path.join(sys.argv[1], name, "descriptor-bytes"), "w") as out:
            print(descriptor, file=out)
        if name in FATAL:
            with open(os.path.join(sys.argv[1], name, "fatal"), "w") as out:
                print(FATAL[name], file=out)
        os.rename(jar + ".part", jar)
        print("make_hostile: built", jar, file=sys.stderr)
