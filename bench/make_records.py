#!/usr/bin/env python3
# make_records.py - gives every jar of a mods folder a launcher's record, as a launcher that
# installed them all would: a Prism Launcher record each (mods/.index/<jar>.pw.toml, literal
# strings, keys in order), or one ATLauncher instance.json or CurseForge minecraftinstance.json
# beside mods/ that names them all, padded with the other fields of each entry to a given size.
import argparse
import hashlib
import json
import os


def record(jar, digest):
    return (f"filename = '{jar}'\nname = '{jar[:-4]}'\nside = 'both'\n"
            f"x-prismlauncher-loaders = ['fabric']\nx-prismlauncher-mc-versions = ['1.20.1']\n"
            f"x-prismlauncher-release-type = 'release'\n\n[download]\nhash = '{digest}'\n"
            f"hash-format = 'sha512'\nmode = 'url'\nurl = 'https://cdn.example/{jar}'\n\n"
            f"[update.modrinth]\nmod-id = 'AANobbMI'\nversion = 'x1'\n")


def atlauncher(jars, pad):
    mods = [{"name": jar[:-4], "version": "1", "file": jar, "type": "mods", "optional": False,
             "wasSelected": True, "description": pad} for jar in jars]
    return json.dumps({"launcher": {"name": "Pack", "mods": mods}, "id": "1.20.1"}, indent=2)


def curseforge(jars, pad):
    addons = []
    for number, jar in enumerate(jars):
        installed = {"id": number, "fileName": jar, "fileNameOnDisk": jar,
                     "packageFingerprint": number * 7919, "description": pad}
        addons.append({"addonID": number, "fileNameOnDisk": jar, "installedFile": installed,
                       "latestFile": dict(installed),
                       "filePaths": [f"C:\\Users\\p\\Pack\\mods\\{jar}"]})
    return json.dumps({"name": "Pack", "installedAddons": addons}, indent=2)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("mods", help="the mods folder whose jars get a record")
    parser.add_argument("--format", choices=("prism", "atlauncher", "curseforge"), default="prism")
    parser.add_argument("--size-mb", type=float, default=0,
                        help="pad a JSON record's entries to about this size in total")
    args = parser.parse_args()
    jars = sorted(jar for jar in os.listdir(args.mods) if jar.endswith(".jar"))
    if args.format != "prism":
        make = atlauncher if args.format == "atlauncher" else curseforge
        bare = len(make(jars, ""))
        pad = "x" * max(0, int((args.size_mb * 2**20 - bare) / max(1, 2 * len(jars))))
        name = "instance.json" if args.format == "atlauncher" else "minecraftinstance.json"
        path = os.path.join(os.path.dirname(os.path.abspath(args.mods)), name)
        with open(path, "w", encoding="utf-8") as out:
            out.write(make(jars, pad))
        print(f"make_records: {path} names {len(jars)} jars, {os.path.getsize(path)} bytes")
        return
    index = os.path.join(args.mods, ".index")
    os.makedirs(index, exist_ok=True)
    count = 0
    for jar in jars:
        digest = hashlib.sha512(jar.encode()).hexdigest()
        with open(os.path.join(index, jar[:-4] + ".pw.toml"), "w", encoding="utf-8") as out:
            out.write(record(jar, digest))
        count += 1
    print(f"make_records: {count} records in {index}")


if __name__ == "__main__":
    main()
