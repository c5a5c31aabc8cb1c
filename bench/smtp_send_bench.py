#!/usr/bin/env python3
"""Benchmark of sending (not a test: it asserts nothing, it prints).

A mail with a 10 MB attachment sent through the gateway (the write form
posted as a browser posts it, the gateway composing the message and sending
it to Postfix), against Python's smtplib sending the very same composed
message (as Postfix received it from the gateway) to the same Postfix in the
same run. Several rounds of each; the medians are compared.

Also the gateway's resident memory: its peak while it takes the upload and
sends the mail, above what it held before.

With --submission both sides send to the submission port instead, as
providers want it: STARTTLS (the certificate checked against the test CA),
EHLO again, AUTH with the user's POP3 name and password, then the mail.

Goals: at most 1.5x smtplib's time; at most 16 MB more resident memory.

Usage: bench/smtp_send_bench.py [path/to/qavo] [rounds] [--submission]
       (default build/qavo, 5)
Needs root (the mail servers of the test harness run as root).
"""

from __future__ import annotations

import os
import smtplib
import ssl
import statistics
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "support"))

import mailstack  # noqa: E402
import qavo_server  # noqa: E402
from gateway_client import GatewayClient  # noqa: E402

ATTACHMENT_BYTES = 10 * 1024 * 1024
# Lines Postfix puts in front of a message it delivers.
DELIVERY_HEADERS = (b"Return-Path:", b"Delivered-To:", b"Received:", b"X-Original-To:")


def resident_kb(pid: int, field: str) -> int:
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    return 0


def reset_peak(pid: int) -> bool:
    """Sets the process's VmHWM back to its VmRSS; false where the kernel
    does not allow it."""
    try:
        Path(f"/proc/{pid}/clear_refs").write_text("5")
        return True
    except OSError:
        return False


class PeakSampler:
    """The highest resident size of a process while it runs: its VmHWM
    after a reset, and (where no reset is possible) samples taken often."""

    def __init__(self, pid: int):
        self.pid = pid
        self.peak = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        while not self._stop.is_set():
            self.peak = max(self.peak, resident_kb(self.pid, "VmRSS"))
            time.sleep(0.002)

    def __enter__(self):
        self.high_water = reset_peak(self.pid)
        self.peak = resident_kb(self.pid, "VmRSS")
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()
        self.peak = max(self.peak, resident_kb(self.pid, "VmRSS"))
        if self.high_water:
            self.peak = max(self.peak, resident_kb(self.pid, "VmHWM"))


def as_sent(delivered: bytes) -> bytes:
    """The message as the gateway sent it: the delivery headers taken off,
    CR LF line ends back."""
    lines = delivered.split(b"\n")
    start = 0
    while start < len(lines) and (lines[start].startswith(DELIVERY_HEADERS) or
                                  (start > 0 and lines[start][:1] in (b" ", b"\t") and
                                   lines[start - 1].startswith(DELIVERY_HEADERS))):
        start += 1
    return b"\r\n".join(lines[start:])


def gateway_smtp_settings(stack, submission: bool) -> dict:
    if not submission:
        return {"smtp_server": stack.smtp_host, "smtp_port": stack.smtp_port}
    return {"smtp_server": stack.smtp_host, "smtp_port": stack.submission_port, "smtp_security": "starttls",
            "smtp_auth": True, "tls_ca_file": stack.ca_file}


def smtplib_send(stack, message: bytes, submission: bool) -> None:
    port = stack.submission_port if submission else stack.smtp_port
    with smtplib.SMTP(stack.smtp_host, port, timeout=300) as smtp:
        if submission:
            smtp.ehlo(stack.smtp_host)
            smtp.starttls(context=ssl.create_default_context(cafile=str(stack.ca_file)))
            smtp.ehlo(stack.smtp_host)
            smtp.login("taro", "bench-taro")
        else:
            smtp.helo(stack.smtp_host)
        smtp.sendmail("taro@qavo.test", ["hanako@qavo.test"], message)


def main(argv: list[str]) -> int:
    submission = "--submission" in argv
    argv = [word for word in argv if word != "--submission"]
    binary = str(Path(argv[0] if argv else ROOT / "build" / "qavo").resolve())
    rounds = int(argv[1]) if len(argv) > 1 else 5
    stack = mailstack.start(users=[("taro", "bench-taro"), ("hanako", "bench-hanako")], poppassd=False,
                            tls=submission)
    server = None
    try:
        server = qavo_server.start(binary, settings={
            "pop3_server": stack.host, "pop3_port": stack.pop3_port,
            **gateway_smtp_settings(stack, submission),
            "sent_log_kbytes": 30000,
        }, users=[("taro", "bench-taro", "Taro")])
        attachment = os.urandom(ATTACHMENT_BYTES)
        client = GatewayClient(server, "taro", "bench-taro", timeout=300)
        client.log_in()
        delivered = 0

        gateway_times, peaks, levels = [], [], []
        for _ in range(rounds):
            before_kb = resident_kb(server.pid, "VmRSS")
            with PeakSampler(server.pid) as sampler:
                start = time.monotonic()
                page = client.send_mail("hanako@qavo.test", "Benchmark", "A big file.",
                                        files=[("big.bin", attachment)])
                gateway_times.append(time.monotonic() - start)
            peaks.append(sampler.peak - before_kb)
            levels.append((before_kb, sampler.peak))
            if "送信終了".encode("cp932") not in page:
                print(f"smtp_send_bench: the gateway did not send the mail: {page[:300]!r}", file=sys.stderr)
                return 1
            delivered += 1
            stack.wait_for_messages("hanako", delivered, timeout=120)

        message = as_sent(stack.messages("hanako")[-1])
        smtplib_times = []
        for _ in range(rounds):
            start = time.monotonic()
            smtplib_send(stack, message, submission)
            smtplib_times.append(time.monotonic() - start)
            delivered += 1
            stack.wait_for_messages("hanako", delivered, timeout=120)

        gateway = statistics.median(gateway_times)
        baseline = statistics.median(smtplib_times)
        peak = max(peaks) / 1024
        print(f"mail of {len(message) / 1e6:.1f} MB (a {ATTACHMENT_BYTES // (1024 * 1024)} MB attachment), "
              f"{rounds} rounds each, medians"
              + (", submission with STARTTLS and AUTH" if submission else ""))
        print(f"  gateway (upload, compose, send): {gateway * 1000:8.1f} ms   "
              f"[{', '.join(f'{t * 1000:.0f}' for t in gateway_times)}]")
        print(f"  smtplib (send the same message): {baseline * 1000:8.1f} ms   "
              f"[{', '.join(f'{t * 1000:.0f}' for t in smtplib_times)}]")
        print(f"  ratio gateway / smtplib:         {gateway / baseline:8.2f}   (goal: at most 1.5)")
        print(f"  gateway resident memory above its level before the send, at the peak: "
              f"{peak:.1f} MB   (goal: at most 16 MB)")
        print(f"  resident before and at the peak, KB: "
              f"{', '.join(f'{b}/{p}' for b, p in levels)}")
        return 0
    finally:
        if server is not None:
            server.stop()
        stack.stop()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
