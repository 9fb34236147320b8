#!/usr/bin/env python3
"""Writes checksum_vectors.txt: reference values for the checksum tests, computed here from the
public definitions alone (standard library only), independently of the library's code.

- CRC-32C (CRC-32/ISCSI, RFC 3720): reflected polynomial 0x82F63B78, register and final XOR
  0xFFFFFFFF, one table look-up per byte. CRC-32 (CRC-32/ISO-HDLC) likewise with 0xEDB88320.
- Crc file: 00 01 | 02 | 00 00 02 00, then the big-endian CRC-32C of every 512-byte chunk.
- MD5-of-MD5-of-CRC: block digest = MD5 of the block's big-endian chunk CRCs; file digest = MD5 of
  the block digests zero-padded to 32 bytes, else to the next power of two (the backing array of
  Hadoop's DataOutputBuffer).
- Composite CRC: CRC(A.B) = CRC(A) * x^(8|B|) + CRC(B) in GF(2)[x] mod the polynomial, with the
  reflected representation (0x80000000 = 1).

Test data is a byte stream from a 31-bit linear congruential generator:
x = (x * 1103515245 + 12345) mod 2^31 from the seed, byte = (x >> 16) & 0xFF.

Usage: checksum_vectors.py [--check] [output]; --check compares with the file instead of writing.
"""
import hashlib
import os
import sys

POLY_C = 0x82F63B78
POLY_32 = 0xEDB88320


def table(poly):
    t = []
    for n in range(256):
        c = n
        for _ in range(8):
            c = (c >> 1) ^ poly if c & 1 else c >> 1
        t.append(c)
    return t


TABLE_C = table(POLY_C)
TABLE_32 = table(POLY_32)


def crc(data, tab):
    r = 0xFFFFFFFF
    for b in data:
        r = tab[(r ^ b) & 0xFF] ^ (r >> 8)
    return r ^ 0xFFFFFFFF


def crc32c(data):
    return crc(data, TABLE_C)


def lcg_bytes(length, seed):
    x = seed
    out = bytearray()
    for _ in range(length):
        x = (x * 1103515245 + 12345) % (1 << 31)
        out.append((x >> 16) & 0xFF)
    return bytes(out)


def chunk_crcs(data, chunk=512):
    return b"".join(crc32c(data[i:i + chunk]).to_bytes(4, "big") for i in range(0, len(data), chunk))


def crc_file(data):
    return bytes([0x00, 0x01, 0x02, 0x00, 0x00, 0x02, 0x00]) + chunk_crcs(data)


def md5_padded(stream):
    target = 32
    while target < len(stream):
        target *= 2
    return hashlib.md5(stream + bytes(target - len(stream))).digest()


def gf_multiply(p, q, m=POLY_C):
    s, px, term = 0, p, 0x80000000
    while term:
        if q & term:
            s ^= px
        px = (px >> 1) ^ m if px & 1 else px >> 1
        term >>= 1
    return s


def monomial(n, m=POLY_C):
    # x^(8n): repeated multiplication by x^8, written without square-and-multiply.
    r, x8 = 0x80000000, 0x00800000
    base, e = x8, n
    while e:
        if e & 1:
            r = gf_multiply(r, base, m)
        base = gf_multiply(base, base, m)
        e >>= 1
    return r


def compose(a, b, length_b):
    return gf_multiply(a, monomial(length_b)) ^ b


def lines():
    out = []
    add = out.append
    add("crc32c-check %08x" % crc32c(b"123456789"))
    add("crc32-check %08x" % crc(b"123456789", TABLE_32))
    add("crc32c-empty %08x" % crc32c(b""))
    add("rfc3720-zeros %08x" % crc32c(bytes(32)))
    add("rfc3720-ones %08x" % crc32c(bytes([0xFF] * 32)))
    add("rfc3720-incrementing %08x" % crc32c(bytes(range(32))))
    add("rfc3720-decrementing %08x" % crc32c(bytes(range(31, -1, -1))))
    add("crc32c-512-zeros %08x" % crc32c(bytes(512)))
    block = bytes(i % 251 for i in range(1500))
    add("mod251-1500-crcfile %s" % crc_file(block).hex())
    add("mod251-1500-block-md5 %s" % hashlib.md5(chunk_crcs(block)).hexdigest())
    add("mod251-1500-file-md5 %s" % md5_padded(hashlib.md5(chunk_crcs(block)).digest()).hex())
    add("mod251-1500-composite %08x" % crc32c(block))
    add("empty-file-md5 %s" % md5_padded(b"").hex())
    for n in (0, 1, 4, 512, 1500, 32767, 65536):
        add("monomial %d %08x" % (n, monomial(n)))
    add("compose abc def %08x %08x %08x" % (crc32c(b"abc"), crc32c(b"def"), compose(crc32c(b"abc"), crc32c(b"def"), 3)))
    add("crc32c abcdef %08x" % crc32c(b"abcdef"))
    # Crc files and block results of LCG data of several lengths (seed = length).
    for length in (1, 511, 512, 513, 1025, 4113):
        data = lcg_bytes(length, length)
        add("lcg %d crcfile %s" % (length, crc_file(data).hex()))
        add("lcg %d block-md5 %s" % (length, hashlib.md5(chunk_crcs(data)).hexdigest()))
        add("lcg %d crc32c %08x" % (length, crc32c(data)))
    # Padding: k digests, digest j = MD5 of the single byte j.
    for k in range(6):
        stream = b"".join(hashlib.md5(bytes([j])).digest() for j in range(k))
        add("md5-padding %d %s" % (k, md5_padded(stream).hex()))
    # A file of 3000 LCG bytes (seed 7) in 1024-byte blocks: both file checksums.
    data = lcg_bytes(3000, 7)
    blocks = [data[i:i + 1024] for i in range(0, len(data), 1024)]
    stream = b"".join(hashlib.md5(chunk_crcs(b)).digest() for b in blocks)
    add("file3000-bs1024 md5md5crc %s" % md5_padded(stream).hex())
    add("file3000-bs1024 composite %08x" % crc32c(data))
    return "\n".join(out) + "\n"


def main():
    args = sys.argv[1:]
    check = "--check" in args
    args = [a for a in args if a != "--check"]
    path = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "checksum_vectors.txt")
    text = lines()
    if check:
        with open(path) as f:
            if f.read() != text:
                print("vectors differ from " + path)
                return 1
        return 0
    with open(path, "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
