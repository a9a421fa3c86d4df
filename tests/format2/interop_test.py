"""quenlow-crypt against the independent reader of tests/format2/quenl2.py: the document's test
vector, containers in both directions byte for byte, and the damage table through the CLI."""
import atexit
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quenl2  # noqa: E402

BIN = os.path.abspath(sys.argv[1])
DOC = sys.argv[2]
PW = "Lange Passphrase mit Groß und klein 密码 " * 3  # beyond format 1's 16 characters
failures = []


def check(name, ok, detail=""):
    if not ok:
        failures.append(name)
        print("FAIL: %s %s" % (name, detail))


def run(*args):
    p = subprocess.run([BIN, *args], capture_output=True, text=True, stdin=subprocess.DEVNULL,
                       env={k: v for k, v in os.environ.items() if k != "QUENLOW_PASSWORD"})
    return p.returncode, p.stdout.strip(), p.stderr.strip()


def doc_vector():
    kv = {}
    for line in open(DOC, encoding="utf-8"):
        if ": " in line and " " not in line.split(": ", 1)[0]:
            k, v = line.rstrip("\n").split(": ", 1)
            kv[k] = v
    return kv


# The document's test vector, rebuilt from its inputs.
v = doc_vector()
pw = re.sub(r"\\u([0-9a-fA-F]{4})", lambda m: chr(int(m.group(1), 16)), v["password-text"])
check("vector password NFC", quenl2.password_bytes(pw).hex() == v["password-nfc-hex"])
plain = bytes(i % 251 for i in range(70000))
check("vector plain", hashlib.sha256(plain).hexdigest() == v["plain-sha256"])
c, pkey = quenl2.encrypt(plain, pw, v["name"], int(v["passes"]), int(v["memory-kib"]),
                         bytes.fromhex(v["salt-hex"]), bytes.fromhex(v["nonce-prefix-hex"]),
                         bytes.fromhex(v["wrap-nonce-hex"]), bytes.fromhex(v["file-key-hex"]))
check("vector password key", pkey.hex() == v["password-key-hex"])
check("vector header", c[:168].hex() == v["header-hex"])
check("vector size", len(c) == int(v["container-size"]))
check("vector sha256", hashlib.sha256(c).hexdigest() == v["container-sha256"])
b = quenl2.BODY
check("vector tags", (c[b - 16:b].hex(), c[b:b + 16].hex(), c[b + 65536:b + 65552].hex(),
                      c[b + 65552:b + 65568].hex(), c[-16:].hex()) ==
      (v["name-record-tag-hex"], v["chunk0-first16-hex"], v["chunk0-tag-hex"],
       v["chunk1-first16-hex"], v["chunk1-tag-hex"]))
check("vector decrypts", quenl2.decrypt(c, pw) == (v["name"], 70000, plain))

work = tempfile.mkdtemp()
atexit.register(shutil.rmtree, work, True)
os.chdir(work)
rnd = random.Random(24)
data = bytes(rnd.getrandbits(8) for _ in range(3 * 65536 + 4321))  # 4 chunks
src = "clip 视频.mp4"
open(src, "wb").write(data)

# The program's container, read by the independent reader.
rc, out, err = run("encrypt", "--format", "2", "--kdf-passes", "1", "--kdf-memory", "1", "-p", PW, src)
check("encrypt", rc == 0, err)
made = open(out, "rb").read()
check("program -> reader", quenl2.decrypt(made, PW) == (src, len(data), data))
try:
    quenl2.decrypt(made, PW.upper())
    check("reader: case kept", False)
except quenl2.WrongPassword:
    pass

# The reader's container, read by the program (default parameters: 64 MiB, 3 passes).
theirs, _ = quenl2.encrypt(data, PW, "von python.ts", 3, 65536, os.urandom(16), os.urandom(15),
                           os.urandom(24), os.urandom(32))
open("theirs.quenl", "wb").write(theirs)
rc, out, err = run("decrypt", "-p", PW, "theirs.quenl")
check("reader -> program decrypt", rc == 0 and os.path.basename(out) == "theirs_von python.ts", (rc, out, err))
check("reader -> program bytes", rc == 0 and open(out, "rb").read() == data)
rc, out, err = run("name", "-p", PW, "theirs.quenl")
check("reader -> program name", (rc, out) == (0, "von python.ts"), (rc, out, err))
rc, out, err = run("verify", "-p", PW.lower(), "theirs.quenl")
check("wrong password", (rc, err) == (1, "quenlow-crypt: theirs.quenl: wrong password"), (rc, err))

# convert: a format 1 container becomes format 2 in place, same plain bytes, same password.
rc, one, err = run("encrypt", "-p", "abc123", src)
check("format 1 encrypt", rc == 0, err)
rc, out, err = run("convert", "--format", "2", "--kdf-passes", "1", "--kdf-memory", "1", "-p", "abc123", one)
check("convert", (rc, out) == (0, one), (rc, out, err))
check("converted is format 2", quenl2.decrypt(open(one, "rb").read(), "abc123") == (src, len(data), data))
check("no converting file left", not os.path.exists(one + ".converting"))
rc, out, err = run("convert", "--format", "2", "-p", "abc123", one)
check("convert twice refused", rc == 1, (rc, err))

# Damage through the CLI: exit 3, the message names where, no output left behind.
STEP = 65536 + 16


def flip(buf, at):
    b = bytearray(buf)
    b[at] ^= 1
    return bytes(b)


def chunk(i):
    return made[b + i * STEP:b + (i + 1) * STEP]


cases = [
    ("bit in the header", flip(made, 40), "header"),
    ("bit in a middle chunk", flip(made, b + STEP + 77), "chunk 1"),
    ("bit in the last chunk", flip(made, len(made) - 3), "chunk 3"),
    ("chunks 1 and 2 swapped", made[:b] + chunk(0) + chunk(2) + chunk(1) + chunk(3), "chunk 1"),
    ("last chunk cut", made[:b + 3 * STEP], "chunk 2"),
    ("chunk appended", made + chunk(2), "chunk 3"),
]
for name, damaged, where in cases:
    open("damaged.quenl", "wb").write(damaged)
    for f in os.listdir("."):
        if f.startswith("damaged_"):
            os.remove(f)
    rc, out, err = run("decrypt", "-p", PW, "damaged.quenl")
    check(name + ": decrypt fails", rc == 3 and out == "", (rc, out, err))
    check(name + ": says where", "文件已损坏" in err and ("the %s fails" % where) in err, err)
    check(name + ": no output left", not [f for f in os.listdir(".") if f.startswith("damaged_")])
    rc, out, err = run("verify", "-p", PW, "damaged.quenl")
    check(name + ": verify fails", rc == 3, (rc, err))
    try:
        quenl2.decrypt(damaged, PW)
        check(name + ": reader detects", False)
    except quenl2.Damaged as e:
        check(name + ": reader at the same place", ("chunk %s" % e.where if isinstance(e.where, int) else e.where) == where, e.where)

print("%d failed" % len(failures))
sys.exit(1 if failures else 0)
