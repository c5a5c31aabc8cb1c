"""The remote control page of the real server: the form, suspend, resume,
refusals, and what a suspended service still serves."""

from __future__ import annotations

import os

import pytest

import qavo_server
from pages_expected import check_page_headers, not_found_body

BINARY = os.environ["QAVO_BINARY"]

FORM = (b"<html><head><title>remote</title></head><body><center>"
        b'<form method="post" action="/remote/index.html"><pre>'
        b'<input type=text name="a" size=20 maxlength=40>\r\n'
        b'<input type=password name="b" size=20 maxlength=40>\r\n\r\n'
        b'<input type="submit" value="Action">\r\n\r\n</pre></form>'
        b"</center></body></html>")


def result(answer: bytes) -> bytes:
    return (b"<html><head><title>remote</title></head><body><center><font size=5>" + answer
            + b"<hr></font></center></body></html>")


@pytest.fixture(scope="module")
def server():
    server = qavo_server.start(BINARY, settings={"remote_control": True}, users=[("taro", "secret")],
                               admin_password="Adm1n", files={"html/page.html": b"static"})
    yield server
    server.stop()


def command(server, a: str, b: str) -> bytes:
    body = f"a={a}&b={b}".encode()
    return check_page_headers(server.post("/remote/index.html", body))


PATHS = ("/", "/mail/index.html", "/page.html")
RUNNING = {"/": b"Qavo Version", "/mail/index.html": b"ID error", "/page.html": b"static"}


def served(server) -> dict:
    """What each path answers: the page it shows while the service runs, or
    "not found"."""
    answers = {}
    for path in PATHS:
        reply = server.get(path)
        answers[path] = "not found" if b"File Not Found</font>" in reply else (
            "running" if RUNNING[path] in reply else reply)
    return answers


def test_form(server):
    assert check_page_headers(server.get("/remote/index.html")) == FORM
    assert check_page_headers(server.get("/remote/")) == FORM


def test_suspend_and_resume(server):
    assert command(server, "suspend", "wrong") == result(b"Error<br>")
    assert served(server) == {path: "running" for path in PATHS}

    assert command(server, "SUSPEND+now", "Adm1n") == result(b"Stop<br>")
    assert served(server) == {path: "not found" for path in PATHS}
    assert check_page_headers(server.get("/"), b"HTTP/1.0 404 File Not Found") == not_found_body()
    # The remote page itself stays.
    assert check_page_headers(server.get("/remote/index.html")) == FORM
    assert command(server, "suspend", "Adm1n") == result(b"Stop<br>")
    assert command(server, "Stop", "Adm1n") == result(b"Error<br>")

    assert command(server, "resume", "Adm1n") == result(b"Start<br>")
    assert served(server) == {path: "running" for path in PATHS}
    assert command(server, "Resume", "Adm1n") == result(b"Start<br>")


@pytest.fixture(scope="module")
def closed_server():
    server = qavo_server.start(BINARY, users=[("taro", "secret")], admin_password="Adm1n")
    yield server
    server.stop()


def test_without_permission_the_page_does_not_exist(closed_server):
    for path in ("/remote/index.html", "/remote/"):
        reply = closed_server.get(path)
        assert check_page_headers(reply, b"HTTP/1.0 404 File Not Found") == not_found_body()
    reply = closed_server.post("/remote/index.html", b"a=suspend&b=Adm1n")
    assert b"Stop<br>" not in reply
    assert b"Qavo Version" in closed_server.get("/")


def test_no_administrator_password_refuses_everything():
    server = qavo_server.start(BINARY, settings={"remote_control": True}, users=[("taro", "secret")])
    try:
        assert command(server, "suspend", "") == result(b"Error<br>")
        assert b"Qavo Version" in server.get("/")
    finally:
        server.stop()
