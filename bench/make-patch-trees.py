#!/usr/bin/python3
"""Writes the two releases of the patch benchmark, made of the system's libraries (so that
they compress like program data):

    make-patch-trees.py V1_DIR V2_DIR [V3_DIR]

V1: "pack.dat" of 1 GiB and 2 000 small files of 2 to 60 kB, plus "game", the executable the
runs name. V2, 210 kB of change: 24 scattered 4 KiB pieces of the pack overwritten and
1 KiB inserted into it, 512 bytes changed in each of 20 small files, five new files of
20 kB. V3, when asked for, changes V2 as much again, in other places and files. Every change
is random bytes (which compress to nothing). The names, places and sizes depend only on the
seed; the content on the libraries installed.
"""
import importlib.util
import os
import random
import shutil
import sys

PACK = 1 << 30
SMALL = 2000


def library_bytes():
    """make-game.py's stream of the system's library files."""
    found = importlib.util.spec_from_file_location("make_game", os.path.join(os.path.dirname(__file__), "make-game.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module.LibraryBytes()


def main(v1, v2):
    rng = random.Random(20)
    source = library_bytes()
    for top in (v1, v2):
        shutil.rmtree(top, ignore_errors=True)
        os.makedirs(os.path.join(top, "data"))

    overwrites = sorted(rng.randrange(0, PACK - 4096) for _ in range(24))
    insertion = rng.randrange(0, PACK)
    edits = {o: rng.randbytes(4096) for o in overwrites}
    inserted = rng.randbytes(1024)
    with open(os.path.join(v1, "data/pack.dat"), "wb") as old, open(os.path.join(v2, "data/pack.dat"), "wb") as new:
        done = 0
        step = 4 << 20
        while done < PACK:
            n = min(step, PACK - done)
            block = bytearray(source.read(n))
            old.write(block)
            for o, piece in edits.items():
                if o < done + len(block) and o + len(piece) > done:
                    for i in range(len(piece)):
                        if done <= o + i < done + len(block):
                            block[o + i - done] = piece[i]
            if done <= insertion < done + len(block):
                at = insertion - done
                block[at:at] = inserted
            new.write(block)
            done += n

    changed = set(rng.sample(range(SMALL), 20))
    for i in range(SMALL):
        size = rng.randrange(2000, 60001)
        name = "data/d%02d/f%04d.bin" % (i // 100, i)
        data = source.read(size)
        for top in (v1, v2):
            os.makedirs(os.path.join(top, os.path.dirname(name)), exist_ok=True)
        with open(os.path.join(v1, name), "wb") as f:
            f.write(data)
        if i in changed:
            at = rng.randrange(0, size - 512)
            data = data[:at] + rng.randbytes(512) + data[at + 512:]
        with open(os.path.join(v2, name), "wb") as f:
            f.write(data)
    for i in range(5):
        with open(os.path.join(v2, "data/new%d.bin" % i), "wb") as f:
            f.write(rng.randbytes(20000))
    for top in (v1, v2):
        with open(os.path.join(top, "game"), "w") as f:
            f.write("#!/bin/sh\necho playing\n")
        os.chmod(os.path.join(top, "game"), 0o755)


def next_release(before, after, rng, new_name):
    """after: before with another change of V2's shape (new files named new_name % i)."""
    shutil.rmtree(after, ignore_errors=True)
    shutil.copytree(before, after)
    overwrites = sorted(rng.randrange(0, PACK - 4096) for _ in range(24))
    insertion = rng.randrange(0, PACK)
    with open(os.path.join(before, "data/pack.dat"), "rb") as old, open(os.path.join(after, "data/pack.dat"), "wb") as new:
        done = 0
        while True:
            block = bytearray(old.read(4 << 20))
            if not block:
                break
            for o in overwrites:
                if o < done + len(block) and o + 4096 > done:
                    lo, hi = max(o, done), min(o + 4096, done + len(block))
                    block[lo - done:hi - done] = rng.randbytes(hi - lo)
            if done <= insertion < done + len(block):
                at = insertion - done
                block[at:at] = rng.randbytes(1024)
            new.write(block)
            done += len(block)
    for i in sorted(rng.sample(range(SMALL), 20)):
        name = os.path.join(after, "data/d%02d/f%04d.bin" % (i // 100, i))
        with open(name, "rb") as f:
            data = f.read()
        at = rng.randrange(0, len(data) - 512)
        with open(name, "wb") as f:
            f.write(data[:at] + rng.randbytes(512) + data[at + 512:])
    for i in range(5):
        with open(os.path.join(after, new_name % i), "wb") as f:
            f.write(rng.randbytes(20000))


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
    if len(sys.argv) == 4:
        next_release(sys.argv[2], sys.argv[3], random.Random(30), "data/newer%d.bin")
