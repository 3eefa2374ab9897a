"""Reference derivations of the key-data commands, written from their definitions (bit-by-bit CRC,
DES from python3-cryptography). argv: the installation constants and one case, both as JSON; prints the
expected `retval` as JSON."""
import json
import sys
import warnings

warnings.simplefilter('ignore')
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402

C = json.loads(sys.argv[1])
case = json.loads(sys.argv[2])


def area(text, n):
    b = bytes.fromhex(text)
    return b + bytes(n - len(b))


def des(key, block, encrypt=True):
    c = Cipher(algorithms.TripleDES(bytes(key)), modes.ECB())
    op = c.encryptor() if encrypt else c.decryptor()
    return op.update(bytes(block)) + op.finalize()


def crc8(start, data):
    crc = start
    for value in data:
        for bit in range(7, -1, -1):
            feedback = ((crc >> 7) ^ (value >> bit)) & 1
            crc = (crc << 1) & 0xFF
            if feedback:
                crc ^= 0x1D
    return crc


def hexu(b):
    return bytes(b).hex().upper()


uid = area(case['uid'], 10)
u0, u1, u2, u3 = uid[:4]
data = case['data']
kind = case['command']
t = case['type']

if kind == 405 and t == 0:
    key = area(data['key'], 6)
    U = int.from_bytes(bytes([u0, u1, u2, u3]), 'little')
    rotated = ((U << 16) | (U >> 16)) & 0xFFFFFFFF
    low = int.from_bytes(key[:4], 'little') ^ rotated ^ C['mask32']
    result = hexu(low.to_bytes(4, 'little') + bytes([key[4] ^ u2, key[5] ^ u3 ^ C['byteMask']]))
elif kind == 405 and t == 1:
    key = area(data['key'], 4)
    result = hexu(crc8(s, key + bytes([u0, u1, u2, u3])) for s in C['crcStarts'])
elif kind == 405 and t == 2:
    s, c = data['sector'], data['code']
    d = area(data['dealer'], 3)
    o = [((u3 >> 2) | ((u2 ^ u1) << 6)), ((u2 >> 2) | (u3 << 6)), ((u1 >> 2) | (u2 << 6)),
         ((u0 >> 2) | (u1 << 6)), ((u0 << 6) | ((u3 ^ u0) >> 2)), (((u3 ^ u0) << 6) | ((u2 ^ u1) >> 2))]
    o = [x & 0xFF for x in o]
    if s == 0:
        o = [x ^ y for x, y in zip(o, C['sector0'])]
    else:
        w = (((~s) << 4) | s) & 0xFF
        o[0] ^= d[0]
        o[1] ^= d[1]
        o[2] ^= (c >> 8) ^ d[0]
        o[3] ^= d[2] ^ (c & 0xFF)
        o[4] ^= w ^ C['sectorTweak'][0]
        o[5] ^= w ^ (c & 0xFF) ^ C['sectorTweak'][1]
    result = hexu(o)
elif kind == 406 and t == 0:
    H = ('%02X%02X%02X%02X' % (u3, u2, u1, u0)).encode()
    names = ['ACK_USER', 'ACK_KEY', 'ACK_CODE', 'ACK_JXS']
    result = {n: hexu(a ^ b for a, b in zip(label.encode()[3:11], H)) for n, label in zip(names, C['labels'])}
    dc, p = data['dealerCode'], area(data['dealerParam'], 4)
    result['EAK'] = hexu([(dc >> 8) ^ H[0], (dc & 0xFF) ^ H[1], H[2], (data['code'] & 0xFF) ^ H[3],
                          p[0] ^ H[4], p[1] ^ H[5], p[2] ^ H[6], p[3] ^ H[7]])
elif kind == 406 and t == 1:
    s = area(data['sysKey'], 6)
    result = {}
    for k, name in enumerate(['ACK', 'EAK2', 'EAK4', 'PK1', 'LK1', 'TAC']):
        b = (s[0] + 1) & 0xFF if k == 0 else s[0]
        k1 = [b ^ ((u2 + u1 + u3) & 0xFF), u0 ^ u1 ^ u2 ^ s[1], s[2] ^ ((u2 + u0) & 0xFF), s[3] ^ ((u3 + u1) & 0xFF),
              s[4] ^ u1 ^ u3, ((C['tweaks'][k] + s[5]) & 0xFF) ^ u0 ^ u2, b, s[1]]
        r1 = des(k1, [u0, u1, u2, u3, b, s[1]] + C['filler'])
        r2 = des(k1, r1)
        block = bytes([u0, u1, u2, u3] * 2)
        result[name] = hexu(des(r1 + r2, block + bytes(x ^ 0xFF for x in block)))
    result['PIN'] = C['pinB']
else:
    s = area(data['sysKey'], 8)
    block = bytes([u0, u1, u2, u3] * 2)
    master = des(s, block) + des(s, block, False)
    result = {'ACK': hexu(master)}
    for name, (perm, mask) in zip(['AMK', 'PUK', 'RPK', 'PK1', 'PK2', 'LK1', 'LK2', 'TAC'], C['shuffles']):
        result[name] = hexu(master[perm[i]] ^ (0xFF if (mask >> i) & 1 else 0) for i in range(16))
    result['PIN'] = C['pinA']

print(json.dumps(result))
