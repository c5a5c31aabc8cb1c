"""Guessed logins against the real server and the real Dovecot: the check
value of a form login's links (64 random bits), the per-address back-off
after five failed logins (the right password refused from the guessing
address without a word to the POP3 server, accepted from another loopback
address), and the failure lines on stderr matched by the fail2ban filter in
packaging/ with Debian's fail2ban-regex."""

from __future__ import annotations

import os
import re
import socket
import subprocess
from pathlib import Path

import pytest

import qavo_server
from mailstack_fixture import started_stack
from pages_expected import check_page_headers, login_error_body, top_link
from pop3_proxy import Pop3Proxy

BINARY = os.environ["QAVO_BINARY"]
SOURCE = Path(os.environ["QAVO_SOURCE_DIR"])
FILTER = SOURCE / "packaging" / "fail2ban" / "filter.d" / "qavo.conf"
CHECK = re.compile(rb"\?user=([^?\"]+)\?check=(\d+)")
GUESSER = "127.0.0.1"
COLLEAGUE = "127.0.0.2"

_names = iter(f"qvg{n}" for n in range(1000))


@pytest.fixture(scope="module")
def stack():
    stack = started_stack(poppassd=False)
    yield stack
    stack.stop()


class Gateway:
    """A gateway whose one user has a Dovecot mailbox, reached through a
    relay that counts the POP3 sessions."""

    def __init__(self, stack, settings: dict | None = None, admin_password: str | None = None):
        self.name = next(_names)
        stack.add_user(self.name, "secret")
        self.proxy = Pop3Proxy(stack.host, stack.pop3_port)
        all_settings = {"pop3_server": self.proxy.host, "pop3_port": self.proxy.port}
        all_settings.update(settings or {})
        self.server = qavo_server.start(BINARY, settings=all_settings, users=[(self.name, "secret", "Taro")],
                                        admin_password=admin_password)

    def close(self) -> None:
        self.server.stop()
        self.proxy.stop()

    def request_from(self, source: str, raw: bytes) -> bytes:
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as conn:
            conn.settimeout(60)
            conn.bind((source, 0))
            conn.connect(("127.0.0.1", self.server.port))
            conn.sendall(raw)
            chunks = []
            while chunk := conn.recv(65536):
                chunks.append(chunk)
        return b"".join(chunks)

    def post_from(self, source: str, path: str, body: bytes) -> bytes:
        head = (f"POST {path} HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                f"Content-Length: {len(body)}\r\n\r\n").encode("latin-1")
        return self.request_from(source, head + body)

    def log_in_from(self, source: str, password: str = "secret") -> bytes:
        return self.post_from(source, "/mail/index.html", f"a={self.name}&b={password}".encode())

    def log(self) -> str:
        return (self.server.home / "server.log").read_bytes().decode("ascii", "replace")


@pytest.fixture
def gateway(stack):
    gateway = Gateway(stack)
    yield gateway
    gateway.close()


def check_value(reply: bytes) -> int:
    found = CHECK.search(check_page_headers(reply))
    assert found is not None, reply[:400]
    return int(found.group(2))


def test_check_values_are_64_bit_random_decimals(gateway):
    values = [check_value(gateway.log_in_from(GUESSER)) for _ in range(24)]
    assert len(set(values)) == len(values)
    assert all(0 < value < 2 ** 64 for value in values)
    # 24 values below 2^32 would happen once in 2^768 with 64 random bits.
    assert max(values) >= 2 ** 32
    ored = 0
    for value in values:
        ored |= value
    assert ored >> 56 != 0  # the top byte is used
    # Only the latest value logs in, and a link with it opens the list.
    reply = gateway.request_from(GUESSER, f"GET /mail/index.html?user={gateway.name}?check={values[-1]} "
                                 "HTTP/1.0\r\n\r\n".encode())
    assert check_value(reply) == values[-1]
    stale = gateway.request_from(COLLEAGUE, f"GET /mail/index.html?user={gateway.name}?check={values[-2]} "
                                 "HTTP/1.0\r\n\r\n".encode())
    assert check_page_headers(stale, b"HTTP/1.0 404 File Not Found").endswith(login_error_body())


def test_five_wrong_passwords_block_only_the_guessing_address(gateway):
    for _ in range(5):
        reply = gateway.log_in_from(GUESSER, "guess")
        assert check_page_headers(reply, b"HTTP/1.0 404 File Not Found") == login_error_body()
    sessions = gateway.proxy.sessions()
    refused = gateway.log_in_from(GUESSER)
    assert check_page_headers(refused, b"HTTP/1.0 404 File Not Found") == login_error_body()
    assert gateway.proxy.sessions() == sessions  # the POP3 server was not asked
    # Another address is not affected: the user still gets in.
    accepted = gateway.log_in_from(COLLEAGUE)
    assert check_value(accepted) > 0
    assert gateway.proxy.sessions() == sessions + 1
    # The right check value is refused from the blocked address as well.
    link = f"GET /mail/index.html?user={gateway.name}?check={check_value(accepted)} HTTP/1.0\r\n\r\n"
    blocked = gateway.request_from(GUESSER, link.encode())
    assert check_page_headers(blocked, b"HTTP/1.0 404 File Not Found") == login_error_body()
    assert check_value(gateway.request_from(COLLEAGUE, link.encode())) > 0


def test_guessed_check_values_block_the_address(gateway):
    real = check_value(gateway.log_in_from(COLLEAGUE))
    for guess in range(1, 6):
        gateway.request_from(GUESSER, f"GET /mail/index.html?user={gateway.name}?check={guess} "
                             "HTTP/1.0\r\n\r\n".encode())
    refused = gateway.log_in_from(GUESSER)
    assert check_page_headers(refused, b"HTTP/1.0 404 File Not Found") == login_error_body()
    link = f"GET /mail/index.html?user={gateway.name}?check={real} HTTP/1.0\r\n\r\n".encode()
    assert check_value(gateway.request_from(COLLEAGUE, link)) == real


def test_remote_control_guesses_block_the_address(stack):
    gateway = Gateway(stack, settings={"remote_control": True}, admin_password="Adm1n")
    try:
        for _ in range(5):
            reply = gateway.post_from(GUESSER, "/remote/index.html", b"a=suspend&b=guess")
            assert b"Error<br>" in check_page_headers(reply)
        refused = gateway.post_from(GUESSER, "/remote/index.html", b"a=suspend&b=Adm1n")
        # The login error line, as for any form posted without a login.
        assert check_page_headers(refused) == login_error_body().split(top_link())[0]
        # The service was not suspended by it; from elsewhere the password works.
        assert check_value(gateway.log_in_from(COLLEAGUE)) > 0
        stopped = gateway.post_from(COLLEAGUE, "/remote/index.html", b"a=suspend&b=Adm1n")
        assert b"Stop<br>" in check_page_headers(stopped)
    finally:
        gateway.close()


def test_failure_lines_match_the_fail2ban_filter(gateway):
    odd_name = "x%20address%3D10.9.8.7"  # a blank and a fake address field
    for name in (gateway.name, odd_name, gateway.name):
        gateway.post_from(GUESSER, "/mail/index.html", f"a={name}&b=guess-pw".encode())
    gateway.log_in_from(GUESSER)  # the right password, three failures in: no line
    gateway.request_from(COLLEAGUE, b"GET /mail/index.html?user=nobody?check=12345 HTTP/1.0\r\n\r\n")
    log = gateway.log()
    lines = [line for line in log.splitlines() if line.startswith("login failed:")]
    assert lines == [
        f"login failed: user={gateway.name} address=127.0.0.1 reason=password",
        "login failed: user=x\\x20address=10.9.8.7 address=127.0.0.1 reason=password",
        f"login failed: user={gateway.name} address=127.0.0.1 reason=password",
        "login failed: user=nobody address=127.0.0.2 reason=check-value",
    ]
    assert "guess-pw" not in log  # never a password
    log_file = gateway.server.home / "server.log"
    found = subprocess.run(["fail2ban-regex", "--out", "ip", str(log_file), str(FILTER)],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120, check=True)
    assert found.stdout.decode().split() == ["127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.2"]
    summary = subprocess.run(["fail2ban-regex", str(log_file), str(FILTER)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120, check=True)
    assert re.search(rb"Lines: \d+ lines, 0 ignored, 4 matched", summary.stdout), summary.stdout


def registration(pop3_user: str, password: str, repeated: str) -> bytes:
    from urllib.parse import urlencode
    return urlencode([("user_name", "Hanako"), ("user_mail_address", "hanako@qavo.test"), ("user_id", pop3_user),
                      ("user_pass1", password), ("user_pass2", repeated), ("user_row_count", "20"),
                      ("user_column_count", "72"), ("user_upload_no", "1")]).encode()


def test_refused_registrations_block_the_address(stack):
    gateway = Gateway(stack, settings={"browser_registration": True})
    try:
        # Probing for names in use (the gateway's own user) is refused ...
        for _ in range(5):
            probe = gateway.post_from(GUESSER, "/mail/new/index.html", registration(gateway.name, "pw", "pw"))
            assert b"HTTP/1.0 200 OK" in probe
        # ... and then a good registration from that address gets the login error line.
        blocked = gateway.post_from(GUESSER, "/mail/new/index.html", registration("hanako", "pw", "pw"))
        assert check_page_headers(blocked) == login_error_body().split(top_link())[0]
        added = gateway.post_from(COLLEAGUE, "/mail/new/index.html", registration("hanako", "pw", "pw"))
        assert b"hanako<br><br>" in check_page_headers(added)
        lines = [line for line in gateway.log().splitlines() if line.startswith("login failed:")]
        assert lines == 5 * [f"login failed: user={gateway.name} address=127.0.0.1 reason=registration"] + [
            "login failed: user= address=127.0.0.1 reason=blocked"]
    finally:
        gateway.close()
