#!/usr/bin/env python3
# make_workload.py - builds the benchmark's mods folders, deterministically from a seed.
"""Builds OUT/mods/ holding a modpack-like set of jars (or, with --tiny, many tiny jars).

The same seed, options and zlib build give byte-identical jars: every timestamp is fixed, every
entry is deflated at zlib level 6 (what Gradle and the JDK's jar tool use), and each jar draws
from its own random stream, so jars can be built in parallel in any order.

Sizes: --target-mb is the sum of the jar files' sizes on disk (compressed), since that is what a
user's mods folder weighs; the uncompressed total, roughly twice as much, is printed at the end.
"""

import argparse
import hashlib
import io
import json
import multiprocessing
import os
import random
import struct
import subprocess
import sys
import tomllib
import zipfile
import zlib

zlibLevel = 6
# 1 January 2024, 00:00 in MS-DOS date and time (APPNOTE 4.4.6).
dosTime = 0
dosDate = ((2024 - 1980) << 9) | (1 << 5) | 1
KiB = 1024
MiB = 1024 * 1024


class JarWriter:
    """A minimal ZIP writer: local header, data, optional data descriptor, central directory."""

    def __init__(self, dataDescriptors):
        self.out = io.BytesIO()
        self.records = []
        self.dataDescriptors = dataDescriptors
        self.uncompressed = 0
        self.entries = 0

    def add(self, name, data, stored=False):
        nameBytes = name.encode("utf-8")
        crc = zlib.crc32(data)
        if stored or name.endswith("/"):
            method, payload = 0, data
        else:
            compressor = zlib.compressobj(zlibLevel, zlib.DEFLATED, -15)
            method, payload = 8, compressor.compress(data) + compressor.flush()
        # APPNOTE 4.4.4: bit 3 puts CRC-32 and sizes in a data descriptor after the data,
        # as java.util.zip.ZipOutputStream writes deflated entries; bit 11: UTF-8 names.
        flags = 0x0800 | (0x0008 if self.dataDescriptors and method == 8 else 0)
        offset = self.out.tell()
        zeros = flags & 0x0008
        self.out.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, dosTime,
                                   dosDate, 0 if zeros else crc, 0 if zeros else len(payload),
                                   0 if zeros else len(data), len(nameBytes), 0))
        self.out.write(nameBytes)
        self.out.write(payload)
        if zeros:
            self.out.write(struct.pack("<IIII", 0x08074B50, crc, len(payload), len(data)))
        self.records.append((nameBytes, flags, method, crc, len(payload), len(data), offset))
        self.uncompressed += len(data)
        self.entries += 1

    def finish(self):
        start = self.out.tell()
        for nameBytes, flags, method, crc, csize, usize, offset in self.records:
            external = (0o40755 if nameBytes.endswith(b"/") else 0o100644) << 16
            self.out.write(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, 20, flags, method,
                                       dosTime, dosDate, crc, csize, usize, len(nameBytes), 0, 0,
                                       0, 0, external, offset))
            self.out.write(nameBytes)
        size = self.out.tell() - start
        count = len(self.records)
        self.out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, size, start, 0))
        return self.out.getvalue()


# Words for names, packages and identifiers.
syllables = ("ab ac ad al an ar as at be bi bo ca ce ci co cu da de di do du el en er es fa fe fi "
             "fo ga ge gi go ha he hi ho ia ic id il in io is it ka ke ki ko la le li lo lu ma me "
             "mi mo mu na ne ni no nu ob od ol om on or os pa pe pi po pu qu ra re ri ro ru sa se "
             "si so su ta te ti to tu ul um un ur us va ve vi vo wa we wi xa ya yo za ze zo").split()
nameWords = ("Better Simple Extra Tiny Mega Ultra Cozy Epic Fancy Modern Classic Dynamic Smooth "
             "Create Iron Copper Stone Ender Nether Ocean Sky Forest Desert Arcane Magic Tech "
             "Storage Chests Lights Trees Biomes Tools Armor Foods Farming Mobs Villagers Dungeons "
             "Structures Caves Waystones Backpacks Quests Maps Shaders Sounds Particles Tweaks "
             "Utilities Decor Furniture Bridges Roads Rails Elevators Pipes Wires Gadgets").split()
unicodeWords = ("Caf\u00e9", "D\u00e9cor", "K\u00fcche", "\u00c9toile", "Stra\u00dfe", "\u00c5sa",
                "\u30af\u30e9\u30d5\u30c8", "\u041c\u0438\u0440")
mcClasses = [f"net/minecraft/class_{n}" for n in range(1000, 9000, 37)]
mcMembers = [f"method_{n}" for n in range(1000, 60000, 211)] + [
    f"field_{n}" for n in range(1000, 60000, 307)]
javaTypes = ("java/lang/Object java/lang/String java/util/List java/util/Map java/util/HashMap "
             "java/util/ArrayList java/util/function/Supplier java/util/Optional "
             "org/slf4j/Logger com/mojang/serialization/Codec").split()
opcodeRuns = (b"\x2a\xb4", b"\x2a\x2b\xb5", b"\xb6", b"\xb7", b"\xb8", b"\xbb\x59", b"\x12",
              b"\x2a\xb6", b"\x19\x04\xb9", b"\xac", b"\xb1", b"\x03\x3c", b"\x1b\x04\x60\x3c",
              b"\xc0", b"\x9a", b"\x99", b"\xa7", b"\x2b\xc6", b"\xb2", b"\xb3", b"\x57", b"\x10")


def word(rng, lo=2, hi=4):
    return "".join(rng.choice(syllables) for _ in range(rng.randint(lo, hi)))


class ClassMaker:
    """Pseudo-bytecode: a constant pool of a jar's identifiers, then code of opcode runs over a
    per-class set of constant-pool indexes, so it deflates to about half, like real classes."""

    def __init__(self, rng, package):
        self.rng = rng
        self.package = package
        own = [f"{package}/{word(rng).capitalize()}{rng.choice(('', 'Block', 'Item', 'Entity', 'Screen', 'Mixin', 'Util', 'Config', 'Renderer'))}"
               for _ in range(rng.randint(40, 400))]
        names = own + mcClasses + list(javaTypes)
        members = [word(rng, 1, 3) + rng.choice(("", "Value", "State", "Count", "Tick"))
                   for _ in range(300)] + mcMembers
        descriptors = ["(" + "".join(rng.choice(("I", "Z", "J", "F", "D", f"L{rng.choice(names)};"))
                                     for _ in range(rng.randint(0, 4))) + ")" +
                       rng.choice(("V", "I", "Z", f"L{rng.choice(names)};")) for _ in range(200)]
        self.own = own
        self.utf8 = [s.encode() for s in names + members + descriptors]

    def make(self, size):
        rng = self.rng
        out = [b"\xca\xfe\xba\xbe\x00\x00\x00\x3d"]
        length = 8
        pool = rng.sample(self.utf8, min(len(self.utf8), max(8, size // 60)))
        count = len(pool) * 2  # JVMS 4.4: each reference names a constant-pool index
        out.append(struct.pack(">H", count))
        for text in pool:
            out.append(b"\x01" + struct.pack(">H", len(text)) + text)
            out.append(bytes((rng.choice((7, 8, 9, 10, 12)),)) +
                       struct.pack(">HH", rng.randrange(count), rng.randrange(count)))
            length += 8 + len(text)
        # Code: runs of opcodes with operands drawn from a small per-class set of indexes.
        operands = [struct.pack(">H", rng.randrange(count)) for _ in range(max(4, size // 200))]
        runs = []
        for _ in range(max(4, size // 200)):
            run = rng.choice(opcodeRuns) + rng.choice(operands) + rng.choice(opcodeRuns)
            if rng.random() < 0.3:
                run += rng.randbytes(rng.randint(1, 3))
            runs.append(run)
        while length < size:
            chunk = b"".join(rng.choices(runs, k=32))
            out.append(chunk)
            length += len(chunk)
        return b"".join(out)[:size]


def textResource(rng, size, words):
    """JSON-like model, recipe or language text: compresses well."""
    parts, length = [], 0
    while length < size:
        item = (f'  "{rng.choice(words)}.{word(rng)}": {{"parent": "block/cube_all", '
                f'"textures": {{"all": "{rng.choice(words)}:block/{word(rng)}"}}, '
                f'"value": {rng.randint(0, 99999)}}},\n')
        parts.append(item)
        length += len(item)
    return ("{\n" + "".join(parts))[:size].encode()


def binaryResource(rng, size, header):
    """Texture or sound data: already compressed by its own format, so incompressible."""
    return header + rng.randbytes(max(0, size - len(header)))


def classEntrySize(rng):
    # Mostly 1-20 KiB, log-uniform, with some smaller and a few larger classes.
    r = rng.random()
    if r < 0.15:
        return rng.randint(300, 1 * KiB)
    if r < 0.97:
        return int(KiB * 20 ** rng.random())
    return rng.randint(20 * KiB, 60 * KiB)


def fabricDescriptor(mod):
    document = {
        "schemaVersion": 1, "id": mod["id"], "version": mod["version"], "name": mod["name"],
        "description": f"{mod['name']} adds things to the game. " * 3,
        "authors": [mod["author"]], "contact": {"sources": f"https://github.com/{mod['author']}/{mod['id']}"},
        "license": "MIT", "icon": f"assets/{mod['id']}/icon.png", "environment": "*",
        "entrypoints": {"main": [f"{mod['package'].replace('/', '.')}.{mod['main']}"]},
        "mixins": [f"{mod['id']}.mixins.json"],
        "depends": {"fabricloader": ">=0.14.21", "minecraft": "~1.20.1", "java": ">=17"},
    }
    return json.dumps(document, indent=2, ensure_ascii=False).encode()


def quiltDescriptor(mod):
    document = {
        "schema_version": 1,
        "quilt_loader": {
            "group": "com." + mod["author"].lower(), "id": mod["id"], "version": mod["version"],
            "metadata": {"name": mod["name"], "description": f"{mod['name']} for Quilt.",
                         "contributors": {mod["author"]: "Owner"}, "license": "Apache-2.0"},
            "intermediate_mappings": "net.fabricmc:intermediary",
            "entrypoints": {"init": f"{mod['package'].replace('/', '.')}.{mod['main']}"},
            "depends": [{"id": "quilt_loader", "versions": ">=0.19.1"}, "minecraft"],
        },
        "mixin": f"{mod['id']}.mixins.json",
    }
    return json.dumps(document, indent=4, ensure_ascii=False).encode()


def forgeDescriptor(mod):
    lines = ['modLoader="javafml"', 'loaderVersion="[47,)"', 'license="All Rights Reserved"',
             f'issueTrackerURL="https://github.com/{mod["author"]}/{mod["id"]}/issues"', ""]
    for table in mod["tables"]:
        lines += ["[[mods]]", f'modId="{table["id"]}"', f'version="{table["version"]}"',
                  f'displayName="{table["name"]}"', f'authors="{mod["author"]}"',
                  "description='''", f"{table['name']} for Forge.", "It does what it says.", "'''",
                  "", f"[[dependencies.{table['id']}]]", '    modId="forge"', "    mandatory=true",
                  '    versionRange="[47,)"', '    ordering="NONE"', '    side="BOTH"', ""]
    return "\n".join(lines).encode()


manifest = b"Manifest-Version: 1.0\r\nCreated-By: 17.0.8 (Eclipse Adoptium)\r\n\r\n"


def nestedJar(rng, size, package):
    """A library jar as Fabric nests it under META-INF/jars/: itself deflated classes."""
    inner = JarWriter(dataDescriptors=False)
    maker = ClassMaker(rng, package)
    inner.add("META-INF/MANIFEST.MF", manifest)
    index = 0
    while inner.out.tell() < size:
        inner.add(f"{package}/C{index}.class", maker.make(classEntrySize(rng)))
        index += 1
    return inner.finish()


def buildJar(plan):
    """Writes one jar of the modpack workload; returns (file name, bytes, entries, uncompressed)."""
    rng = random.Random(f"{plan['seed']}:{plan['key']}")
    mod = plan["mod"]
    jar = JarWriter(dataDescriptors=plan["dataDescriptors"])
    package = mod["package"]
    maker = ClassMaker(rng, package)
    assets = [mod["id"], "minecraft", word(rng)]
    descriptor = {"fabric": fabricDescriptor, "quilt": quiltDescriptor,
                  "forge": forgeDescriptor}.get(mod["loader"], lambda m: None)(mod)
    name = {"fabric": "fabric.mod.json", "quilt": "quilt.mod.json",
            "forge": "META-INF/mods.toml"}.get(mod["loader"])

    jar.add("META-INF/MANIFEST.MF", manifest)
    if plan["descriptorAt"] == "front":
        jar.add(name, descriptor)
    if plan.get("alsoForge"):  # a multi-loader jar: the Forge descriptor met before Fabric's
        jar.add("META-INF/mods.toml", forgeDescriptor({**mod, "tables": [mod]}))
    if plan.get("nestedBytes"):
        jar.add(f"META-INF/jars/{word(rng)}-lib-{rng.randint(1, 9)}.{rng.randint(0, 20)}.jar",
                nestedJar(rng, plan["nestedBytes"], f"org/{word(rng)}/lib"))

    target = plan["bytes"]
    resourceShare = plan["resourceShare"]
    folders = set()
    classIndex = 0
    # Interleave folders of classes with assets, as a jar built from a source tree is ordered.
    while jar.out.tell() < target:
        if rng.random() < resourceShare and jar.out.tell() < target * 0.95:
            r = rng.random()
            size = int(100 * KiB * 50 ** rng.random())  # 100 KiB - 5 MiB, log-uniform
            size = min(size, max(100 * KiB, target - jar.out.tell()))
            asset = rng.choice(assets)
            if r < 0.45:
                jar.add(f"assets/{asset}/textures/atlas/{word(rng)}.png",
                        binaryResource(rng, size, b"\x89PNG\r\n\x1a\n"), stored=rng.random() < 0.3)
            elif r < 0.75:
                jar.add(f"assets/{asset}/sounds/{word(rng)}.ogg",
                        binaryResource(rng, size, b"OggS\x00\x02"), stored=rng.random() < 0.3)
            else:
                jar.add(f"assets/{asset}/models/{word(rng)}.json", textResource(rng, size, assets))
            continue
        folder = f"{package}/{rng.choice(('', 'block/', 'item/', 'mixin/', 'client/', 'util/', 'net/'))}"
        if plan["folderEntries"] and folder not in folders:
            folders.add(folder)
            jar.add(folder, b"")
        for _ in range(rng.randint(5, 40)):
            jar.add(f"{folder}{maker.own[classIndex % len(maker.own)].rsplit('/', 1)[1]}"
                    f"{classIndex}.class", maker.make(classEntrySize(rng)))
            classIndex += 1
        # Small resources: models, recipes, textures of a few KiB.
        for _ in range(rng.randint(0, 6)):
            if rng.random() < 0.5:
                jar.add(f"data/{mod['id']}/recipes/{word(rng)}.json",
                        textResource(rng, rng.randint(200, 3 * KiB), assets))
            else:
                jar.add(f"assets/{mod['id']}/textures/block/{word(rng)}.png",
                        binaryResource(rng, rng.randint(300, 4 * KiB), b"\x89PNG\r\n\x1a\n"))
    if plan["descriptorAt"] == "middle":
        jar.add(name, descriptor)
    jar.add(f"assets/{mod['id']}/lang/en_us.json", textResource(rng, rng.randint(1, 30) * KiB, assets))
    if plan["descriptorAt"] == "end":
        jar.add(name, descriptor)
    data = jar.finish()
    with open(os.path.join(plan["dir"], plan["file"]), "wb") as f:
        f.write(data)
    return plan["file"], len(data), jar.entries, jar.uncompressed


def uniqueName(rng, taken):
    while True:
        words = [rng.choice(nameWords) for _ in range(rng.randint(1, 3))]
        if rng.random() < 0.04:
            words.insert(0, rng.choice(unicodeWords))
        name = " ".join(dict.fromkeys(words))
        if rng.random() < 0.1:
            name += rng.choice((": Reforged", " (Fabric)", " & Friends", "!", " - Addon"))
        if name not in taken:
            taken.add(name)
            return name


def version(rng):
    v = f"{rng.randint(0, 5)}.{rng.randint(0, 9)}.{rng.randint(0, 9)}"
    return v + rng.choice(("", "", "+1.20.1", "-beta.2", "+mc1.20.1", "-fabric"))


def modpackSpecs(args, outDir):
    rng = random.Random(f"{args.seed}:plan")
    baseCount = round(args.jars / 1.055)  # a tenth of the Fabric mods come twice
    taken, plans = set(), []
    # Jar sizes: log-normal around 0.8 MB, then scaled to the target total.
    weights = [min(40.0, max(0.03, rng.lognormvariate(-0.2, 1.2))) for _ in range(baseCount)]
    budget = args.target_mb * 1e6
    nestedCount = int(budget * 0.045 // (9.5 * MiB))
    scale = budget / sum(weights)
    for i in range(baseCount):
        loader = rng.choices(("fabric", "forge", "quilt", None), (0.55, 0.2, 0.1, 0.15))[0]
        author = word(rng).capitalize()
        modId = word(rng, 2, 5)
        mod = {"loader": loader, "id": modId, "name": uniqueName(rng, taken), "author": author,
               "version": version(rng), "package": f"com/{author.lower()}/{modId}",
               "main": word(rng).capitalize() + "Mod"}
        if loader == "forge":
            mod["tables"] = [mod] + [
                {"id": modId + word(rng), "name": uniqueName(rng, taken), "version": version(rng)}
                for _ in range(rng.choice((0, 0, 0, 1, 2)))]
        at = {"fabric": rng.choice(("front", "end")), "quilt": rng.choice(("front", "end")),
              "forge": rng.choice(("front", "end")), None: None}[loader]
        plan = {"seed": args.seed, "key": i, "dir": outDir, "mod": mod, "descriptorAt": at,
                "bytes": int(weights[i] * scale), "resourceShare": rng.choice((0.0, 0.02, 0.05, 0.1)),
                "dataDescriptors": rng.random() < 0.4, "folderEntries": rng.random() < 0.5,
                "alsoForge": loader == "fabric" and rng.random() < 0.05}
        loaderTag = {None: "lib"}.get(loader, loader)
        plan["file"] = f"{modId}-{loaderTag}-1.20.1-{mod['version']}.jar".lower()
        plans.append(plan)
    # Nested jars over 8 MiB in big jars whose every entry the tool reads.
    big = sorted((s for s in plans if s["descriptorAt"] == "end" or s["mod"]["loader"] == "forge"),
                 key=lambda s: -s["bytes"])
    for plan in big[:nestedCount]:
        plan["nestedBytes"] = int(8.5 * MiB + rng.random() * MiB)
        plan["bytes"] = max(plan["bytes"], plan["nestedBytes"] + 2 * MiB)
    # A tenth of the Fabric mods in an older version too.
    fabric = [s for s in plans if s["mod"]["loader"] == "fabric"]
    for plan in rng.sample(fabric, len(fabric) // 10):
        old = dict(plan)
        newVersion = plan["mod"]["version"]
        oldVersion = version(rng)
        while oldVersion >= newVersion and newVersion > "0.0.0":
            oldVersion = version(rng)  # versions order byte-wise: the older must sort first
        if oldVersion >= newVersion:
            continue
        old["mod"] = {**plan["mod"], "version": oldVersion}
        old["key"] = f"{plan['key']}-old"
        old["file"] = f"{plan['mod']['id']}-fabric-1.20.1-{old['mod']['version']}.jar".lower()
        old["bytes"] = int(plan["bytes"] * (0.8 + 0.2 * rng.random()))
        plans.append(old)
    return plans


def modClass(name, mod, size, rng):
    """A class file (JVMS 4.1) carrying Forge's @Mod with the mod's modid, name and version,
    padded to about `size` bytes with an attribute that readers pass over."""
    texts = [name.encode(), b"java/lang/Object", b"RuntimeVisibleAnnotations",
             b"Lnet/minecraftforge/fml/common/Mod;", b"modid", mod["id"].encode(), b"name",
             mod["name"].encode(), b"version", mod["version"].encode(), b"Padding"]
    pool = b"".join(b"\x01" + struct.pack(">H", len(t)) + t for t in texts)
    pool += b"\x07" + struct.pack(">H", 1) + b"\x07" + struct.pack(">H", 2)  # entries 12, 13
    elements = b"".join(struct.pack(">H", n) + b"s" + struct.pack(">H", v)
                        for n, v in ((5, 6), (7, 8), (9, 10)))
    annotations = struct.pack(">HHH", 1, 4, 3) + elements
    head = (b"\xca\xfe\xba\xbe\x00\x00\x00\x34" + struct.pack(">H", 14) + pool +
            struct.pack(">HHHHHHH", 0x21, 12, 13, 0, 0, 0, 2) +
            struct.pack(">HI", 3, len(annotations)) + annotations)
    padding = rng.randbytes(max(0, size - len(head) - 6))
    return head + struct.pack(">HI", 11, len(padding)) + padding


def legacyDescriptor(mod):
    return json.dumps([{"modid": mod["id"], "name": mod["name"], "version": mod["version"],
                        "mcversion": "1.12.2", "description": "A tiny mod for the benchmark.",
                        "authorList": [mod["author"]], "url": "https://example.invalid/" + mod["id"],
                        "credits": "", "logoFile": "", "dependencies": []}], indent=2).encode()


def buildTinyJar(plan):
    rng = random.Random(f"{plan['seed']}:tiny:{plan['key']}")
    i = plan["key"]
    jar = JarWriter(dataDescriptors=i % 3 == 0)
    mod = {"id": f"tiny{i}", "name": f"Tiny Mod {i:05d}", "version": f"1.0.{i}", "author": "Tiny",
           "package": f"com/tiny/m{i}", "main": "TinyMod"}
    maker = ClassMaker(rng, mod["package"])
    loader = plan["loader"]
    for n in range(3):
        size = rng.randint(200, 900)
        data = maker.make(size)
        if loader == "legacy" and n == 0:  # the mod's class, of the size the class had
            data = modClass(f"{mod['package']}/C{n}", mod, size, rng)
        jar.add(f"{mod['package']}/C{n}.class", data)
    if loader == "fabric":
        jar.add("fabric.mod.json", fabricDescriptor(mod))
    elif loader == "quilt":
        jar.add("quilt.mod.json", quiltDescriptor(mod))
    elif loader == "legacy":
        jar.add("mcmod.info", legacyDescriptor(mod))
    else:
        jar.add("META-INF/mods.toml", forgeDescriptor({**mod, "tables": [mod]}))
    data = jar.finish()
    name = f"tiny-{i:05d}.jar"
    with open(os.path.join(plan["dir"], name), "wb") as f:
        f.write(data)
    return name, len(data), jar.entries, jar.uncompressed


def toolCanRead(path):
    """True when the jar is a plain ZIP whose entries up to the descriptor read back with their
    CRC-32 and whose descriptor decodes, so that one odd system jar cannot end the run."""
    try:
        with zipfile.ZipFile(path) as archive:
            for info in archive.infolist():
                if info.compress_type not in (0, 8) or info.flag_bits & 1:
                    return False
                if info.file_size > 0xFFFFFFFF or info.header_offset > 0xFFFFFFFF:
                    return False
                data = archive.read(info)  # checks the CRC-32
                if info.filename in ("fabric.mod.json", "quilt.mod.json"):
                    json.loads(data.replace(b"\n", b""), parse_constant=float.__call__)
                    return True
                if info.filename == "META-INF/mods.toml":
                    tomllib.loads(data.decode())
        return True
    except Exception:
        return False


def systemJars(exclude):
    found = subprocess.run(["find", "/", "-xdev", "-name", "*.jar", "-type", "f", "-readable"],
                           capture_output=True, text=True).stdout.splitlines()
    seen, kept, skipped = set(), [], 0
    for path in sorted(found):
        if any(path.startswith(e + "/") for e in exclude):
            continue
        with open(path, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        if digest in seen:
            continue
        seen.add(digest)
        if toolCanRead(path):
            kept.append(path)
        else:
            skipped += 1
    return kept, skipped


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out", help="folder to create; the jars go to OUT/mods/")
    parser.add_argument("--seed", default="1")
    parser.add_argument("--jars", type=int, default=300, help="modpack jars (default 300)")
    parser.add_argument("--target-mb", type=float, default=450,
                        help="modpack size on disk in MB (10^6 bytes; default 450)")
    parser.add_argument("--system-jars", action="store_true",
                        help="also copy the machine's own jars (find / -xdev -name '*.jar')")
    parser.add_argument("--exclude", action="append", default=[],
                        help="folder whose jars --system-jars leaves out (repeatable)")
    parser.add_argument("--tiny", type=int, nargs="?", const=5000, default=None,
                        help="build N tiny jars instead (default N 5000)")
    parser.add_argument("--loader", choices=("fabric", "quilt", "forge", "legacy"), default="fabric",
                        help="the tiny jars' descriptor; legacy: mcmod.info and an @Mod class (default fabric)")
    parser.add_argument("--jobs", type=int, default=min(6, os.cpu_count() or 1))
    args = parser.parse_args()

    if os.path.exists(args.out):
        sys.exit(f"make_workload: {args.out} exists")
    building = args.out + ".part"
    modsDir = os.path.join(building, "mods")
    os.makedirs(modsDir)
    if args.tiny is not None:
        plans = [{"seed": args.seed, "key": i, "dir": modsDir, "loader": args.loader}
                 for i in range(args.tiny)]
        work = buildTinyJar
    else:
        plans = modpackSpecs(args, modsDir)
        work = buildJar
    with multiprocessing.Pool(args.jobs) as pool:
        results = pool.map(work, plans, chunksize=1 if work is buildJar else 64)
    names = [r[0] for r in results]
    assert len(set(names)) == len(names), "two jars share a file name"
    total, entries, uncompressed = (sum(r[i] for r in results) for i in (1, 2, 3))
    system = 0
    if args.system_jars:
        kept, skipped = systemJars([os.path.abspath(e) for e in args.exclude + [building]])
        for index, path in enumerate(kept):
            target = os.path.join(modsDir, f"system-{index:04d}-{os.path.basename(path)}")
            with open(path, "rb") as source, open(target, "wb") as copy:
                data = source.read()
                copy.write(data)
            total += len(data)
            system += 1
        print(f"make_workload: {system} system jars copied, {skipped} left out "
              f"(not plain ZIP or descriptor would not decode)", file=sys.stderr)
    summary = (f"jars {len(results) + system}  generated {len(results)}  system {system}  "
               f"bytes {total}  generated-entries {entries}  generated-uncompressed {uncompressed}  "
               f"seed {args.seed}\n")
    with open(os.path.join(building, "summary.txt"), "w") as f:
        f.write(summary)
    os.rename(building, args.out)
    sys.stderr.write("make_workload: " + summary)


if __name__ == "__main__":
    main()
