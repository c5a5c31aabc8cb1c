"""The real server with its home on a small tmpfs that is filled up: an
upload on the write page, the part file of a mail with a big attachment
and the rewrite of the settings file and of an address book each end in
the error page (never a success, never a connection closed without an
answer), leave nothing half-written behind and keep the old files; once
space is freed the same requests succeed."""

from __future__ import annotations

import contextlib
import errno
import os
import re
import shutil
import subprocess
import tempfile
from email import message_from_bytes, policy
from email.message import EmailMessage
from pathlib import Path
from typing import Iterator

import pytest

import qavo_server
from gateway_client import GatewayClient, sent_subjects, sjis
from mailstack_fixture import started_stack
from user_pages_client import TEXTS, change_fields, form, headers, status_and_body

BINARY = os.environ.get("QAVO_BINARY", str(Path(__file__).resolve().parents[2] / "build" / "qavo"))

ERROR_OCCURRED = sjis("エラー発生")
DISK_SIZE = "16m"
BIG = 2 * 1024 * 1024


@pytest.fixture(scope="module")
def stack():
    stack = started_stack(poppassd=False)
    stack.add_user("taro", "pw-taro")
    stack.add_user("hanako", "pw-hanako")
    yield stack
    stack.stop()


@contextlib.contextmanager
def server_on_a_small_disk(stack, **settings) -> Iterator[qavo_server.QavoServer]:
    """A server whose home (and so its "temp" folder) is a tmpfs of its own."""
    base = {"pop3_server": stack.host, "pop3_port": stack.pop3_port, "smtp_server": stack.smtp_host,
            "smtp_port": stack.smtp_port}
    base.update(settings)
    made, port = qavo_server.make_home(BINARY, settings=base, users=[("taro", "pw-taro", "Taro")])
    disk = Path(tempfile.mkdtemp(prefix="qvd-", dir="/tmp"))
    server = None
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={DISK_SIZE},mode=0700", "tmpfs", str(disk)], check=True)
    try:
        shutil.copytree(made, disk, dirs_exist_ok=True)
        log = open(made / "server.log", "ab")  # the log stays off the small disk
        process = subprocess.Popen([BINARY, "--home", str(disk)], stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=subprocess.STDOUT)
        log.close()
        server = qavo_server.QavoServer(BINARY, disk, port, process, process.pid)
        qavo_server.wait_until_listening(server, process)
        yield server
    finally:
        if server is not None:
            server.stop(remove_home=False)
        subprocess.run(["umount", str(disk)], check=True)
        disk.rmdir()
        shutil.rmtree(made, ignore_errors=True)


def fill(disk: Path) -> Path:
    """Fills the disk to its last byte with one file, which it returns."""
    filler = disk / "filler"
    fd = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o600)
    try:
        for chunk in (b"\0" * 65536, b"\0" * 4096, b"\0"):
            while True:
                try:
                    os.write(fd, chunk)
                except OSError as error:
                    assert error.errno == errno.ENOSPC, error
                    break
    finally:
        os.close(fd)
    return filler


def work_files(home: Path) -> list[Path]:
    return [path for path in home.rglob("*") if path.name.endswith((".new", ".txw"))]


def user_temp_files(home: Path) -> list[str]:
    folder = home / "temp" / "taro"
    return sorted(os.listdir(folder)) if folder.is_dir() else []


def assert_error_page(page: bytes) -> None:
    assert ERROR_OCCURRED in page, page[:600]
    assert page.rstrip().endswith(b"</html>"), page[-200:]


def test_an_upload_on_a_full_disk_sends_nothing_and_leaves_no_file(stack):
    with server_on_a_small_disk(stack) as server:
        taro = GatewayClient(server, "taro", "pw-taro")
        taro.log_in()
        before = len(stack.messages("hanako"))
        filler = fill(server.home)
        page = taro.send_mail("hanako@qavo.test", "full", "text\r\n", files=[("big.bin", os.urandom(BIG))])
        assert_error_page(page)
        assert user_temp_files(server.home) == []
        assert sent_subjects(taro.sent_list()) == []

        filler.unlink()
        data = os.urandom(BIG)
        page = taro.send_mail("hanako@qavo.test", "room again", "text\r\n", files=[("big.bin", data)])
        assert ERROR_OCCURRED not in page
        stack.wait_for_messages("hanako", before + 1)
        arrived = stack.messages("hanako")
        assert len(arrived) == before + 1, "the refused mail went out after all"
        mail = message_from_bytes(arrived[-1], policy=policy.default)
        attachment = next(part for part in mail.walk() if part.get_filename() == "big.bin")
        assert attachment.get_payload(decode=True) == data
        assert sent_subjects(taro.sent_list()) == ["0001. room again"]


def mail_with_attachment(data: bytes) -> bytes:
    mail = EmailMessage()
    mail["From"] = "hanako@qavo.test"
    mail["To"] = "taro@qavo.test"
    mail["Subject"] = "big file"
    mail.set_content("see the file\n")
    mail.add_attachment(data, maintype="application", subtype="octet-stream", filename="big.bin")
    return mail.as_bytes()


def file_link(page: bytes) -> str:
    found = re.search(rb'<a href="(/mail/~taro/big\.bin[^"]*)">', page)
    assert found is not None, page[:800]
    return found.group(1).decode("latin-1")


def test_a_part_file_on_a_full_disk_is_removed_and_the_page_says_so(stack):
    data = os.urandom(BIG)
    with server_on_a_small_disk(stack) as server:
        stack.deliver("taro", mail_with_attachment(data))
        taro = GatewayClient(server, "taro", "pw-taro")
        taro.log_in()
        number = len(stack.messages("taro"))
        filler = fill(server.home)
        page = taro.get(f"/mail/{number:04d}.html")
        assert_error_page(page)
        assert "big.bin" not in user_temp_files(server.home)
        # The link of the removed file answers at once, and with no file.
        lines, _ = split_reply(server.get(file_link(page)))
        assert lines[0] != b"HTTP/1.0 200 OK"

        filler.unlink()
        taro.log_in()
        page = taro.get(f"/mail/{number:04d}.html")
        assert ERROR_OCCURRED not in page
        lines, body = split_reply(server.get(file_link(page)))
        assert lines[0] == b"HTTP/1.0 200 OK"
        assert body == data


def split_reply(reply: bytes) -> tuple[list[bytes], bytes]:
    return qavo_server.split_response(reply)


def long_book(tag: str) -> str:
    """A book too long for the settings file: it has a file of its own."""
    return ",".join(f"{tag}{i} <{tag}{i}@example.jp>" for i in range(60))


def book_base(server) -> str:
    status, page = status_and_body(server.get("/mail/book/index.html", headers("taro", "pw-taro")))
    assert status == b"HTTP/1.0 200 OK"
    found = re.search(r'<input type=hidden name="base" value="([^"]*)">', page)
    assert found is not None, page[:600]
    return found.group(1).replace("&lt;", "<").replace("&gt;", ">")


def post(server, path: str, fields) -> tuple[bytes, bytes]:
    reply = server.post(path, form(fields), headers("taro", "pw-taro"))
    lines, body = qavo_server.split_response(reply)
    return lines[0], body


def test_a_settings_or_book_rewrite_on_a_full_disk_keeps_the_old_files(stack):
    with server_on_a_small_disk(stack, browser_auth=True) as server:
        status, _ = post(server, "/mail/book/index.html", [("base", ""), ("message", long_book("old"))])
        assert status == b"HTTP/1.0 200 OK"
        settings_file = server.home / "qavo.dat"
        book_file = server.home / "user" / "taro.adr"
        stored = {path: path.read_bytes() for path in (settings_file, book_file)}

        filler = fill(server.home)
        change = change_fields("taro", "Taro New", "taro@qavo.test")
        for path, fields in (("/mail/setup/index.html", change),
                             ("/mail/book/index.html", [("base", ""), ("message", long_book("new"))]),
                             ("/mail/book/index.html", [("base", ""), ("message", "short <s@example.jp>")])):
            status, page = post(server, path, fields)
            assert status == b"HTTP/1.0 200 OK"
            assert_error_page(page)
            assert f"<title>{TEXTS['change_done']}</title>".encode("cp932") not in page
            assert {path: path.read_bytes() for path in stored} == stored, path
            assert work_files(server.home) == []
        assert book_base(server) == long_book("old")
        status, page = status_and_body(server.get("/mail/setup/index.html", headers("taro", "pw-taro")))
        assert 'name="user_name" value="Taro"' in page

        filler.unlink()
        status, page = post(server, "/mail/setup/index.html", change)
        assert f"<title>{TEXTS['change_done']}</title>".encode("cp932") in page
        post(server, "/mail/book/index.html", [("base", ""), ("message", long_book("new"))])
        assert book_base(server) == long_book("new")
        assert book_file.read_bytes() != stored[book_file]
