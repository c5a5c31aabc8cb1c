"""Mail that any sender can write and that once stopped the server or a mail
list, against the real Dovecot: a base64 text whose last line is a short
unpadded line, and a Korean subject holding an unassigned pair. The list
answers, both mails open, the server keeps running for every user and stops
on SIGTERM as quickly as ever. And header lines that look like the mail
server's own answers ("-ERR", "+OK"): inside a reply they are the mail's
text, with pipelined TOPs and without."""

from __future__ import annotations

import os
import signal
import socket
import time

import pytest

import qavo_server
from mail_list_expected import link_suffix, list_time
from mailstack_fixture import started_stack
from pages_expected import check_page_headers
from pop3_proxy import Pop3Proxy

BINARY = os.environ["QAVO_BINARY"]
_names = iter(f"qvh{n}" for n in range(1000))

HEAD = ("Date: Tue, 5 Mar 2002 10:20:{n:02d} +0900\r\nFrom: sender{n}@example.test\r\n"
        "Message-Id: <m{n}@example.test>\r\nMIME-Version: 1.0\r\n")

# The last line of the base64 text has 22 characters, no multiple of four.
UNPADDED_END = (HEAD.format(n=1) + "Subject: unpadded end\r\nContent-Type: text/plain\r\n"
                "Content-Transfer-Encoding: base64\r\n\r\nQUJDREVGR0hJSktMTU5PUA\r\n").encode()
UNPADDED_BEFORE_BOUNDARY = (
    HEAD.format(n=2) + "Subject: unpadded part\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
    "--b1\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    + "QUJD" * 70 + "QUI\r\n"  # 283 characters: 212 bytes wait in the carry
    "--b1\r\nContent-Type: text/plain\r\n\r\nsecond part\r\n--b1--\r\n").encode()
# CP949 bytes 41 A2 E8: "A" and a pair that CP949 leaves unassigned.
KOREAN_SUBJECT = (HEAD.format(n=3) + "Subject: =?ks_c_5601-1987?B?QaLo?=\r\n\r\ntext\r\n").encode()


@pytest.fixture(scope="module")
def stack():
    stack = started_stack(poppassd=False)
    yield stack
    stack.stop()


@pytest.fixture
def gateway(stack):
    name = next(_names)
    stack.add_user(name, "secret")
    server = qavo_server.start(BINARY, settings={"pop3_server": stack.host, "pop3_port": stack.pop3_port},
                               users=[(name, "secret", "Taro")])
    server.user = name
    for raw in (UNPADDED_END, UNPADDED_BEFORE_BOUNDARY, KOREAN_SUBJECT):
        stack.deliver(name, raw)
    yield server
    server.stop()


def login(server) -> tuple[bytes, str]:
    body = check_page_headers(server.post("/mail/index.html", f"a={server.user}&b=secret".encode()))
    return body, link_suffix(body).decode()


def test_both_mails_list_open_and_the_server_stops_in_time(gateway):
    page, suffix = login(gateway)
    assert page.count(b'<input type=checkbox name="delete_') == 3
    assert b"0003. A&#65533;</a>" in page

    first = check_page_headers(gateway.get("/mail/0001.html" + suffix))
    assert b"ABCDEFGHIJKLMNOP" in first
    second = check_page_headers(gateway.get("/mail/0002.html" + suffix))
    assert b"ABC" * 70 + b"AB" in second and b"second part" in second
    third = check_page_headers(gateway.get("/mail/0003.html" + suffix))
    assert b"A&#65533;" in third and b"text" in third
    assert gateway.running()

    # Another user's session goes on: the server still answers.
    with socket.create_connection(("127.0.0.1", gateway.port), timeout=5):
        pass
    started = time.monotonic()
    os.kill(gateway.pid, signal.SIGTERM)
    gateway.process.wait(timeout=5)
    assert time.monotonic() - started < 2.0


def test_the_korean_mail_can_be_deleted_from_the_list(gateway, stack):
    page, suffix = login(gateway)
    body = check_page_headers(gateway.post("/mail/index.html" + suffix,
                                           f"delete_3=on&list_time={list_time(page)}".encode()))
    assert body.count(b'<input type=checkbox name="delete_') == 2
    assert b"A&#65533;" not in body


# Lines without a colon are taken as the field before them goes on; a mail
# server passes them on as they are, at the start of a line of its reply.
ANSWER_LOOKALIKES = (HEAD.format(n=4) + "Subject: looks like answers\r\nX-Note: first\r\n-ERR not an answer\r\n"
                     "+OK nor this\r\nContent-Type: text/plain\r\n\r\ntext\r\n-ERR in the body\r\n").encode()
AFTER_LOOKALIKES = (HEAD.format(n=5) + "Subject: the mail after\r\n\r\nlast\r\n").encode()


@pytest.mark.parametrize("pipelining", [True, False])
def test_header_lines_like_answers_are_the_mails_own(stack, pipelining):
    name = next(_names)
    stack.add_user(name, "secret")
    for raw in (ANSWER_LOOKALIKES, AFTER_LOOKALIKES):
        stack.deliver(name, raw)
    proxy = Pop3Proxy(stack.host, stack.pop3_port)
    if not pipelining:
        proxy.hide_capability("PIPELINING")
    server = qavo_server.start(BINARY, settings={"pop3_server": proxy.host, "pop3_port": proxy.port},
                               users=[(name, "secret", "Taro")])
    server.user = name
    try:
        page, suffix = login(server)
        assert page.count(b'<input type=checkbox name="delete_') == 2
        assert b"0001. looks like answers</a>" in page and b"0002. the mail after</a>" in page
        assert b"not an answer" not in page and page.rstrip().endswith(b"</html>")
        assert proxy.count("TOP") == 2

        view = check_page_headers(server.get("/mail/0001.html" + suffix))
        assert b"-ERR in the body" in view
        assert b"X-Note: first-ERR not an answer+OK nor this" in view
        assert check_page_headers(server.get("/mail/index.html" + suffix)).count(b"name=\"delete_") == 2
    finally:
        server.stop()
        proxy.stop()
