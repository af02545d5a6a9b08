#!/usr/bin/env python3
"""The web page in a real browser: Debian's chromium, headless, driven over the DevTools
protocol. The page comes up on the banner, a real ArrowRight key event brings up the
fonts screen, the glass then equals the viewer's PNG of that screen, and
oled.press('prev') goes back to the banner; before the loop's first frame the page
names no screen. A copy of the page without its WebAssembly says on the page which file
it could not load, has no glass, and takes keys and clicks without an exception.

Everything listens on 127.0.0.1 only, and every wait is bounded."""

import argparse
import base64
import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import websocket

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from grey_png import read_grey_png  # noqa: E402

WIDTH, HEIGHT = 128, 64
BROWSER_START_S = 30  # chromium writes its DevTools port
PAGE_START_S = 30  # start-up of the firmware is 2.1 s of board time
SCREEN_CHANGE_S = 10  # a press acts in the next frame or the one after (0.2 s each)
POLL_S = 0.05


class Failure(Exception):
    pass


def wait_for(what, seconds, probe):
    """probe() until it returns something other than None, for at most `seconds`."""
    end = time.monotonic() + seconds
    while True:
        result = probe()
        if result is not None:
            return result
        if time.monotonic() > end:
            raise Failure(f"timed out after {seconds} s waiting for {what}")
        time.sleep(POLL_S)


def viewer_glass(oled_sim, screen, frames, folder):
    path = os.path.join(folder, f"{screen}.png")
    subprocess.run(
        [oled_sim, "--headless", "--quiet", "--screen", screen, "--frames", str(frames), "--png", path],
        check=True,
        timeout=120,
    )
    return [[1 if value else 0 for value in row] for row in read_grey_png(path)]


def picture(glass):
    return "\n".join("".join("#" if lit else "." for lit in row) for row in glass)


class StaticServer:
    """The page's folder over HTTP on 127.0.0.1, on a free port."""

    def __init__(self, folder):
        handler = functools.partial(QuietHandler, directory=folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Browser:
    """Headless chromium with its DevTools endpoint on 127.0.0.1 and one page."""

    def __init__(self, chromium, profile):
        args = [
            chromium,
            "--headless",
            "--remote-debugging-address=127.0.0.1",
            "--remote-debugging-port=0",
            f"--user-data-dir={profile}",
            "--no-first-run",
            "--no-default-browser-check",
            "--disable-gpu",
            "--window-size=1200,700",
            "about:blank",
        ]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")  # chromium's sandbox refuses to run as root
        self.process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(profile, "DevToolsActivePort")

        def port():
            if self.process.poll() is not None:
                raise Failure(f"chromium exited with code {self.process.returncode}")
            if os.path.exists(port_file):
                lines = open(port_file).read().split()
                return lines[0] if lines else None
            return None

        endpoint = f"http://127.0.0.1:{wait_for('chromium to start', BROWSER_START_S, port)}"
        with urllib.request.urlopen(endpoint + "/json/list", timeout=10) as answer:
            pages = [t for t in json.load(answer) if t["type"] == "page"]
        if not pages:
            raise Failure("chromium has no page")
        self.socket = websocket.create_connection(pages[0]["webSocketDebuggerUrl"], timeout=10, suppress_origin=True)
        self.next_id = 0
        self.exceptions = []  # uncaught in the page, once Runtime is enabled

    def call(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("method") == "Runtime.exceptionThrown":
                details = message["params"]["exceptionDetails"]
                self.exceptions.append(details.get("exception", {}).get("description") or details.get("text"))
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise Failure(f"{method}: {message['error'].get('message')}")
                return message.get("result", {})

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        if "exceptionDetails" in result:
            raise Failure(f"{expression}: {result['exceptionDetails'].get('text')}")
        return result["result"].get("value")

    def key(self, key, code, virtual_key):
        for kind in ("keyDown", "keyUp"):
            self.call("Input.dispatchKeyEvent", type=kind, key=key, code=code, windowsVirtualKeyCode=virtual_key)

    def click(self, selector):
        """A mouse click in the middle of the element."""
        box = self.evaluate(f"(() => {{ const r = document.querySelector('{selector}').getBoundingClientRect();"
                            " return [r.x + r.width / 2, r.y + r.height / 2]; })()")
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=box[0], y=box[1], button="left", clickCount=1)

    def close(self):
        try:
            self.socket.close()
        finally:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)


# One look at the page: what it says went wrong, and what the board shows.
STATE = """(() => {
  const failure = document.getElementById('failure');
  if (!failure || !window.oled) return null;
  if (!failure.hidden) return {failure: failure.textContent};
  return {screen: oled.screen(), frame: oled.frame(), glass: oled.glass(),
          label: document.getElementById('screen').textContent};
})()"""


def look(browser):
    state = browser.evaluate(STATE)
    if state and "failure" in state:
        raise Failure(f"the page says: {state['failure']}")
    if state and state["frame"] < 1 and (state["screen"] is not None or state["label"] != "–"):
        raise Failure(f"before the first frame the page names the screen {state['screen']!r} ({state['label']!r})")
    return state


def check_page_without_wasm(browser, page, copy):
    """A page whose WebAssembly cannot be fetched says so on the page."""
    shutil.copytree(page, copy, ignore=shutil.ignore_patterns("*.wasm"))
    server = StaticServer(copy)
    try:
        browser.call("Page.navigate", url=server.url + "index.html")

        def failure():
            state = browser.evaluate(STATE)
            return state["failure"] if state and "failure" in state else None

        said = wait_for("the page to say that it cannot start", PAGE_START_S, failure)
        if "oled-web.wasm" not in said:
            raise Failure(f"the page without its WebAssembly says: {said}")
        print(f"without its WebAssembly the page says: {said}")
        # Keys and clicks on a page that cannot run: nothing thrown.
        for key, code, virtual_key in (("ArrowRight", "ArrowRight", 39), ("ArrowLeft", "ArrowLeft", 37),
                                       (" ", "Space", 32)):
            browser.key(key, code, virtual_key)
        for name in ("prev", "inverse", "next"):
            browser.click(f'[data-button="{name}"]')
        browser.evaluate("window.dispatchEvent(new Event('blur'))")
        nothing = browser.evaluate("[oled.glass(), oled.screen()]")
        if nothing != [None, None]:
            raise Failure(f"the page that cannot run gives a glass or a screen: {str(nothing)[:80]}")
        if browser.exceptions:
            raise Failure(f"{len(browser.exceptions)} uncaught exceptions, the first: {browser.exceptions[0]}")
    finally:
        server.close()


def run(args, folder):
    server = StaticServer(args.page)
    browser = None
    try:
        browser = Browser(args.chromium, os.path.join(folder, "profile"))
        browser.call("Runtime.enable")
        browser.call("Page.navigate", url=server.url + "index.html")
        started = time.monotonic()

        def after(frame):
            state = look(browser)
            return state if state and state["frame"] >= frame else None

        def on(screen):
            def probe():
                state = look(browser)
                return state if state and state["screen"] == screen and state["frame"] >= 1 else None

            return probe

        banner = wait_for("the banner", PAGE_START_S, on("banner"))
        if not any(any(row) for row in banner["glass"]) or banner["label"] != "banner":
            raise Failure("the banner is not on the page")
        print(f"banner up after {time.monotonic() - started:.1f} s, frame {banner['frame']}")

        browser.key("ArrowRight", "ArrowRight", 39)
        fonts = wait_for("the fonts screen after ArrowRight", SCREEN_CHANGE_S, on("fonts"))
        # Two frames on, so that the comparison is not of the first picture alone.
        later = wait_for("two more frames", SCREEN_CHANGE_S, lambda: after(fonts["frame"] + 2))
        if later["screen"] != "fonts":
            raise Failure(f"the screen changed by itself to {later['screen']}")
        frames = later["frame"] - fonts["frame"] + 1
        expected = viewer_glass(args.oled_sim, "fonts", frames, folder)
        if later["glass"] != expected:
            raise Failure(f"the glass differs from the viewer's fonts screen, frame {frames}:\n"
                          f"page:\n{picture(later['glass'])}\nviewer:\n{picture(expected)}")
        print(f"fonts screen equals the viewer's frame {frames}")

        # A press from the page's own interface, as short as a call: held for a frame.
        browser.evaluate("oled.press('prev')")
        wait_for("the banner after oled.press('prev')", SCREEN_CHANGE_S, on("banner"))

        if args.screenshot:
            shot = browser.call("Page.captureScreenshot", format="png")
            open(args.screenshot, "wb").write(base64.b64decode(shot["data"]))

        if args.measure > 0:
            first, start = look(browser)["frame"], time.monotonic()
            time.sleep(args.measure)
            last = look(browser)["frame"]
            print(f"frames per second in the browser: {(last - first) / (time.monotonic() - start):.2f}")

        check_page_without_wasm(browser, args.page, os.path.join(folder, "no-wasm"))
    finally:
        if browser:
            browser.close()
        server.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--page", required=True, help="the folder scripts/web builds (build/web)")
    parser.add_argument("--oled-sim", required=True, help="the viewer of the host build")
    parser.add_argument("--chromium", default=shutil.which("chromium") or "chromium")
    parser.add_argument("--screenshot", help="also save a screenshot of the page here")
    parser.add_argument("--measure", type=float, default=0, help="then count frames for this many seconds")
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.page, "index.html")):
        print(f"web_page_test: no page in {args.page}: build it with scripts/web --build-only", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory() as folder:
        try:
            run(args, folder)
        except (Failure, subprocess.SubprocessError, OSError, websocket.WebSocketException) as error:
            print(f"web_page_test: {error}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
