#!/usr/bin/env python3
"""Reference file checksums from a file's bytes, standard library only.

MD5MD5CRC: one CRC-32C per 512-byte chunk of the file (the last chunk may be shorter), 4 bytes
big-endian each; the values are grouped into logical blocks of block_size / 512 values; each
group's MD5 is appended to a digest stream, which is padded with zero bytes to the larger of 32
and the next power of two at least its length, and digested once more.
COMPOSITE_CRC: the CRC-32C of the file's bytes.

The test data are bytes (i * 131 + 7) % 251 for i in 0 .. length - 1.
Usage: md5md5crc_reference.py LENGTH BLOCK_SIZE
"""
import hashlib
import sys


def crc32c(data):
    crc = 0xFFFFFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ (0x82F63B78 if crc & 1 else 0)
    return crc ^ 0xFFFFFFFF


def test_data(length):
    return bytes((i * 131 + 7) % 251 for i in range(length))


def md5md5crc(data, block_size):
    values = b"".join(crc32c(data[o:o + 512]).to_bytes(4, "big") for o in range(0, len(data), 512))
    per_block = block_size // 512 * 4
    stream = b"".join(hashlib.md5(values[o:o + per_block]).digest() for o in range(0, len(values), per_block))
    size = 32
    while size < len(stream):
        size *= 2
    return hashlib.md5(stream + b"\0" * (size - len(stream))).hexdigest()


if __name__ == "__main__":
    length, block_size = int(sys.argv[1]), int(sys.argv[2])
    data = test_data(length)
    print("md5md5crc", md5md5crc(data, block_size))
    print("composite 0x%08x" % crc32c(data))
