"""A user of the gateway as a browser would be one, for black-box tests and
benchmarks: logs in with the login form, follows the link suffix, posts the
write form as multipart/form-data (texts and file names in Shift_JIS, as a
browser posts a form of a Shift_JIS page) and reads the pages back.

    client = GatewayClient(server, "taro", "pw-taro")
    client.log_in()
    page = client.send_mail("hanako@qavo.test", "件名", "本文", files=[("a.txt", b"data")])
"""

from __future__ import annotations

import re
import secrets
from typing import Iterable, Optional, Sequence

from qavo_server import QavoServer, split_response

USER_AGENT = "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0"
SUFFIX = re.compile(rb"\?user=([^?\"]+)\?check=(\d+)")


def sjis(text: str) -> bytes:
    return text.encode("cp932")


class GatewayError(AssertionError):
    pass


class GatewayClient:
    def __init__(self, server: QavoServer, user: str, password: str, timeout: float = 120.0):
        self.server = server
        self.user = user
        self.password = password
        self.timeout = timeout
        self.suffix = ""

    # ---- requests --------------------------------------------------------

    def request(self, method: str, path: str, body: bytes = b"", headers: Sequence[str] = ()) -> tuple[list[bytes], bytes]:
        lines = [f"{method} {path} HTTP/1.0", f"User-Agent: {USER_AGENT}", *headers]
        if method == "POST":
            lines.append(f"Content-Length: {len(body)}")
        head = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")
        return split_response(self.server.request(head + body, timeout=self.timeout))

    def get(self, path: str) -> bytes:
        """The body of a GET of `path` with the link suffix."""
        return self.request("GET", path + self.suffix)[1]

    def post_fields(self, path: str, fields: Iterable[tuple[str, str]]) -> bytes:
        """An urlencoded post (values in Shift_JIS) with the link suffix."""
        from urllib.parse import quote_from_bytes
        body = "&".join(f"{name}={quote_from_bytes(sjis(value))}" for name, value in fields).encode("ascii")
        return self.request("POST", path + self.suffix, body,
                            ["Content-Type: application/x-www-form-urlencoded"])[1]

    def post_multipart(self, path: str, fields: Iterable[tuple[str, str]],
                       files: Iterable[tuple[str, str, bytes]] = ()) -> bytes:
        """A multipart post with the link suffix; `files` holds (field name,
        file name, bytes)."""
        body, boundary = multipart_body(fields, files)
        return self.request("POST", path + self.suffix, body,
                            [f"Content-Type: multipart/form-data; boundary={boundary}"])[1]

    # ---- the user's steps ------------------------------------------------

    def log_in(self) -> bytes:
        """Posts the login form; the page that answers it (the mail list)
        gives the link suffix of every later request."""
        page = self.request("POST", "/mail/index.html", f"a={self.user}&b={self.password}".encode("latin-1"),
                            ["Content-Type: application/x-www-form-urlencoded"])[1]
        found = SUFFIX.search(page)
        if found is None:
            raise GatewayError(f"no login for {self.user}: {page[:400]!r}")
        self.suffix = f"?user={found.group(1).decode('latin-1')}?check={found.group(2).decode('ascii')}"
        return page

    def send_mail(self, to: str, subject: str, text: str, cc: str = "", bcc: str = "",
                  files: Sequence[tuple[str, bytes]] = ()) -> bytes:
        """Posts the write form as the write page offers it; returns the page
        that answers (the result page, the error page or the address-error
        page)."""
        fields = [("send_to", to), ("send_cc", cc), ("send_bcc", bcc), ("send_subject", subject),
                  ("message", text.replace("\r\n", "\n").replace("\n", "\r\n"))]
        uploads = [(f"upload{i + 1}", name, data) for i, (name, data) in enumerate(files)]
        return self.post_multipart("/mail/write/index.html", fields + [("base", "")], uploads)

    def sent_list(self) -> bytes:
        return self.get("/mail/sent/index.html")

    def delete_sent(self, numbers: Iterable[int], list_time: Optional[int] = None) -> bytes:
        """Posts the sent-mail list form with `numbers` ticked and the list
        time of the list page written last (or the one given)."""
        if list_time is None:
            list_time = sent_list_time(self.sent_list())
        fields = [(f"delete_{n}", "on") for n in numbers] + [("list_time", str(list_time))]
        return self.post_fields("/mail/sent/index.html", fields)


def multipart_body(fields: Iterable[tuple[str, str]],
                   files: Iterable[tuple[str, str, bytes]]) -> tuple[bytes, str]:
    boundary = "----QavoTestBoundary" + secrets.token_hex(8)
    parts = []
    for name, value in fields:
        parts.append(f"--{boundary}\r\nContent-Disposition: form-data; name=\"{name}\"\r\n\r\n".encode("ascii")
                     + sjis(value) + b"\r\n")
    for name, file_name, data in files:
        parts.append(f"--{boundary}\r\nContent-Disposition: form-data; name=\"{name}\"; filename=\"".encode("ascii")
                     + sjis(file_name) + b"\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + b"\r\n")
    parts.append(f"--{boundary}--\r\n".encode("ascii"))
    return b"".join(parts), boundary


def sent_list_time(page: bytes) -> int:
    found = re.search(rb'<input type="hidden" value="(\d+)" name="list_time">', page)
    if found is None:
        raise GatewayError(f"no list time on the page: {page[:400]!r}")
    return int(found.group(1))


def sent_subjects(page: bytes) -> list[str]:
    """The numbered subjects of a sent-mail list page, in order."""
    return [f"{m.group(1).decode()}. {m.group(2).decode('cp932')}"
            for m in re.finditer(rb'">(\d{4})\. ([^<]*)</a></font>', page)]
