"""SHA-256 of an overlay's stock range, modelled apart from the C++ code.

usage: stock_range_model.py DATA_FILE TARGET RAW OFFSET LENGTH OUT
TARGET 1 = raw disc bytes, 2 = user data; RAW 1 = the file holds 2352-byte
sectors. Writes the digest, or "exceeds", to OUT.
"""
import hashlib
import sys


def main():
    path, target, raw, offset, length, out = sys.argv[1:7]
    target, raw, offset, length = int(target), int(raw), int(offset), int(length)
    data = open(path, "rb").read()
    h = hashlib.sha256()
    result = None
    while length > 0:
        if target == 2 and raw:
            at = offset // 2048 * 2352 + 24 + offset % 2048
            most = 2048 - offset % 2048
        else:
            at, most = offset, 2048
        n = min(most, length)
        if at + n > len(data):
            result = "exceeds"
            break
        h.update(data[at:at + n])
        offset += n
        length -= n
    open(out, "w").write(result or h.hexdigest())


main()
