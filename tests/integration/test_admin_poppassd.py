"""`qavo admin user change --poppassd`: the new password goes to the POP3
server through Debian's poppassd first, and is stored only when the server
took it; Dovecot then accepts the new password and refuses the old one."""

from __future__ import annotations

import base64
import os
import shutil
import socket
import subprocess

import pytest

import qavo_server
from mailstack_fixture import unique_account_name
from test_user_pages_poppassd import SILENT_HOST, pop3_login_works

BINARY = os.environ["QAVO_BINARY"]
FAILED = "poppassd によるパスワード更新に失敗しました。"


def configured_home(pop3_server: str, pop3_port: int, user: str, password: str, **settings) -> qavo_server.QavoServer:
    """A home as the harness makes it, its server stopped again: the console
    administration runs only where no server does."""
    all_settings = {"browser_auth": True, "fixed_poppassd": True, "pop3_server": pop3_server,
                    "pop3_port": pop3_port}
    all_settings.update(settings)
    server = qavo_server.start(BINARY, settings=all_settings, users=[(user, password, "Carol")])
    server.stop(remove_home=False)
    return server


def change(home, user: str, *words: str) -> subprocess.CompletedProcess:
    return subprocess.run([BINARY, "--home", str(home), "admin", "user", "change", user, *words],
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120)


def stored_password_works(server: qavo_server.QavoServer, user: str, password: str) -> bool:
    """Starts the home's server once more and logs in with Basic authentication."""
    restarted = subprocess.Popen([BINARY, "--home", str(server.home)], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        qavo_server.wait_until_listening(server, restarted)
        token = base64.b64encode(f"{user}:{password}".encode()).decode()
        reply = server.get("/mail/setup/index.html", headers=[f"Authorization: Basic {token}"])
        return reply.startswith(b"HTTP/1.0 200")
    finally:
        qavo_server.stop_pid(restarted.pid, restarted)


def test_the_new_password_reaches_the_mail_server_then_the_settings(mail_stack):
    user = unique_account_name()
    mail_stack.add_user(user, "Old-pass-1", pam=True)
    server = configured_home(mail_stack.host, mail_stack.pop3_port, user, "Old-pass-1")
    try:
        result = change(server.home, user, "--password", "New-pass-2", "--poppassd")
        assert result.returncode == 0, result.stderr.decode()
        assert pop3_login_works(mail_stack, user, "New-pass-2")
        assert not pop3_login_works(mail_stack, user, "Old-pass-1")
        assert stored_password_works(server, user, "New-pass-2")
    finally:
        shutil.rmtree(server.home, ignore_errors=True)


def test_a_refused_change_stores_nothing(mail_stack):
    user = unique_account_name()
    mail_stack.add_user(user, "Real-pass-9", pam=True)
    # The gateway holds another password than the server: poppassd refuses it.
    server = configured_home(mail_stack.host, mail_stack.pop3_port, user, "Gate-pass-1")
    try:
        before = (server.home / "qavo.dat").read_bytes()
        result = change(server.home, user, "--password", "New-pass-2", "--name", "Renamed", "--poppassd")
        assert result.returncode == 1
        assert FAILED in result.stderr.decode()
        assert (server.home / "qavo.dat").read_bytes() == before
        assert pop3_login_works(mail_stack, user, "Real-pass-9")
    finally:
        shutil.rmtree(server.home, ignore_errors=True)


def test_an_unreachable_poppassd_fails_and_stores_nothing(mail_stack):
    with socket.socket() as probe:
        probe.settimeout(2)
        if probe.connect_ex((SILENT_HOST, 106)) == 0:
            pytest.skip(f"something listens on {SILENT_HOST}:106")
    server = configured_home(SILENT_HOST, 110, "carol", "Old-pass-1")
    try:
        before = (server.home / "qavo.dat").read_bytes()
        result = change(server.home, "carol", "--password", "New-pass-2", "--poppassd")
        assert result.returncode == 1
        assert FAILED in result.stderr.decode()
        assert (server.home / "qavo.dat").read_bytes() == before
    finally:
        shutil.rmtree(server.home, ignore_errors=True)


def test_poppassd_needs_the_fixed_poppassd_setting(mail_stack):
    server = configured_home(mail_stack.host, mail_stack.pop3_port, "carol", "Old-pass-1", fixed_poppassd=False)
    try:
        result = change(server.home, "carol", "--password", "New-pass-2", "--poppassd")
        assert result.returncode == 2
        assert b"fixed_poppassd" in result.stderr
    finally:
        shutil.rmtree(server.home, ignore_errors=True)
