"""Static files of the html folder and the background picture, from the
real server."""

from __future__ import annotations

import os
import re

import pytest

import qavo_server
from pages_expected import DATE, PAGE_START, check_page_headers, not_found_body
from qavo_server import split_response

BINARY = os.environ["QAVO_BINARY"]

BODY_TAG = b'<body background="/back/wall.gif">'

FILES = {
    "html/help/index.html": b"<html>help</html>",
    "html/manual/index.htm": b"manual",
    "html/pics/logo.GIF": b"GIF89a" + bytes(range(256)),
    "html/doc.pdf": b"%PDF-1.4",
    "html/exact.txt": b"x" * 4096,
    "html/big.jpg": bytes(i % 251 for i in range(10000)),
    "html/notes.txt": "日本語のメモ".encode("cp932"),
    "secret.txt": b"outside the html folder",
    "pictures/wall.gif": b"GIF87a-wall",
}


@pytest.fixture(scope="module")
def server():
    files = dict(FILES)
    server = qavo_server.start(BINARY, users=[("taro", "secret")], files=files)
    # The picture's path is known only once the home exists.
    server.stop(remove_home=False)
    server = qavo_server.start(BINARY, users=[("taro", "secret")], files=files,
                               settings={"background_image": str(server.home / "pictures/wall.gif")})
    yield server
    server.stop()


def static_reply(reply: bytes, content_type: bytes, body: bytes) -> None:
    lines, received = split_response(reply)
    assert lines[0] == b"HTTP/1.0 200 OK"
    assert re.fullmatch(b"Date: " + DATE, lines[1]), lines[1]
    assert lines[2] == b"Connection: close"
    assert lines[3] == b"Content-Type: " + content_type
    assert re.fullmatch(b"Last-Modified: " + DATE, lines[4]), lines[4]
    assert lines[5] == b"Content-Length: " + str(len(body)).encode()
    assert len(lines) == 6  # no Server, Expires or Pragma for files
    assert received == body


@pytest.mark.parametrize("path,name,content_type", [
    ("/help/", "html/help/index.html", b"text/html"),
    ("/help", "html/help/index.html", b"text/html"),
    ("/manual", "html/manual/index.htm", b"text/html"),
    ("/pics/logo.GIF", "html/pics/logo.GIF", b"image/gif"),
    ("/doc.pdf", "html/doc.pdf", b"application/octet-stream"),
    ("/exact.txt", "html/exact.txt", b"text/plain"),
    ("/big.jpg", "html/big.jpg", b"image/jpeg"),
    ("/notes.txt", "html/notes.txt", b"text/plain"),
])
def test_static_files(server, path, name, content_type):
    static_reply(server.get(path), content_type, FILES[name])


def test_head_gets_the_headers_only(server):
    reply = server.get("/pics/logo.GIF", method="HEAD")
    lines, body = split_response(reply)
    assert lines[3] == b"Content-Type: image/gif"
    assert lines[5] == b"Content-Length: %d" % len(FILES["html/pics/logo.GIF"])
    assert body == b""


@pytest.mark.parametrize("path", ["/../secret.txt", "/help/../../secret.txt", "/%2e%2e/secret.txt",
                                  "//etc/passwd", "/help/..\\..\\secret.txt", "/C:secret.txt",
                                  "/help/?lang=eng", "/missing.html"])
def test_names_outside_the_folder_or_missing_are_not_found(server, path):
    reply = server.get(path)
    assert check_page_headers(reply, b"HTTP/1.0 404 File Not Found") == not_found_body(
        "english" if "lang=eng" in path else "japanese", BODY_TAG)


def test_background_picture_under_back(server):
    for path in ("/back/anything.jpg", "/back/wall.gif", "/back/"):
        static_reply(server.get(path), b"image/gif", FILES["pictures/wall.gif"])
    body = check_page_headers(server.get("/"))
    assert body.startswith(PAGE_START.replace(b"<body>", BODY_TAG))
