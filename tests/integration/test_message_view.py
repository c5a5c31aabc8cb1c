"""The message view of the real gateway against the real Dovecot: text with
a picture and an archive, parts without names, eleven attachments, pictures
referred to by an HTML part, alternatives, bitmaps, split messages of three
parts (and one with a part missing), the message as a text file, names that
try to leave the attachment folder, and downloads that need the login."""

from __future__ import annotations

import os
import re
import urllib.parse
from pathlib import Path

import pytest

import message_mails as mails
import qavo_server
from mail_list_expected import link_suffix
from mailstack_fixture import started_stack
from pages_expected import check_page_headers, sjis
from qavo_server import split_response

BINARY = os.environ["QAVO_BINARY"]
SAMPLES = Path(__file__).resolve().parents[1] / "support" / "fixtures"
os.environ["TZ"] = "JST-9"

_names = iter(f"qvm{n}" for n in range(1000))

ATTACHED_FILE = sjis("添付ファイル")
PARTS_MISSING = sjis("分割されたメールがサーバー上に全部揃っていません。")
READ_FIRST_PART = sjis("分割されたメールは最初のメール(件名に[1/3]がついているメール)を読んでください。")


@pytest.fixture(scope="module")
def stack():
    stack = started_stack(poppassd=False)
    yield stack
    stack.stop()


class Reader:
    """One Dovecot mailbox and the gateway's user of the same name."""

    def __init__(self, stack):
        self.stack = stack
        self.name = next(_names)
        stack.add_user(self.name, "secret")
        self.server = qavo_server.start(BINARY, settings={"pop3_server": stack.host, "pop3_port": stack.pop3_port},
                                        users=[(self.name, "secret", "Taro")])
        self.suffix = b""

    def close(self) -> None:
        self.server.stop()

    def deliver(self, *raw: bytes) -> None:
        for message in raw:
            self.stack.deliver(self.name, message)

    def login(self) -> None:
        body = check_page_headers(self.server.post("/mail/index.html", f"a={self.name}&b=secret".encode()))
        self.suffix = link_suffix(body)

    def page(self, number: int) -> bytes:
        return check_page_headers(self.server.get(f"/mail/{number:04d}.html" + self.suffix.decode()))

    def download(self, link: bytes) -> bytes:
        """The bytes of an attachment link of a page."""
        lines, body = split_response(self.server.get(link.decode("latin-1")))
        assert len(lines) == 4, lines
        assert [lines[0], lines[1], lines[3]] == [b"HTTP/1.0 200 OK", b"Content-Type: application/octet-stream",
                                                  b"Content-Length: %d" % len(body)], lines
        # The browser names the file as it is stored, in UTF-8.
        prefix = b"Content-Disposition: attachment; filename*=UTF-8''"
        assert lines[2].startswith(prefix), lines
        assert re.fullmatch(rb"[A-Za-z0-9!#$&+\-.^_`|~%]+", lines[2][len(prefix):]), lines
        named = urllib.parse.unquote(lines[2][len(prefix):].decode(), errors="strict")
        assert named.encode("cp932") in os.listdir(os.fsencode(self.folder())), lines
        return body

    def folder(self) -> Path:
        return self.server.home / "temp" / self.name


@pytest.fixture
def reader(stack):
    box = Reader(stack)
    yield box
    box.close()


def images(page: bytes) -> list[bytes]:
    return re.findall(rb'<img src="(/mail/~[^"]+)">', page)


def file_links(page: bytes) -> list[tuple[bytes, bytes]]:
    """(link, shown name) of each attachment link."""
    return re.findall(rb'<font size=\+1>' + re.escape(ATTACHED_FILE) + rb' : <a href="(/mail/~[^"]+)">([^<]*)</a>',
                      page)


# ---------------------------------------------------------------- parts

def test_text_picture_and_archive(reader):
    photo, archive = mails.jpeg(), mails.zip_archive()
    reader.deliver(mails.multipart("parts", [mails.text_part("See the picture.\r\n"),
                                             mails.file_part("image/jpeg", "photo.jpg", photo),
                                             mails.file_part("application/zip", "files.zip", archive)]))
    reader.login()
    page = reader.page(1)
    suffix = reader.suffix
    assert b"See the picture.\r\n\r\n<hr>\r\n<center><img src=\"/mail/~" + reader.name.encode() + b"/photo.jpg" + suffix \
        + b"\"></center>\r\n<hr>\r\n<center><font size=+1>" in page
    assert images(page) == [b"/mail/~%s/photo.jpg%s" % (reader.name.encode(), suffix)]
    assert file_links(page) == [(b"/mail/~%s/files.zip%s" % (reader.name.encode(), suffix), b"files.zip")]
    assert reader.download(images(page)[0]) == photo
    assert reader.download(file_links(page)[0][0]) == archive
    # The files of the message last shown stay for further downloads.
    assert reader.download(file_links(page)[0][0]) == archive
    assert (reader.folder() / "photo.jpg").read_bytes() == photo


def test_downloads_need_the_login(reader):
    reader.deliver(mails.multipart("parts", [mails.text_part("x\r\n"),
                                             mails.file_part("application/zip", "files.zip", mails.zip_archive())]))
    reader.login()
    link = file_links(reader.page(1))[0][0]
    plain = link[:link.index(b"?")]
    for attempt in (plain, plain + b"?user=%s?check=1" % reader.name.encode()):
        lines, body = split_response(reader.server.get(attempt.decode()))
        assert lines[0] == b"HTTP/1.0 404 File Not Found", attempt
        assert sjis("指定の URL は存在しません。") in body
    assert (reader.folder() / "files.zip").exists()


def test_a_part_without_a_name_is_noname0(reader):
    reader.deliver(mails.multipart("noname", [mails.text_part("x\r\n"),
                                              mails.file_part("application/octet-stream", None, b"unnamed bytes")]))
    reader.login()
    page = reader.page(1)
    assert [name for _, name in file_links(page)] == [b"noname0.dat"]
    assert reader.download(file_links(page)[0][0]) == b"unnamed bytes"


def test_eleven_attachments_give_ten_files(reader):
    parts = [mails.text_part("eleven\r\n")]
    parts += [mails.file_part("application/octet-stream", f"f{n:02d}.bin", b"file %d" % n) for n in range(1, 12)]
    reader.deliver(mails.multipart("eleven", parts))
    reader.login()
    page = reader.page(1)
    links = file_links(page)
    assert [name for _, name in links] == [b"f%02d.bin" % n for n in range(1, 11)]
    assert reader.download(links[9][0]) == b"file 10"
    assert b"f11.bin" not in page
    assert sorted(p.name for p in reader.folder().iterdir()) == [f"f{n:02d}.bin" for n in range(1, 11)]


def test_bitmap_gets_a_link(reader):
    picture = mails.bmp()
    reader.deliver(mails.multipart("bitmap", [mails.text_part("scan\r\n"),
                                              mails.file_part("image/bmp", "scan.bmp", picture)]))
    reader.login()
    page = reader.page(1)
    assert images(page) == []
    assert [name for _, name in file_links(page)] == [b"scan.bmp"]
    assert reader.download(file_links(page)[0][0]) == picture


def test_html_mail_with_its_cid_picture(reader):
    reader.deliver((SAMPLES / "03-html-inline-picture.eml").read_bytes())
    reader.login()
    page = reader.page(1)
    # The plain-text version of the alternative is not shown.
    assert sjis("今月は年末セールのお知らせです。") not in page
    assert sjis("<b>年末セール</b>") in page
    cid = b"/mail/~%s/logo.20241204@example.test%s" % (reader.name.encode(), reader.suffix)
    assert b'<img src="' + cid + b'"' in page
    assert images(page) == []  # the picture has no tag of its own
    logo = reader.download(cid)
    assert logo.startswith(b"\x89PNG\r\n\x1a\n")
    assert logo == (reader.folder() / "logo.png").read_bytes()
    # The HTML part's own file is gone.
    assert [p.name for p in reader.folder().iterdir()] == ["logo.png"]


def test_alternative_shows_only_its_html(reader):
    reader.deliver(mails.multipart("alternative", [
        mails.text_part("the plain version\r\n"),
        "Content-Type: text/html; charset=us-ascii\r\n\r\n<p>the <i>html</i> version</p>\r\n"], "alternative"))
    reader.login()
    page = reader.page(1)
    assert b"the plain version" not in page
    assert b"<p>the <i>html</i> version</p>" in page


def test_attachment_names_that_try_to_leave_the_folder(reader):
    names = ["../../../../etc/cron.d/evil", "..\\..\\qavo.dat", "C:autoexec.bat", "..", "/tmp/absolute.txt"]
    parts = [mails.text_part("names\r\n")]
    parts += [mails.file_part("application/octet-stream", name, name.encode()) for name in names]
    reader.deliver(mails.multipart("traversal", parts))
    reader.login()
    before = (reader.server.home / "qavo.dat").read_bytes()
    page = reader.page(1)
    shown = [name for _, name in file_links(page)]
    assert shown == [b"evil", b"qavo.dat", b"autoexec.bat", b"noname3.dat", b"absolute.txt"]
    for (link, _), name in zip(file_links(page), names):
        assert reader.download(link) == name.encode()
    assert sorted(p.name for p in reader.folder().iterdir()) == sorted(n.decode() for n in shown)
    assert (reader.server.home / "qavo.dat").read_bytes() == before
    assert not Path("/etc/cron.d/evil").exists() and not Path("/tmp/absolute.txt").exists()


def test_file_of_an_earlier_message_goes_after_its_download(reader):
    reader.deliver(mails.multipart("first", [mails.text_part("1\r\n"),
                                             mails.file_part("application/zip", "first.zip", b"first")]),
                   mails.multipart("second", [mails.text_part("2\r\n"),
                                              mails.file_part("application/zip", "second.zip", b"second")], number=2))
    reader.login()
    first_link = file_links(reader.page(1))[0][0]
    reader.page(2)
    # The session of the second message removed the first message's files.
    lines, _ = split_response(reader.server.get(first_link.decode()))
    assert lines[0] == b"HTTP/1.0 404 File Not Found"
    assert [p.name for p in reader.folder().iterdir()] == ["second.zip"]


# ---------------------------------------------------------------- split messages

def test_split_message_of_three_parts(reader):
    picture = mails.jpeg(20000, seed=5)
    first, second, third = mails.split_message("holiday", mails.enclosed_picture("holiday.jpg", picture), 3)
    other = mails.multipart("unrelated", [mails.text_part("other\r\n")], number=2)
    reader.deliver(first, other, third, second)  # the parts out of order
    reader.login()
    page = reader.page(1)
    assert images(page) == [b"/mail/~%s/holiday.jpg%s" % (reader.name.encode(), reader.suffix)]
    assert reader.download(images(page)[0]) == picture
    assert PARTS_MISSING not in page
    assert b"<title>1. holiday [1/3]\r\n" in page


def test_split_message_with_a_part_missing(reader):
    first, second, _ = mails.split_message("holiday", mails.enclosed_picture("holiday.jpg", mails.jpeg()), 3)
    reader.deliver(first, second)
    reader.login()
    page = reader.page(1)
    assert b"<center><b>" + PARTS_MISSING + b"</b><br></font><hr>" in page
    assert page.endswith(b"</center></pre></body></html>")


def test_a_later_part_on_its_own(reader):
    first, second, third = mails.split_message("holiday", mails.enclosed_picture("holiday.jpg", mails.jpeg()), 3)
    reader.deliver(first, second, third)
    reader.login()
    page = reader.page(2)
    assert b"<center>\r\n" + READ_FIRST_PART + b"\r\n\r\n</center>" in page
    assert images(page) == [] and file_links(page) == []


# ---------------------------------------------------------------- the text file

def test_message_as_a_text_file(reader):
    reader.deliver((SAMPLES / "01-iso2022jp-text.eml").read_bytes())
    reader.login()
    lines, body = split_response(reader.server.get("/mail/0001.txt" + reader.suffix.decode()))
    assert lines[0] == b"HTTP/1.0 200 OK"
    assert b"Content-Type: application/octet-stream" in lines and b"Content-Disposition: attachment" in lines
    expected = ("件名: 来週の打ち合わせについて\r\n送信日時: 2024/12/02 09:15:00\r\n"
                "差出人: 山田 太郎 <yamada@example.test>\r\n\r\n"
                "営業部の皆様\r\n\r\nお疲れ様です。山田です。\r\n").encode("cp932")
    assert body.startswith(expected), body[:300]
    text, _, dump = body.partition("山田 太郎 <yamada@example.test>\r\nFrom: ".encode("cp932"))
    assert ".で始まる行もそのまま届きます。\r\n".encode("cp932") in text
    assert b"<" not in text.replace(b"<yamada@example.test>", b"")  # no page, no links, no form
    # The user shows the header lines: they end the file.
    assert b"\nMessage-ID: <sample-01@example.test>\n" in dump


def test_text_file_of_a_message_with_parts(reader):
    reader.deliver(mails.multipart("parts", [mails.text_part("only the text\r\n"),
                                             mails.file_part("application/zip", "files.zip", mails.zip_archive())]))
    reader.login()
    _, body = split_response(reader.server.get("/mail/0001.txt" + reader.suffix.decode()))
    assert b"\r\n\r\nonly the text\r\n\r\nSubject: parts\n" in body
    assert not (reader.folder() / "files.zip").exists()



# ---------------------------------------------------------------- long lines

# Lines of 10,000 bytes, more than the gateway's received line (4095 bytes)
# holds: header fields are read whole (each text cut at 299 bytes, the
# fields after them still found) and a web address across a cut is one link.
LONG_URL = "http://example.jp/" + "/".join("abcdefghijklmnopqrstuvwxyz")
LONG_SUBJECT = ("word: " * 1700)[:10000]
LONG_TEXTS = {
    "ascii": ("ab " * 1356 + "a ", " " + "cd " * 1960),
    "shift_jis": ("あ" * 2035, "い" * 2950),
}


def long_line_mail(number: int, charset: str) -> bytes:
    before, after = LONG_TEXTS[charset]
    references = "References:" + "".join(f" <id{n}.1015291230@host.example.test>" for n in range(300))
    head = (f"Subject: {LONG_SUBJECT}\r\nDate: Tue, 5 Mar 2002 10:20:{number:02d} +0900\r\n{references}\r\n"
            f"From: sender{number}@example.test\r\nTo: reader@qavo.test\r\nCc: cc{number}@example.test\r\n"
            f"Message-Id: <long{number}@example.test>\r\nMIME-Version: 1.0\r\n"
            f"Content-Type: text/plain; charset={charset}\r\n\r\n")
    return head.encode("ascii") + (before + LONG_URL + after + "\r\nlast line\r\n").encode("cp932")


def test_lines_longer_than_the_received_line(reader):
    reader.deliver(long_line_mail(1, "ascii"), long_line_mail(2, "shift_jis"))
    reader.login()
    subject = LONG_SUBJECT[:299].encode()
    link = b'<a href="%s">%s</a>' % (LONG_URL.encode(), LONG_URL.encode())
    for number, charset in ((1, "ascii"), (2, "shift_jis")):
        before, after = (part.encode("cp932") for part in LONG_TEXTS[charset])
        page = reader.page(number)
        assert b"<title>%d. %s\r\n" % (number, subject) in page
        assert b"<font size=+1>" + sjis("件名") + b": " + subject + b"\r\n</font>" in page
        assert b"sender%d@example.test</a>" % number in page
        assert before + link + after + b"\r\nlast line\r\n" in page, charset
        assert page.count(b'<a href="http://example.jp/') == 1
        assert b"cc%d@example.test" % number in page[page.index(b"<form"):]  # the reply to all
        lines, body = split_response(reader.server.get(f"/mail/{number:04d}.txt" + reader.suffix.decode()))
        assert lines[0] == b"HTTP/1.0 200 OK"
        assert body.startswith(sjis("件名") + b": " + subject + b"\r\n" + sjis("送信日時")
                               + b": 2002/03/05 10:20:%02d\r\n" % number + sjis("差出人")
                               + b": sender%d@example.test\r\n\r\n" % number + before + LONG_URL.encode() + after
                               + b"\r\nlast line\r\n"), body[:200]
