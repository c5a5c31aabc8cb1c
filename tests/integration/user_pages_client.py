"""What the integration tests of the settings, registration and address-book
pages share: forms posted the way a browser posts them (Shift_JIS,
urlencoded), Basic credentials, the page texts, and a look at the accounts a
stopped server left in its home."""

from __future__ import annotations

import base64
import subprocess
import urllib.parse
from typing import Iterable, Sequence

import qavo_server
from qavo_server import split_response

MODERN_BROWSER = "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0"
OLD_BROWSER = "Mozilla/2.02 (Win95; I)"

TEXTS = {
    "input_error": "入力エラー",
    "change_done": "変更終了",
    "registration_done": "登録終了",
    "poppassd_changed": "パスワードを poppassd を使用して変更した",
    "poppassd_failed": "poppassd によるパスワード更新に失敗しました。",
    "error_message": "エラーメッセージ",
    "connection_failed": "接続できませんでした。",
    "pop3_user_taken": "すでに登録済みの POP3 ユーザー名です",
    "not_found": "File Not Found",
}


def sjis(text: str) -> bytes:
    return text.encode("cp932")


def text(page: bytes) -> str:
    return page.decode("cp932")


def form(fields: Iterable[tuple[str, str]]) -> bytes:
    """An urlencoded body in Shift_JIS, fields in the given order."""
    return urllib.parse.urlencode(list(fields), encoding="cp932").encode("ascii")


def basic(user: str, password: str) -> str:
    return "Authorization: Basic " + base64.b64encode(f"{user}:{password}".encode("cp932")).decode("ascii")


def headers(user: str, password: str, agent: str = MODERN_BROWSER) -> list[str]:
    return [basic(user, password), f"User-Agent: {agent}"]


def status_and_body(reply: bytes) -> tuple[bytes, str]:
    lines, body = split_response(reply)
    return lines[0], text(body)


def change_fields(pop3_user: str, name: str, mail_address: str, extra: Sequence[tuple[str, str]] = ()) -> list:
    """The fields of the settings form as a browser posts it, with `extra`
    (passwords, boxes, the signature last)."""
    return [("user_name", name), ("user_mail_address", mail_address), ("user_id", pop3_user),
            ("user_row_count", "10"), ("user_column_count", "80"), ("user_upload_no", "1"), *extra]


def restart(server: qavo_server.QavoServer) -> qavo_server.QavoServer:
    """The same home served again by a new process (on the same port)."""
    server.stop(remove_home=False)
    log = open(server.home / "server.log", "ab")
    process = subprocess.Popen([server.binary, "--home", str(server.home)], stdin=subprocess.DEVNULL, stdout=log,
                               stderr=subprocess.STDOUT)
    log.close()
    again = qavo_server.QavoServer(server.binary, server.home, server.port, process, process.pid)
    qavo_server.wait_until_listening(again, process)
    return again


def stored_accounts(server: qavo_server.QavoServer) -> list[tuple[str, ...]]:
    """Stops the server (keeping its home) and lists the accounts of its
    settings file: (name, mail address, POP3 user name) per user."""
    server.stop(remove_home=False)
    listed = subprocess.run([server.binary, "--home", str(server.home), "admin", "user", "list"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True, timeout=60)
    return [tuple(line.split("\t")) for line in listed.stdout.decode("utf-8").splitlines() if line]
