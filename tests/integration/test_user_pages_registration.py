"""New users register from the browser: only while the administrator allows
it and the user table has room; the account lands in the settings file."""

from __future__ import annotations

import os
import shutil

import pytest

import qavo_server
from user_pages_client import (TEXTS, form, headers, sjis, status_and_body, stored_accounts)

BINARY = os.environ["QAVO_BINARY"]


def registration(pop3_user: str, password: str = "Pw-1", name: str = "Hanako") -> bytes:
    return form([("user_name", name), ("user_mail_address", "someone@qavo.test"), ("user_id", pop3_user),
                 ("user_pass1", password), ("user_pass2", password), ("user_row_count", "20"),
                 ("user_column_count", "72"), ("user_upload_no", "3"), ("user_header_flag", "on"),
                 ("message", "-- \r\nHanako")])


@pytest.fixture
def server_with(request):
    started = []

    def start(**options):
        server = qavo_server.start(BINARY, **options)
        started.append(server)
        return server

    yield start
    for server in started:
        server.stop()
        shutil.rmtree(server.home, ignore_errors=True)


def test_registration_adds_a_user_who_can_log_in(server_with):
    server = server_with(settings={"browser_auth": True}, users=[("taro", "secret", "Taro")])
    status, page = status_and_body(server.get("/mail/new/index.html"))
    assert status == b"HTTP/1.0 200 OK"
    assert '<form method="post" action="/mail/new/index.html">' in page

    status, page = status_and_body(server.post("/mail/new/index.html", registration("hanako")))
    assert status == b"HTTP/1.0 200 OK"
    assert f"<title>{TEXTS['registration_done']}</title>" in page
    assert "POP3 ユーザー名        : hanako<br><br>" in page
    assert '<center><hr><a href="/">トップページへ</a></center></body></html>' in page

    # The new user logs in; the settings page shows what was registered.
    status, page = status_and_body(server.get("/mail/setup/index.html", headers("hanako", "Pw-1")))
    assert status == b"HTTP/1.0 200 OK"
    assert 'name="user_row_count" value="20"' in page
    assert 'name="user_column_count" value="72"' in page
    assert "<option selected>3" in page
    assert '<input type=checkbox name="user_header_flag" CHECKED>' in page
    assert '<input type=checkbox name="user_cc_flag" >' in page
    assert '<textarea rows=20 cols=72 name="message">-- \r\nHanako</textarea>' in page

    assert stored_accounts(server) == [("Taro", "taro@qavo.test", "taro"), ("Hanako", "someone@qavo.test", "hanako")]


def test_refused_registrations_store_nothing(server_with):
    server = server_with(users=[("taro", "secret", "Taro")])
    cases = [
        (registration("taro"), TEXTS["pop3_user_taken"] + "<br>"),
        (registration("a/b"), 'POP3ユーザー名に \\ / : は使えません。また "." と ".." も使えません。<br>'),
        (registration(".."), 'POP3ユーザー名に \\ / : は使えません。また "." と ".." も使えません。<br>'),
        (registration("jiro", name=""), "名前を入力してください<br>"),
    ]
    for body, message in cases:
        status, page = status_and_body(server.post("/mail/new/index.html", body))
        assert status == b"HTTP/1.0 200 OK"
        assert f"<center><font size=+1>{TEXTS['input_error']}</font><br><br>\r\n{message}<hr></center>" in page
        # The form again, filled with what was posted.
        assert 'name="user_row_count" value="20"' in page
    assert stored_accounts(server) == [("Taro", "taro@qavo.test", "taro")]
    assert not os.path.exists(os.path.join(server.home, "user", "a"))


def test_registration_off_is_not_found(server_with):
    server = server_with(settings={"browser_registration": False}, users=[("taro", "secret", "Taro")])
    for reply in (server.get("/mail/new/index.html"), server.post("/mail/new/index.html", registration("hanako"))):
        status, page = status_and_body(reply)
        assert status == b"HTTP/1.0 404 File Not Found"
        assert TEXTS["not_found"] in page
    assert stored_accounts(server) == [("Taro", "taro@qavo.test", "taro")]


def test_full_user_table(server_with):
    users = [(f"user{i}", "secret") for i in range(9)]
    server = server_with(users=users)
    assert b"/mail/new/index.html" in server.get("/")
    status, _ = status_and_body(server.post("/mail/new/index.html", registration("tenth")))
    assert status == b"HTTP/1.0 200 OK"
    # Ten users: the link is gone and the page answers not found.
    assert b"/mail/new/index.html" not in server.get("/")
    for reply in (server.get("/mail/new/index.html"), server.post("/mail/new/index.html", registration("eleventh"))):
        status, page = status_and_body(reply)
        assert status == b"HTTP/1.0 404 File Not Found"
    accounts = stored_accounts(server)
    assert len(accounts) == 10
    assert accounts[-1][2] == "tenth"
