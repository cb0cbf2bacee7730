#!/usr/bin/python3
"""Writes a game folder for the install benchmarks, filled with the bytes of the system's
libraries (so that it compresses like real program data, not like random or repeated text).

    make-game.py many SIZE_MB GAME_DIR   a few files over 10 MiB (one per 75 MB, 15 MiB each)
                                         and small ones of 4 to 156 KiB (about 1 000 per 100 MB)
    make-game.py one SIZE_MB GAME_DIR    a single file of SIZE_MB

The names and sizes depend only on the arguments; the content on the libraries installed.
Every folder also gets "game", the executable the runs name.
"""
import os
import sys

MB = 1000 * 1000
BIG = 15 * 1024 * 1024


def library_files():
    found = []
    for top in ("/usr/lib", "/usr/lib64"):
        for folder, subfolders, names in os.walk(top):
            subfolders.sort()
            for name in sorted(names):
                path = os.path.join(folder, name)
                if os.path.isfile(path) and not os.path.islink(path) and os.access(path, os.R_OK):
                    found.append(path)
    if not found:
        sys.exit("make-game.py: no readable files under /usr/lib")
    return found


class LibraryBytes:
    """An endless stream: the library files one after another, from the first again at the end."""

    def __init__(self):
        self.files = library_files()
        self.index = 0
        self.current = None

    def read(self, count):
        parts = []
        while count > 0:
            if self.current is None:
                self.current = open(self.files[self.index % len(self.files)], "rb")
                self.index += 1
            block = self.current.read(min(count, 1 << 20))
            if not block:
                self.current.close()
                self.current = None
                continue
            parts.append(block)
            count -= len(block)
        return b"".join(parts)


def write(path, size, source):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        while size > 0:
            block = source.read(min(size, 1 << 20))
            out.write(block)
            size -= len(block)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("many", "one"):
        sys.exit(__doc__)
    kind, total, game = sys.argv[1], int(sys.argv[2]) * MB, sys.argv[3]
    source = LibraryBytes()
    if kind == "one":
        write(os.path.join(game, "world.pak"), total, source)
    else:
        bigs = max(1, round(total / (75 * MB)))
        for i in range(bigs):
            write(os.path.join(game, "maps", f"big{i:02}.pak"), BIG, source)
        written, i = bigs * BIG, 0
        while written < total:
            size = min(4096 + (i * 7919) % (152 * 1024), total - written)
            write(os.path.join(game, "data", f"d{i // 100:03}", f"f{i:05}.bin"), size, source)
            written += size
            i += 1
    with open(os.path.join(game, "game"), "w") as out:
        out.write("#!/bin/sh\necho game\n")
    os.chmod(os.path.join(game, "game"), 0o755)


if __name__ == "__main__":
    main()
