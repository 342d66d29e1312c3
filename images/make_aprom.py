#!/usr/bin/env python3
"""Writes aprom.bin: a stand-in APROM image of 10804 deterministic bytes.

The bytes mean nothing to an MCU; they only give the generators and the upgrade tool a firmware
file of a realistic size whose length and byte sum never change. One record does mean something:
at offset 0x200 the image carries its version, "KVFW" followed by the major number and six minor
digit bytes, as the firmware version query answers them. The virtual board reports that version
once it runs the image (1.4.6 here: 0x010406).
"""
import pathlib

SIZE = 10804
VERSION_AT = 0x200
VERSION_RECORD = b"KVFW" + bytes([1, 4, 6, 0, 0, 0, 0])


def aprom_bytes(size=SIZE):
    state = 0x4B565800  # xorshift32 seed: "KVX" and a zero
    out = bytearray()
    while len(out) < size:
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        out += state.to_bytes(4, "little")
    out = out[:size]
    out[VERSION_AT:VERSION_AT + len(VERSION_RECORD)] = VERSION_RECORD
    return bytes(out)


if __name__ == "__main__":
    target = pathlib.Path(__file__).with_name("aprom.bin")
    target.write_bytes(aprom_bytes())
    print(f"wrote {target} ({SIZE} bytes)")
