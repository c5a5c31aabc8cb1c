#!/usr/bin/env python3
"""Benchmark of the first mail list over POP3S (not a test: it asserts
nothing, it prints).

The gateway's first list of a mailbox of 200 new messages (login form
posted, POP3S to Dovecot: USER, PASS, STAT, LIST, 200 TOP, QUIT, the page
written) against a raw TLS POP3 client sending the same commands to the same
Dovecot in the same run, checking the certificate against the same CA. One
mailbox per round, so each gateway list starts from an empty list cache;
each mailbox is read once before (Dovecot builds its index then), and the
medians are compared.

Goal: at most 1.5x the raw client's time.

Usage: bench/pop3s_list_bench.py [path/to/qavo] [rounds]   (default build/qavo, 5)
Needs root (the mail servers of the test harness run as root).
"""

from __future__ import annotations

import socket
import ssl
import statistics
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "support"))

import mailstack  # noqa: E402
import qavo_server  # noqa: E402
from gateway_client import GatewayClient  # noqa: E402

MESSAGES = 200
PASSWORD = "bench-pw"


def sample_mail(user: str, domain: str, n: int) -> bytes:
    return (f"From: sender{n}@{domain}\r\nTo: {user}@{domain}\r\nSubject: message {n}\r\n"
            f"Date: Mon, 1 Jun 2026 10:00:00 +0900\r\nMessage-ID: <{user}-{n}@bench>\r\n\r\n"
            + "body line\r\n" * 20).encode("ascii")


class RawPop3s:
    """USER/PASS and the list commands over TLS, reading whole replies."""

    def __init__(self, host: str, port: int, ca_file: Path) -> None:
        context = ssl.create_default_context(cafile=str(ca_file))
        self.conn = context.wrap_socket(socket.create_connection((host, port), timeout=60), server_hostname=host)
        self.reader = self.conn.makefile("rb")
        self.reader.readline()

    def command(self, text: str, multi_line: bool) -> None:
        self.conn.sendall(text.encode("ascii") + b"\r\n")
        line = self.reader.readline()
        if not line.startswith(b"+OK"):
            raise RuntimeError(f"{text.split()[0]}: {line!r}")
        while multi_line and self.reader.readline() != b".\r\n":
            pass

    def close(self) -> None:
        self.reader.close()
        self.conn.close()


def raw_first_list(stack, user: str) -> float:
    start = time.monotonic()
    pop3 = RawPop3s(stack.host, stack.pop3s_port, stack.ca_file)
    pop3.command(f"USER {user}", False)
    pop3.command(f"PASS {PASSWORD}", False)
    pop3.command("STAT", False)
    pop3.command("LIST", True)
    for n in range(1, MESSAGES + 1):
        pop3.command(f"TOP {n} 0", True)
    pop3.command("QUIT", False)
    pop3.close()
    return time.monotonic() - start


def gateway_first_list(server, user: str) -> float:
    client = GatewayClient(server, user, PASSWORD, timeout=300)
    start = time.monotonic()
    page = client.log_in()
    elapsed = time.monotonic() - start
    if f"message {MESSAGES}".encode("ascii") not in page:
        raise RuntimeError(f"the list of {user} is not complete: {page[:300]!r}")
    return elapsed


def main(argv: list[str]) -> int:
    binary = str(Path(argv[0] if argv else ROOT / "build" / "qavo").resolve())
    rounds = int(argv[1]) if len(argv) > 1 else 5
    users = [f"bench{r}" for r in range(rounds)]
    stack = mailstack.start(users=[(u, PASSWORD) for u in users], poppassd=False, tls=True)
    server = None
    try:
        for user in users:
            for n in range(1, MESSAGES + 1):
                stack.deliver(user, sample_mail(user, stack.domain, n))
            raw_first_list(stack, user)  # Dovecot's index of the new mailbox
        server = qavo_server.start(binary, settings={
            "pop3_server": stack.host, "pop3_port": stack.pop3s_port, "pop3_security": "tls",
            "tls_ca_file": stack.ca_file, "smtp_server": stack.smtp_host, "smtp_port": stack.smtp_port,
        }, users=[(u, PASSWORD, u) for u in users])
        gateway_times, raw_times = [], []
        for user in users:
            gateway_times.append(gateway_first_list(server, user))
            raw_times.append(raw_first_list(stack, user))
        gateway = statistics.median(gateway_times)
        raw = statistics.median(raw_times)
        print(f"first mail list of {MESSAGES} messages over POP3S, {rounds} mailboxes, medians")
        print(f"  gateway (login form, POP3S, list page): {gateway * 1000:8.1f} ms   "
              f"[{', '.join(f'{t * 1000:.0f}' for t in gateway_times)}]")
        print(f"  raw TLS POP3 client (same commands):    {raw * 1000:8.1f} ms   "
              f"[{', '.join(f'{t * 1000:.0f}' for t in raw_times)}]")
        print(f"  ratio gateway / raw client:             {gateway / raw:8.2f}   (goal: at most 1.5)")
        return 0
    finally:
        if server is not None:
            server.stop()
        stack.stop()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
