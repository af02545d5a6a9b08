#!/usr/bin/env python3
"""scripts/web's server: says "serving" only once its port is bound, and then serves the
folder; a port already in use ends it with one line and exit code 1, no traceback."""

import os
import socket
import subprocess
import sys
import tempfile
import urllib.request

SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Web", "serve_page.py")
WAIT_S = 20


def fail(message):
    print(f"serve_page_test: {message}", file=sys.stderr)
    sys.exit(1)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def port_in_use(folder):
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        port = taken.getsockname()[1]
        run = subprocess.run([sys.executable, SERVER, folder, str(port)], capture_output=True, text=True,
                             timeout=WAIT_S)
    lines = run.stderr.splitlines()
    if run.returncode != 1 or len(lines) != 1 or "serving" in run.stderr or "Traceback" in run.stderr:
        fail(f"a port in use: exit {run.returncode}, want 1 and one line; stderr:\n{run.stderr}")
    if not lines[0].startswith(f"scripts/web: cannot serve on 127.0.0.1:{port}"):
        fail(f"a port in use: {lines[0]}")
    print(lines[0])


def serves(folder):
    with open(os.path.join(folder, "index.html"), "w") as page:
        page.write("the page")
    port = free_port()
    server = subprocess.Popen([sys.executable, SERVER, folder, str(port)], stderr=subprocess.PIPE, text=True)
    try:
        said = server.stderr.readline()
        if not said.startswith(f"scripts/web: serving http://127.0.0.1:{port}/"):
            fail(f"a free port: first line {said!r}")
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/index.html", timeout=WAIT_S) as answer:
            if answer.read() != b"the page":
                fail("the page served differs from the file")
    finally:
        server.terminate()
        server.wait(timeout=WAIT_S)


def main():
    with tempfile.TemporaryDirectory() as folder:
        port_in_use(folder)
        serves(folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
