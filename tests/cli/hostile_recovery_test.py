#!/usr/bin/env python3
"""Recovery files from a hostile sender, against the real carvex-cli.

Each case lays out a set with its recovery files, spoils something (packet
lengths, slice sizes, counts, names, duplicated and damaged volumes, links,
FIFOs), runs one command, and prints a row: the exit status, the first line
of what it said, the time and the peak memory. It fails when a command does
not end in time, ends with another status than expected, or changes
anything in the folder (or the one beside it) but the set's own pieces.

usage: hostile_recovery_test.py CARVEX_CLI WORK_FOLDER
"""
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import time

CLI = os.path.abspath(sys.argv[1])
WORK = os.path.abspath(sys.argv[2])
TIME_LIMIT = 120  # a command still running then is taken as hung

MAGIC = b"PAR2\0PKT"
TYPE_MAIN = b"PAR 2.0\0Main\0\0\0\0"
TYPE_FILE = b"PAR 2.0\0FileDesc"
TYPE_RECOVERY = b"PAR 2.0\0RecvSlic"


def packet(set_id, kind, body):
    hashed = set_id + kind + body
    return MAGIC + struct.pack("<Q", 64 + len(body)) + hashlib.md5(hashed).digest() + hashed


def main_body(slice_size, ids):
    return struct.pack("<QI", slice_size, len(ids)) + b"".join(ids)


def description(name, length, content=b""):
    head = hashlib.md5(content[:16384]).digest()
    raw = name.encode()
    file_id = hashlib.md5(head + struct.pack("<Q", length) + raw).digest()
    raw += b"\0" * (-len(raw) % 4)
    body = file_id + hashlib.md5(content).digest() + head + struct.pack("<Q", length) + raw
    return file_id, body


def stray_volume(names_lengths, slice_size=4, blocks=0):
    """A whole recovery set of its own: main packet, descriptions and
    |blocks| recovery packets of |slice_size| bytes (their data zeros)."""
    files = [description(n, l) for n, l in names_lengths]
    ids = sorted((f[0] for f in files), key=lambda i: int.from_bytes(i, "little"))
    body = main_body(slice_size, ids)
    set_id = hashlib.md5(body).digest()
    data = packet(set_id, TYPE_MAIN, body)
    for _, desc in files:
        data += packet(set_id, TYPE_FILE, desc)
    for e in range(blocks):
        data += packet(set_id, TYPE_RECOVERY, struct.pack("<I", e) + b"\0" * slice_size)
    return data


def snapshot(folder):
    seen = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, folder)
            if os.path.islink(path):
                seen[rel] = ("link", os.readlink(path))
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    seen[rel] = ("file", hashlib.sha256(f.read()).hexdigest(),
                                 os.stat(path).st_mode & 0o7777)
            elif not os.path.isdir(path):
                seen[rel] = ("other",)
    return seen


def run(folder, args):
    command = ["/usr/bin/time", "-f", "%M", CLI] + args
    start = time.monotonic()
    try:
        done = subprocess.run(command, cwd=folder, capture_output=True, text=True,
                              timeout=TIME_LIMIT, stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        return None, "(still running after %d s)" % TIME_LIMIT, TIME_LIMIT, 0
    seconds = time.monotonic() - start
    lines = done.stderr.strip().splitlines()
    peak_kb = int(lines[-1]) if lines and lines[-1].isdigit() else 0
    said = (done.stdout + "\n".join(lines[:-1])).strip().splitlines()
    return done.returncode, said, seconds, peak_kb


# --- the cases: each lays out its folder ("set/" with the set, "e/" beside
# it) and says what to run, the statuses it may end with, and which set
# pieces (by name) it may change.

def base_set(case_dir, recovery=2, size="100KB", extra=()):
    os.makedirs(os.path.join(case_dir, "set"))
    os.makedirs(os.path.join(case_dir, "e"))
    with open(os.path.join(case_dir, "e", "v"), "wb") as f:
        f.write(b"beside the set")
    source = os.path.join(case_dir, "set", "f.bin")
    with open(source, "wb") as f:
        f.write(os.urandom(250000))
    args = ["split", "f.bin", "--size", size] + (["--recovery", str(recovery)] if recovery else [])
    subprocess.run([CLI] + args + list(extra), cwd=os.path.join(case_dir, "set"), check=True,
                   capture_output=True)
    return os.path.join(case_dir, "set")


def write(path, data, mode="wb"):
    with open(path, mode) as f:
        f.write(data)


def flip(path, offset):
    with open(path, "r+b") as f:
        f.seek(offset)
        byte = f.read(1)
        f.seek(offset)
        f.write(bytes([byte[0] ^ 0x40]))


def case_huge_packet_length(d):
    s = base_set(d)
    write(os.path.join(s, "f.bin.vol09+01.par2"),
          MAGIC + struct.pack("<Q", 1 << 62) + os.urandom(48) + b"\0" * 200)
    os.remove(os.path.join(s, "f.bin.001"))
    return ["repair", "f.bin.000"], {0}, {"f.bin.001"}


def case_huge_slice(d):
    s = base_set(d, recovery=0)
    write(os.path.join(s, "f.bin.par2"), stray_volume([("f.bin.001", 1000)], slice_size=1 << 62))
    os.remove(os.path.join(s, "f.bin.001"))
    return ["repair", "f.bin.000"], {1}, set()


def case_source_named(d):
    s = base_set(d, recovery=0)
    write(os.path.join(s, "f.bin.vol00+01.par2"), stray_volume([("f.bin", 0)]))
    return ["repair", "f.bin.000"], {0, 1}, set()


def case_other_names(d):
    s = base_set(d)
    os.remove(os.path.join(s, "f.bin.002"))
    write(os.path.join(s, "f.bin.vol07+01.par2"),
          stray_volume([("notes.txt", 0), ("f.bin.sha256", 0), ("../e/v", 0), ("f.bin", 0)]))
    return ["repair", "f.bin.000"], {0, 1}, {"f.bin.002"}


def case_link_out_of_folder(d):
    s = base_set(d)
    os.remove(os.path.join(s, "f.bin.001"))
    os.symlink("../e/v", os.path.join(s, "f.bin.001"))
    return ["repair", "f.bin.000"], {0}, {"f.bin.001"}


def case_dangling_link(d):
    s = base_set(d)
    os.remove(os.path.join(s, "f.bin.001"))
    os.symlink("../e/n", os.path.join(s, "f.bin.001"))
    return ["repair", "f.bin.000"], {0}, {"f.bin.001"}


def case_fifo_piece(d):
    s = base_set(d)
    os.remove(os.path.join(s, "f.bin.001"))
    os.mkfifo(os.path.join(s, "f.bin.001"))
    return ["verify", "f.bin.000"], {1}, set()


def case_fifo_volume(d):
    s = base_set(d)
    os.mkfifo(os.path.join(s, "f.bin.vol05+01.par2"))
    return ["verify", "f.bin.000"], {0}, set()


def case_packet_looking_junk(d):
    s = base_set(d)
    # Every 64 bytes a header whose packet would run to the file's end.
    size = 1 << 20
    junk = b"".join(MAGIC + struct.pack("<Q", size - at) + b"\0" * 48
                    for at in range(0, size, 64))
    write(os.path.join(s, "f.bin.vol08+01.par2"), junk)
    return ["verify", "f.bin.000"], {0}, set()


def case_many_descriptions(d):
    s = base_set(d, recovery=0)
    names = [("f.bin.%03d" % i, 4) for i in range(1, 1600)]
    write(os.path.join(s, "f.bin.par2"), stray_volume(names, slice_size=4, blocks=1600))
    return ["repair", "f.bin.000"], {0, 1}, set()


def case_duplicated_and_damaged_volumes(d):
    s = base_set(d)
    volume = os.path.join(s, "f.bin.vol00+01.par2")
    shutil.copy(volume, os.path.join(s, "f.bin.vol00+01.copy.par2"))
    shutil.copy(volume, os.path.join(s, "f.bin.vol10+01.par2"))
    flip(os.path.join(s, "f.bin.vol10+01.par2"), 5000)  # inside the recovery data
    os.remove(os.path.join(s, "f.bin.002"))
    return ["repair", "f.bin.000"], {0}, {"f.bin.002"}


def case_truncated_index(d):
    s = base_set(d, recovery=0)
    subprocess.run([CLI, "split", "f.bin", "--size", "100KB", "--recovery", "1"], cwd=s,
                   check=True, capture_output=True)
    for name in os.listdir(s):
        if ".vol" in name:
            os.remove(os.path.join(s, name))
    index = os.path.join(s, "f.bin.par2")
    with open(index, "r+b") as f:
        main_length = struct.unpack("<Q", f.read(16)[8:])[0]
        f.truncate(main_length)  # the main packet alone: no description left
    return ["verify", "f.bin.000"], {0}, set(), ["missing"]


CASES = [
    ("packet length 2^62", case_huge_packet_length),
    ("slice size 2^62", case_huge_slice),
    ("description names the source", case_source_named),
    ("descriptions name other files", case_other_names),
    ("piece links out of the folder", case_link_out_of_folder),
    ("piece is a dangling link", case_dangling_link),
    ("piece is a FIFO", case_fifo_piece),
    ("volume is a FIFO", case_fifo_volume),
    ("1 MiB of packet-looking bytes", case_packet_looking_junk),
    ("1,600 descriptions and blocks", case_many_descriptions),
    ("duplicated and damaged volumes", case_duplicated_and_damaged_volumes),
    ("index cut short, no volumes", case_truncated_index),
]


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    failures = []
    print("%-32s %6s %7s %9s  %s" % ("case", "status", "seconds", "peak KiB", "first line"))
    for number, (what, lay_out) in enumerate(CASES):
        case_dir = os.path.join(WORK, "case%02d" % number)
        args, statuses, may_change, *unsaid = lay_out(case_dir)
        before = snapshot(case_dir)
        status, said, seconds, peak = run(os.path.join(case_dir, "set"), args)
        after = snapshot(case_dir)
        first = said if isinstance(said, str) else (said[0] if said else "")
        print("%-32s %6s %7.2f %9d  %s" % (what, status, seconds, peak, first[:100]))
        if status not in statuses:
            failures.append("%s: status %s, expected %s: %s" % (what, status, sorted(statuses), said))
        for name in sorted(set(before) | set(after)):
            if before.get(name) == after.get(name):
                continue
            if name.startswith("set" + os.sep) and name[4:] in may_change:
                continue
            failures.append("%s: %s changed (%s -> %s)" % (what, name, before.get(name),
                                                           after.get(name)))
        for words in (unsaid[0] if unsaid else []):
            if any(words in line for line in said):
                failures.append("%s: said %r: %s" % (what, words, said))
        # A rebuilt piece is a file in the set's folder, never a link.
        for name in may_change:
            path = os.path.join(case_dir, "set", name)
            if status == 0 and (os.path.islink(path) or not os.path.isfile(path)):
                failures.append("%s: %s is not a rebuilt file" % (what, name))
    for failure in failures:
        print("FAIL " + failure)
    if not failures:
        shutil.rmtree(WORK, ignore_errors=True)
    print("%d passed, %d failed" % (len(CASES) - len({f.split(":")[0] for f in failures}),
                                    len({f.split(":")[0] for f in failures})))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
