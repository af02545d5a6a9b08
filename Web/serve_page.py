#!/usr/bin/env python3
"""Serves a folder (the web page that scripts/web builds) on 127.0.0.1:PORT until Ctrl-C.

Says "serving ..." once the port is bound; a port that cannot be had ends it with one
line and exit code 1, bad arguments with exit code 2."""

import functools
import http.server
import sys

PROGRAM = "scripts/web"


def main(argv):
    if len(argv) != 3 or not argv[2].isdigit() or len(argv[2]) > 5 or not 1 <= int(argv[2]) <= 65535:
        print(f"{PROGRAM}: usage: serve_page.py FOLDER PORT (PORT from 1 to 65535)", file=sys.stderr)
        return 2
    folder, port = argv[1], int(argv[2])
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=folder)
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    except OSError as error:
        print(f"{PROGRAM}: cannot serve on 127.0.0.1:{port}: {error.strerror or error}", file=sys.stderr)
        return 1
    print(f"{PROGRAM}: serving http://127.0.0.1:{port}/ (Ctrl-C stops)", file=sys.stderr, flush=True)
    with server:
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
