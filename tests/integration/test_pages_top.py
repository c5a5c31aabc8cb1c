"""The top page, the not-found and login error pages and the mail-server
error page of the real server, byte for byte."""

from __future__ import annotations

import os
import re

import pytest

import qavo_server
from pages_expected import (PAGE_END, PAGE_START, TEXTS, check_page_headers, login_error_body, login_section,
                            not_found_body, sjis)

BINARY = os.environ["QAVO_BINARY"]
# A label longer than 63 bytes: the resolver refuses the name without asking
# any name server, so the test sends nothing off this machine.
UNRESOLVABLE = "x" * 64 + ".invalid"


@pytest.fixture(scope="module", params=[1, 2, 3], ids=["japanese", "english", "both"])
def top_server(request):
    server = qavo_server.start(BINARY, settings={"top_page_language": request.param},
                               users=[("taro", "secret", "Taro")])
    yield request.param, server
    server.stop()


def test_top_page_in_each_language_setting(top_server):
    setting, server = top_server
    japanese = login_section("japanese", 1)
    english = login_section("english", 1)
    sections = {1: japanese, 2: english, 3: japanese + b"<br><br>" + english}[setting]
    assert check_page_headers(server.get("/")) == PAGE_START + sections + PAGE_END
    assert check_page_headers(server.get("/index.html")) == PAGE_START + sections + PAGE_END
    # An English connection sees only the English section, whatever the setting.
    assert check_page_headers(server.get("/index.html?lang=eng")) == PAGE_START + english + PAGE_END


def test_head_is_only_for_static_files(top_server):
    _, server = top_server
    reply = server.get("/", method="HEAD")
    assert check_page_headers(reply, b"HTTP/1.0 404 File Not Found") == not_found_body()


@pytest.fixture(scope="module")
def server():
    server = qavo_server.start(BINARY, settings={"pop3_server": UNRESOLVABLE, "browser_registration": False},
                               users=[("taro", "secret", "Taro")])
    yield server
    server.stop()


def test_without_registration_only_the_form(server):
    assert check_page_headers(server.get("/")) == PAGE_START + login_section("japanese", 1, False) + PAGE_END


@pytest.mark.parametrize("path,language", [("/nothing.html", "japanese"), ("/nothing.html?lang=eng", "english"),
                                           ("/mail/logout/", "japanese"), ("/?lang=eng", "english")])
def test_not_found_page(server, path, language):
    reply = server.get(path)
    assert check_page_headers(reply, b"HTTP/1.0 404 File Not Found") == not_found_body(language)


def test_not_found_is_sent_as_200_to_msie(server):
    reply = server.get("/nothing.html", ["User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)"])
    assert check_page_headers(reply) == not_found_body()


@pytest.mark.parametrize("body,language", [(b"a=taro&b=wrong", "japanese"), (b"a=nobody&b=secret", "japanese"),
                                           (b"a=taro&b=", "japanese")])
def test_wrong_login_gets_the_login_error_page(server, body, language):
    reply = server.post("/mail/index.html", body)
    assert check_page_headers(reply, b"HTTP/1.0 404 File Not Found") == login_error_body(language)


def test_wrong_login_in_english(server):
    reply = server.post("/mail/index.html?lang=eng", b"a=taro&b=wrong")
    assert check_page_headers(reply, b"HTTP/1.0 404 File Not Found") == login_error_body("english")


def test_login_against_an_unresolvable_pop3_server(server):
    reply = server.post("/mail/index.html", b"a=taro&b=secret")
    body = check_page_headers(reply)
    found = re.fullmatch(rb'<html><body><pre>\r\n<font size=\+1><center>(.*?)</center></font>\r\n<center>'
                         rb'<hr><a href="/mail/write/index.html\?user=taro\?check=(\d+)">(.*?)</a>(.*)',
                         body, re.S)
    assert found, body
    assert found.group(1) == sjis(TEXTS["japanese"]["server_not_found"].replace("%s", "POP3"))
    check = found.group(2).decode()
    suffix = f"?user=taro?check={check}".encode()
    spacer = b" " * 4  # no User-Agent: neither MSIE nor version 4
    assert found.group(4) == (
        spacer + b'<a href="/mail/logout/index.html' + suffix + b'">' + sjis("読み書き終了") + b"</a>"
        + b'<hr><a href="/mail/setup/index.html' + suffix + b'">' + sjis("設定変更") + b"</a>" + spacer
        + b'<a href="/mail/book/index.html' + suffix + b'">' + sjis("アドレス帳") + b"</a>" + spacer
        + b'<a href="/mail/sent/index.html' + suffix + b'">' + sjis("送信済メール一覧") + b"</a>"
        + PAGE_END)
    # No list has been written within the hour, so the finish link's check
    # value does not log in: the finish page is not found.
    reply = server.get("/mail/logout/index.html" + suffix.decode())
    assert check_page_headers(reply, b"HTTP/1.0 404 File Not Found") == not_found_body()
