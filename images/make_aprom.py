#!/usr/bin/env python3
"""Writes aprom.bin: a stand-in APROM image of 10804 deterministic bytes.

The bytes mean nothing to an MCU; they only give the generators and the upgrade tool a firmware
file of a realistic size whose length and byte sum never change.
"""
import pathlib

SIZE = 10804


def aprom_bytes(size=SIZE):
    state = 0x4B565800  # xorshift32 seed: "KVX" and a zero
    out = bytearray()
    while len(out) < size:
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        out += state.to_bytes(4, "little")
    return bytes(out[:size])


if __name__ == "__main__":
    target = pathlib.Path(__file__).with_name("aprom.bin")
    target.write_bytes(aprom_bytes())
    print(f"wrote {target} ({SIZE} bytes)")
