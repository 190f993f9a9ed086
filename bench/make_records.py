#!/usr/bin/env python3
# make_records.py - gives every jar of a mods folder a Prism Launcher record, as a launcher that
# installed them all would: mods/.index/<jar>.pw.toml, literal strings, keys in order.
import argparse
import hashlib
import os


def record(jar, digest):
    return (f"filename = '{jar}'\nname = '{jar[:-4]}'\nside = 'both'\n"
            f"x-prismlauncher-loaders = ['fabric']\nx-prismlauncher-mc-versions = ['1.20.1']\n"
            f"x-prismlauncher-release-type = 'release'\n\n[download]\nhash = '{digest}'\n"
            f"hash-format = 'sha512'\nmode = 'url'\nurl = 'https://cdn.example/{jar}'\n\n"
            f"[update.modrinth]\nmod-id = 'AANobbMI'\nversion = 'x1'\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("mods", help="the mods folder whose jars get a record each")
    args = parser.parse_args()
    index = os.path.join(args.mods, ".index")
    os.makedirs(index, exist_ok=True)
    count = 0
    for jar in sorted(os.listdir(args.mods)):
        if not jar.endswith(".jar"):
            continue
        digest = hashlib.sha512(jar.encode()).hexdigest()
        with open(os.path.join(index, jar[:-4] + ".pw.toml"), "w", encoding="utf-8") as out:
            out.write(record(jar, digest))
        count += 1
    print(f"make_records: {count} records in {index}")


if __name__ == "__main__":
    main()
