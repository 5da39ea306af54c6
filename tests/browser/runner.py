#!/usr/bin/env python3
"""The one entry of the browser tests: finds Chromium and the tools a test makes its pictures
with, gives the test a fresh folder and closes the servers and browsers it opened there, and
turns its answer into an exit status.

Usage: runner.py TEST MOSAIKO_CLI
TEST names a test module of this folder (gallery_in_browser_test, album_in_browser_test, …). A
module holds SUBJECT (what Chromium opens, for the message when there is none), TOOLS (the
programs and their Debian packages it makes its pictures with) and run_test(cli, session), which
answers the exit status.
Exit status: 0 pass, 1 fail, 2 usage, 77 skipped (no Chromium).
"""

import importlib
import os
import shutil
import sys
import tempfile

from devtools import SKIP, Browser, QuietHandler, Server, find_chromium


class Session:
    """What one test runs in: its own folder (`root`), the Chromium to drive, and the servers of
    that folder and the browsers it opens, all closed when the test ends."""

    def __init__(self, chromium, root):
        self.chromium = chromium
        self.root = root
        self._servers = []
        self.browsers = []

    def server(self, handler_class=QuietHandler):
        """A server of `root` on 127.0.0.1 (`.base` is its address)."""
        server = Server(self.root, handler_class)
        self._servers.append(server)
        return server

    def browser(self, timeout):
        """Headless Chromium with a profile of its own under `root`, each call answered in `timeout` seconds."""
        browser = Browser(self.chromium, os.path.join(self.root, f"profile-{len(self.browsers)}"), timeout)
        self.browsers.append(browser)
        return browser

    def close(self):
        for browser in reversed(self.browsers):
            browser.close()
        for server in reversed(self._servers):
            server.close()


def missing_tool(tools):
    """The first (tool, package) of `tools` that is not on PATH, or None."""
    for tool, package in tools:
        if shutil.which(tool) is None:
            return tool, package
    return None


def main(arguments):
    if len(arguments) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    name, cli = arguments
    test = importlib.import_module(name)
    chromium = find_chromium()
    if chromium is None:
        print(f"SKIP: no Chromium (Debian package chromium) to open {test.SUBJECT} in", file=sys.stderr)
        return SKIP
    missing = missing_tool(test.TOOLS)
    if missing is not None:
        print(f"FAIL: {missing[0]} (Debian package {missing[1]}) makes the test's pictures; it is missing",
              file=sys.stderr)
        return 1

    root = tempfile.mkdtemp(prefix=f"mosaiko-{name.replace('_', '-')}-")
    session = Session(chromium, root)
    try:
        return test.run_test(cli, session)
    except Exception:
        for browser in session.browsers:
            print("Chromium's last diagnostics:\n" + browser.stderr_text(), file=sys.stderr)
        raise
    finally:
        session.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
