"""Reference TEA, XTEA and XXTEA, written from the designers' published C code with the cycle count
as a parameter. Before answering it checks itself against the published vectors of the standard cycle
counts, so the 64-cycle results it prints rest on a verified implementation.

usage: tea_reference.py tea|xtea|xxtea ecb|cbc|none KEYHEX IVHEX DATAHEX CYCLES   (big-endian words)
"""
import sys

M = 0xFFFFFFFF
DELTA = 0x9E3779B9


def tea_block(v, k, cycles):
    a, b = v
    s = 0
    for _ in range(cycles):
        s = (s + DELTA) & M
        a = (a + ((((b << 4) + k[0]) & M) ^ ((b + s) & M) ^ (((b >> 5) + k[1]) & M))) & M
        b = (b + ((((a << 4) + k[2]) & M) ^ ((a + s) & M) ^ (((a >> 5) + k[3]) & M))) & M
    return [a, b]


def xtea_block(v, k, cycles):
    a, b = v
    s = 0
    for _ in range(cycles):
        a = (a + (((((b << 4) & M) ^ (b >> 5)) + b) & M ^ ((s + k[s & 3]) & M))) & M
        s = (s + DELTA) & M
        b = (b + (((((a << 4) & M) ^ (a >> 5)) + a) & M ^ ((s + k[(s >> 11) & 3]) & M))) & M
    return [a, b]


def xxtea(v, k, cycles):
    v = list(v)
    n = len(v)
    s = 0
    z = v[n - 1]
    for _ in range(cycles):
        s = (s + DELTA) & M
        e = (s >> 2) & 3
        for p in range(n):
            y = v[(p + 1) % n]
            mx = ((((z >> 5) ^ ((y << 2) & M)) + ((y >> 3) ^ ((z << 4) & M))) & M) ^ \
                 (((s ^ y) + (k[(p & 3) ^ e] ^ z)) & M)
            v[p] = (v[p] + mx) & M
            z = v[p]
    return v


def words(data):
    return [int.from_bytes(data[i:i + 4], 'big') for i in range(0, len(data), 4)]


def unwords(ws):
    return b''.join(w.to_bytes(4, 'big') for w in ws)


def self_check():
    zero_key = [0, 0, 0, 0]
    ok = tea_block([0, 0], zero_key, 32) == [0x41EA3A0A, 0x94BAA940]
    ok &= xtea_block([0, 0], zero_key, 32) == [0xDEE9D4D8, 0xF7131ED9]
    ok &= xtea_block([0x41424344, 0x45464748], [0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F], 32) == \
        [0x497DF3D0, 0x72612CB5]
    ok &= xxtea([0, 0], zero_key, 6 + 52 // 2) == [0x053704AB, 0x575D8C80]
    if not ok:
        sys.exit("reference implementation does not reproduce the published vectors")


def main():
    self_check()
    algorithm, mode, key_hex, iv_hex, data_hex, cycles = sys.argv[1:]
    key = words(bytes.fromhex(key_hex))
    data = bytes.fromhex(data_hex)
    cycles = int(cycles)
    if algorithm == 'xxtea':
        print(unwords(xxtea(words(data), key, cycles)).hex().upper())
        return
    block = tea_block if algorithm == 'tea' else xtea_block
    chain = bytes.fromhex(iv_hex)
    out = b''
    for i in range(0, len(data), 8):
        piece = data[i:i + 8]
        if mode == 'cbc':
            piece = bytes(x ^ y for x, y in zip(piece, chain))
        piece = unwords(block(words(piece), key, cycles))
        chain = piece
        out += piece
    print(out.hex().upper())


main()
