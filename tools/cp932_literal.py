#!/usr/bin/env python3
"""Prints a UTF-8 text as a C++ string literal of its code page 932 bytes.

The player's texts are CP932 bytes; the source keeps them as escaped literals with
the readable text beside them. Usage: tools/cp932_literal.py "予約１　　%s"
"""
import sys


def literal(text: str) -> str:
    out = []
    for b in text.encode("cp932"):
        if 0x20 <= b < 0x7F and chr(b) not in '"\\?':
            out.append(chr(b))
        else:
            out.append("\\x%02X" % b)
    # A hex escape swallows following hex digits: split the literal there.
    s = ""
    prev_hex = False
    for piece in out:
        if prev_hex and not piece.startswith("\\") and piece in "0123456789abcdefABCDEF":
            s += '" "'
        s += piece
        prev_hex = piece.startswith("\\x")
    return '"' + s + '"'


if __name__ == "__main__":
    for arg in sys.argv[1:]:
        print(literal(arg))
