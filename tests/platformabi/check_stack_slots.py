#!/usr/bin/env python3
"""Fails when a function of an x86 DLL reads or writes a stack slot with an
SSE instruction that needs 16-byte alignment and has not realigned its frame
before.

  check_stack_slots.py OBJDUMP DLL

A caller of the x86 platform ABI owes only 4-byte alignment, so such a slot
may be misaligned and the instruction fault; gcc realigns a function's frame
(and $-16,%esp) where it needs to when told that entry alignment is 4
(-mincoming-stack-boundary=2). Instructions that take any alignment (the
unaligned moves, scalar and VEX-encoded operations but for VEX aligned moves)
are not counted.
"""
import re
import subprocess
import sys

ANY_ALIGNMENT = re.compile(
    r"^(v?movdqu|v?movups|v?movupd|v?lddqu|v?movq|v?movd|v?movss|v?movsd|v?movlp[sd]|v?movhp[sd]|v?pinsr.|v?pextr."
    r"|v?cvt\w+|v?u?comis[sd]|v?broadcast\w*|vpbroadcast\w*|vinsert\w+|vextract\w+|v?movsh?dup|v?pmov[sz]x\w+"
    r"|v?(add|sub|mul|div|min|max|sqrt|rcp|rsqrt)s[sd])$")
VEX_ALIGNED = re.compile(r"^vmov(dqa|aps|apd|ntdq|ntps|ntpd)")
REALIGN = re.compile(r"\band\s+\$0xf+[ce8]?0,%esp")
STACK_OPERAND = re.compile(r"\(%e[sb]p")


def main():
    objdump, dll = sys.argv[1], sys.argv[2]
    listing = subprocess.run([objdump, "-d", "--no-show-raw-insn", dll], capture_output=True, text=True, check=True)
    function, realigned, faults = None, False, {}
    for line in listing.stdout.splitlines():
        start = re.match(r"^[0-9a-f]+ <(.+)>:$", line)
        if start:
            function, realigned = start.group(1), False
            continue
        instruction = line.split("\t")[-1].strip()
        if REALIGN.search(instruction):
            realigned = True
        if realigned or not re.search(r"%[xyz]mm", instruction) or not STACK_OPERAND.search(instruction):
            continue
        mnemonic = instruction.split()[0]
        if ANY_ALIGNMENT.match(mnemonic) or (mnemonic.startswith("v") and not VEX_ALIGNED.match(mnemonic)):
            continue
        faults.setdefault(function, instruction)
    for function, instruction in sorted(faults.items()):
        print(f"{function}: {instruction}, with no realignment before")
    if faults:
        print(f"{len(faults)} functions of {dll} need a 16-byte aligned stack at entry")
        return 1
    print(f"every function of {dll} works at any stack alignment")
    return 0


if __name__ == "__main__":
    sys.exit(main())
