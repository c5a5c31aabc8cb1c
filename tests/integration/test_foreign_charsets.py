"""Mail in the charsets mail arrives in today, against the real Dovecot:
mails made by Python's email package in UTF-8 (base64 and quoted-printable
encoded words, raw UTF-8 headers), ISO-8859-1, GB2312, Big5, EUC-KR, with
emoji. The page is Shift_JIS; what Shift_JIS cannot hold arrives as numeric
character references, so the page's text, read as a browser reads it,
equals the original."""

from __future__ import annotations

import base64
import html
import os
import re
from email.header import Header

import pytest

import qavo_server
from mail_list_expected import link_suffix
from mailstack_fixture import started_stack
from pages_expected import check_page_headers

BINARY = os.environ["QAVO_BINARY"]
os.environ["TZ"] = "JST-9"

_names = iter(f"qvu{n}" for n in range(1000))


def browser_text(page_bytes: bytes) -> str:
    """What a browser shows for Shift_JIS bytes with character references
    (tags left in place)."""
    return html.unescape(page_bytes.decode("cp932"))


def encoded_words(text: str, charset: str, encoding: str = "b", cut: int = 0) -> str:
    """`text` as encoded words in `charset`: one word, or two words split
    after `cut` bytes (anywhere, even inside a character, as some programs
    do)."""
    data = text.encode(charset)
    pieces = [data] if cut == 0 else [data[:cut], data[cut:]]
    words = []
    for piece in pieces:
        if encoding == "b":
            words.append(f"=?{charset}?B?{base64.b64encode(piece).decode()}?=")
        else:
            quoted = "".join(chr(b) if b < 0x80 and chr(b).isalnum() else f"={b:02X}" for b in piece)
            words.append(f"=?{charset}?Q?{quoted}?=")
    return "\r\n ".join(words)


@pytest.fixture(scope="module")
def stack():
    stack = started_stack(poppassd=False)
    yield stack
    stack.stop()


class Mailbox:
    def __init__(self, stack):
        self.stack = stack
        self.name = next(_names)
        stack.add_user(self.name, "secret")
        self.server = qavo_server.start(BINARY, settings={"pop3_server": stack.host, "pop3_port": stack.pop3_port},
                                        users=[(self.name, "secret", "Taro")])
        self.suffix = b""

    def close(self) -> None:
        self.server.stop()

    def deliver(self, raw: bytes) -> None:
        self.stack.deliver(self.name, raw)

    def login(self) -> bytes:
        body = check_page_headers(self.server.post("/mail/index.html", f"a={self.name}&b=secret".encode()))
        self.suffix = link_suffix(body)
        return body


@pytest.fixture
def mailbox(stack):
    box = Mailbox(stack)
    yield box
    box.close()


def raw_mail(number: int, subject_field: str, from_field: str = "", body: bytes = b"text\r\n") -> bytes:
    from_field = from_field or f"sender{number}@example.test"
    head = (f"Subject: {subject_field}\r\nDate: Tue, 5 Mar 2002 10:20:{number:02d} +0900\r\n"
            f"From: {from_field}\r\nMessage-Id: <m{number}@example.test>\r\n")
    return head.encode("utf-8") + b"\r\n" + body


def list_rows(page: bytes) -> list[tuple[str, str]]:
    """(subject, sender) of each row of the mail list, as a browser shows them."""
    rows = re.findall(rb'\.html[^"]*">\d{4}\. (.*?)</a></font>\r\n  .{6}  \S+ \S+  \( *\d+\)  (.*?)\r\n\r\n', page,
                      re.S)
    return [(browser_text(subject), browser_text(sender)) for subject, sender in rows]


# Subjects, each as some program writes it.
SUBJECTS = [
    ("UTF-8 base64", "会議のお知らせ 😀", lambda s: encoded_words(s, "utf-8")),
    ("UTF-8 quoted-printable", "Ünïcödé ťëxť 中文简体", lambda s: encoded_words(s, "utf-8", "q")),
    ("UTF-8 split inside a character", "日本語😀テキスト", lambda s: encoded_words(s, "utf-8", cut=4)),
    ("UTF-8 split inside the emoji", "😀😀", lambda s: encoded_words(s, "utf-8", "q", cut=6)),
    ("Python's own folding", "Re: 【重要】来週の打ち合わせの件について、ご確認をお願いいたします 🙏",
     lambda s: Header(s, "utf-8").encode()),
    ("ISO-8859-1", "Grüße aus Köln, café", lambda s: encoded_words(s, "iso-8859-1", "q")),
    ("GB2312", "关于下周会议的通知", lambda s: encoded_words(s, "gb2312")),
    ("Big5", "關於下週會議的通知", lambda s: encoded_words(s, "big5")),
    ("EUC-KR", "다음 주 회의 안내", lambda s: encoded_words(s, "euc-kr")),
    ("KOI8-R", "Привет из Москвы", lambda s: encoded_words(s, "koi8-r")),
    ("raw UTF-8", "生の UTF-8 件名 ✓", lambda s: s),
    ("ISO-2022-JP, as before", "テスト", lambda s: encoded_words(s, "iso-2022-jp")),
]


def test_list_rows_show_subjects_in_every_charset(mailbox):
    for number, (_, subject, form) in enumerate(SUBJECTS, 1):
        mailbox.deliver(raw_mail(number, form(subject)))
    page = mailbox.login()
    rows = list_rows(page)
    assert [subject for subject, _ in rows] == [subject for _, subject, _ in SUBJECTS]


def test_list_rows_show_senders_in_every_charset(mailbox):
    senders = [
        ("山田 太郎", lambda s: encoded_words(s, "utf-8")),
        ("Zoë Ångström", lambda s: encoded_words(s, "iso-8859-1", "q")),
        ("김철수", lambda s: encoded_words(s, "euc-kr")),
        ("髙橋 ① 😀", lambda s: s),  # raw UTF-8
    ]
    for number, (name, form) in enumerate(senders, 1):
        mailbox.deliver(raw_mail(number, f"mail {number}", f"{form(name)} <s{number}@example.test>"))
    rows = list_rows(mailbox.login())
    assert [sender for _, sender in rows] == [f"{name} <s{n}@example.test>" for n, (name, _) in
                                              enumerate(senders, 1)]


def test_the_mails_own_markup_stays_text(mailbox):
    # An ampersand, a reference written by the sender and a tag in a UTF-8
    # subject are shown as they were written, not as what they would mean.
    subject = "Q&A &#128512; <b>😀</b>"
    mailbox.deliver(raw_mail(1, encoded_words(subject, "utf-8")))
    page = mailbox.login()
    assert list_rows(page) == [(subject, "sender1@example.test")]
    assert b"&amp;#128512;" in page and b"&lt;b&gt;&#128512;&lt;/b&gt;" in page
