#!/usr/bin/env python3
"""Sample Japanese mails for the demo mailbox and for tests.

Each message is composed here with Python's email package, the way common
Japanese mailers write them: ISO-2022-JP text and "=?ISO-2022-JP?B?" encoded
words, attachments with encoded names, an HTML mail whose picture is a
"cid:" part, and a picture attachment. The pictures are small PNG files drawn
here. Dates, message ids and boundaries are fixed, so the output is the same
on every run.

Run it to (re)write tests/support/fixtures/*.eml:
    python3 tests/support/sample_mails.py [FOLDER]
"""

from __future__ import annotations

import struct
import sys
import zlib
from email.header import Header
from email.mime.application import MIMEApplication
from email.mime.image import MIMEImage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.policy import compat32
from pathlib import Path

FIXTURES = Path(__file__).resolve().parent / "fixtures"
RECIPIENT = "demo@qavo.test"


# ------------------------------------------------------------------ pictures

def png(width: int, height: int, pixel) -> bytes:
    """A truecolour PNG; pixel(x, y) gives (r, g, b)."""
    rows = b"".join(b"\0" + bytes(c for x in range(width) for c in pixel(x, y))
                    for y in range(height))

    def chunk(kind: bytes, data: bytes) -> bytes:
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def logo_png() -> bytes:
    """A blue bar with a white band: the company logo of the HTML mail."""
    def pixel(x, y):
        return (255, 255, 255) if 6 <= y < 10 and 8 <= x < 56 else (30, 80, 160)
    return png(64, 16, pixel)


def blossom_png() -> bytes:
    """Pink blossoms on a sky-blue ground: the holiday photo."""
    centres = [(12, 12), (36, 20), (22, 34), (50, 38)]

    def pixel(x, y):
        for cx, cy in centres:
            d = (x - cx) ** 2 + (y - cy) ** 2
            if d <= 4:
                return (250, 220, 60)
            if d <= 36:
                return (245, 170, 200)
        return (150, 200, 240)
    return png(64, 48, pixel)


# ------------------------------------------------------------------ headers

def encoded(text: str, header_name: str = "") -> str:
    """Text as ISO-2022-JP encoded words ("=?ISO-2022-JP?B?...?="), folded
    before 77 columns counting the header's name."""
    words = Header(text, "iso-2022-jp", maxlinelen=76, header_name=header_name).encode()
    return words.replace("=?iso-2022-jp?b?", "=?ISO-2022-JP?B?")


def mailbox(name: str, address: str) -> str:
    return f"{encoded(name)} <{address}>"


def set_headers(message, *, sender: str, subject: str, date: str, number: int) -> None:
    message["From"] = sender
    message["To"] = RECIPIENT
    message["Subject"] = encoded(subject, "Subject")
    message["Date"] = date
    message["Message-ID"] = f"<sample-{number:02d}@example.test>"
    message["X-Mailer"] = "sample_mails.py"


def japanese_text(body: str) -> MIMEText:
    """text/plain in ISO-2022-JP, 7bit, as Japanese mailers send it."""
    return MIMEText(body, "plain", "iso-2022-jp")


def encoded_name(part, name: str, disposition: str) -> None:
    """Names a part the way most Japanese mailers do: an encoded word inside
    the quoted name and filename parameters."""
    value = encoded(name) if not name.isascii() else name
    del part["Content-Disposition"]
    part.set_param("name", value)
    part["Content-Disposition"] = f'{disposition}; filename="{value}"'


# ------------------------------------------------------------------ messages

def text_mail() -> bytes:
    message = japanese_text(
        "営業部の皆様\n"
        "\n"
        "お疲れ様です。山田です。\n"
        "来週の打ち合わせは十二月九日（月）の午後二時から、\n"
        "第三会議室で行います。\n"
        "\n"
        "議題：\n"
        "・来期の販売計画\n"
        "・新製品「カワセミ」の価格について\n"
        ".で始まる行もそのまま届きます。\n"
        "\n"
        "よろしくお願いいたします。\n"
        "--\n"
        "山田 太郎 <yamada@example.test>\n")
    set_headers(message, sender=mailbox("山田 太郎", "yamada@example.test"),
                subject="来週の打ち合わせについて",
                date="Mon, 02 Dec 2024 09:15:00 +0900", number=1)
    return finished(message)


def attachment_mail() -> bytes:
    message = MIMEMultipart("mixed", boundary="----=_Sample_02_Mixed")
    set_headers(message, sender=mailbox("佐藤 花子", "sato@example.test"),
                subject="【ご確認ください】お見積書の送付（株式会社カワセミ商事 営業部 佐藤）",
                date="Tue, 03 Dec 2024 14:02:30 +0900", number=2)
    message.attach(japanese_text(
        "お世話になっております。佐藤です。\n"
        "\n"
        "ご依頼のお見積書を添付いたします。\n"
        "ご査収のほど、よろしくお願い申し上げます。\n"))
    estimate = ("品名,数量,単価,金額\r\n"
                "ノートパソコン,3,128000,384000\r\n"
                "液晶モニター,3,32000,96000\r\n"
                "合計,,,480000\r\n").encode("cp932")
    part = MIMEApplication(estimate, "octet-stream")
    encoded_name(part, "お見積書.csv", "attachment")
    message.attach(part)
    return finished(message)


HTML_BODY = """<html>
<head>
<meta http-equiv="Content-Type" content="text/html; charset=iso-2022-jp">
<title>ニュースレター</title>
</head>
<body>
<p><img src="cid:logo.20241204@example.test" alt="ロゴ"></p>
<h2>カワセミ通信 十二月号</h2>
<p>いつもご愛顧いただき、ありがとうございます。</p>
<p>今月は<b>年末セール</b>のお知らせです。<br>
詳しくは店頭でお尋ねください。</p>
</body>
</html>
"""


def html_mail() -> bytes:
    message = MIMEMultipart("related", boundary="----=_Sample_03_Related",
                            type="multipart/alternative")
    set_headers(message, sender=mailbox("カワセミ商店", "news@example.test"),
                subject="カワセミ通信 十二月号",
                date="Wed, 04 Dec 2024 10:00:00 +0900", number=3)
    alternative = MIMEMultipart("alternative", boundary="----=_Sample_03_Alternative")
    alternative.attach(japanese_text(
        "カワセミ通信 十二月号\n"
        "\n"
        "いつもご愛顧いただき、ありがとうございます。\n"
        "今月は年末セールのお知らせです。\n"))
    alternative.attach(MIMEText(HTML_BODY, "html", "iso-2022-jp"))
    message.attach(alternative)
    logo = MIMEImage(logo_png(), "png")
    logo.set_param("name", "logo.png")
    logo["Content-ID"] = "<logo.20241204@example.test>"
    logo["Content-Disposition"] = 'inline; filename="logo.png"'
    message.attach(logo)
    return finished(message)


def picture_mail() -> bytes:
    message = MIMEMultipart("mixed", boundary="----=_Sample_04_Mixed")
    set_headers(message, sender=mailbox("鈴木 一郎", "suzuki@example.test"),
                subject="旅行の写真",
                date="Thu, 05 Dec 2024 21:47:12 +0900", number=4)
    message.attach(japanese_text(
        "先日の旅行の写真を送ります。\n"
        "桜がきれいでした。\n"))
    photo = MIMEImage(blossom_png(), "png")
    encoded_name(photo, "sakura.png", "attachment")
    message.attach(photo)
    return finished(message)


def finished(message) -> bytes:
    """Puts the MIME headers after the others and keeps MIME-Version only at
    the top, as mailers write them, and returns the message (LF line ends)."""
    mime = ("MIME-Version", "Content-Type", "Content-Transfer-Encoding")
    for number, part in enumerate(message.walk()):
        if number > 0:
            del part["MIME-Version"]
        if part.is_multipart() or number == 0:
            items = part.items()
            for key in {k for k, _ in items}:
                del part[key]
            for key, value in sorted(items, key=lambda kv: kv[0] in mime):
                part[key] = value
    return message.as_bytes(policy=compat32)


def build_samples() -> dict[str, bytes]:
    """File name -> message (LF line ends), in the order they are delivered."""
    return {
        "01-iso2022jp-text.eml": text_mail(),
        "02-attachment.eml": attachment_mail(),
        "03-html-inline-picture.eml": html_mail(),
        "04-picture-attachment.eml": picture_mail(),
    }


def write_fixtures(folder: Path = FIXTURES) -> list[Path]:
    folder.mkdir(parents=True, exist_ok=True)
    written = []
    for name, raw in build_samples().items():
        path = folder / name
        path.write_bytes(raw)
        written.append(path)
    return written


if __name__ == "__main__":
    for written_path in write_fixtures(Path(sys.argv[1]) if len(sys.argv) > 1 else FIXTURES):
        print(written_path)
