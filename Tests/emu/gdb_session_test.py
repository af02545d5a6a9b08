#!/usr/bin/env python3
"""oled-sim --gdb driven by Debian's gdb-multiarch, and by a misbehaving client.

session: runs to OLED_DrawArc on the arc screen (a breakpoint by name, set past the
prologue from the ELF's debug information), checks its arguments by name and that
`list` shows its source, finishes the call, reads the frame buffer through GDB when the frame is drawn and
compares it with the glass after that frame, steps a few instructions and detaches;
the run then ends as asked, exit 0.
rough: bad packets, a second client and a dropped connection: the run goes on.
attach: reads of words no model holds, 4,000 single steps from reset (through the
reset code, the clocks, the bus's set-up and into the first wait) and a detach leave the
run as it is without --gdb (the same frame times); a continue answers Ctrl-C.
Every wait is bounded; a hung server or debugger fails the test.
"""
import argparse
import os
import re
import selectors
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from grey_png import read_grey_png  # noqa: E402

WAIT_SECONDS = 240
ARC_FRAME = 10  # banner, then next pressed on frames 2, 4, 6, 8 and 10: the arc screen
PRESSES = "next@2,next@4,next@6,next@8,next@10"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def start_sim(args, frames, extra):
    command = [args.oled_sim, "--headless", "--frames", str(frames), "--press", PRESSES,
               "--firmware", args.elf, "--gdb", "0"] + extra
    sim = subprocess.Popen(command, stderr=subprocess.PIPE, text=True)
    selector = selectors.DefaultSelector()
    selector.register(sim.stderr, selectors.EVENT_READ)
    if not selector.select(timeout=WAIT_SECONDS):
        sim.kill()
        fail("oled-sim did not announce its port")
    line = sim.stderr.readline()
    found = re.search(r"127\.0\.0\.1:(\d+)", line)
    if not found:
        sim.kill()
        fail("no port in: " + line)
    return sim, int(found.group(1))


def finish_sim(sim):
    try:
        _, err = sim.communicate(timeout=WAIT_SECONDS)
    except subprocess.TimeoutExpired:
        sim.kill()
        fail("oled-sim did not end after the debugger left")
    if sim.returncode != 0:
        fail("oled-sim exit %d: %s" % (sim.returncode, err))
    return err


def run_gdb(args, sim, commands):
    """gdb-multiarch in batch mode with `commands`, then the end of oled-sim: their outputs."""
    gdb = [args.gdb, "-batch", "-nx"] + [part for c in commands for part in ("-ex", c)] + [args.elf]
    try:
        out = subprocess.run(gdb, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             timeout=WAIT_SECONDS).stdout
    except subprocess.TimeoutExpired:
        sim.kill()
        fail("gdb-multiarch did not finish")
    print(out)
    err = finish_sim(sim)
    print(err)
    return out, err


def session(args):
    with tempfile.TemporaryDirectory() as tmp:
        png, buffer = os.path.join(tmp, "last.png"), os.path.join(tmp, "buffer.bin")
        sim, port = start_sim(args, ARC_FRAME, ["--png", png])
        commands = [
            "set pagination off",
            "target remote 127.0.0.1:%d" % port,
            "break OLED_DrawArc",
            "continue",
            "info args",
            "list",
            "p SSD1306",
            "finish",
            "delete",
            "break *OLED_UpdateScreen",
            "continue",
            "dump binary memory %s &OLED_Buffer ((char *)&OLED_Buffer)+1024" % buffer,
            "p/x $pc",
            "stepi 3",
            "p/x $pc",
            "detach",
        ]
        out, err = run_gdb(args, sim, commands)
        arguments = dict(re.findall(r"^(\w+) = (\d+)", out, re.M))
        # The first arc of the screen's first frame: centre (63, 31), radius 5, from 0 to 270 degrees.
        expected = {"x": "63", "y": "31", "radius": "5", "start_angle": "0", "sweep": "270"}
        if {name: arguments.get(name) for name in expected} != expected:
            fail("OLED_DrawArc's arguments: %s, expected %s" % (arguments, expected))
        if not re.search(r"^\d+\s+.*approx_segments", out, re.M):
            fail("list did not show OLED_DrawArc's source")
        if not re.search(r"^\$\d+ = \{.*Initialized = 1", out, re.M):
            fail("the driver's state is not readable by name")
        if not re.search(r"^(0x[0-9a-f]+ in )?OLED_TestArc", out, re.M):
            fail("finish did not return to OLED_TestArc")
        pcs = re.findall(r"^\$\d+ = (0x[0-9a-f]+)", out, re.M)
        if len(pcs) != 2 or pcs[0] == pcs[1]:
            fail("stepi did not move the core: %s" % pcs)
        if "detached" not in out or "debugger detached; the run goes on" not in err:
            fail("no detach")
        frame = open(buffer, "rb").read()
        glass = read_grey_png(png)
        lit = sum(bin(b).count("1") for b in frame)
        if len(frame) != 1024 or lit == 0:
            fail("the frame buffer read through GDB is empty")
        for y in range(64):
            for x in range(128):
                on = (frame[x + (y // 8) * 128] >> (y % 8)) & 1
                if on != (glass[y][x] >= 128):
                    fail("pixel (%d, %d): frame buffer %d, glass %d" % (x, y, on, glass[y][x]))


def packet(payload):
    return b"$" + payload + b"#" + b"%02x" % (sum(payload) & 0xFF)


def receive_until(sock, marker, seconds=30):
    sock.settimeout(seconds)
    data = b""
    deadline = time.time() + seconds
    while marker not in data and time.time() < deadline:
        chunk = sock.recv(4096)
        if not chunk:
            break
        data += chunk
    return data


def rough(args):
    sim, port = start_sim(args, 2, [])
    first = socket.create_connection(("127.0.0.1", port), timeout=30)
    first.sendall(b"$?#00")  # bad checksum
    if receive_until(first, b"-", 10)[:1] != b"-":
        fail("a bad checksum was not refused")
    first.sendall(b"garbage}}$" + b"x" * 20000)  # noise and an overlong packet
    if b"-" not in receive_until(first, b"-", 10):
        fail("an overlong packet was not refused")
    first.sendall(packet(b"?"))
    if b"$T05" not in receive_until(first, b"$T05"):
        fail("no stop reply after bad packets")
    first.sendall(packet(b"m30000000,4"))  # nothing there
    if b"$E01" not in receive_until(first, b"$E01"):
        fail("a read of unmapped memory was not an error")
    second = socket.create_connection(("127.0.0.1", port), timeout=30)
    second.settimeout(30)
    if second.recv(16) != b"":
        fail("a second debugger was served")
    second.close()
    first.close()  # dropped: the run goes on to its frames
    err = finish_sim(sim)
    if "connection dropped; the run goes on" not in err or "turned away" not in err:
        fail("unexpected messages: " + err)


def attach(args):
    with tempfile.TemporaryDirectory() as tmp:
        plain, debugged = os.path.join(tmp, "plain.txt"), os.path.join(tmp, "gdb.txt")
        run = subprocess.run([args.oled_sim, "--headless", "--frames", "3", "--press", PRESSES, "--firmware", args.elf,
                              "--frame-times", plain], stderr=subprocess.PIPE, text=True, timeout=WAIT_SECONDS)
        if run.returncode != 0:
            fail("the run without --gdb: exit %d: %s" % (run.returncode, run.stderr))
        sim, port = start_sim(args, 3, ["--frame-times", debugged])
        # GPIOD's ODR to AFRL, LCKR among them, and SysTick's CALIB: LCKR and CALIB are
        # registers of the chip that no model holds; LCKR is read twice.
        commands = ["set pagination off", "target remote 127.0.0.1:%d" % port, "x/4xw 0x40020c14",
                    "x/xw 0xe000e01c", "x/xw 0x40020c1c", "stepi 4000", "p/x $pc", "detach"]
        out, err = run_gdb(args, sim, commands)
        if not re.search(r"^0x40020c14:\s+0x[0-9a-f]{8}\s+0x[0-9a-f]{8}\s+0x[0-9a-f]{8}\s+0x[0-9a-f]{8}", out, re.M):
            fail("the read of GPIOD's words gave no value")
        if not re.search(r"^\$1 = 0x8[0-9a-f]{6}$", out, re.M):
            fail("4,000 steps did not leave the core in flash")
        if err.count("0x40020C1C") != 1 or err.count("0xE000E01C") != 1:
            fail("each unmodelled word must be named once: " + err)
        if open(plain).read() != open(debugged).read():
            fail("attaching changed the frame times:\n%s\nagainst\n%s" % (open(debugged).read(), open(plain).read()))

    sim, port = start_sim(args, 100000, [])
    client = socket.create_connection(("127.0.0.1", port), timeout=30)
    client.sendall(packet(b"c"))
    time.sleep(0.5)
    sent = time.time()
    client.sendall(b"\x03")
    if b"$T02" not in receive_until(client, b"$T02"):
        fail("Ctrl-C during the first continue was not answered")
    print("Ctrl-C answered after %.3f s" % (time.time() - sent))
    client.sendall(packet(b"k"))
    client.close()
    finish_sim(sim)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--oled-sim", required=True)
    parser.add_argument("--elf", required=True)
    parser.add_argument("--gdb", default="gdb-multiarch")
    parser.add_argument("case", choices=["session", "rough", "attach"])
    args = parser.parse_args()
    {"session": session, "rough": rough, "attach": attach}[args.case](args)
    print("ok")


if __name__ == "__main__":
    main()
