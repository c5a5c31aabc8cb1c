"""The bytes the mail list and the POP3 error pages are expected to have,
built from the page texts in UTF-8 (the server sends Shift_JIS), for a
browser that sends no User-Agent (four blanks between the bar links)."""

from __future__ import annotations

import re

from pages_expected import sjis

TEXTS = {
    "japanese": {
        "list_title": "%s さんの受信メール一覧",
        "no_mail": "受信メールはありません",
        "write": "メールを書く",
        "finish": "読み書き終了",
        "settings": "設定変更",
        "book": "アドレス帳",
        "sent": "送信済メール一覧",
        "mail_list": "受信メール一覧",
        "delete_marked": "チェックしたメールを削除",
        "reset_marks": "チェックを元に戻す",
        "mark_all": "全てチェックする",
        "attachment": "(添付)",
        "login_failed": "%s サーバーにログインできませんでした。\r\nID や パスワードが違うか、すでにログインしています。",
        "no_such_mail": "指定されたメールが POP3 サーバー上に存在しません",
        "error_message": "エラーメッセージ",
        "error": "エラー発生",
        "exchange_failed": "%s サーバーに接続中にエラーが発生しました",
    },
}

SET_ALL_SCRIPT = (b'<script language="JavaScript">\r\n<!--\r\nfunction set_all() {\r\n var no;\r\n'
                  b" for(no = 0 ; no < document.checklist.elements.length ; no++) {\r\n"
                  b"  document.checklist.elements[no].checked = true;\r\n }\r\n}\r\n// --></script>")
PAGE_END = b"</pre></body></html>"


def t(key: str) -> bytes:
    return sjis(TEXTS["japanese"][key])


def link_suffix(page: bytes) -> bytes:
    """The link suffix that the write link of a page carries."""
    match = re.search(rb'<a href="/mail/write/index\.html([^"]*)"', page)
    assert match, page[:300]
    return match.group(1)


def list_time(page: bytes) -> int:
    match = re.search(rb'<input type="hidden" value="(\d+)" name="list_time">', page)
    assert match, page[-600:]
    return int(match.group(1))


def bars(suffix: bytes) -> bytes:
    return (b'<hr><a href="/mail/write/index.html' + suffix + b'">' + t("write") + b'</a>    <a href="/mail/logout'
            b'/index.html' + suffix + b'">' + t("finish") + b"</a>")


def settings_bar(suffix: bytes) -> bytes:
    return (b'<hr><a href="/mail/setup/index.html' + suffix + b'">' + t("settings") + b'</a>    <a href="/mail/book'
            b'/index.html' + suffix + b'">' + t("book") + b'</a>    <a href="/mail/sent/index.html' + suffix + b'">'
            + t("sent") + b"</a>")


def title(name: str) -> bytes:
    return t("list_title").replace(b"%s", name.encode("cp932"))


def list_head(name: str, suffix: bytes) -> bytes:
    return (b"<html><head><title>" + title(name) + b"</title></head><body><pre><center><font size=+1>" + title(name)
            + b"</font>" + bars(suffix) + SET_ALL_SCRIPT
            + b'<hr></center><form name="checklist" method="post" action="/mail/index.html' + suffix + b'"><pre>')


def row(position: int, subject: bytes, date: str, size: int, sender: bytes, suffix: bytes, checked: bool = False,
        attachment: bool = False) -> bytes:
    head = (f'<a name="{position:04d}"><font size=+1><input type=checkbox name="delete_{position}" '
            f'{"CHECKED" if checked else ""}><a href="/mail/{position:04d}.html').encode() + suffix
    mark = t("attachment") if attachment else b" " * 6
    return (head + f'">{position:04d}. '.encode() + subject + b"</a></font>\r\n  " + mark + b"  " + date.encode()
            + f"  ({size:6d})  ".encode() + sender + b"\r\n\r\n")


def list_foot(time_value: int, suffix: bytes) -> bytes:
    return (f'<input type="hidden" value="{time_value}" name="list_time">'.encode()
            + b'<input type="submit" value="' + t("delete_marked") + b'">  <input type="reset" value="'
            + t("reset_marks") + b'">  <input type="button" value="' + t("mark_all")
            + b'" onClick="set_all()"></pre></form><center>' + bars(suffix) + settings_bar(suffix) + b"</center>")


def empty_list_page(name: str, suffix: bytes) -> bytes:
    return (b"<html><head><title>" + title(name) + b"</title></head><body><pre><center><font size=+1>"
            + t("no_mail") + b"</font>" + bars(suffix) + settings_bar(suffix) + b"</center>" + PAGE_END)


def pop3_error_page(message: bytes, server_words: bytes, suffix: bytes, list_link: bool = False) -> bytes:
    """The page for a "-ERR" reply; `message` is the opening piece after
    "<html><body><pre>"."""
    link = (b'<a href="/mail/index.html' + suffix + b'">' + t("mail_list") + b"</a>") if list_link else b""
    return (b"<html><body><pre>" + message + b"</font><br>" + t("error_message") + b"<br>" + server_words
            + b"\r\n<center>" + link + bars(suffix) + settings_bar(suffix) + b"</center>" + PAGE_END)


def login_failed_message() -> bytes:
    return b"<center><font size=+1><pre>" + t("login_failed").replace(b"%s", b"POP3") + b"\r\n</pre>"


def error_message(key: str) -> bytes:
    return b"<center><font size=+1>" + t(key) + b"<br>"


def stalled_tail(suffix: bytes) -> bytes:
    return (b"\r\n<font size=+1><center>" + t("exchange_failed").replace(b"%s", b"POP3") + b"</center></font>\r\n"
            + b"<center>" + bars(suffix) + settings_bar(suffix) + b"</center></body></html>")
