"""The real gateway binary reading and sending over TLS: Dovecot with STLS
and POP3S, Postfix with submission (STARTTLS, AUTH) and SMTPS, both with
the test CA (tests/support/mail_tls.py). A certificate the gateway must not
trust, one for another name, a server that does not offer STLS or refuses
it: each gets its own page, and no password reaches the server (its log
and a relay in front of it say so)."""

from __future__ import annotations

import os
import shutil
import time
from email import message_from_bytes, policy
from pathlib import Path

import pytest

import qavo_server
from gateway_client import GatewayClient, sjis
from mailstack_fixture import started_stack
from pop3_proxy import Pop3Proxy
from tls_relay import TlsRelay

BINARY = os.environ.get("QAVO_BINARY", str(Path(__file__).resolve().parents[2] / "build" / "qavo"))

USER, PASSWORD = "tlsuser", "pw-tls-4711"

UNTRUSTED = "証明書を信頼できません"
NAME_MISMATCH = "証明書がサーバー名と一致しません"
TLS_REFUSED = "暗号化 (TLS) で接続できませんでした"
AUTH_REFUSED = "ログイン (AUTH) を受け付けませんでした"


@pytest.fixture(scope="module")
def stack():
    stack = started_stack(tls=True, poppassd=False)
    stack.add_user(USER, PASSWORD)
    try:
        yield stack
    finally:
        stack.stop()


class LogMark:
    """The end of a server log now; what was written after it, later."""

    def __init__(self, path: Path) -> None:
        self.path = path
        self.offset = path.stat().st_size if path.exists() else 0

    def since(self) -> str:
        with open(self.path, "rb") as log:
            log.seek(self.offset)
            return log.read().decode("utf-8", "replace")


def start_gateway(stack, password=PASSWORD, **settings):
    base = {"pop3_server": stack.host, "pop3_port": stack.pop3_port, "smtp_server": stack.smtp_host,
            "smtp_port": stack.smtp_port, "tls_ca_file": stack.ca_file}
    base.update(settings)
    return qavo_server.start(BINARY, settings=base, users=[(USER, password, "TLS User")])


def login_page(server) -> bytes:
    """The answer to the login form: the mail list, or the page of what failed."""
    client = GatewayClient(server, USER, PASSWORD)
    return client.request("POST", "/mail/index.html", f"a={USER}&b={PASSWORD}".encode("latin-1"),
                          ["Content-Type: application/x-www-form-urlencoded"])[1]


def deliver(stack, subject: str) -> None:
    stack.deliver(USER, (f"From: someone@{stack.domain}\r\nTo: {stack.address(USER)}\r\n"
                         f"Subject: {subject}\r\nMessage-ID: <{subject}@test>\r\n\r\nbody\r\n").encode("ascii"))


def wait_for_log(mark: LogMark, text: str, timeout: float = 5.0) -> str:
    deadline = time.monotonic() + timeout
    while True:
        written = mark.since()
        if text in written or time.monotonic() > deadline:
            return written
        time.sleep(0.1)


def no_login_of(written: str) -> bool:
    return f"user=<{USER}>" not in written and f"passwd-file({USER}" not in written


# --- reading --------------------------------------------------------------

@pytest.mark.parametrize("mode, apop", [("none", False), ("stls", False), ("stls", True), ("tls", False),
                                        ("tls", True)])
def test_mail_list_over_each_pop3_mode(stack, mode, apop):
    subject = f"list-{mode}-{'apop' if apop else 'user'}"
    deliver(stack, subject)
    port = stack.pop3s_port if mode == "tls" else stack.pop3_port
    mark = LogMark(stack.dovecot_log)
    server = start_gateway(stack, pop3_security=mode, pop3_port=port, fixed_apop_flag=apop)
    try:
        page = login_page(server)
    finally:
        server.stop()
    assert sjis(subject) in page
    line = next(l for l in wait_for_log(mark, f"Login: user=<{USER}>").splitlines()
                if f"Login: user=<{USER}>" in l)
    assert ("method=APOP" in line) == apop
    if mode == "none":
        assert ", TLS" not in line
    else:
        assert ", TLS" in line and "TLSv1." in line


def test_untrusted_certificate_is_refused_before_any_login(stack):
    for mode, port in (("tls", stack.pop3s_port), ("stls", stack.pop3_port)):
        mark = LogMark(stack.dovecot_log)
        server = start_gateway(stack, pop3_security=mode, pop3_port=port, tls_ca_file=stack.untrusted_ca_file)
        try:
            page = login_page(server)
        finally:
            server.stop()
        assert sjis(UNTRUSTED) in page, mode
        assert b"unable to get local issuer certificate" in page, mode
        written = wait_for_log(mark, "unknown ca")
        assert "unknown ca" in written, mode
        assert no_login_of(written), written


def test_a_changed_ca_file_is_read_again_without_a_restart(stack, tmp_path):
    ca_file = tmp_path / "ca.pem"
    shutil.copy(stack.untrusted_ca_file, ca_file)
    deliver(stack, "after-the-ca-changed")
    server = start_gateway(stack, pop3_security="tls", pop3_port=stack.pop3s_port, tls_ca_file=ca_file)
    try:
        refused = login_page(server)
        time.sleep(0.05)  # a later modification time
        shutil.copy(stack.ca_file, tmp_path / "ca.new")
        os.replace(tmp_path / "ca.new", ca_file)
        listed = login_page(server)
    finally:
        server.stop()
    assert sjis(UNTRUSTED) in refused
    assert sjis("after-the-ca-changed") in listed


def test_certificate_for_another_name_is_refused(stack):
    certificate, key = stack.wrong_name_certificate
    relay = TlsRelay(certificate, key, stack.host, stack.pop3_port)
    server = start_gateway(stack, pop3_server=relay.host, pop3_port=relay.port, pop3_security="tls")
    try:
        page = login_page(server)
    finally:
        server.stop()
        relay.stop()
    assert sjis(NAME_MISMATCH) in page
    assert relay.handshakes_failed  # the gateway broke the handshake off
    assert relay.received == b""    # not a byte, let alone a password


def test_server_without_stls_in_capa_gets_no_login(stack):
    proxy = Pop3Proxy(stack.host, stack.pop3_port)
    proxy.drop_reply_line("STLS")
    server = start_gateway(stack, pop3_server=proxy.host, pop3_port=proxy.port, pop3_security="stls",
                           fixed_apop_flag=True)
    try:
        page = login_page(server)
    finally:
        server.stop()
        proxy.stop()
    assert sjis(TLS_REFUSED) in page
    sent = [c.split(" ")[0] for c in proxy.commands()]
    assert "CAPA" in sent
    assert not {"USER", "PASS", "APOP", "STLS", "AUTH"} & set(sent), sent


def test_refused_stls_shows_the_servers_words_and_sends_no_login(stack):
    proxy = Pop3Proxy(stack.host, stack.pop3_port)
    proxy.rewrite("STLS", "XSTLS")  # the server answers -ERR
    server = start_gateway(stack, pop3_server=proxy.host, pop3_port=proxy.port, pop3_security="stls")
    try:
        page = login_page(server)
    finally:
        server.stop()
        proxy.stop()
    assert sjis(TLS_REFUSED) in page
    assert b"-ERR" in page
    sent = [c.split(" ")[0] for c in proxy.commands()]
    assert not {"USER", "PASS", "APOP"} & set(sent), sent


# --- sending --------------------------------------------------------------

def send(server, subject: str, password: str = PASSWORD) -> bytes:
    client = GatewayClient(server, USER, password)
    client.log_in()
    return client.send_mail(f"{USER}@qavo.test", subject, "text over TLS")


def arrived(stack, subject: str, timeout: float = 10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for raw in stack.messages(USER):
            message = message_from_bytes(raw, policy=policy.default)
            if message["Subject"] == subject:
                return message
        time.sleep(0.2)
    return None


@pytest.mark.parametrize("mode, auth", [("none", False), ("starttls", True), ("tls", True)])
def test_send_over_each_smtp_mode(stack, mode, auth):
    port = {"none": stack.smtp_port, "starttls": stack.submission_port, "tls": stack.smtps_port}[mode]
    subject = f"sent-{mode}"
    mark = LogMark(stack.postfix_log)
    server = start_gateway(stack, smtp_security=mode, smtp_port=port, smtp_auth=auth)
    try:
        page = send(server, subject)
    finally:
        server.stop()
    assert sjis("送信終了") in page
    message = arrived(stack, subject)
    assert message is not None, page[:600]
    received = " ".join(str(value) for value in message.get_all("Received"))
    if auth:
        assert f"Authenticated sender: {USER}" in received
        assert "ESMTPSA" in received and "TLSv1." in received
        assert f"sasl_username={USER}" in wait_for_log(mark, "sasl_username")
    else:
        assert "Authenticated sender" not in received


def test_submission_refuses_mail_without_auth(stack):
    server = start_gateway(stack, smtp_security="starttls", smtp_port=stack.submission_port, smtp_auth=False)
    try:
        page = send(server, "no-auth")
    finally:
        server.stop()
    assert b"530" in page and b"Authentication required" in page
    assert arrived(stack, "no-auth", timeout=1.0) is None


def test_auth_is_never_tried_before_starttls(stack):
    # In the clear the submission port offers no AUTH: even with AUTH allowed
    # in the clear, the gateway logs in nowhere.
    mark = LogMark(stack.postfix_log)
    server = start_gateway(stack, smtp_security="none", smtp_port=stack.submission_port, smtp_auth=True,
                           smtp_auth_plaintext=True)
    try:
        page = send(server, "auth-before-tls")
    finally:
        server.stop()
    assert sjis(AUTH_REFUSED) in page
    assert "sasl_method" not in mark.since() and "authentication failed" not in mark.since()


def test_auth_in_the_clear_is_refused_unless_allowed(stack):
    # The plain port offers no AUTH either; the point is that no AUTH goes out.
    server = start_gateway(stack, smtp_security="none", smtp_port=stack.smtp_port, smtp_auth=True)
    try:
        page = send(server, "auth-in-clear")
    finally:
        server.stop()
    assert sjis(AUTH_REFUSED) in page
    assert arrived(stack, "auth-in-clear", timeout=1.0) is None


def test_wrong_password_shows_the_servers_words(stack):
    # The gateway keeps a password the servers do not know; the relay in
    # front of Dovecot puts the right one into PASS, so only AUTH fails.
    proxy = Pop3Proxy(stack.host, stack.pop3_port)
    proxy.rewrite("PASS ", f"PASS {PASSWORD}")
    mark = LogMark(stack.postfix_log)
    server = start_gateway(stack, password="not-the-password", pop3_server=proxy.host, pop3_port=proxy.port,
                           smtp_security="tls", smtp_port=stack.smtps_port, smtp_auth=True)
    try:
        page = send(server, "wrong-password", password="not-the-password")
    finally:
        server.stop()
        proxy.stop()
    assert sjis(AUTH_REFUSED) in page
    assert b"535" in page
    assert b"not-the-password" not in page
    assert "authentication failed" in wait_for_log(mark, "authentication failed")
    assert arrived(stack, "wrong-password", timeout=1.0) is None


@pytest.mark.parametrize("mode", ["starttls", "tls"])
def test_untrusted_smtp_certificate_gets_no_auth(stack, mode):
    port = stack.submission_port if mode == "starttls" else stack.smtps_port
    mark = LogMark(stack.postfix_log)
    server = start_gateway(stack, smtp_security=mode, smtp_port=port, smtp_auth=True,
                           tls_ca_file=stack.untrusted_ca_file)
    try:
        page = send(server, f"untrusted-{mode}")
    finally:
        server.stop()
    assert sjis(UNTRUSTED) in page
    written = wait_for_log(mark, "unknown ca")
    assert "unknown ca" in written
    assert "sasl_method" not in written and "authentication failed" not in written


def test_smtp_certificate_for_another_name_is_refused(stack):
    certificate, key = stack.wrong_name_certificate
    relay = TlsRelay(certificate, key, stack.smtp_host, stack.smtp_port)
    server = start_gateway(stack, smtp_server=relay.host, smtp_port=relay.port, smtp_security="tls",
                           smtp_auth=True)
    try:
        page = send(server, "wrong-name")
    finally:
        server.stop()
        relay.stop()
    assert sjis(NAME_MISMATCH) in page
    assert relay.received == b""
