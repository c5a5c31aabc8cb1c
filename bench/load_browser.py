"""One browser of the load run: whole sessions against the real gateway,
one after another, as a person clicks through them (browser authentication,
so the browsers of one user do not end each other's logins):

    mail list (the login) -> a message -> its attachment -> the write form
    -> the mail sent with an attachment -> the logout page

Every answer is checked. "Busy!" (the gateway's answer over a connection
limit) is a correct answer: it is counted and the click repeated after a
short pause. A 404 for an attachment is correct only when another browser of
the same user was waiting for a mail session when this browser's message was
shown, or asked for one since (the user's attachment files belong to the
message shown last); it is counted apart and the message shown again. Anything else unexpected is an
error with its words kept.
"""

from __future__ import annotations

import base64
import contextlib
import dataclasses
import hashlib
import random
import re
import socket
import threading
import time

from gateway_client import multipart_body

BUSY = b"Busy!\r\n"
PAGE_TIMEOUT = 60.0
BUSY_PAUSE = (0.2, 0.5)
ATTACHMENT_RETRIES = 5
ATTACHMENT_LINK = re.compile(rb'<a href="(/mail/~[^"]+)">')
SENT = "送信終了".encode("cp932")
LOGGED_OUT = "メールの読み書きを終了しました".encode("cp932")
WRITE_FORM = b'name="send_to"'
USER_AGENT = "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0"
PAGE_KINDS = ("list", "view", "download", "write", "send", "logout")


class PageError(Exception):
    """An answer that no working gateway gives."""


class Busy(Exception):
    pass


@dataclasses.dataclass
class Mailbox:
    """What a user's mailbox holds: (subject, attachment bytes) per message,
    numbered from 1."""

    user: str
    password: str
    sink: str  # the mailbox this user's browsers send to
    messages: list[tuple[str, bytes]]


@dataclasses.dataclass
class SentMail:
    subject: str
    sink: str
    attachment_sha256: str


class UserSessions:
    """The mail sessions of one user's browsers: how many were asked for and
    how many are still waiting for their answer. A download's 404 is
    expected only when one was waiting when the message was shown (it runs
    after it, queued on the user's busy flag) or was asked for since."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._asked = 0
        self._waiting = 0

    @contextlib.contextmanager
    def session(self):
        with self._lock:
            self._asked += 1
            self._waiting += 1
        try:
            yield
        finally:
            with self._lock:
                self._waiting -= 1

    def moment(self) -> tuple[int, int]:
        """(asked so far, waiting now)."""
        with self._lock:
            return self._asked, self._waiting

    def replaced_since(self, moment: tuple[int, int]) -> bool:
        """Whether another session may have begun after `moment`."""
        asked, waiting = moment
        return waiting > 0 or self.moment()[0] != asked


class Figures:
    """The counters and page times of all browsers together."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self.sessions = 0
        self.pages = 0
        self.busy = 0
        self.superseded_downloads = 0
        self.downloads_checked = 0
        self.errors: list[str] = []
        self.sent: list[SentMail] = []
        self.times: dict[str, list[float]] = {kind: [] for kind in PAGE_KINDS}

    def page(self, kind: str, seconds: float) -> None:
        with self._lock:
            self.pages += 1
            self.times[kind].append(seconds)

    def add(self, name: str, amount: int = 1) -> None:
        with self._lock:
            setattr(self, name, getattr(self, name) + amount)

    def error(self, text: str) -> None:
        with self._lock:
            self.errors.append(text)

    def mail_sent(self, mail: SentMail) -> None:
        with self._lock:
            self.sent.append(mail)


def exchange(port: int, source: str, request: bytes) -> bytes:
    """One HTTP/1.0 request from the loopback address `source`, read until
    the gateway closes the connection."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as conn:
        conn.settimeout(PAGE_TIMEOUT)
        conn.bind((source, 0))
        conn.connect(("127.0.0.1", port))
        conn.sendall(request)
        chunks = []
        while True:
            chunk = conn.recv(65536)
            if not chunk:
                return b"".join(chunks)
            chunks.append(chunk)


class Browser:
    def __init__(self, number: int, port: int, source: str, mailbox: Mailbox, sessions: UserSessions,
                 figures: Figures, attachment_bytes: int) -> None:
        self.number = number
        self.port = port
        self.source = source
        self.mailbox = mailbox
        self.sessions = sessions
        self.figures = figures
        self.attachment_bytes = attachment_bytes
        self.random = random.Random(number)
        self.sent = 0
        self.last_head = b""  # of the last answer, for the report of a fault
        credentials = f"{mailbox.user}:{mailbox.password}".encode("ascii")
        self.authorization = "Authorization: Basic " + base64.b64encode(credentials).decode("ascii")

    # ---- one click -----------------------------------------------------

    def request(self, kind: str, method: str, path: str, body: bytes = b"",
                headers: tuple[str, ...] = ()) -> tuple[bytes, bytes]:
        """The status line and body of one click, repeated while the answer
        is "Busy!"; the time of the answer that counted is recorded."""
        lines = [f"{method} {path} HTTP/1.0", f"User-Agent: {USER_AGENT}", self.authorization, *headers]
        if method == "POST":
            lines.append(f"Content-Length: {len(body)}")
        raw_request = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body
        while True:
            start = time.monotonic()
            try:
                reply = exchange(self.port, self.source, raw_request)
            except OSError as error:
                raise PageError(f"{kind} {path}: {type(error).__name__}: {error}") from error
            if reply == BUSY:
                self.figures.add("busy")
                time.sleep(self.random.uniform(*BUSY_PAUSE))
                continue
            self.figures.page(kind, time.monotonic() - start)
            head, _, page = reply.partition(b"\r\n\r\n")
            self.last_head = head
            return head.split(b"\r\n", 1)[0], page

    def page(self, kind: str, path: str, must_hold: bytes, **options) -> bytes:
        status, page = self.request(kind, options.pop("method", "GET"), path, **options)
        if status != b"HTTP/1.0 200 OK" or must_hold not in page:
            raise PageError(f"{kind} {path}: {status!r} without {must_hold!r}: {page[:300]!r}")
        return page

    # ---- the session ---------------------------------------------------

    def session(self) -> None:
        first_subject = self.mailbox.messages[0][0].encode("ascii")
        with self.sessions.session():
            self.page("list", "/mail/index.html", first_subject)
        self.message_and_attachment()
        self.page("write", "/mail/write/index.html", WRITE_FORM)
        self.send_mail()
        self.page("logout", "/mail/logout/index.html", LOGGED_OUT)
        self.figures.add("sessions")

    def message_and_attachment(self) -> None:
        number = self.random.randrange(len(self.mailbox.messages)) + 1
        subject, attachment = self.mailbox.messages[number - 1]
        for _ in range(ATTACHMENT_RETRIES):
            with self.sessions.session():
                page = self.page("view", f"/mail/{number:04d}.html", subject.encode("ascii"))
            shown = self.sessions.moment()
            links = ATTACHMENT_LINK.findall(page)
            if len(links) != 1:
                raise PageError(f"view {number}: attachment links {links!r}")
            status, body = self.request("download", "GET", links[0].decode("latin-1"))
            if status == b"HTTP/1.0 200 OK" and body == attachment:
                self.figures.add("downloads_checked")
                return
            if status.startswith(b"HTTP/1.0 404") and self.sessions.replaced_since(shown):
                self.figures.add("superseded_downloads")
                continue
            raise PageError(f"download {links[0]!r}: {self.last_head!r}, {len(body)} bytes "
                            f"(expected {len(attachment)}), same: {body == attachment}")
        # Other browsers of the user showed messages every time: that is
        # their right, not a fault.

    def send_mail(self) -> None:
        self.sent += 1
        subject = f"load b{self.number} m{self.sent}"
        data = self.random.randbytes(self.attachment_bytes)
        fields = [("send_to", f"{self.mailbox.sink}@qavo.test"), ("send_cc", ""), ("send_bcc", ""),
                  ("send_subject", subject), ("message", f"Mail {self.sent} of browser {self.number}.\r\n"),
                  ("base", "")]
        body, boundary = multipart_body(fields, [("upload1", f"b{self.number}-{self.sent}.bin", data)])
        self.page("send", "/mail/write/index.html", SENT, method="POST", body=body,
                  headers=(f"Content-Type: multipart/form-data; boundary={boundary}",))
        self.figures.mail_sent(SentMail(subject, self.mailbox.sink, hashlib.sha256(data).hexdigest()))

    def run(self, until: float) -> None:
        """Sessions until the monotonic time `until` (a session begun goes to
        its end); after an error the browser starts a new session."""
        while time.monotonic() < until:
            try:
                self.session()
            except PageError as error:
                self.figures.error(f"browser {self.number} ({self.mailbox.user}): {error}")
                time.sleep(1.0)
