#!/usr/bin/env python3
"""Prints the target path a Windows shortcut (.lnk) points at.

Reads the shell-link format's link-info structure: the local base path plus
the common path suffix, Unicode where the link carries it. A shortcut
without link info (one to a network share or a shell folder) is refused
with status 1.

usage: lnk_target.py FILE.lnk
"""
import struct
import sys

HEADER_SIZE = 0x4C
HAS_ID_LIST = 0x1
HAS_LINK_INFO = 0x2
VOLUME_ID_AND_LOCAL_BASE_PATH = 0x1


def ansi_at(data, offset):
    return data[offset:data.index(b"\0", offset)].decode("latin-1")


def unicode_at(data, offset):
    end = offset
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[offset:end].decode("utf-16-le")


def target(data):
    if len(data) < HEADER_SIZE or struct.unpack_from("<I", data, 0)[0] != HEADER_SIZE:
        raise ValueError("not a shell link")
    flags = struct.unpack_from("<I", data, 0x14)[0]
    offset = HEADER_SIZE
    if flags & HAS_ID_LIST:
        offset += 2 + struct.unpack_from("<H", data, offset)[0]
    if not flags & HAS_LINK_INFO:
        raise ValueError("the link has no link info")
    info = data[offset:offset + struct.unpack_from("<I", data, offset)[0]]
    header_size, info_flags, _, base, _, suffix = struct.unpack_from("<6I", info, 4)
    if not info_flags & VOLUME_ID_AND_LOCAL_BASE_PATH:
        raise ValueError("the link has no local path")
    if header_size >= 0x24:
        base_w, suffix_w = struct.unpack_from("<2I", info, 28)
        return unicode_at(info, base_w) + (unicode_at(info, suffix_w) if suffix_w else "")
    return ansi_at(info, base) + ansi_at(info, suffix)


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    try:
        print(target(data))
    except (ValueError, struct.error) as error:
        print(f"{sys.argv[1]}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
