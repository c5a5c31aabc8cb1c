"""A password change passed on to the POP3 server through Debian's poppassd:
the settings are stored only when the server took the new password, and
Dovecot then accepts the new password and refuses the old one."""

from __future__ import annotations

import os
import poplib
import socket

import pytest

import qavo_server
from mailstack_fixture import unique_account_name
from user_pages_client import TEXTS, change_fields, form, headers, status_and_body, stored_accounts

BINARY = os.environ["QAVO_BINARY"]
# Loopback, but never one of the mail stack's addresses: nothing listens on
# its port 106.
SILENT_HOST = "127.0.0.3"


def pop3_login_works(stack, user: str, password: str) -> bool:
    client = poplib.POP3(stack.host, stack.pop3_port, timeout=20)
    try:
        client.user(user)
        client.pass_(password)
        return True
    except poplib.error_proto:
        return False
    finally:
        try:
            client.quit()
        except (poplib.error_proto, OSError):
            pass


def gateway(stack, pop3_user: str, password: str, **settings) -> qavo_server.QavoServer:
    all_settings = {"browser_auth": True, "fixed_poppassd": True, "pop3_server": stack.host,
                    "pop3_port": stack.pop3_port}
    all_settings.update(settings)
    return qavo_server.start(BINARY, settings=all_settings, users=[(pop3_user, password, "Carol")])


def change_password(server, pop3_user: str, old: str, new: str, name: str = "Carol") -> tuple[bytes, str]:
    body = form(change_fields(pop3_user, name, f"{pop3_user}@qavo.test",
                              [("user_pass0", old), ("user_pass1", new), ("user_pass2", new)]))
    return status_and_body(server.post("/mail/setup/index.html", body, headers(pop3_user, old)))


def test_new_password_reaches_the_mail_server(mail_stack):
    user = unique_account_name()
    mail_stack.add_user(user, "Old-pass-1", pam=True)
    server = gateway(mail_stack, user, "Old-pass-1")
    try:
        status, page = change_password(server, user, "Old-pass-1", "New-pass-2")
        assert status == b"HTTP/1.0 200 OK"
        assert f"<title>{TEXTS['change_done']}</title>" in page
        assert f"{TEXTS['poppassd_changed']}<br><br>" in page

        assert pop3_login_works(mail_stack, user, "New-pass-2")
        assert not pop3_login_works(mail_stack, user, "Old-pass-1")
        # The gateway keeps the new password: it is the web login now.
        status, _ = status_and_body(server.get("/mail/setup/index.html", headers(user, "New-pass-2")))
        assert status == b"HTTP/1.0 200 OK"
        status, _ = status_and_body(server.get("/mail/setup/index.html", headers(user, "Old-pass-1")))
        assert status == b"HTTP/1.0 401 Unauthorized"
    finally:
        server.stop()


def test_refused_step_shows_the_servers_words_and_stores_nothing(mail_stack):
    user = unique_account_name()
    mail_stack.add_user(user, "Real-pass-9", pam=True)
    # The gateway holds another password than the server: poppassd refuses it.
    server = gateway(mail_stack, user, "Gate-pass-1")
    try:
        status, page = change_password(server, user, "Gate-pass-1", "New-pass-2", name="Renamed")
        assert status == b"HTTP/1.0 200 OK"
        assert page.startswith(f"<html><body><pre><center><font size=+1>{TEXTS['input_error']}</font>\r\n\r\n\r\n"
                               f"{TEXTS['poppassd_failed']}\r\n{TEXTS['error_message']}\r\n"
                               "Old password is incorrect.\r\n<hr></center>")
        # The form again, with what was posted.
        assert 'name="user_name" value="Renamed"' in page
        assert pop3_login_works(mail_stack, user, "Real-pass-9")
        status, _ = status_and_body(server.get("/mail/setup/index.html", headers(user, "Gate-pass-1")))
        assert status == b"HTTP/1.0 200 OK"
    finally:
        accounts = stored_accounts(server)
        server.stop()
    assert accounts == [("Carol", f"{user}@qavo.test", user)]


def test_unreachable_poppassd(mail_stack):
    with socket.socket() as probe:
        probe.settimeout(2)
        if probe.connect_ex((SILENT_HOST, 106)) == 0:
            pytest.skip(f"something listens on {SILENT_HOST}:106")
    server = qavo_server.start(BINARY, settings={"browser_auth": True, "fixed_poppassd": True,
                                                 "pop3_server": SILENT_HOST},
                               users=[("carol", "Old-pass-1", "Carol")])
    try:
        status, page = change_password(server, "carol", "Old-pass-1", "New-pass-2")
        assert status == b"HTTP/1.0 200 OK"
        assert page.startswith(f"<html><body><pre><center><font size=+1>{TEXTS['input_error']}</font>\r\n\r\n\r\n"
                               f"{TEXTS['poppassd_failed']}\r\n{TEXTS['connection_failed']}\r\n<hr></center>")
        status, _ = status_and_body(server.get("/mail/setup/index.html", headers("carol", "Old-pass-1")))
        assert status == b"HTTP/1.0 200 OK"
    finally:
        server.stop()
