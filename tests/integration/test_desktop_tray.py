"""The desktop program under a real X server (Xvfb) with a real tray host
(trayer): its icon shows in the tray, a click opens the menu, the settings
sheet opened from it changes the running server (the next page is served on
the new HTTP port). Driven with xdotool as a user would."""

from __future__ import annotations

import os
import re
import shutil
import signal
import subprocess
import time
import urllib.error
import urllib.request

import pytest

import qavo_server
from free_ports import free_port

BINARY = os.environ.get("QAVO_BINARY", "qavo")
TOOLS = ("Xvfb", "trayer", "xdotool", "xwininfo")


def desktop_built() -> bool:
    result = subprocess.run([BINARY, "--help"], capture_output=True, timeout=30)
    return b"--desktop" in result.stdout


pytestmark = pytest.mark.skipif(not desktop_built(), reason="built without the desktop front end")


def wait_for(what: str, probe, limit: float = 60.0):
    # Generous: under a loaded test run the X server and the tray host start slowly.
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        found = probe()
        if found:
            return found
        time.sleep(0.1)
    raise AssertionError(f"no {what} within {limit} s")


def act_until(what: str, act, probe, limit: float = 60.0, patience: float = 3.0):
    """Acts, and acts again whenever `patience` seconds pass without the result.
    A click can come before the tray host has mapped the icon: the window is in
    the tree already but the click lands on the panel and is lost."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        act()
        try:
            return wait_for(what, probe, min(patience, max(deadline - time.monotonic(), 0.1)))
        except AssertionError:
            continue
    raise AssertionError(f"no {what} within {limit} s")


class Display:
    """An Xvfb server on a display number it chose itself."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                                        "-nolisten", "tcp"], pass_fds=(write_end,),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            self.name = ":" + numbers.readline().strip()
        self.environment = dict(os.environ, DISPLAY=self.name, QT_QPA_PLATFORM="xcb")
        self.environment.pop("WAYLAND_DISPLAY", None)
        self.tray: subprocess.Popen | None = None  # the tray host, once started

    def run(self, *words: str) -> str:
        return subprocess.run(list(words), env=self.environment, capture_output=True, timeout=30,
                              text=True).stdout

    def start(self, *words: str) -> subprocess.Popen:
        return subprocess.Popen(list(words), env=self.environment, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def click(self, x: int, y: int) -> None:
        self.run("xdotool", "mousemove", str(x), str(y), "click", "1")

    def windows(self) -> list[tuple[str, int, int, int, int]]:
        """Every window as (line, width, height, absolute x, absolute y)."""
        found = []
        for line in self.run("xwininfo", "-root", "-tree").splitlines():
            match = re.search(r"(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$", line)
            if match:
                found.append((line, *map(int, match.groups())))
        return found

    def stop(self) -> None:
        qavo_server.stop_pid(self.server.pid, self.server)


def page_status(port: int) -> int:
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=5) as reply:
            return reply.status
    except (urllib.error.URLError, ConnectionError, OSError):
        return 0


TRAYER = ("trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
          "--width", "200", "--heighttype", "pixel", "--height", "32")


@pytest.fixture
def desktop_with_tray():
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    assert not missing, f"scripts/setup.sh installs {missing}"
    display = Display()
    tray = desktop = server = None
    try:
        tray = display.start(*TRAYER)
        display.tray = tray
        wait_for("tray panel", lambda: any('"panel"' in w[0] for w in display.windows()))
        server = qavo_server.start(BINARY, settings={"smtp_server": "127.0.0.1"})
        server.stop(remove_home=False)  # the desktop program serves this home instead
        desktop = subprocess.Popen([BINARY, "--home", str(server.home), "--desktop"], env=display.environment,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        qavo_server.wait_until_listening(server, desktop)
        yield display, server, desktop
    finally:
        if desktop is not None and desktop.poll() is None:
            qavo_server.stop_pid(desktop.pid, desktop)
        if tray is not None:
            qavo_server.stop_pid(tray.pid, tray)
        display.stop()
        if server is not None:
            shutil.rmtree(server.home, ignore_errors=True)


def embedded_icon(display: Display):
    """The program's window embedded in the tray panel, or None."""
    embedded = [w for w in display.windows() if '"qavo"' in w[0] and w[0].startswith(" " * 8)]
    return embedded[0] if embedded else None


def test_the_icon_comes_back_when_the_tray_host_restarts(desktop_with_tray):
    display, _, desktop = desktop_with_tray
    wait_for("tray icon", lambda: embedded_icon(display))
    qavo_server.stop_pid(display.tray.pid, display.tray)
    wait_for("the icon to go with its tray", lambda: embedded_icon(display) is None)
    again = display.start(*TRAYER)
    try:
        wait_for("tray icon in the new tray", lambda: embedded_icon(display))
        assert desktop.poll() is None
    finally:
        qavo_server.stop_pid(again.pid, again)


def test_tray_icon_menu_and_a_dialog_that_changes_the_running_server(desktop_with_tray):
    display, server, desktop = desktop_with_tray
    _, width, height, x, y = wait_for("tray icon", lambda: embedded_icon(display))
    before = {w[0] for w in display.windows()}

    def menu():
        opened = [w for w in display.windows() if w[0] not in before and '"qavo"' in w[0] and w[1] > 100]
        return opened[0] if opened else None

    def open_menu():
        return act_until("tray menu", lambda: display.click(x + width // 2, y + height // 2), menu)

    _, menu_width, menu_height, menu_x, menu_y = open_menu()
    assert menu_height > 100

    def choose_settings():
        if not menu():  # a lost click closed nothing; a landed one closed the menu
            open_menu()
        display.click(menu_x + menu_width // 3, menu_y + 12)  # "基本設定(&O)..."

    sheet = act_until("settings sheet", choose_settings,
                      lambda: display.run("xdotool", "search", "--name", "Qavo 基本設定").split(), patience=5.0)
    window = sheet[0]
    new_port = free_port()
    display.run("xdotool", "windowfocus", "--sync", window)
    display.run("xdotool", "key", "--window", window, "alt+h")
    display.run("xdotool", "key", "--window", window, "ctrl+a")
    display.run("xdotool", "type", "--window", window, str(new_port))
    display.run("xdotool", "key", "--window", window, "Return")

    assert wait_for("page on the new port", lambda: page_status(new_port) == 200)
    assert page_status(server.port) == 0
    assert desktop.poll() is None
    desktop.send_signal(signal.SIGTERM)
    assert desktop.wait(timeout=20) == 0
