"""The bytes the pages are expected to have, built from the page texts in
UTF-8 (the server sends Shift_JIS), and checks of the generated headers."""

from __future__ import annotations

import re

from qavo_server import split_response

DATE = rb"(Sun|Mon|Tue|Wed|Thu|Fri|Sat), \d{1,2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d GMT"


def sjis(text: str) -> bytes:
    return text.encode("cp932")


def check_page_headers(reply: bytes, status: bytes = b"HTTP/1.0 200 OK") -> bytes:
    """Checks the status line and the fixed headers of a generated page;
    returns the body."""
    lines, body = split_response(reply)
    assert lines[0] == status
    date = re.fullmatch(b"Date: (" + DATE + b")", lines[1])
    assert date, lines[1]
    expected = [b"Server: Qavo 1.52", b"Connection: close", b"Content-type: text/html; charset=Shift_JIS"]
    if status == b"HTTP/1.0 200 OK":
        expected += [b"Last-Modified: " + date.group(1), b"Expires: -1", b"Pragma: no-cache"]
    assert lines[2:] == expected
    return body


PAGE_START = (b"<html><head><title>Qavo Version 1.52</title></head><body><center>"
              b"<br><br><font size=7>Qavo</font><br><font size=3>solvane Web mail</font><br>"
              b"Version 1.52<br><br><br>")
PAGE_END = b"</center></body></html>"

TEXTS = {
    "japanese": {
        "user_name": "ユーザー名", "password": "パスワード", "read_write": "メールの読み書き",
        "add_users": "ユーザーの追加",
        "note": "メールの読み書きの後は必ず受信メール一覧の上下にある読み書き終了をクリックして"
                "ブラウザを終了させてください",
        "not_found": "指定の URL は存在しません。",
        "login_refused": "入力されたユーザー名が存在しないか、パスワードが間違っています。",
        "to_top": "トップページへ",
        "server_not_found": "%s サーバーが見つかりませんでした。\r\n基本設定の %s サーバー名が正しいか確認してください。",
    },
    "english": {
        "user_name": "User Name", "password": "Password", "read_write": "Read/Write Mail",
        "add_users": "Add Users",
        "note": "Always click Finish Reading/Writing located upper/lower part of the list of received mail "
                "to finish the browser.",
        "not_found": "Designated URL does not exist.",
        "login_refused": " Input user name does not exist or password is incorrect.",
        "to_top": "Go to top page",
        "server_not_found": "Could not find the %s server.\r\nCheck if the %s server name is in the basic settings.",
    },
}


def login_section(language: str, users: int, registration: bool = True) -> bytes:
    t = TEXTS[language]
    suffix = b"?lang=eng" if language == "english" else b""
    section = b""
    if users:
        section += (b'<form method="post" action="/mail/index.html' + suffix + b'"><pre>'
                    + sjis(t["user_name"]).ljust(18) + b': <input type=text name="a" size=20 maxlength=40>\r\n'
                    + sjis(t["password"]).ljust(18) + b': <input type=password name="b" size=20 maxlength=40>\r\n\r\n'
                    + b'<input type="submit" value="' + sjis(t["read_write"]) + b'">\r\n\r\n</pre></pre></form>')
    if registration and users < 10:
        section += (b'<font size=+1><a href="/mail/new/index.html' + suffix + b'">' + sjis(t["add_users"])
                    + b"</a></font><br><br>")
    return section + b"<font size=-2>" + sjis(t["note"]) + b"<br></font>"


def not_found_body(language: str = "japanese", body_tag: bytes = b"<body>") -> bytes:
    return (b"<html>" + body_tag + b"<font size=+1>File Not Found</font><br><br>  " + sjis(TEXTS[language]["not_found"])
            + b"<br></body></html>")


def top_link(language: str = "japanese") -> bytes:
    return b'<center><hr><a href="/">' + sjis(TEXTS[language]["to_top"]) + b"</a></center>"


def login_error_body(language: str = "japanese") -> bytes:
    return (b"<html><body><font size=+1>ID error</font><br><br>  " + sjis(TEXTS[language]["login_refused"])
            + b"<br>" + top_link(language) + b"</body></html>")
