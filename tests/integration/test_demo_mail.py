"""The demo mailbox and its sample mails: the fixture files are what the
generator makes, each sample has the structure it is there to show, and the
demo serves them over POP3, takes new mail over SMTP and stops everything on
Ctrl-C."""

from __future__ import annotations

import email
import poplib
import queue
import signal
import smtplib
import socket
import struct
import subprocess
import sys
import threading
import time
import zlib
from email import policy
from pathlib import Path

import pytest

from qavo_server import free_port

import sample_mails

SUPPORT = Path(__file__).resolve().parents[1] / "support"
BUILT = sample_mails.build_samples()


def test_fixture_files_are_what_the_generator_makes():
    on_disk = {p.name: p.read_bytes() for p in sample_mails.FIXTURES.glob("*.eml")}
    assert on_disk == BUILT, "run tests/support/sample_mails.py and commit the fixtures"


def test_samples_are_the_same_on_every_run():
    assert sample_mails.build_samples() == BUILT


@pytest.mark.parametrize("name, subject, sender, types, files", [
    ("01-iso2022jp-text.eml", "来週の打ち合わせについて", "山田 太郎",
     ["text/plain"], []),
    ("02-attachment.eml",
     "【ご確認ください】お見積書の送付（株式会社カワセミ商事 営業部 佐藤）", "佐藤 花子",
     ["multipart/mixed", "text/plain", "application/octet-stream"], ["お見積書.csv"]),
    ("03-html-inline-picture.eml", "カワセミ通信 十二月号", "カワセミ商店",
     ["multipart/related", "multipart/alternative", "text/plain", "text/html", "image/png"],
     ["logo.png"]),
    ("04-picture-attachment.eml", "旅行の写真", "鈴木 一郎",
     ["multipart/mixed", "text/plain", "image/png"], ["sakura.png"]),
])
def test_sample_structure(name, subject, sender, types, files):
    raw = BUILT[name]
    assert all(byte < 0x80 for byte in raw), "samples travel as 7-bit text"
    message = email.message_from_bytes(raw, policy=policy.default)
    assert str(message["Subject"]) == subject
    assert message["From"].addresses[0].display_name == sender
    assert [part.get_content_type() for part in message.walk()] == types
    assert [part.get_filename() for part in message.walk() if part.get_filename()] == files
    for part in message.walk():
        if part.get_content_maintype() == "text":
            assert part.get_content_charset() == "iso-2022-jp"
            assert part["Content-Transfer-Encoding"] == "7bit"
            assert part.get_content()  # decodes as ISO-2022-JP
        if part.get_content_type() == "image/png":
            assert_valid_png(part.get_payload(decode=True))


def test_html_sample_refers_to_its_picture_by_content_id():
    message = email.message_from_bytes(BUILT["03-html-inline-picture.eml"], policy=policy.default)
    html = next(p for p in message.walk() if p.get_content_type() == "text/html")
    picture = next(p for p in message.walk() if p.get_content_type() == "image/png")
    content_id = picture["Content-ID"].strip("<>")
    assert f'src="cid:{content_id}"' in html.get_content()
    assert 'charset=iso-2022-jp"' in html.get_content()


def test_attachment_sample_carries_a_shift_jis_file():
    message = email.message_from_bytes(BUILT["02-attachment.eml"], policy=policy.default)
    attachment = next(p for p in message.walk() if p.get_filename())
    assert attachment.get_payload(decode=True).decode("cp932").startswith("品名,数量")


def assert_valid_png(data: bytes) -> None:
    assert data.startswith(b"\x89PNG\r\n\x1a\n")
    position, chunks = 8, {}
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        (crc,) = struct.unpack(">I", data[position + 8 + length:position + 12 + length])
        assert crc == zlib.crc32(kind + body) & 0xFFFFFFFF
        chunks[kind] = body
        position += 12 + length
    width, height = struct.unpack(">II", chunks[b"IHDR"][:8])
    assert len(zlib.decompress(chunks[b"IDAT"])) == height * (1 + 3 * width)
    assert b"IEND" in chunks


# ------------------------------------------------------------------ the demo



def read_until(lines: "queue.Queue[str]", marker: str, timeout: float = 60) -> list[str]:
    seen, deadline = [], time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            line = lines.get(timeout=0.2)
        except queue.Empty:
            continue
        if line is None:
            break
        seen.append(line)
        if marker in line:
            return seen
    raise AssertionError(f"no {marker!r} from the demo; it printed {seen}")


def pop3_messages(port: int, user: str, password: str) -> list[bytes]:
    client = poplib.POP3("127.0.0.1", port, timeout=10)
    client.apop(user, password)
    count = client.stat()[0]
    messages = [b"\r\n".join(client.retr(n)[1]) + b"\r\n" for n in range(1, count + 1)]
    client.quit()
    return messages


@pytest.mark.parametrize("smtp", ["auto", "aiosmtpd"])
def test_demo_serves_the_samples_and_stops_on_ctrl_c(smtp):
    pop3_port, smtp_port = free_port(), free_port()
    demo = subprocess.Popen(
        [sys.executable, str(SUPPORT / "demo_mail.py"), "--pop3-port", str(pop3_port),
         "--smtp-port", str(smtp_port), "--password", "demo-pass", "--smtp", smtp],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines: "queue.Queue[str]" = queue.Queue()

    def pump():
        for line in demo.stdout:
            lines.put(line.rstrip("\n"))
        lines.put(None)
    threading.Thread(target=pump, daemon=True).start()
    try:
        printed = read_until(lines, "Ctrl-C")
        state_dir = Path(next(l for l in printed if "logs in" in l).split()[-1])
        assert any("demo-pass" in line for line in printed)
        assert pop3_messages(pop3_port, "demo", "demo-pass") == [
            raw.replace(b"\n", b"\r\n") for raw in BUILT.values()]

        with smtplib.SMTP("127.0.0.1", smtp_port, timeout=15) as client:
            client.sendmail("taro@example.test", ["demo@qavo.test"],
                            b"Subject: sent to the demo\r\n\r\nhello\r\n")
        deadline = time.monotonic() + 15
        while len(pop3_messages(pop3_port, "demo", "demo-pass")) < len(BUILT) + 1:
            assert time.monotonic() < deadline, "the sent mail did not arrive"
            time.sleep(0.1)

        demo.send_signal(signal.SIGINT)
        assert demo.wait(timeout=60) == 0
        assert "Demo mail servers stopped." in read_until(lines, "stopped")
    finally:
        if demo.poll() is None:
            demo.kill()
            demo.wait()
    for port in (pop3_port, smtp_port):
        with pytest.raises(OSError):
            socket.create_connection(("127.0.0.1", port), timeout=2).close()
    assert not state_dir.exists()
