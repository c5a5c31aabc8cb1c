"""Messages for the message view tests, written as mailers write them:
multipart bodies with base64 parts, split messages (message/partial), and
the bytes of small pictures and archives."""

from __future__ import annotations

import base64
import random


def blob(size: int, seed: int) -> bytes:
    """Bytes of every value, CR and LF included."""
    return random.Random(seed).randbytes(size)


def jpeg(size: int = 3000, seed: int = 1) -> bytes:
    return b"\xff\xd8\xff\xe0\x00\x10JFIF\x00" + blob(size, seed) + b"\xff\xd9"


def zip_archive(size: int = 5000, seed: int = 2) -> bytes:
    return b"PK\x03\x04" + blob(size, seed)


def bmp(size: int = 600, seed: int = 3) -> bytes:
    return b"BM" + blob(size, seed)


def base64_lines(data: bytes, line: int = 76) -> str:
    text = base64.b64encode(data).decode()
    return "".join(text[at:at + line] + "\r\n" for at in range(0, len(text), line))


def headers(subject: str, number: int = 1, extra: str = "") -> str:
    return (f"Subject: {subject}\r\nDate: Tue, 5 Mar 2002 10:20:{number:02d} +0900\r\n"
            f"From: sender{number}@example.test\r\nTo: reader@qavo.test\r\n"
            f"Message-Id: <view{number}@example.test>\r\nMIME-Version: 1.0\r\n{extra}")


def text_part(text: str) -> str:
    return f"Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n{text}"


def file_part(content_type: str, name: str | None, data: bytes, extra: str = "") -> str:
    name_parameter = "" if name is None else f'; name="{name}"'
    return (f"Content-Type: {content_type}{name_parameter}\r\nContent-Transfer-Encoding: base64\r\n{extra}\r\n"
            + base64_lines(data))


def multipart(subject: str, parts: list[str], subtype: str = "mixed", number: int = 1,
              boundary: str = "=_view_boundary") -> bytes:
    body = "This is a multi-part message in MIME format.\r\n\r\n"
    for part in parts:
        body += f"--{boundary}\r\n{part}\r\n"
    body += f"--{boundary}--\r\n"
    return (headers(subject, number, f'Content-Type: multipart/{subtype}; boundary="{boundary}"\r\n')
            + "\r\n" + body).encode("latin-1")


def split_message(subject: str, enclosed: bytes, parts: int, message_id: str = "split.1@example.test",
                  number: int = 1) -> list[bytes]:
    """The mails of one message sent in `parts` pieces (message/partial),
    each cut at a line end."""
    lines = enclosed.split(b"\r\n")
    per_part = -(-len(lines) // parts)
    mails = []
    for n in range(parts):
        chunk = b"\r\n".join(lines[n * per_part:(n + 1) * per_part])
        if n < parts - 1:
            chunk += b"\r\n"
        head = headers(f"{subject} [{n + 1}/{parts}]", number,
                       f'Content-Type: message/partial; id="{message_id}"; number={n + 1}; total={parts}\r\n')
        mails.append(head.encode() + b"\r\n" + chunk)
    return mails


def enclosed_picture(name: str, data: bytes) -> bytes:
    """A message that is one picture, as it travels inside a split message."""
    return (f"Subject: picture\r\nMIME-Version: 1.0\r\nContent-Type: image/jpeg; name=\"{name}\"\r\n"
            f"Content-Transfer-Encoding: base64\r\n\r\n" + base64_lines(data)).encode()
