#!/usr/bin/env python3
"""A formatted (empty) memory card, written from the card format's own
description: 1,024 frames of 128 bytes; frame 0 "MC"; directory frames 1-15
free (0xA0, no next block 0xFFFF); broken-sector list frames 16-35 (no
sector 0xFFFFFFFF, 0xFFFF); byte 127 of each of those frames the XOR of
bytes 0-126; frames 36-62 zero; frame 63 a copy of frame 0; blocks 1-15
all 0xFF.

Usage: card_model.py OUT_FILE
"""
import sys

FRAME = 128
FRAMES = 1024


def sealed(frame):
    x = 0
    for b in frame[:127]:
        x ^= b
    frame[127] = x
    return frame


def formatted_card():
    frames = []
    header = bytearray(FRAME)
    header[0:2] = b"MC"
    frames.append(sealed(header))
    for _ in range(1, 16):
        f = bytearray(FRAME)
        f[0] = 0xA0
        f[8:10] = b"\xff\xff"
        frames.append(sealed(f))
    for _ in range(16, 36):
        f = bytearray(FRAME)
        f[0:4] = b"\xff\xff\xff\xff"
        f[8:10] = b"\xff\xff"
        frames.append(sealed(f))
    for _ in range(36, 63):
        frames.append(bytearray(FRAME))
    frames.append(bytearray(frames[0]))
    for _ in range(64, FRAMES):
        frames.append(bytearray(b"\xff" * FRAME))
    image = b"".join(frames)
    assert len(image) == FRAME * FRAMES
    return image


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(formatted_card())
