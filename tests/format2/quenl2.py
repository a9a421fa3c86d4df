"""An independent reader and writer of container format 2, written from
docs/container-format-2.md alone (PyNaCl for XChaCha20-Poly1305 and BLAKE2b, argon2-cffi for
Argon2id)."""
import struct
import unicodedata

from argon2.low_level import Type, hash_secret_raw
from nacl.bindings import (crypto_aead_xchacha20poly1305_ietf_decrypt,
                           crypto_aead_xchacha20poly1305_ietf_encrypt)
from nacl.exceptions import CryptoError
from nacl.hash import blake2b
import nacl.encoding

MAGIC = bytes([0x89, 0x51, 0x4E, 0x4C, 0x32, 0x0D, 0x0A, 0x1A])
HEADER = 168
CHUNK = 65536
TAG = 16
META = 1024
BODY = HEADER + META + TAG


class Damaged(Exception):
    """The container fails a check; where is 'header', 'name record' or a chunk number."""

    def __init__(self, where):
        super().__init__("damaged: %s" % where)
        self.where = where


class WrongPassword(Exception):
    pass


def password_bytes(text):
    b = unicodedata.normalize("NFC", text).encode("utf-8")
    if not 1 <= len(b) <= 256:
        raise ValueError("a password has 1 to 256 bytes")
    return b


def header_sum(h):
    return blake2b(h[:136], digest_size=32, encoder=nacl.encoding.RawEncoder)


def password_key(pw, salt, passes, mem_kib):
    return hash_secret_raw(pw, salt, time_cost=passes, memory_cost=mem_kib, parallelism=1,
                           hash_len=32, type=Type.ID, version=19)


def chunk_nonce(prefix, index, last):
    return prefix + struct.pack("<Q", index) + bytes([1 if last else 0])


def meta_nonce(prefix):
    return prefix + b"\xff" * 8 + b"\x02"


def parse_header(h):
    if len(h) < HEADER or h[:8] != MAGIC:
        raise Damaged("header")
    if header_sum(h) != h[136:168]:
        raise Damaged("header")
    version, size, chunk = struct.unpack_from("<HHI", h, 8)
    kdf, passes, mem, par = struct.unpack_from("<IIII", h, 32)
    if (version, size, chunk, h[31], kdf, par) != (2, HEADER, CHUNK, 0, 1, 1):
        raise Damaged("header")
    if not (1 <= passes <= 16 and 8 <= mem <= 1024 * 1024 and passes * mem <= 3 * 1024 * 1024):
        raise Damaged("header")
    return {"prefix": h[16:31], "passes": passes, "mem": mem, "salt": h[48:64],
            "wrap_nonce": h[64:88], "wrapped": h[88:136], "bound": h[:32], "wrap_ad": h[:88]}


def unwrap(hd, pkey):
    try:
        return crypto_aead_xchacha20poly1305_ietf_decrypt(hd["wrapped"], hd["wrap_ad"], hd["wrap_nonce"], pkey)
    except CryptoError:
        raise WrongPassword() from None


def decrypt(data, password):
    """Returns (name, source_size, plain bytes); raises Damaged or WrongPassword."""
    hd = parse_header(data[:HEADER])
    pkey = password_key(password_bytes(password), hd["salt"], hd["passes"], hd["mem"])
    fkey = unwrap(hd, pkey)
    try:
        meta = crypto_aead_xchacha20poly1305_ietf_decrypt(
            data[HEADER:BODY], hd["bound"], meta_nonce(hd["prefix"]), fkey)
    except CryptoError:
        raise Damaged("name record") from None
    size, nlen = struct.unpack_from("<QH", meta, 0)
    if nlen > META - 10:
        raise Damaged("name record")
    name = meta[10:10 + nlen].decode("utf-8", "surrogateescape")
    body = data[BODY:]
    if not body:
        raise Damaged(0)
    step = CHUNK + TAG
    count = (len(body) + step - 1) // step
    out = []
    for i in range(count):
        sealed = body[i * step:(i + 1) * step]
        last = i == count - 1
        try:
            plain = crypto_aead_xchacha20poly1305_ietf_decrypt(
                sealed, hd["bound"], chunk_nonce(hd["prefix"], i, last), fkey)
        except CryptoError:
            raise Damaged(i) from None
        if last and i > 0 and not plain:
            raise Damaged(i)
        out.append(plain)
    plain = b"".join(out)
    if len(plain) > size:
        raise Damaged(count - 1)
    return name, size, plain


def encrypt(plain, password, name, passes, mem_kib, salt, prefix, wrap_nonce, file_key):
    """A container of plain; the random parts are given (the caller draws them)."""
    assert len(salt) == 16 and len(prefix) == 15 and len(wrap_nonce) == 24 and len(file_key) == 32
    h = bytearray(MAGIC + struct.pack("<HHI", 2, HEADER, CHUNK) + prefix + b"\0")
    h += struct.pack("<IIII", 1, passes, mem_kib, 1) + salt + wrap_nonce
    pkey = password_key(password_bytes(password), salt, passes, mem_kib)
    h += crypto_aead_xchacha20poly1305_ietf_encrypt(file_key, bytes(h[:88]), wrap_nonce, pkey)
    h += header_sum(bytes(h))
    h = bytes(h)
    nb = name.encode("utf-8", "surrogateescape")[:META - 10]
    meta = struct.pack("<QH", len(plain), len(nb)) + nb
    meta += b"\0" * (META - len(meta))
    out = [h, crypto_aead_xchacha20poly1305_ietf_encrypt(meta, h[:32], meta_nonce(prefix), file_key)]
    count = max(1, (len(plain) + CHUNK - 1) // CHUNK)
    for i in range(count):
        out.append(crypto_aead_xchacha20poly1305_ietf_encrypt(
            plain[i * CHUNK:(i + 1) * CHUNK], h[:32], chunk_nonce(prefix, i, i == count - 1), file_key))
    return b"".join(out), pkey
