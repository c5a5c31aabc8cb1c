#!/usr/bin/env python3
"""Load run of whole browser sessions against the real Dovecot and Postfix.

Many browsers at once (each its own thread, spread over loopback source
addresses as browsers of an office are spread over machines) go through
whole sessions, one after another, for a given time: the mail list, a
message, its attachment, the write form, a mail sent with an attachment,
the logout page (bench/load_browser.py). The browsers share the users
(the gateway serves at most ten).

It prints: sessions completed, pages served, busy answers, errors, mails
sent and arrived (each checked by subject and the SHA-256 of its
attachment), the gateway's resident memory after the warm-up and at the
end (and their ratio), the files left in the home's temp folder (when the
last session has ended, and after the server has stopped), and the median
and 95th percentile time of each page kind under load against the same
page of one browser alone, measured before the load in the same run.

With --check it exits 1 when there was an error, a lost or changed mail, a
file left after the stop, or a resident memory at the end above
--rss-bound times its level after the warm-up; otherwise it asserts
nothing.

Usage: bench/browser_sessions_load.py [--binary build/qavo] [--browsers 200]
       [--seconds 300] [--users 10] [--warm-up 60] [--check] [--rss-bound 1.25]
       [--server-log FILE]
Needs root (the mail servers of the test harness run as root).
"""

from __future__ import annotations

import argparse
import contextlib
import resource
import shutil
import statistics
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "support"))
sys.path.insert(0, str(ROOT / "tests" / "integration"))
sys.path.insert(0, str(ROOT / "bench"))

import mail_inspect  # noqa: E402
import mailstack  # noqa: E402
import message_mails  # noqa: E402
import qavo_server  # noqa: E402
from load_browser import PAGE_KINDS, Browser, Figures, Mailbox, UserSessions  # noqa: E402
from smtp_send_bench import resident_kb  # noqa: E402

MESSAGES_PER_USER = 3
MAILBOX_ATTACHMENT_BYTES = 30000
SENT_ATTACHMENT_BYTES = 20000
SOURCE_ADDRESSES = [f"127.0.{n // 250}.{2 + n % 250}" for n in range(40)]
BASELINE_SESSIONS = 5
ARRIVAL_TIMEOUT = 180.0


def parse_arguments(argv: list[str]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", default=str(ROOT / "build" / "qavo"))
    parser.add_argument("--browsers", type=int, default=200)
    parser.add_argument("--seconds", type=float, default=300.0)
    parser.add_argument("--users", type=int, default=10)
    parser.add_argument("--warm-up", type=float, default=60.0,
                        help="seconds after which the resident memory is the baseline")
    parser.add_argument("--check", action="store_true", help="exit 1 on any fault")
    parser.add_argument("--server-log", help="keep the gateway's own output (a sanitizer's report) in this file")
    parser.add_argument("--rss-bound", type=float, default=1.25,
                        help="with --check: highest allowed ratio of the resident memory at the end")
    return parser.parse_args(argv)


def mailboxes(stack, users: int) -> list[Mailbox]:
    """The gateway's users, each with a mailbox of a few messages with an
    attachment, and a mailbox of its own that its browsers send to."""
    boxes = []
    for u in range(users):
        user, sink = f"load{u}", f"sink{u}"
        stack.add_user(user, f"pw-{user}")
        stack.add_user(sink, f"pw-{sink}")
        messages = []
        for n in range(1, MESSAGES_PER_USER + 1):
            subject = f"load mail {n} of {user}"
            data = message_mails.blob(MAILBOX_ATTACHMENT_BYTES, seed=u * 100 + n)
            parts = [message_mails.text_part(f"Message {n}.\r\n"),
                     message_mails.file_part("application/octet-stream", f"file{n}.bin", data)]
            stack.deliver(user, message_mails.multipart(subject, parts, number=n))
            messages.append((subject, data))
        boxes.append(Mailbox(user, f"pw-{user}", sink, messages))
    return boxes


class MemorySampler:
    """The gateway's VmRSS once a second, with the seconds since the load
    began."""

    def __init__(self, pid: int) -> None:
        self.pid = pid
        self.samples: list[tuple[float, int]] = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self) -> None:
        start = time.monotonic()
        while not self._stop.is_set():
            self.samples.append((time.monotonic() - start, resident_kb(self.pid, "VmRSS")))
            self._stop.wait(1.0)

    def __enter__(self) -> "MemorySampler":
        self._thread.start()
        return self

    def __exit__(self, *exc) -> None:
        self._stop.set()
        self._thread.join()

    def window(self, start: float, end: float) -> int:
        """The mean of the samples taken from `start` to `end` seconds."""
        taken = [kb for seconds, kb in self.samples if start <= seconds < end]
        return int(statistics.mean(taken)) if taken else self.samples[-1][1]

    def every(self, step: float) -> list[int]:
        """The first sample at or after each multiple of `step` seconds."""
        picked, due = [], 0.0
        for seconds, kb in self.samples:
            if seconds >= due:
                picked.append(kb)
                due += step
        return picked

    def highest_after(self, start: float) -> int:
        return max((kb for seconds, kb in self.samples if seconds >= start), default=self.samples[-1][1])


def memory_levels(memory: MemorySampler, warm_up: float, seconds: float) -> tuple[int, int]:
    """The resident memory (mean of ten seconds of samples) right after the
    warm-up and at the end of the load, while every browser still works."""
    span = min(10.0, max(1.0, (seconds - warm_up) / 3))
    return memory.window(warm_up, warm_up + span), memory.window(seconds - span, seconds)


def run_browsers(port: int, boxes: list[Mailbox], count: int, seconds: float, figures: Figures) -> None:
    per_user = [UserSessions() for _ in boxes]
    browsers = [Browser(b, port, SOURCE_ADDRESSES[b % len(SOURCE_ADDRESSES)], boxes[b % len(boxes)],
                        per_user[b % len(boxes)], figures, SENT_ATTACHMENT_BYTES) for b in range(count)]
    until = time.monotonic() + seconds
    threads = [threading.Thread(target=browser.run, args=(until,), daemon=True) for browser in browsers]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()


def alone_times(port: int, boxes: list[Mailbox]) -> Figures:
    """The page times of one browser alone: the baseline of the same run."""
    figures = Figures()
    browser = Browser(10_000, port, SOURCE_ADDRESSES[0], boxes[0], UserSessions(), figures, SENT_ATTACHMENT_BYTES)
    for _ in range(BASELINE_SESSIONS):
        browser.session()
    return figures


def arrivals(stack, sent) -> tuple[int, list[str]]:
    """How many sent mails arrived unchanged, and what is wrong with the
    others (missing, or an attachment that is not the one sent)."""
    expected = {mail.subject: mail for mail in sent}
    by_sink: dict[str, int] = {}
    for mail in sent:
        by_sink[mail.sink] = by_sink.get(mail.sink, 0) + 1
    arrived, faults = 0, []
    for sink, count in by_sink.items():
        with contextlib.suppress(mailstack.MailStackError, TimeoutError, AssertionError):
            stack.wait_for_messages(sink, count, timeout=ARRIVAL_TIMEOUT)
        for raw in stack.messages(sink):
            described = mail_inspect.describe(raw)
            mail = expected.pop(described["headers"]["Subject"] or "", None)
            if mail is None:
                faults.append(f"{sink}: a mail nobody sent or sent twice: {described['headers']['Subject']!r}")
            elif [f["sha256"] for f in described["files"]] != [mail.attachment_sha256]:
                faults.append(f"{sink}: {mail.subject!r} arrived with other attachments: {described['files']!r}")
            else:
                arrived += 1
    faults += [f"{mail.sink}: {mail.subject!r} did not arrive" for mail in expected.values()]
    return arrived, faults


def temp_files(home: Path) -> list[str]:
    folder = home / "temp"
    return sorted(str(path.relative_to(folder)) for path in folder.rglob("*") if not path.is_dir())


def percentile(values: list[float], share: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def print_figures(args, figures: Figures, alone: Figures, memory: MemorySampler, arrived: int,
                  mail_faults: list[str], left_serving: list[str], left_stopped: list[str]) -> None:
    print(f"{args.browsers} browsers, {args.users} users, {args.seconds:.0f} s "
          f"(Dovecot and Postfix on loopback)")
    print(f"  sessions completed:   {figures.sessions}")
    print(f"  pages served:         {figures.pages}   ({figures.pages / args.seconds:.1f} a second)")
    print(f"  busy answers:         {figures.busy}   (repeated after a pause)")
    print(f"  downloads whole:      {figures.downloads_checked}   (the attachment's bytes as delivered)")
    print(f"  downloads superseded: {figures.superseded_downloads}   "
          "(another browser of the user showed a message first; shown again)")
    print(f"  errors:               {len(figures.errors)}   (0 expected)")
    for text in figures.errors[:20]:
        print(f"    {text}")
    print(f"  mails sent / arrived: {len(figures.sent)} / {arrived}")
    for text in mail_faults[:20]:
        print(f"    {text}")
    baseline, end = memory_levels(memory, args.warm_up, args.seconds)
    print(f"  resident memory after {args.warm_up:.0f} s: {baseline} KB, at the end of the load: {end} KB, "
          f"highest after the warm-up: {memory.highest_after(args.warm_up)} KB, "
          f"when the browsers had stopped: {memory.samples[-1][1]} KB")
    print(f"  ratio end / after the warm-up: {end / baseline:.3f}   (goal: flat, 1.0)")
    print("  resident memory every 30 s, KB: " + " ".join(str(kb) for kb in memory.every(30.0)))
    print(f"  temp files left when the last session had ended: {len(left_serving)}   "
          f"(the attachments of each user's last message stay until the next session)")
    print(f"  temp files left after the server stopped: {len(left_stopped)}   (0 expected) "
          + " ".join(left_stopped[:10]))
    print(f"  page times, ms: median and p95 under load / median alone ({BASELINE_SESSIONS} sessions), ratio")
    for kind in PAGE_KINDS:
        loaded, single = figures.times[kind], alone.times[kind]
        if not loaded or not single:
            print(f"    {kind:9s} (no pages)")
            continue
        median, p95, base = statistics.median(loaded), percentile(loaded, 0.95), statistics.median(single)
        print(f"    {kind:9s} {median * 1000:8.1f} {p95 * 1000:8.1f}  / {base * 1000:7.1f}   "
              f"ratio {median / base:6.1f}   ({len(loaded)} pages)")


def faults_found(args, figures: Figures, memory: MemorySampler, mail_faults: list[str],
                 left_stopped: list[str]) -> list[str]:
    faults = []
    if figures.errors:
        faults.append(f"{len(figures.errors)} errors")
    if mail_faults:
        faults.append(f"{len(mail_faults)} mails lost or changed")
    if left_stopped:
        faults.append(f"{len(left_stopped)} temp files left")
    baseline, end = memory_levels(memory, args.warm_up, args.seconds)
    if end > args.rss_bound * baseline:
        faults.append(f"resident memory grew {end / baseline:.2f} times")
    if figures.sessions == 0:
        faults.append("no session completed")
    return faults


def main(argv: list[str]) -> int:
    args = parse_arguments(argv)
    binary = str(Path(args.binary).resolve())
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    stack = mailstack.start(poppassd=False)
    server = None
    try:
        boxes = mailboxes(stack, args.users)
        server = qavo_server.start(binary, settings={
            "pop3_server": stack.host, "pop3_port": stack.pop3_port,
            "smtp_server": stack.smtp_host, "smtp_port": stack.smtp_port,
            "browser_auth": True, "close_browser": True, "sent_log_kbytes": 100,
        }, users=[(box.user, box.password, box.user) for box in boxes])
        alone = alone_times(server.port, boxes)
        figures = Figures()
        figures.sent += alone.sent
        with MemorySampler(server.pid) as memory:
            run_browsers(server.port, boxes, args.browsers, args.seconds, figures)
        left_serving = temp_files(server.home)
        server.stop(remove_home=False)
        left_stopped = temp_files(server.home)
        if args.server_log:
            shutil.copyfile(server.home / "server.log", args.server_log)
        shutil.rmtree(server.home, ignore_errors=True)
        server = None
        arrived, mail_faults = arrivals(stack, figures.sent)
        print_figures(args, figures, alone, memory, arrived, mail_faults, left_serving, left_stopped)
        faults = faults_found(args, figures, memory, mail_faults, left_stopped)
        if args.check and faults:
            print("browser_sessions_load: " + "; ".join(faults), file=sys.stderr)
            return 1
        return 0
    finally:
        if server is not None:
            server.stop()
        stack.stop()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
