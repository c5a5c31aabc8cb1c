"""Slow and greedy clients against the real server on loopback: the limits
on open connections in all and per client address (the busy answer, at
once), the time limit for a request head and the least rate of a body,
and a legitimate request served at once while thousands of slow ones are
open. The limits are set with `qavo admin settings set` and live beside
the settings file, which stays as it was."""

from __future__ import annotations

import contextlib
import os
import selectors
import socket
import subprocess
import time

import pytest

import qavo_server
from pages_expected import check_page_headers

BINARY = os.environ["QAVO_BINARY"]
BUSY = b"Busy!\r\n"
PARTIAL_HEAD = b"GET / HTTP/1.0\r\nUser-Agent: slow"


def connect_from(source: str, port: int, timeout: float = 30) -> socket.socket:
    conn = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    conn.settimeout(timeout)
    conn.bind((source, 0))
    conn.connect(("127.0.0.1", port))
    return conn


def read_all(conn: socket.socket) -> bytes:
    chunks = []
    while chunk := conn.recv(65536):
        chunks.append(chunk)
    return b"".join(chunks)


def served(server, source: str = "127.0.0.2") -> float:
    """Seconds a whole GET of the top page took from `source`."""
    started = time.monotonic()
    with connect_from(source, server.port) as conn:
        conn.sendall(b"GET / HTTP/1.0\r\n\r\n")
        reply = read_all(conn)
    check_page_headers(reply)
    return time.monotonic() - started


def start_with_limits(**limits) -> qavo_server.QavoServer:
    server = qavo_server.start(BINARY)
    server.stop(remove_home=False)
    if limits:
        qavo_server.admin(BINARY, server.home, "settings", "set", *qavo_server.setting_words(limits))
    return restart(server)


def restart(server: qavo_server.QavoServer) -> qavo_server.QavoServer:
    """The same home served again."""
    log = open(server.home / "server.log", "ab")
    process = subprocess.Popen([BINARY, "--home", str(server.home)], stdin=subprocess.DEVNULL, stdout=log,
                               stderr=subprocess.STDOUT)
    log.close()
    again = qavo_server.QavoServer(BINARY, server.home, server.port, process, process.pid)
    qavo_server.wait_until_listening(again, process)
    # The probe that found the port listening counts until its record goes.
    time.sleep(0.3)
    return again


@contextlib.contextmanager
def open_slow_connections(port: int, count: int, source: str = "127.0.0.1"):
    """`count` connections that each sent half a request head, every one
    taken by the server (none got an answer)."""
    conns = []
    try:
        for _ in range(count):
            conn = connect_from(source, port)
            conn.sendall(PARTIAL_HEAD)
            conns.append(conn)
        with selectors.DefaultSelector() as selector:
            for conn in conns:
                selector.register(conn, selectors.EVENT_READ)
            assert selector.select(timeout=0.3) == [], "a slow connection was answered"
        yield conns
    finally:
        for conn in conns:
            conn.close()


# ------------------------------------------------------------- the settings

def test_limits_are_set_beside_an_unchanged_settings_file():
    server = qavo_server.start(BINARY)
    try:
        server.stop(remove_home=False)
        settings_file = server.home / "qavo.dat"
        before = settings_file.read_bytes()
        qavo_server.admin(BINARY, server.home, "settings", "set", "max_connections=300",
                          "max_connections_per_address=40")
        assert settings_file.read_bytes() == before
        assert (server.home / "connection_limits.txt").read_text() == (
            "max_connections=300\nmax_connections_per_address=40\n")
        shown = subprocess.run([BINARY, "--home", str(server.home), "admin", "settings", "show"],
                               capture_output=True, timeout=60, check=True).stdout.decode()
        assert "max_connections = 300\n" in shown
        assert "max_connections_per_address = 40\n" in shown
        assert "request_seconds = 30\n" in shown
        bad = subprocess.run([BINARY, "--home", str(server.home), "admin", "settings", "set", "request_seconds=0"],
                             capture_output=True, timeout=60)
        assert bad.returncode == 2
        assert b"request_seconds: the value must be a number from 1 to 3600" in bad.stderr
        # Back to the defaults: the side file goes, the settings file is as it was.
        qavo_server.admin(BINARY, server.home, "settings", "set", "max_connections=256",
                          "max_connections_per_address=32")
        assert not (server.home / "connection_limits.txt").exists()
        assert settings_file.read_bytes() == before
    finally:
        server.stop()


# ------------------------------------------------------------- connection limits

def test_one_address_gets_the_busy_answer_beyond_its_share():
    server = start_with_limits(max_connections_per_address=4)
    try:
        with open_slow_connections(server.port, 4):
            with connect_from("127.0.0.1", server.port, timeout=5) as fifth:
                assert read_all(fifth) == BUSY  # and closed at once
            assert served(server, "127.0.0.2") < 2
        # Once they are closed the address gets in again.
        deadline = time.monotonic() + 5
        while True:
            with connect_from("127.0.0.1", server.port) as conn:
                conn.sendall(b"GET / HTTP/1.0\r\n\r\n")
                reply = read_all(conn)
            if reply != BUSY or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        check_page_headers(reply)
    finally:
        server.stop()


def test_all_addresses_together_get_the_busy_answer_beyond_the_total():
    server = start_with_limits(max_connections=6, max_connections_per_address=4)
    try:
        with open_slow_connections(server.port, 4, "127.0.0.1"), open_slow_connections(server.port, 2, "127.0.0.2"):
            with connect_from("127.0.0.3", server.port, timeout=5) as seventh:
                assert read_all(seventh) == BUSY
    finally:
        server.stop()


def test_limits_changed_on_the_running_server_hold_from_the_next_connection():
    server = start_with_limits()
    try:
        with open_slow_connections(server.port, 3):
            # Through the running server's control socket, no restart.
            qavo_server.admin(BINARY, server.home, "settings", "set", "max_connections_per_address=3")
            with connect_from("127.0.0.1", server.port, timeout=5) as fourth:
                assert read_all(fourth) == BUSY
            qavo_server.admin(BINARY, server.home, "settings", "set", "max_connections_per_address=32")
            with open_slow_connections(server.port, 1):
                pass  # taken again
        assert (server.home / "connection_limits.txt").exists() is False
    finally:
        server.stop()


# ------------------------------------------------------------- slow requests

def closed_after(conn: socket.socket, trickle: bytes, every: float, give_up: float) -> tuple[float, bytes]:
    """Sends `trickle` every `every` seconds until the server closes; the
    seconds that took and what the server sent."""
    started = time.monotonic()
    got = b""
    conn.settimeout(every)
    while time.monotonic() - started < give_up:
        try:
            chunk = conn.recv(65536)
            if not chunk:
                return time.monotonic() - started, got
            got += chunk
        except socket.timeout:
            pass
        with contextlib.suppress(OSError):
            conn.sendall(trickle)
    return time.monotonic() - started, got


def test_a_slow_head_is_closed_within_the_default_limit():
    server = start_with_limits()
    try:
        with connect_from("127.0.0.1", server.port) as conn:
            conn.sendall(b"GET / HTTP/1.0\r\n")
            seconds, got = closed_after(conn, b"X", 0.5, 60)
        assert got == b""
        assert 29 <= seconds <= 33
    finally:
        server.stop()


def test_a_trickled_body_is_closed_and_a_quick_one_served():
    server = start_with_limits(request_seconds=2, request_min_bytes_per_second=1000)
    try:
        with connect_from("127.0.0.1", server.port) as conn:
            conn.sendall(b"POST /mail/index.html HTTP/1.0\r\nContent-Length: 100000\r\n\r\na=")
            seconds, got = closed_after(conn, b"x" * 50, 0.5, 30)  # 100 bytes a second
        assert got == b""
        assert 2 <= seconds <= 5
        # A head sent in pieces within the limit is served.
        with connect_from("127.0.0.1", server.port) as conn:
            for piece in (b"GET / HTTP/1.0\r\n", b"User-Agent: x\r\n", b"\r\n"):
                conn.sendall(piece)
                time.sleep(0.4)
            check_page_headers(read_all(conn))
        # A large body that comes quickly is taken whole (the login page answers).
        body = b"a=nobody&b=" + b"x" * 300000
        reply = server.post("/mail/index.html", body)
        assert reply.startswith(b"HTTP/1.0 404")
    finally:
        server.stop()


# ------------------------------------------------------------- many slow clients

def test_served_at_once_while_the_slow_ones_of_one_address_are_refused():
    server = start_with_limits()
    try:
        with open_slow_connections(server.port, 32):
            busy = 0
            for _ in range(2000):
                with connect_from("127.0.0.1", server.port) as conn:
                    busy += read_all(conn) == BUSY
            assert busy == 2000
            assert served(server, "127.0.0.2") < 3
    finally:
        server.stop()


def test_served_at_once_while_5000_slow_requests_are_open():
    server = start_with_limits(max_connections=5100, max_connections_per_address=5100)
    try:
        with open_slow_connections(server.port, 5000):
            # At once, not after the slow ones' time limit (30 s); the bound
            # leaves room for a machine busy with other tests.
            assert served(server, "127.0.0.2") < 3
            assert served(server, "127.0.0.1") < 3
    finally:
        server.stop()
