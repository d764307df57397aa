#!/usr/bin/env python3
"""Makes the small 7z archives the setup tests extract, with the packer options of the installer's payload.

    make_fixtures.py 7ZZ OUT_DIR
    make_fixtures.py --damaged-second 7ZZ STAGE_DIR OUT.7z

The second form packs the files of STAGE_DIR (tessarine-x64.exe, remover.exe, licenses/) into OUT.7z as
damaged-second.7z below: the end-to-end test builds an installer around it.

OUT_DIR/payload/      the files packed (the tests compare the extracted files with them)
OUT_DIR/good.7z       licenses/ (CURL, OPENSSL), tessarine-x64.exe, remover.exe
OUT_DIR/unsafe-N.7z   good.7z with remover.exe renamed to the N-th name of UNSAFE_NAMES
OUT_DIR/damaged.7z    good.7z with bytes of its packed data changed
OUT_DIR/damaged-second.7z  the same files stored one by one (not solid, not compressed), with bytes in the middle
                      of the second file changed: the first file unpacks whole, the second fails its checksum
OUT_DIR/garbage.bin   bytes that are no archive
OUT_DIR/made          written last
"""
import os
import random
import shutil
import subprocess
import sys

# Keep in step with the table in setup/payload_test.cpp.
UNSAFE_NAMES = ["../evil.exe", "/abs.exe", "C:evil.exe", "remover.exe:stream", "sub//x.exe", "CON",
                "licenses\\..\\..\\evil.exe", "licenses/../../evil.exe"]
OPTIONS = ["-t7z", "-mx=9", "-ms=on", "-mf=BCJ2", "-bso0", "-bsp0"]


def pack_damaged_second(seven, stage, target):
    """Packs the stage's files stored one by one and changes bytes inside the second file item."""
    if os.path.exists(target):
        os.remove(target)
    subprocess.run([seven, "a", "-t7z", "-m0=Copy", "-ms=off", "-bso0", "-bsp0", os.path.abspath(target),
                    "licenses", "tessarine-x64.exe", "remover.exe"], cwd=stage, check=True)
    listing = subprocess.run([seven, "l", "-slt", target], check=True, capture_output=True, text=True).stdout
    files = []
    for block in listing.split("\n\n"):
        fields = dict(line.split(" = ", 1) for line in block.splitlines() if " = " in line)
        if "Path" in fields and "Attributes" in fields and not fields["Attributes"].startswith("D"):
            files.append(fields["Path"])
    second = open(os.path.join(stage, files[1]), "rb").read()
    data = bytearray(open(target, "rb").read())
    at = data.find(second)
    if at < 0 or len(second) < 64:
        raise SystemExit("the second file (%s) is not stored whole in %s" % (files[1], target))
    middle = at + len(second) // 2
    for i in range(middle, middle + 16):
        data[i] ^= 0x5A
    open(target, "wb").write(bytes(data))


def main():
    if sys.argv[1] == "--damaged-second":
        pack_damaged_second(sys.argv[2], sys.argv[3], sys.argv[4])
        return
    seven, out = sys.argv[1], sys.argv[2]
    payload = os.path.join(out, "payload")
    os.makedirs(os.path.join(payload, "licenses"))
    rng = random.Random(20240301)
    with open(os.path.join(payload, "licenses", "CURL"), "w", newline="\n") as f:
        f.write("curl licence text\n" * 40)
    with open(os.path.join(payload, "licenses", "OPENSSL"), "w", newline="\n") as f:
        f.write("OpenSSL licence text\n" * 60)
    # Program-like bytes that do not pack away: a damaged block cannot hide in them.
    with open(os.path.join(payload, "tessarine-x64.exe"), "wb") as f:
        f.write(b"MZ" + bytes(rng.getrandbits(8) for _ in range(96 * 1024)))
    with open(os.path.join(payload, "remover.exe"), "wb") as f:
        f.write(b"MZ" + bytes(rng.getrandbits(8) for _ in range(24 * 1024)))

    good = os.path.join(out, "good.7z")
    subprocess.run([seven, "a"] + OPTIONS + [good, "licenses", "tessarine-x64.exe", "remover.exe"], cwd=payload,
                   check=True)

    for i, name in enumerate(UNSAFE_NAMES, 1):
        target = os.path.join(out, "unsafe-%d.7z" % i)
        shutil.copyfile(good, target)
        subprocess.run([seven, "rn", target, "remover.exe", name, "-bso0", "-bsp0"], check=True)

    data = bytearray(open(good, "rb").read())
    for at in range(len(data) // 3, len(data) // 3 + 16):
        data[at] ^= 0x5A
    open(os.path.join(out, "damaged.7z"), "wb").write(bytes(data))

    pack_damaged_second(seven, payload, os.path.join(out, "damaged-second.7z"))

    open(os.path.join(out, "garbage.bin"), "wb").write(b"This is no archive at all. " * 100)
    open(os.path.join(out, "made"), "w").write("made\n")


if __name__ == "__main__":
    main()
