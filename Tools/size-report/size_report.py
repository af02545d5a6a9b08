#!/usr/bin/env python3
"""Size report of the firmware image.

Totals come from the ELF section headers (what the chip gets); the breakdown comes
from the linker map (which object each input section came from):

    size_report.py --elf oled-demo.elf --map oled-demo.map [--detail] [--no-budget]

Flash is text + data (the initial values of data are stored in flash), static RAM is
data + bss; the heap and stack reservation is shown apart and not counted.

The demo image's budgets are set here and nowhere else. Over either budget, the report
exits with 1 and so fails the link that runs it; --no-budget (any other firmware)
reports the sizes alone.
"""

import argparse
import re
import struct
import sys
from collections import defaultdict
from pathlib import Path

FLASH = (0x08000000, 1024 * 1024)
RAM = (0x20000000, 128 * 1024)
# The goals are 18 432 B of flash and 1 280 B of static RAM; the flash budget stays
# a little above the flash goal until the image reaches it.
FLASH_BUDGET = 18432
RAM_BUDGET = 1280
RESERVATION_SECTION = "._user_heap_stack"

CATEGORIES = (
    "fonts",
    "maths and soft-float",
    "C library and runtime",
    "platform layer",
    "firmware",
    "alignment and padding",
)

# Library members that must not end up in the image: formatted I/O, streams, the
# allocator and the random-number generator that needs it.
UNWANTED_MEMBER = re.compile(r"printf|puts|stdio|fwrite|fflush|malloc|rand|abort|exit")

SHF_WRITE, SHF_ALLOC = 0x1, 0x2
SHT_NOBITS = 8


def in_region(address, region):
    start, length = region
    return start <= address < start + length


def elf_sections(path):
    """(name, address, size, flags, type) of every section of a 32-bit little-endian ELF."""
    data = Path(path).read_bytes()
    if data[:4] != b"\x7fELF" or data[4] != 1 or data[5] != 1:
        sys.exit(f"size-report: {path} is not a 32-bit little-endian ELF file")
    shoff, = struct.unpack_from("<I", data, 0x20)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x2E)
    headers = [struct.unpack_from("<IIIIIIIIII", data, shoff + i * shentsize) for i in range(shnum)]
    names_offset = headers[shstrndx][4]

    def name(offset):
        end = data.index(b"\0", names_offset + offset)
        return data[names_offset + offset:end].decode()

    return [(name(h[0]), h[3], h[5], h[2], h[1]) for h in headers]


def berkeley_sizes(sections):
    text = data = bss = reserved = 0
    for name, _address, size, flags, kind in sections:
        if not flags & SHF_ALLOC:
            continue
        if name == RESERVATION_SECTION:
            reserved += size
        elif kind == SHT_NOBITS:
            bss += size
        elif flags & SHF_WRITE:
            data += size
        else:
            text += size
    return text, data, bss, reserved


def category(origin):
    """The share an input file (object or archive member) belongs to."""
    if "OLED_fonts" in origin:
        return "fonts"
    if re.search(r"/libm(_nano)?\.a\(", origin):
        return "maths and soft-float"
    if re.search(r"/libgcc\.a\(", origin):
        member = origin.rsplit("(", 1)[1]
        return "maths and soft-float" if re.search(r"(df|sf)\w*\.o", member) else "C library and runtime"
    if re.search(r"\.a\(", origin) or origin.endswith(".o") and "/lib/" in origin:
        return "C library and runtime"
    if re.search(r"Drivers/HAL/Target/|Core/Board/Startup/|system_stm32f4xx|syscalls|sysmem", origin):
        return "platform layer"
    return "firmware"


INPUT_ON_ONE_LINE = re.compile(r"^ (\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)(?:\s+(.+))?$")
INPUT_NAME_ONLY = re.compile(r"^ (\S+)$")
INPUT_CONTINUED = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(.+)$")
OUTPUT_SECTION = re.compile(r"^(\S+)(?:\s+0x([0-9a-f]+)\s+0x([0-9a-f]+))?")


def map_inputs(path):
    """(output section, input section, address, size, origin) of every placed input section."""
    lines = Path(path).read_text().splitlines()
    try:
        start = lines.index("Linker script and memory map")
    except ValueError:
        sys.exit(f"size-report: {path} is not a GNU ld map file")

    inputs = []
    output = None
    pending = None
    for line in lines[start + 1:]:
        if not line:
            continue
        if line.startswith("Cross Reference Table"):
            break
        if pending is not None:
            match = INPUT_CONTINUED.match(line)
            if match:
                inputs.append((output, pending, int(match[1], 16), int(match[2], 16), match[3].strip()))
            pending = None
            continue
        if not line[0].isspace():
            match = OUTPUT_SECTION.match(line)
            output = match[1] if match and not line.startswith(("LOAD ", "START ", "END ", "OUTPUT(")) else None
            continue
        if output is None or line.startswith(" *(") or line.startswith("  "):
            continue
        match = INPUT_ON_ONE_LINE.match(line)
        if match:
            origin = match[4].strip() if match[4] else ""
            name = match[1]
            inputs.append((output, name, int(match[2], 16), int(match[3], 16), origin or name))
            continue
        match = INPUT_NAME_ONLY.match(line)
        if match and not match[1].startswith("*"):
            pending = match[1]
    return inputs


def breakdown(inputs, sections):
    """Flash and RAM bytes per category, from the input sections of loaded output sections."""
    loaded = {name: (address, flags) for name, address, _size, flags, _kind in sections if flags & SHF_ALLOC}
    flash = defaultdict(int)
    ram = defaultdict(int)
    members = set()
    for output, name, _address, size, origin in inputs:
        if output not in loaded or output == RESERVATION_SECTION or size == 0:
            continue
        share = "alignment and padding" if name == "*fill*" else category(origin)
        address, flags = loaded[output]
        if in_region(address, FLASH):
            flash[share] += size
        elif in_region(address, RAM):
            ram[share] += size
            if flags & SHF_WRITE and output == ".data":
                flash[share] += size  # initial values stored in flash
        if "(" in origin and origin.endswith(")"):
            archive, member = origin[:-1].rsplit("(", 1)
            members.add(f"{Path(archive).name}({member})")
    return flash, ram, members


def percent(part, whole):
    return f"{100.0 * part / whole:.2f} %"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--elf", required=True)
    parser.add_argument("--map", required=True)
    parser.add_argument("--detail", action="store_true", help="also list every library member linked")
    parser.add_argument("--no-budget", action="store_true", help="report the sizes without holding them to the budgets")
    args = parser.parse_args()

    sections = elf_sections(args.elf)
    text, data, bss, reserved = berkeley_sizes(sections)
    flash_total, ram_total = text + data, data + bss
    flash, ram, members = breakdown(map_inputs(args.map), sections)
    # What the map does not attribute (alignment between output sections) is padding.
    flash["alignment and padding"] += flash_total - sum(flash.values())
    ram["alignment and padding"] += ram_total - sum(ram.values())

    def verdict(value, budget):
        return "within budget" if value <= budget else "OVER BUDGET"

    print(f"size report of {Path(args.elf).name}")
    print(f"  text {text}  data {data}  bss {bss}  (heap + stack reservation {reserved}, not counted)")
    def budget(value, limit):
        return "" if args.no_budget else f", budget {limit} B: {verdict(value, limit)}"

    print(f"  flash      {flash_total:7d} B of {FLASH[1]:7d} B ({percent(flash_total, FLASH[1])})"
          f"{budget(flash_total, FLASH_BUDGET)}")
    print(f"  static RAM {ram_total:7d} B of {RAM[1]:7d} B ({percent(ram_total, RAM[1])})"
          f"{budget(ram_total, RAM_BUDGET)}")
    print(f"  {'share':24s} {'flash':>7s} {'RAM':>7s}")
    for share in CATEGORIES:
        print(f"  {share:24s} {flash[share]:7d} {ram[share]:7d}")

    unwanted = sorted(m for m in members if UNWANTED_MEMBER.search(m.rsplit("(", 1)[1]))
    if unwanted:
        print(f"  note: library members that should not be linked: {', '.join(unwanted)}")
    if args.detail:
        print("  library members linked:")
        for member in sorted(members):
            print(f"    {member}")
    over = [f"{what} {value} B > {budget} B" for what, value, budget in
            (("flash", flash_total, FLASH_BUDGET), ("static RAM", ram_total, RAM_BUDGET)) if value > budget]
    if over and not args.no_budget:
        print(f"size-report: {Path(args.elf).name} is over its budget: {', '.join(over)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
