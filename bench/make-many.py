#!/usr/bin/python3
"""Writes an installation of many small files and the list that names them, for
bench/many-files.sh.

    make-many.py COUNT DIR    DIR/install/data/dNNNN/fNNNNNNN.dat: COUNT files of 1 to 10 kB
                              of random bytes, 200 per folder; DIR/release/files.xml: one
                              critical entry per file (path, MD5 and size only)

The names and sizes depend only on COUNT.
"""
import hashlib
import os
import sys


def main():
    count, top = int(sys.argv[1]), sys.argv[2]
    install = os.path.join(top, "install")
    release = os.path.join(top, "release")
    os.makedirs(release, exist_ok=True)
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "<files>", '  <release timestamp="41D0000000000000" />']
    for i in range(count):
        folder = f"data/d{i // 200:04d}"
        if i % 200 == 0:
            os.makedirs(os.path.join(install, folder), exist_ok=True)
        relative = f"{folder}/f{i:07d}.dat"
        data = os.urandom(1000 + (i * 7919) % 9001)
        with open(os.path.join(install, relative), "wb") as out:
            out.write(data)
        path = relative.replace("/", "\\")
        lines.append(f'  <critical path="{path}" hash="{hashlib.md5(data).hexdigest()}" size="{len(data)}" />')
    lines.append("</files>")
    with open(os.path.join(release, "files.xml"), "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
