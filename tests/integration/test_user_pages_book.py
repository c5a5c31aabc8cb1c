"""The address-book page of the real server: updates in the script form and
in the plain form, the sender add of the message view, and the book as the
settings file keeps it across a restart."""

from __future__ import annotations

import os
import pytest

import qavo_server
from user_pages_client import MODERN_BROWSER, OLD_BROWSER, form, headers, restart, status_and_body

BINARY = os.environ["QAVO_BINARY"]


@pytest.fixture
def server():
    server = qavo_server.start(BINARY, settings={"browser_auth": True}, users=[("taro", "secret", "Taro")])
    yield server
    server.stop()


def book_page(server, agent: str = MODERN_BROWSER, path: str = "/mail/book/index.html") -> str:
    status, page = status_and_body(server.get(path, headers("taro", "secret", agent)))
    assert status == b"HTTP/1.0 200 OK"
    return page


def post_book(server, fields, agent: str = MODERN_BROWSER) -> str:
    status, page = status_and_body(server.post("/mail/book/index.html", form(fields), headers("taro", "secret", agent)))
    assert status == b"HTTP/1.0 200 OK"
    return page


def test_script_form_update_survives_a_restart(server):
    page = post_book(server, [("base", ""), ("message", "山田 太郎 <taro@example.jp>,<hanako@example.jp>")])
    assert "<option>山田 太郎 &lt;taro@example.jp&gt;<option>&lt;hanako@example.jp&gt;</select>" in page
    server = restart(server)
    try:
        page = book_page(server)
        assert ('<input type=hidden name="base" value="山田 太郎 &lt;taro@example.jp&gt;,&lt;hanako@example.jp&gt;">'
                in page)
        # An emptied book is no book: the placeholder comes back.
        page = post_book(server, [("message", "-" * 40)])
        assert "size=10><option>" + "-" * 40 + "</select>" in page
    finally:
        server.stop()


def test_plain_form_update(server):
    post_book(server, [("message", "Taro <taro@example.jp>,Jiro <jiro@example.jp>")])
    page = book_page(server, OLD_BROWSER)
    assert "<script" not in page
    assert 'name="book_name2" value="Jiro"' in page
    assert 'name="book_mail_address3" size=40' in page
    page = post_book(server, [("book_name1", "Taro"), ("book_mail_address1", "taro@example.jp"),
                              ("book_name2", "Jiro"), ("book_delete2", "on"), ("book_mail_address2", "jiro@example.jp"),
                              ("book_name3", "Saburo"), ("book_mail_address3", "saburo@example.jp")], OLD_BROWSER)
    assert 'name="book_name1" value="Taro"' in page
    assert 'name="book_name2" value="Saburo"' in page
    assert 'name="book_mail_address2" value="saburo@example.jp"' in page
    assert 'name="book_name3" size=40' in page and "book_name4" not in page

    # A comma in a name is refused, and nothing changes.
    page = post_book(server, [("book_name1", "Yamada, Taro"), ("book_mail_address1", "taro@example.jp")], OLD_BROWSER)
    assert "<font size=+1>入力エラー</font><br><br>名前に &lt; &gt; ( ) , @ は使えません\r\n<hr></center>" in page
    assert 'name="book_name2" value="Saburo"' in page


def test_sender_added_from_the_message_view(server):
    page = book_page(server, path="/mail/book/index.html?back=0002?add=%22Suzuki%20Ichiro%22%20%3Cichiro@example.jp%3E")
    assert "<font size=2>&quot;Suzuki Ichiro&quot; &lt;ichiro@example.jp&gt; をアドレス帳に追加しました。" not in page
    assert "<font size=2>\"Suzuki Ichiro\" &lt;ichiro@example.jp&gt; をアドレス帳に追加しました。" in page
    assert '<a href="/mail/0002.html">戻る</a>' in page
    assert "<option>Suzuki Ichiro &lt;ichiro@example.jp&gt;</select>" in page
    # Again: the book stays as it is.
    page = book_page(server, path="/mail/book/index.html?back=0002?add=ichiro@example.jp")
    assert page.count("ichiro@example.jp&gt;<") == 1
    server = restart(server)
    try:
        assert "<option>Suzuki Ichiro &lt;ichiro@example.jp&gt;</select>" in book_page(server)
    finally:
        server.stop()
