"""The desktop program (`qavo --desktop`, on Qt's offscreen platform) as the
server's host: it serves the same pages, a second start leaves the first
alone, and SIGTERM stops it in order."""

import os
import signal
import subprocess
import time

import pytest

import qavo_server

BINARY = os.environ.get("QAVO_BINARY", "qavo")


def desktop_available():
    result = subprocess.run([BINARY, "--help"], capture_output=True, timeout=30)
    return b"--desktop" in result.stdout


pytestmark = pytest.mark.skipif(not desktop_available(), reason="built without the desktop front end")


@pytest.fixture
def desktop(monkeypatch):
    monkeypatch.setenv("QAVO_HOST", "desktop")
    server = qavo_server.start(BINARY, users=[("taro", "secret", "Taro")])
    yield server
    server.stop()


def desktop_environment():
    environment = dict(os.environ)
    environment["QT_QPA_PLATFORM"] = "offscreen"
    return environment


def test_the_desktop_serves_the_top_page(desktop):
    reply = desktop.get("/")
    assert reply.startswith(b"HTTP/1.0 200")
    assert b"<form" in reply.lower()


def test_a_second_start_ends_without_touching_the_first(desktop):
    settings_before = (desktop.home / "qavo.dat").read_bytes()
    second = subprocess.Popen([BINARY, "--home", str(desktop.home), "--desktop"], env=desktop_environment(),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        # The second one shows its message box; the first keeps serving.
        time.sleep(1.0)
        assert desktop.get("/").startswith(b"HTTP/1.0 200")
        second.send_signal(signal.SIGTERM)
        assert second.wait(timeout=20) == 1
    finally:
        if second.poll() is None:
            second.kill()
            second.wait()
    assert desktop.running()
    assert desktop.get("/").startswith(b"HTTP/1.0 200")
    assert (desktop.home / "qavo.dat").read_bytes() == settings_before


def test_sigterm_stops_the_desktop_in_order(desktop):
    assert desktop.get("/").startswith(b"HTTP/1.0 200")
    os.kill(desktop.pid, signal.SIGTERM)
    assert desktop.process.wait(timeout=20) == 0
    log = (desktop.home / "server.log").read_bytes()
    assert b"serving on port" in log
