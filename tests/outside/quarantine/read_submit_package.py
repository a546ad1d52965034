#!/usr/bin/env python3
"""Reads a submission package from its documented layout with nothing but zlib, and checks it.

usage: read_submit_package.py <package> <original file> <six expected texts...>
Layout: "DWSUBMIT", u32 version 1, u32 payload size, then one zlib stream of the payload:
six texts (u32 byte count + UTF-16LE) and the original bytes (u32 byte count + bytes).
"""
import struct
import sys
import zlib


def main():
    package_path, original_path, *expected = sys.argv[1:]
    if len(expected) != 6:
        sys.exit("six expected texts are needed")
    data = open(package_path, "rb").read()
    if data[:8] != b"DWSUBMIT":
        sys.exit("bad magic %r" % data[:8])
    version, payload_size = struct.unpack_from("<II", data, 8)
    if version != 1:
        sys.exit("unknown version %d" % version)
    payload = zlib.decompress(data[16:])
    if len(payload) != payload_size:
        sys.exit("payload is %d bytes, header says %d" % (len(payload), payload_size))
    at = 0
    fields = []
    for _ in range(7):
        (size,) = struct.unpack_from("<I", payload, at)
        at += 4
        fields.append(payload[at:at + size])
        at += size
    if at != len(payload):
        sys.exit("%d bytes after the last field" % (len(payload) - at))
    texts = [field.decode("utf-16-le") for field in fields[:6]]
    for index, (text, wanted) in enumerate(zip(texts, expected)):
        if text != wanted:
            sys.exit("text %d is %r, expected %r" % (index, text, wanted))
    if fields[6] != open(original_path, "rb").read():
        sys.exit("the packed bytes differ from the original file")
    print("package ok: %d bytes packed, %d original bytes" % (len(data), len(fields[6])))


if __name__ == "__main__":
    main()
