#!/usr/bin/env python3
"""make_sample_mods.py - builds a sample mods folder from samples/mods.

Each folder of samples/mods whose name ends in ".jar" becomes a jar of that name holding the
folder's files; every other file is copied as it is.
"""
import os
import shutil
import sys
import zipfile


def build(source, target):
    os.makedirs(target, exist_ok=True)
    for name in sorted(os.listdir(source)):
        path = os.path.join(source, name)
        if os.path.isdir(path) and name.endswith(".jar"):
            with zipfile.ZipFile(os.path.join(target, name), "w", zipfile.ZIP_DEFLATED) as jar:
                for root, _, files in sorted(os.walk(path)):
                    for file in sorted(files):
                        full = os.path.join(root, file)
                        jar.write(full, os.path.relpath(full, path))
        else:
            shutil.copy(path, os.path.join(target, name))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: make_sample_mods.py SAMPLES_DIR TARGET_DIR")
    build(sys.argv[1], sys.argv[2])
