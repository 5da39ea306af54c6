"""Headless Chromium driven over the DevTools protocol, and a quiet local web server: what the
browser tests and the screenshot scripts share.

Chromium is started with --remote-debugging-pipe, so no port is opened and nothing but this
process can drive it; every wait has one deadline, so a browser that hangs fails the caller
instead of stalling it.
"""

import fcntl
import functools
import http.server
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import threading
import time

SKIP = 77  # the exit status CTest reads as "skipped"


def find_chromium():
    """The Chromium to drive ($CHROMIUM, else the one on PATH), or None when there is none."""
    chromium = os.environ.get("CHROMIUM") or shutil.which("chromium") or "/usr/bin/chromium"
    return chromium if os.access(chromium, os.X_OK) else None


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    """Serves files; keeps the request log for a failure report instead of printing it."""

    log = []

    def log_message(self, format, *args):
        QuietHandler.log.append(format % args)

    def handle(self):
        # A browser drops a connection when it has what it wanted (the start of a film, a
        # picture on a page it left): no failure, and no traceback on the test's output.
        try:
            super().handle()
        except (BrokenPipeError, ConnectionResetError):
            QuietHandler.log.append(f"{self.requestline} (the browser stopped reading)")


def report(failures, figures, subject, passed):
    """Prints the figures a test saw, then PASS with `passed`, or every failure with the server's
    last requests; answers the test's exit status."""
    for name, value in figures.items():
        print(f"{name}: {value}")
    if failures:
        print(f"FAIL: {len(failures)} problems with {subject} in Chromium:", file=sys.stderr)
        for failure in failures:
            print("  " + failure, file=sys.stderr)
        print("The server's last requests:\n  " + "\n  ".join(QuietHandler.log[-20:]), file=sys.stderr)
        return 1
    print("PASS: " + passed)
    return 0


class Server:
    """Python's http.server on a free port of 127.0.0.1, serving `folder` from a thread. It sends
    `text/html` with no charset, as many static hosts do."""

    def __init__(self, folder, handler_class=QuietHandler):
        handler = functools.partial(handler_class, directory=folder)
        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self._server.serve_forever, daemon=True).start()
        self.base = f"http://127.0.0.1:{self._server.server_address[1]}/"

    def close(self):
        self._server.shutdown()
        self._server.server_close()


class Browser:
    """Headless Chromium driven over the DevTools protocol on a pipe (fd 3 in, fd 4 out)."""

    def __init__(self, chromium, profile, timeout):
        # Chromium reads its commands on fd 3 and writes its answers on fd 4: a shell moves the
        # pipe ends there just before it becomes Chromium (bash, as dash takes no fd past 9). Its
        # ends are first put at 10 and above, so that moving one to 3 or 4 never closes the other.
        to_browser_r, self._to_browser = os.pipe()
        self._from_browser, from_browser_w = os.pipe()
        for low in (to_browser_r, from_browser_w):
            high = fcntl.fcntl(low, fcntl.F_DUPFD_CLOEXEC, 10)
            os.close(low)
            if low == to_browser_r:
                to_browser_r = high
            else:
                from_browser_w = high
        move_pipes = f'exec "$@" 3<&{to_browser_r} 4>&{from_browser_w} {to_browser_r}<&- {from_browser_w}>&-'
        self._process = subprocess.Popen(
            ["bash", "-c", move_pipes, "bash", chromium, "--headless", "--no-sandbox", "--disable-gpu",
             "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update",
             "--disable-sync", "--hide-scrollbars", f"--user-data-dir={profile}", "--remote-debugging-pipe",
             "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            pass_fds=(to_browser_r, from_browser_w), start_new_session=True)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self._stderr = []
        self._stderr_reader = threading.Thread(target=self._drain_stderr, daemon=True)
        self._stderr_reader.start()
        self._buffer = b""
        self._next_id = 0
        self._timeout = timeout
        self.deadline = time.monotonic() + timeout
        # Every event read, in arrival order: for wait_for_event, and for callers that look at
        # what happened before it (Network.requestWillBeSent…).
        self.events = []

    def _drain_stderr(self):
        for line in self._process.stderr:
            self._stderr.append(line.decode(errors="replace"))

    def stderr_text(self):
        return "".join(self._stderr[-40:])

    def _read_message(self):
        while b"\0" not in self._buffer:
            left = self.deadline - time.monotonic()
            if left <= 0 or not select.select([self._from_browser], [], [], left)[0]:
                raise TimeoutError(f"Chromium did not answer within {self._timeout} s")
            chunk = os.read(self._from_browser, 1 << 16)
            if not chunk:
                raise RuntimeError(f"Chromium closed its DevTools pipe (exit status {self._process.poll()})")
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=None):
        self._next_id += 1
        command = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            command["sessionId"] = session
        os.write(self._to_browser, json.dumps(command).encode() + b"\0")
        return self._next_id

    def call(self, method, params=None, session=None):
        sent = self.send(method, params, session)
        while True:
            message = self._read_message()
            if message.get("id") == sent:
                if "error" in message:
                    raise RuntimeError(f"DevTools {method} failed: {message['error']}")
                return message["result"]
            if "method" in message:
                self.events.append(message)

    def wait_for_event(self, method, session, since=0):
        """The position in self.events of the first event `method` of `session` at or after
        position `since`, reading from Chromium until it comes. Every event read stays in
        self.events, in the order Chromium sent them."""
        for index in range(since, len(self.events)):
            if self.events[index]["method"] == method and self.events[index].get("sessionId") == session:
                return index
        while True:
            message = self.read_event()
            if message["method"] == method and message.get("sessionId") == session:
                return len(self.events) - 1

    def read_event(self):
        """Reads up to the next event, keeps it in self.events and answers it."""
        while True:
            message = self._read_message()
            if "method" in message:
                self.events.append(message)
                return message

    def open_page(self):
        """A new tab's session, with page events on."""
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        self.call("Page.enable", session=session)
        return session

    def evaluate(self, expression, session):
        """The value of a JavaScript expression in the page (awaited when it is a promise)."""
        result = self.call("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                                "returnByValue": True}, session=session)
        if "exceptionDetails" in result:
            raise RuntimeError(f"a script failed in the page: {result['exceptionDetails']}")
        return result["result"].get("value")

    def close(self):
        for fd in (self._to_browser, self._from_browser):
            try:
                os.close(fd)
            except OSError:
                pass
        # Chromium runs as a group of processes (browser, renderers, utilities): end the whole
        # group this object started.
        for sig, wait in ((signal.SIGTERM, 5), (signal.SIGKILL, 5)):
            try:
                os.killpg(self._process.pid, sig)
            except ProcessLookupError:
                break
            try:
                self._process.wait(wait)
                break
            except subprocess.TimeoutExpired:
                continue
        self._stderr_reader.join(5)
