"""The real gateway binary serving browsers over HTTPS: a client that checks
the certificate against the test CA logs in with the form and with browser
authentication, reads, writes with an attachment and logs out; the plain
port answers with the redirect when asked to; a certificate renewed on disk
is served to the next connection without a restart."""

from __future__ import annotations

import base64
import os
import shutil
import socket
import ssl
import tempfile
import time
from email import message_from_bytes, policy
from pathlib import Path

import pytest

import mail_tls
import qavo_server
from free_ports import free_port
from gateway_client import GatewayClient, sjis

BINARY = os.environ.get("QAVO_BINARY", str(Path(__file__).resolve().parents[2] / "build" / "qavo"))
USER, PASSWORD = "httpsuser", "pw-https-2718"
BIG_FILE = os.urandom(3 * 1024 * 1024)


@pytest.fixture(scope="module")
def certificates():
    folder = Path(tempfile.mkdtemp(prefix="qv-https-", dir="/tmp"))
    mail_tls.make_certificates(folder, "127.0.0.1")
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture(scope="module")
def stack(mail_stack):
    mail_stack.add_user(USER, PASSWORD)
    return mail_stack


class HttpsView:
    """The server as a checking TLS client sees it: what GatewayClient needs."""

    def __init__(self, server, port: int, ca_file: Path) -> None:
        self.server = server
        self.port = port
        self.context = ssl.create_default_context(cafile=str(ca_file))

    def request(self, raw: bytes, timeout: float = 60.0) -> bytes:
        with socket.create_connection(("127.0.0.1", self.port), timeout=timeout) as plain:
            with self.context.wrap_socket(plain, server_hostname="127.0.0.1") as conn:
                conn.sendall(raw)
                chunks = []
                while True:
                    try:
                        chunk = conn.recv(65536)
                    except ssl.SSLEOFError:
                        break
                    if not chunk:
                        break
                    chunks.append(chunk)
        return b"".join(chunks)

    def presented_certificate(self) -> bytes:
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as plain:
            with self.context.wrap_socket(plain, server_hostname="127.0.0.1") as conn:
                return conn.getpeercert(binary_form=True)


def start_gateway(stack, certificates, **settings):
    https_port = free_port()
    base = {"pop3_server": stack.host, "pop3_port": stack.pop3_port, "smtp_server": stack.smtp_host,
            "smtp_port": stack.smtp_port, "https_port": https_port,
            "https_certificate": certificates / "server.crt", "https_key": certificates / "server.key"}
    base.update(settings)
    server = qavo_server.start(BINARY, settings=base, users=[(USER, PASSWORD, "HTTPS User")])
    view = HttpsView(server, https_port, certificates / "ca.crt")
    deadline = time.monotonic() + 10
    while True:
        try:
            view.presented_certificate()
            return view
        except OSError:
            if time.monotonic() > deadline:
                server.stop()
                raise
            time.sleep(0.1)


def deliver(stack, subject: str) -> None:
    stack.deliver(USER, (f"From: someone@{stack.domain}\r\nTo: {stack.address(USER)}\r\n"
                         f"Subject: {subject}\r\n\r\nbody of {subject}\r\n").encode("ascii"))


def test_form_login_read_write_with_attachment_and_log_out(stack, certificates):
    deliver(stack, "over-https")
    view = start_gateway(stack, certificates, may_change_upload_no=False, fixed_upload_no=2)
    try:
        user = GatewayClient(view, USER, PASSWORD)
        listing = user.log_in()
        assert b"over-https" in listing
        message = user.get("/mail/1/index.html")
        assert b"body of over-https" in message
        result = user.send_mail(stack.address(USER), "sent-over-https", "text\r\n",
                                files=[("note.txt", b"attached over https"), ("big.bin", BIG_FILE)])
        assert sjis("送信終了") in result
        goodbye = user.get("/mail/logout/index.html")
        assert b"Qavo" in goodbye
    finally:
        view.server.stop()
    arrived = None
    for _ in range(50):
        for raw in stack.messages(USER):
            mail = message_from_bytes(raw, policy=policy.default)
            if mail["Subject"] == "sent-over-https":
                arrived = mail
        if arrived is not None:
            break
        time.sleep(0.2)
    assert arrived is not None
    files = [part for part in arrived.iter_attachments()]
    assert [part.get_filename() for part in files] == ["note.txt", "big.bin"]
    assert files[0].get_payload(decode=True) == b"attached over https"
    assert files[1].get_payload(decode=True) == BIG_FILE  # megabytes through the relay


def test_browser_authentication_over_https(stack, certificates):
    deliver(stack, "basic-over-https")
    view = start_gateway(stack, certificates, browser_auth=True)
    try:
        credentials = base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode()
        reply = view.request(f"GET /mail/index.html HTTP/1.0\r\nAuthorization: Basic {credentials}\r\n\r\n"
                             .encode("latin-1"))
        refused = view.request(b"GET /mail/index.html HTTP/1.0\r\n\r\n")
    finally:
        view.server.stop()
    assert reply.startswith(b"HTTP/1.0 200 OK")
    assert b"basic-over-https" in reply
    assert refused.startswith(b"HTTP/1.0 401 Unauthorized")


def test_a_form_posted_from_a_plain_page_is_refused_over_https(stack, certificates):
    view = start_gateway(stack, certificates, browser_auth=True)
    try:
        credentials = base64.b64encode(f"{USER}:{PASSWORD}".encode())
        form = b"send_to=x@qavo.test&message=hi"
        head = (b"POST /mail/write/index.html HTTP/1.0\r\nHost: 127.0.0.1:%d\r\n"
                b"Origin: %s\r\nAuthorization: Basic %s\r\nContent-length: %d\r\n\r\n")
        plain = view.request(head % (view.port, b"http://127.0.0.1:%d" % view.port, credentials, len(form)) + form)
        own = view.request(head % (view.port, b"https://127.0.0.1:%d" % view.port, credentials, len(form)) + form)
    finally:
        view.server.stop()
    assert plain.startswith(b"HTTP/1.0 404")
    assert not own.startswith(b"HTTP/1.0 404")


def test_plain_port_redirects_to_the_https_top_page(stack, certificates):
    view = start_gateway(stack, certificates, http_redirect=True)
    try:
        reply = view.server.get("/mail/index.html", headers=[f"Host: 127.0.0.1:{view.server.port}"])
        odd = view.server.get("/", headers=["Host: a<b>\"c"])
        over_https = view.request(b"GET / HTTP/1.0\r\n\r\n")
    finally:
        view.server.stop()
    head = reply.split(b"\r\n\r\n", 1)[0].split(b"\r\n")
    assert head[0] == b"HTTP/1.0 301 Moved Permanently"
    assert f"Location: https://127.0.0.1:{view.port}/".encode() in head
    odd_head = odd.split(b"\r\n\r\n", 1)[0]
    assert odd_head.startswith(b"HTTP/1.0 301")
    assert b"Location: https://" in odd_head  # this machine's name instead
    assert b"<" not in odd_head and b'"' not in odd_head
    assert not over_https.startswith(b"HTTP/1.0 301")


def test_plain_port_serves_as_before_without_the_redirect(stack, certificates):
    view = start_gateway(stack, certificates)
    try:
        reply = view.server.get("/", headers=[f"Host: 127.0.0.1:{view.server.port}"])
    finally:
        view.server.stop()
    assert not reply.startswith(b"HTTP/1.0 301")


def test_plain_port_can_be_turned_off(stack, certificates):
    view = start_gateway(stack, certificates, http_off=True)
    try:
        with pytest.raises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", view.server.port), timeout=5).close()
        reply = view.request(b"GET / HTTP/1.0\r\n\r\n")
    finally:
        view.server.stop()
    assert reply.startswith(b"HTTP/1.0 200 OK")


def test_renewed_certificate_is_served_without_a_restart(stack, certificates):
    folder = Path(tempfile.mkdtemp(prefix="qv-renew-", dir="/tmp"))
    try:
        for name in ("server.crt", "server.key"):
            shutil.copy(certificates / name, folder / name)
        view = start_gateway(stack, certificates, https_certificate=folder / "server.crt",
                             https_key=folder / "server.key")
        try:
            first = view.presented_certificate()
            # A renewal: another certificate of the CA for the same names.
            mail_tls.make_certificates(folder / "renewed", "127.0.0.1")
            renewed = folder / "renewed"
            renewed_der = ssl.PEM_cert_to_DER_cert((renewed / "server.crt").read_text())
            new_ca_view = HttpsView(view.server, view.port, renewed / "ca.crt")
            time.sleep(0.05)  # a later modification time
            shutil.copy(renewed / "server.key", folder / "server.key.new")
            shutil.copy(renewed / "server.crt", folder / "server.crt.new")
            os.replace(folder / "server.key.new", folder / "server.key")
            os.replace(folder / "server.crt.new", folder / "server.crt")
            second = new_ca_view.presented_certificate()
            with pytest.raises(ssl.SSLCertVerificationError):
                view.presented_certificate()  # the old CA no longer fits
        finally:
            view.server.stop()
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    assert first != second
    assert second == renewed_der
