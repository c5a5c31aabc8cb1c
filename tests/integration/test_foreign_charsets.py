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
import poplib
import re
import shutil
import stat
import subprocess
import tempfile
from pathlib import Path
from email import message_from_bytes, policy
from email.header import Header
from email.message import EmailMessage
from email.utils import format_datetime, make_msgid
from datetime import datetime, timedelta, timezone

import pytest

import qavo_server
from gateway_client import GatewayClient
from mail_list_expected import link_suffix
from mailstack_fixture import started_stack
from pages_expected import check_page_headers
from qavo_server import split_response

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
    def __init__(self, stack, settings: dict | None = None):
        self.stack = stack
        self.name = next(_names)
        stack.add_user(self.name, "secret")
        all_settings = {"pop3_server": stack.host, "pop3_port": stack.pop3_port}
        all_settings.update(settings or {})
        self.server = qavo_server.start(BINARY, settings=all_settings, users=[(self.name, "secret", "Taro")])
        self.suffix = b""

    def close(self) -> None:
        self.server.stop()

    def deliver(self, raw: bytes) -> None:
        self.stack.deliver(self.name, raw)

    def login(self) -> bytes:
        body = check_page_headers(self.server.post("/mail/index.html", f"a={self.name}&b=secret".encode()))
        self.suffix = link_suffix(body)
        return body

    def page(self, number: int) -> bytes:
        return check_page_headers(self.server.get(f"/mail/{number:04d}.html" + self.suffix.decode()))

    def text_file(self, number: int) -> bytes:
        lines, body = split_response(self.server.get(f"/mail/{number:04d}.txt" + self.suffix.decode()))
        assert lines[0] == b"HTTP/1.0 200 OK"
        return body

    def download(self, link: str) -> bytes:
        lines, body = split_response(self.server.get(link))
        assert lines[0] == b"HTTP/1.0 200 OK", lines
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


# ---------------------------------------------------------------- the message view

def python_mail(subject: str, text: str, charset: str = "utf-8", cte: str = "base64",
                html_text: str | None = None, files: tuple[tuple[str, bytes], ...] = ()) -> bytes:
    """A mail as Python's email package writes it."""
    mail = EmailMessage(policy=policy.SMTP)
    mail["Subject"] = subject
    mail["From"] = "Sender <sender1@example.test>"
    mail["To"] = "taro@qavo.test"
    mail["Date"] = format_datetime(datetime(2002, 3, 5, 10, 20, 1, tzinfo=timezone(timedelta(hours=9))))
    mail["Message-Id"] = make_msgid(domain="example.test")
    mail.set_content(text, charset=charset, cte=cte)
    if html_text is not None:
        mail.add_alternative(html_text, subtype="html", charset=charset, cte=cte)
    for name, data in files:
        mail.add_attachment(data, maintype="application", subtype="octet-stream", filename=name)
    return mail.as_bytes()


def body_lines(page: bytes) -> list[str]:
    """The lines of the body text of a message page, as a browser shows them."""
    start = page.index(b"<hr>", page.index(b"</font>")) + 4
    end = page.index(b"<hr><form")
    text = browser_text(page[start:end])
    return [line for line in re.sub(r"<[^>]*>", "", text).split("\r\n") if line]


TEXTS = [
    ("UTF-8 base64", "utf-8", "base64", "今日の会議は10時〜12時です。😀\nGrüße aus Köln, 中文简体, 한국어\n"),
    ("UTF-8 quoted-printable", "utf-8", "quoted-printable", "日本語の本文 🙏 と café au lait\n" + "長い行" * 40 + "\n"),
    ("UTF-8 8bit", "utf-8", "8bit", "髙橋さん ① ㈱ へ\n"),
    ("ISO-8859-1", "iso-8859-1", "quoted-printable", "Déjà vu, naïve façade\n"),
    ("GB2312", "gb2312", "base64", "关于下周会议的通知\n"),
    ("Big5", "big5", "base64", "關於下週會議的通知\n"),
    ("EUC-KR", "euc-kr", "base64", "다음 주 회의 안내\n"),
]


@pytest.mark.parametrize("label, charset, cte, text", TEXTS, ids=[t[0] for t in TEXTS])
def test_message_page_shows_text_in_every_charset(mailbox, label, charset, cte, text):
    subject = f"{label} 😀"
    mailbox.deliver(python_mail(subject, text, charset, cte))
    mailbox.login()
    page = mailbox.page(1)
    shown = browser_text(page)
    assert f"<title>1. {subject}\r\n" in shown
    assert body_lines(page) == [line for line in text.split("\n") if line]


def test_reply_form_quotes_every_character(stack):
    mailbox = Mailbox(stack, {"may_change_quotation": False, "fixed_quotation": "> "})
    try:
        check_reply_form_quotes(mailbox)
    finally:
        mailbox.close()


def check_reply_form_quotes(mailbox):
    text = "元の文です 😀\nZoë & Ångström <tag>\n"
    mailbox.deliver(python_mail("quote", text))
    mailbox.login()
    page = mailbox.page(1)
    area = re.search(rb'<textarea[^>]*name="message">(.*?)</textarea>', page, re.S).group(1)
    quoted = browser_text(area)
    for line in text.rstrip("\n").split("\n"):
        assert line in quoted
    # The mail's own markup stays text in the area.
    assert b"&lt;tag&gt;" in area


def test_html_part_in_utf8(mailbox):
    html_text = ('<html><head><meta charset="utf-8"></head><body><p>日本語 😀 &amp; café</p>'
                 '<p>中文简体</p></body></html>')
    mailbox.deliver(python_mail("html", "plain version\n", html_text=html_text))
    mailbox.login()
    page = mailbox.page(1)
    assert b'<meta charset="shift_jis">' in page
    shown = browser_text(page)
    assert "<p>日本語 😀 & café</p>" in shown and "<p>中文简体</p>" in shown
    assert "plain version" not in shown


def test_attachment_names_in_any_charset(mailbox):
    files = (("報告書😀.pdf", b"%PDF-1"), ("Größe.txt", b"size"), ("中文简体.doc", b"doc"), ("資料.xls", b"xls"))
    mailbox.deliver(python_mail("files", "see attachments\n", files=files))
    mailbox.login()
    page = mailbox.page(1)
    links = re.findall(rb'<a href="(/mail/~[^"]+)">(.*?)</a>', page)
    assert [browser_text(name) for _, name in links] == [name for name, _ in files]
    for (link, _), (_, data) in zip(links, files):
        assert mailbox.download(html.unescape(link.decode("latin-1"))) == data
    stored = sorted(os.fsencode(p.name).decode("cp932") for p in
                    (mailbox.server.home / "temp" / mailbox.name).iterdir())
    assert stored == sorted(["報告書_.pdf", "Gr__e.txt", "中文_体.doc", "資料.xls"])


def test_rfc2231_continuations_written_by_hand(mailbox):
    # A long name split into sections, one of them cutting a character.
    name = "とても長い名前の添付ファイル😀です.txt"
    encoded = "".join(f"%{b:02X}" for b in name.encode("utf-8"))
    sections = [encoded[i:i + 30] for i in range(0, len(encoded), 30)]
    parameters = ";\r\n ".join(f"filename*{n}*={'utf-8' + chr(39) * 2 if n == 0 else ''}{piece}"
                               for n, piece in enumerate(sections))
    raw = (b"Subject: sections\r\nFrom: s@example.test\r\nDate: Tue, 5 Mar 2002 10:20:01 +0900\r\n"
           b"MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
           b"--b\r\nContent-Type: text/plain\r\n\r\nx\r\n"
           b"--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment;\r\n "
           + parameters.encode() + b"\r\nContent-Transfer-Encoding: base64\r\n\r\nZGF0YQ==\r\n--b--\r\n")
    mailbox.deliver(raw)
    mailbox.login()
    links = re.findall(rb'<a href="(/mail/~[^"]+)">(.*?)</a>', mailbox.page(1))
    assert [browser_text(shown) for _, shown in links] == [name]
    assert mailbox.download(html.unescape(links[0][0].decode("latin-1"))) == b"data"


def test_text_file_shows_the_substitute(mailbox):
    mailbox.deliver(python_mail("件名 😀", "本文 😀 と café\n10時〜12時\n"))
    mailbox.login()
    text = mailbox.text_file(1).decode("cp932")
    assert "件名: 件名 〓\r\n" in text
    # WAVE DASH has a look-alike in Shift_JIS; a text file takes it.
    assert "\r\n\r\n本文 〓 と caf〓\r\n10時～12時\r\n" in text
    assert "Subject: 件名 〓\n" in text  # the header lines after it


def s_nail_mail(subject: str, text: str, files: dict[str, bytes]) -> bytes:
    """A mail as the real mail client s-nail writes it (UTF-8, encoded
    words split by the client, RFC 2231 names), caught at its MTA."""
    folder = Path(tempfile.mkdtemp(prefix="qvu-snail-"))
    try:
        caught = folder / "mail.eml"
        mta = folder / "mta.sh"
        mta.write_text(f"#!/bin/sh\ncat > '{caught}'\n")
        mta.chmod(stat.S_IRWXU)
        attachments = []
        for name, data in files.items():
            (folder / name).write_bytes(data)
            attachments += ["-a", str(folder / name)]
        subprocess.run(["s-nail", "-:/", "-S", "ttycharset=utf-8", "-S", "sendcharsets=utf-8", "-S", f"mta={mta}",
                        "-r", "Hanako <hanako@qavo.test>", "-s", subject, *attachments, "taro@qavo.test"],
                       input=text.encode(), check=True, env={**os.environ, "LC_ALL": "C.UTF-8"}, timeout=30)
        return caught.read_bytes()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


@pytest.mark.skipif(shutil.which("s-nail") is None, reason="s-nail (scripts/packages.txt) is not installed")
def test_mail_written_by_s_nail(mailbox):
    subject = "s-nail から 😀 のメール"
    text = "本文です 😀\nGrüße\n"
    picture = bytes(range(256))
    mailbox.deliver(s_nail_mail(subject, text, {"写真😀.bin": picture}))
    page = mailbox.login()
    assert [row for row, _ in list_rows(page)] == [subject]
    page = mailbox.page(1)
    assert f"<title>1. {subject}\r\n" in browser_text(page)
    assert body_lines(page)[:2] == ["本文です 😀", "Grüße"]
    # The client gives every part a Content-ID, but declares the file an
    # attachment: the page offers it under its real name, the download
    # gives its bytes, and it is stored under its safe name.
    links = re.findall(rb'<a href="(/mail/~[^"]+)">(.*?)</a>', page)
    assert [browser_text(name) for _, name in links] == ["写真😀.bin"]
    assert mailbox.download(html.unescape(links[0][0].decode("latin-1"))) == picture
    stored = mailbox.server.home / "temp" / mailbox.name / os.fsdecode("写真_.bin".encode("cp932"))
    assert stored.read_bytes() == picture


# ---------------------------------------------------------------- sending

USERS = [("taro", "pw-taro", "Taro"), ("hanako", "pw-hanako", "Hanako")]


@pytest.fixture(scope="module")
def send_stack(stack):
    for name, password, _ in USERS:
        if name not in stack.accounts:
            stack.add_user(name, password)
    return stack


def as_browser_posts(text: str) -> str:
    """A form text as a browser posts it from a Shift_JIS page: what
    Shift_JIS cannot hold as decimal character references."""
    return text.encode("cp932", "xmlcharrefreplace").decode("cp932")


def fetch_last(stack, name: str, password: str, before: int):
    stack.wait_for_messages(name, before + 1)
    box = poplib.POP3(stack.host, stack.pop3_port, timeout=10)
    try:
        box.user(name)
        box.pass_(password)
        count, _ = box.stat()
        raw = b"\r\n".join(box.retr(count)[1]) + b"\r\n"
    finally:
        box.quit()
    return message_from_bytes(raw, policy=policy.default)


@pytest.fixture
def gateway(send_stack):
    server = qavo_server.start(BINARY, settings={"pop3_server": send_stack.host, "pop3_port": send_stack.pop3_port,
                                                 "smtp_server": send_stack.smtp_host,
                                                 "smtp_port": send_stack.smtp_port},
                               users=USERS)
    yield server
    server.stop()


def test_mail_with_characters_iso_2022_jp_cannot_carry_goes_out_in_utf8(send_stack, gateway):
    before = len(send_stack.messages("hanako"))
    subject = "Re: 会議 😀 café"
    text = "了解です 👍\r\n> 元の文 简体 ① 髙橋\r\nｶﾀｶﾅ も\r\n"
    client = GatewayClient(gateway, "taro", "pw-taro")
    client.log_in()
    page = client.send_mail(as_browser_posts("花子 🌸 <hanako@qavo.test>"), as_browser_posts(subject),
                            as_browser_posts(text), files=[(as_browser_posts("写真📷.txt"), b"photo")])
    shown = browser_text(page)
    assert f"件名: {subject}\r\n" in shown
    assert "了解です 👍" in shown and "写真📷.txt" in shown

    mail = fetch_last(send_stack, "hanako", "pw-hanako", before)
    assert mail["Subject"] == subject
    assert mail["To"] == "花子 🌸 <hanako@qavo.test>"
    body = mail.get_body(preferencelist=("plain",))
    assert body.get_content_charset() == "utf-8"
    assert body.get_content().replace("\r\n", "\n") == text.replace("\r\n", "\n") + "\n"
    assert [part.get_filename() for part in mail.iter_attachments()] == ["写真📷.txt"]

    # The sent-mail log shows it as it was written.
    sent = client.get("/mail/sent/index.html")
    assert f"0001. {subject}" in browser_text(sent)
    view = browser_text(client.get("/mail/sent/0001.html"))
    assert subject in view and "了解です 👍" in view and "髙橋" in view


def test_mail_that_fits_iso_2022_jp_goes_out_as_before(send_stack, gateway):
    before = len(send_stack.messages("hanako"))
    client = GatewayClient(gateway, "taro", "pw-taro")
    client.log_in()
    client.send_mail("hanako@qavo.test", "会議", "本文です\r\n")
    mail = fetch_last(send_stack, "hanako", "pw-hanako", before)
    assert mail.get_content_charset() == "iso-2022-jp"
    assert mail["Content-Transfer-Encoding"] == "7bit"
    assert mail["Subject"] == "会議"
