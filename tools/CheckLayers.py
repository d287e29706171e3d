#!/usr/bin/env python3
"""Checks that every include in the layered folders runs downward.

The layers, lowest first: formats, platform, the engine's root, then its
rooms digest, set, recovery and ops, then terminal and ui; the programs
(carvex, vimbrel, cli) sit on top, side by side, and never include one
another. A file may include its own folder and anything below it. A
folder named windows/ belongs to the folder around it, and code that only
Windows compiles lives in such a folder. Prints each include that runs
back up (or sideways between programs) and exits 1 if there is any; with
--graph, prints the folders and what each includes.
"""
import os
import re
import sys

LAYERS = [
    "formats", "platform", "engine", "engine/digest", "engine/set",
    "engine/recovery", "engine/ops", "terminal", "ui",
]
PROGRAMS = ["carvex", "vimbrel", "cli"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
WINDOWS_ONLY = re.compile(r'#\s*include\s+<(windows|winbase|commctrl|commdlg|shellapi|bcrypt)\.h>', re.I)


def windows_only(name, text):
    # A Windows header outside a _WIN32 condition, or a name that says so:
    # a shared file keeps its few Windows lines behind the condition.
    first = WINDOWS_ONLY.search(text)
    guarded = re.search(r'#\s*if(def\s+_WIN32|\s+defined\s*\(?\s*_WIN32)', text)
    return "Windows" in name or (first is not None and (guarded is None or guarded.start() > first.start()))


def folder_of(path):
    parts = os.path.dirname(path).split("/")
    parts = [p for p in parts if p != "windows"]
    folder = "/".join(parts)
    for layer in sorted(LAYERS + PROGRAMS, key=len, reverse=True):
        if folder == layer or folder.startswith(layer + "/"):
            return layer
    return None


def rank(folder):
    if folder in PROGRAMS:
        return len(LAYERS)
    return LAYERS.index(folder)


def main(root):
    problems = []
    graph = {}
    for top in LAYERS[:2] + ["engine", "terminal", "ui"] + PROGRAMS:
        base = os.path.join(root, top)
        for dirpath, _, names in os.walk(base):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp", ".c")):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), root)
                own = folder_of(path)
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    text = f.read()
                if "/windows/" not in "/" + path and windows_only(name, text):
                    problems.append(f"{path}: Windows-only code outside a windows/ folder")
                for target in INCLUDE.findall(text):
                    other = folder_of(target)
                    if other is None:
                        continue  # a file of the same folder, or a generated one
                    graph.setdefault(own, set()).add(other)
                    if other == own:
                        continue
                    if own in PROGRAMS and other in PROGRAMS:
                        problems.append(f"{path}: includes {target}, another program's")
                    elif rank(other) > rank(own):
                        problems.append(f"{path}: includes {target}, which is above {own}/")
    if "--graph" in sys.argv:
        for folder in LAYERS + PROGRAMS:
            print(f"{folder:16} -> {', '.join(sorted(graph.get(folder, ()), key=rank)) or '-'}")
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    sys.exit(main(args[0] if args else os.path.join(os.path.dirname(__file__), "..")))
