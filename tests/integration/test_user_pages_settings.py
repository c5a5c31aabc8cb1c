"""Settings changes on the real server: what is stored survives a restart,
and a new POP3 user name drops the mail list cached for the old one."""

from __future__ import annotations

import os

import qavo_server
from user_pages_client import TEXTS, change_fields, form, headers, restart, status_and_body, stored_accounts

BINARY = os.environ["QAVO_BINARY"]


def message(subject: str) -> bytes:
    return (f"From: sender@qavo.test\r\nTo: someone@qavo.test\r\nSubject: {subject}\r\n"
            "Date: Tue, 5 Mar 2002 10:20:00 +0900\r\nMessage-Id: <m1@qavo.test>\r\n\r\ntext\r\n").encode("ascii")


def test_new_pop3_user_name_drops_the_cached_mail_list(mail_stack):
    mail_stack.add_user("renold", "pw-same")
    mail_stack.add_user("rennew", "pw-same")
    # Two mailboxes whose first messages have the same size: a list that
    # trusted the old cache would show the old subject for the new mailbox.
    mail_stack.deliver("renold", message("subject of the old AAAA"))
    mail_stack.deliver("rennew", message("subject of the new BBBB"))
    server = qavo_server.start(BINARY, settings={"browser_auth": True, "may_change_pop3_user": True,
                                                 "pop3_server": mail_stack.host, "pop3_port": mail_stack.pop3_port},
                               users=[("renold", "pw-same", "Ren")])
    try:
        status, page = status_and_body(server.get("/mail/index.html", headers("renold", "pw-same")))
        assert status == b"HTTP/1.0 200 OK"
        assert "subject of the old AAAA" in page

        body = form(change_fields("rennew", "Ren", "ren@qavo.test"))
        status, page = status_and_body(server.post("/mail/setup/index.html", body, headers("renold", "pw-same")))
        assert f"<title>{TEXTS['change_done']}</title>" in page
        assert "POP3 ユーザー名        : rennew<br><br>" in page

        status, page = status_and_body(server.get("/mail/index.html", headers("rennew", "pw-same")))
        assert status == b"HTTP/1.0 200 OK"
        assert "subject of the new BBBB" in page
        assert "AAAA" not in page
    finally:
        accounts = stored_accounts(server)
        server.stop()
    assert accounts == [("Ren", "ren@qavo.test", "rennew")]


def test_stored_settings_survive_a_restart():
    server = qavo_server.start(BINARY, settings={"browser_auth": True, "may_change_delete_link": True},
                               users=[("taro", "secret", "Taro")])
    try:
        extra = [("user_quotation", "| "), ("user_cc_flag", "on"), ("user_delete_link", "on"),
                 ("user_pass0", "secret"), ("user_pass1", "next-pw"), ("user_pass2", "next-pw"),
                 ("message", "Taro\r\n<taro@qavo.test>\r\n")]
        body = form(change_fields("taro", "Taro Y", "taro.y@qavo.test", extra))
        status, page = status_and_body(server.post("/mail/setup/index.html", body, headers("taro", "secret")))
        assert f"<title>{TEXTS['change_done']}</title>" in page
        # The browser still sends the old password: it has to be closed.
        assert "<font size=+1>パスワードを変更しました。一旦ブラウザを終了させてください</font>" in page

        server = restart(server)
        status, _ = status_and_body(server.get("/mail/setup/index.html", headers("taro", "secret")))
        assert status == b"HTTP/1.0 401 Unauthorized"
        status, page = status_and_body(server.get("/mail/setup/index.html", headers("taro", "next-pw")))
        assert status == b"HTTP/1.0 200 OK"
        assert 'name="user_name" value="Taro Y"' in page
        assert 'name="user_mail_address" value="taro.y@qavo.test"' in page
        assert 'name="user_quotation" value="| "' in page
        assert '<input type=checkbox name="user_cc_flag" CHECKED>' in page
        assert '<input type=checkbox name="user_bcc_flag" >' in page
        assert '<input type=checkbox name="user_header_flag" >' in page
        assert '<input type=checkbox name="user_delete_link" CHECKED>' in page
        assert 'name="message">Taro\r\n&lt;taro@qavo.test&gt;</textarea>' in page
    finally:
        server.stop()
