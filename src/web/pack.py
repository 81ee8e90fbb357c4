#!/usr/bin/env python3
"""Packs a file for the page to carry, in the form that unpack.cpp reads:
the program's .wasm packed is half its size, which halves the time that
the browser takes to read the page before it runs it.

Usage: pack.py INPUT OUTPUT

The form, records one after the other: a token byte whose high four bits
count the literal bytes that follow it and whose low four bits are the
length less 4 of the copy after them; a 15 in either says that bytes
follow it (before the literals for the count, after the distance for the
length) to add to it, each 255 but the last. Then the literal bytes; then,
but in the last record, which has literals only, the copy's distance back
in the output, from 1 to 65535, in two bytes, the low one first.
"""

import sys

MIN_MATCH = 4
WINDOW = 65535
CHAIN = 64  # the earlier places of a four-byte key tried for each match


def _count(out, value):
    """Appends the bytes that add value to a nibble of 15."""
    while value >= 255:
        out.append(255)
        value -= 255
    out.append(value)


def _record(out, literals, distance, length):
    """Appends one record: the literals, then a copy when length is not 0."""
    extra = length - MIN_MATCH if length else 0
    out.append(min(len(literals), 15) << 4 | min(extra, 15))
    if len(literals) >= 15:
        _count(out, len(literals) - 15)
    out.extend(literals)
    if length:
        out.append(distance & 255)
        out.append(distance >> 8)
        if extra >= 15:
            _count(out, extra - 15)


def pack(data):
    """data packed: the longest match among the last places of each key."""
    size = len(data)
    out = bytearray()
    latest = {}             # a four-byte key's last place
    earlier = [-1] * size   # the place before it with the same key
    literal_start = 0
    at = 0

    def remember(place):
        key = data[place:place + MIN_MATCH]
        earlier[place] = latest.get(key, -1)
        latest[key] = place

    while at + MIN_MATCH <= size:
        best_length = 0
        best_distance = 0
        candidate = latest.get(data[at:at + MIN_MATCH], -1)
        tries = 0
        while candidate >= 0 and at - candidate <= WINDOW and tries < CHAIN:
            length = MIN_MATCH
            while at + length < size and data[candidate + length] == data[at + length]:
                length += 1
            if length > best_length:
                best_length, best_distance = length, at - candidate
            tries += 1
            candidate = earlier[candidate]
        remember(at)
        if best_length >= MIN_MATCH:
            _record(out, data[literal_start:at], best_distance, best_length)
            for place in range(at + 1, min(at + best_length, size - MIN_MATCH + 1)):
                remember(place)
            at += best_length
            literal_start = at
        else:
            at += 1
    _record(out, data[literal_start:], 0, 0)
    return bytes(out)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[4])
    with open(sys.argv[1], "rb") as source:
        data = source.read()
    with open(sys.argv[2], "wb") as target:
        target.write(pack(data))


if __name__ == "__main__":
    main()
