"""The real server killed with SIGKILL at random moments while it rewrites
its files, hundreds of times: the settings file (a setting, the users),
the personal and the shared address book and the sent-mail log, each
driven the way it is in use (the user's pages, mail sent through the real
Postfix, `qavo admin` on the live server). After every kill the files
must load with the old or the new content, and nothing confirmed before
the kill may be lost: checked with `qavo admin` on the stopped home and
with the pages of the next server."""

from __future__ import annotations

import concurrent.futures
import dataclasses
import html
import os
import random
import shutil
import signal
import subprocess
import threading
import time
from pathlib import Path
from typing import Callable, Optional

import qavo_server
from gateway_client import GatewayClient, sent_list_time, sent_subjects
from user_pages_client import TEXTS, change_fields

BINARY = os.environ.get("QAVO_BINARY", str(Path(__file__).resolve().parents[2] / "build" / "qavo"))

WANTED_KILLS = 300
TIME_BUDGET_SECONDS = 180.0
LEAST_KILLS = 200
# The longest a write is given before the kill.
LONGEST_WAIT_SECONDS = 1.0
# Names of files a write leaves only while it is on its way (the next write
# of that file takes them over).
WORK_FILE_ENDINGS = (".new", ".txw")


def run_admin(home: Path, *words: str) -> subprocess.CompletedProcess:
    return subprocess.run([BINARY, "--home", str(home), "admin", *words], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)


def admin_lines(home: Path, *words: str) -> list[str]:
    """The output of an admin command that must succeed: the file it reads
    loads."""
    done = run_admin(home, *words)
    assert done.returncode == 0, f"admin {' '.join(words)}: {done.stderr.decode('utf-8', 'replace')}"
    return [line for line in done.stdout.decode("utf-8").splitlines() if line]


@dataclasses.dataclass
class Stored:
    """What the home must hold: the values confirmed before the last kill,
    and for the write the kill may have cut, the value it would store."""
    user_name: str = "Taro"
    accounts: frozenset = frozenset()
    shared_book: tuple = ()
    personal_book: str = ""
    sent: tuple = ()
    sent_log_kbytes: str = ""


@dataclasses.dataclass
class Write:
    kind: str
    run: Callable[[], bool]           # True when the server confirmed it
    apply: Callable[[Stored], Stored]  # the state once it is stored


class CrashLoop:
    def __init__(self, home: Path, port: int):
        self.home = home
        self.port = port
        self.stored = Stored(accounts=frozenset(account[2] for account in self.accounts()),
                             sent_log_kbytes=self.setting("sent_log_kbytes"))
        self.server: Optional[qavo_server.QavoServer] = None
        self.taro: Optional[GatewayClient] = None
        self.serial = 0
        # The write the last kill cut, until every file it touches is checked.
        self.cut: Optional[Write] = None
        self.durations: dict[str, float] = {}
        self.figures = {"rounds": 0, "kills": 0, "kills during a write": 0, "rounds with a work file left": 0,
                        "cut writes stored": 0, "cut writes not stored": 0, "files checked": 0}

    # ---- the server -------------------------------------------------------

    def start(self) -> None:
        log = open(self.home / "server.log", "ab")
        process = subprocess.Popen([BINARY, "--home", str(self.home)], stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=subprocess.STDOUT)
        log.close()
        self.server = qavo_server.QavoServer(BINARY, self.home, self.port, process, process.pid)
        qavo_server.wait_until_listening(self.server, process)
        self.taro = GatewayClient(self.server, "taro", "pw-taro", timeout=30)
        self.taro.log_in()

    def kill(self) -> None:
        os.kill(self.server.pid, signal.SIGKILL)
        self.server.process.wait(timeout=10)
        self.figures["kills"] += 1

    def stop(self) -> None:
        if self.server is not None and self.server.running():
            self.server.stop(remove_home=False)

    # ---- what the home holds ----------------------------------------------

    def accounts(self) -> list[list[str]]:
        """(name, mail address, POP3 user name) of each user."""
        return [line.split("\t") for line in admin_lines(self.home, "user", "list")]

    def setting(self, key: str) -> str:
        for line in admin_lines(self.home, "settings", "show"):
            name, _, value = line.partition(" = ")
            if name == key:
                return value
        raise AssertionError(f"no {key} in settings show")

    def shared_book(self) -> tuple:
        return tuple(line.split("\t", 1)[1] for line in admin_lines(self.home, "book", "list"))

    def personal_book(self) -> str:
        page = self.taro.get("/mail/book/index.html").decode("cp932")
        marker = '<input type=hidden name="base" value="'
        start = page.index(marker) + len(marker)
        return html.unescape(page[start:page.index('">', start)])

    def sent(self) -> tuple:
        return tuple(entry.split(". ", 1)[1] for entry in sent_subjects(self.taro.sent_list()))

    def files_on_a_stopped_home(self) -> dict:
        # The three reads at once: a round takes less time, so more rounds fit.
        with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
            accounts = pool.submit(self.accounts)
            shared_book = pool.submit(self.shared_book)
            sent_log_kbytes = pool.submit(self.setting, "sent_log_kbytes")
            users = accounts.result()
            return {"user_name": next(name for name, _, pop3_user in users if pop3_user == "taro"),
                    "accounts": frozenset(pop3_user for _, _, pop3_user in users),
                    "shared_book": shared_book.result(), "sent_log_kbytes": sent_log_kbytes.result()}

    def files_through_the_pages(self) -> dict:
        return {"personal_book": self.personal_book(), "sent": self.sent()}

    def check(self, found: dict, cut: Optional[Write]) -> None:
        """Each value is the confirmed one, or the cut write's."""
        after = cut.apply(self.stored) if cut is not None else self.stored
        for field, value in found.items():
            allowed = {getattr(self.stored, field), getattr(after, field)}
            assert value in allowed, f"{field} after a kill in {cut.kind if cut else '-'}: {value!r:.300}, " \
                                     f"expected one of {[f'{v!r:.300}' for v in allowed]}"
            self.figures["files checked"] += 1
        if cut is not None and any(getattr(after, f) != getattr(self.stored, f) for f in found):
            stored = all(value == getattr(after, field) for field, value in found.items())
            self.stored = dataclasses.replace(self.stored, **found)
            self.figures["cut writes stored" if stored else "cut writes not stored"] += 1

    def count_work_files(self) -> None:
        if any(path.name.endswith(WORK_FILE_ENDINGS) for path in self.home.rglob("*")):
            self.figures["rounds with a work file left"] += 1

    # ---- the writes ---------------------------------------------------------

    def next_serial(self) -> int:
        self.serial += 1
        return self.serial

    def change_user_name(self) -> Write:
        name = f"Taro {self.next_serial()}"
        fields = change_fields("taro", name, "taro@qavo.test")

        def run() -> bool:
            return f"<title>{TEXTS['change_done']}</title>".encode("cp932") in \
                self.taro.post_fields("/mail/setup/index.html", fields)
        return Write("settings page", run, lambda s: dataclasses.replace(s, user_name=name))

    def save_personal_book(self) -> Write:
        serial = self.next_serial()
        # The text arrives as one posted line: it stays below the line's room.
        book = ",".join(f"Entry{serial}x{i} <e{serial}x{i}@example.jp>" for i in range(random.randint(1, 60)))

        def run() -> bool:
            page = self.taro.post_fields("/mail/book/index.html", [("base", ""), ("message", book)])
            return f"e{serial}x0@example.jp".encode("ascii") in page
        return Write("address book page", run, lambda s: dataclasses.replace(s, personal_book=book))

    def send_mail(self) -> Write:
        subject = f"mail {self.next_serial()}"

        def run() -> bool:
            self.taro.send_mail("hanako@qavo.test", subject, "text line\r\n" * random.randint(1, 300))
            # The result page came; the sent-mail list shows the entry.
            return subject in self.sent()
        return Write("sent-mail append", run, lambda s: dataclasses.replace(s, sent=s.sent + (subject,)))

    def delete_first_sent(self) -> Write:
        list_time = sent_list_time(self.taro.sent_list())

        def run() -> bool:
            page = self.taro.delete_sent([1], list_time=list_time)
            return b"list_time" in page
        return Write("sent-mail rewrite", run, lambda s: dataclasses.replace(s, sent=s.sent[1:]))

    def add_or_delete_account(self) -> Write:
        others = sorted(self.stored.accounts - {"taro", "hanako"})
        if len(others) >= 6:
            gone = random.choice(others)
            return Write("admin user delete", lambda: run_admin(self.home, "user", "delete", gone, "--yes")
                         .returncode == 0, lambda s: dataclasses.replace(s, accounts=s.accounts - {gone}))
        new = f"u{self.next_serial()}"
        return Write("admin user add",
                     lambda: run_admin(self.home, "user", "add", "--name", new, "--mail-address",
                                       f"{new}@qavo.test", "--pop3-user", new, "--password", "pw").returncode == 0,
                     lambda s: dataclasses.replace(s, accounts=s.accounts | {new}))

    def change_shared_book(self) -> Write:
        if len(self.stored.shared_book) >= 8:
            return Write("admin book delete", lambda: run_admin(self.home, "book", "delete", "1").returncode == 0,
                         lambda s: dataclasses.replace(s, shared_book=s.shared_book[1:]))
        serial = self.next_serial()
        entry = f"S{serial}\t<s{serial}@example.jp>"
        return Write("admin book add",
                     lambda: run_admin(self.home, "book", "add", "--name", f"S{serial}", "--mail-address",
                                       f"s{serial}@example.jp").returncode == 0,
                     lambda s: dataclasses.replace(s, shared_book=s.shared_book + (entry,)))

    def change_setting(self) -> Write:
        value = str(30000 + self.next_serial())
        return Write("admin settings set",
                     lambda: run_admin(self.home, "settings", "set", f"sent_log_kbytes={value}").returncode == 0,
                     lambda s: dataclasses.replace(s, sent_log_kbytes=value))

    def choose_write(self) -> Write:
        makers = [self.change_user_name, self.save_personal_book, self.send_mail, self.send_mail,
                  self.add_or_delete_account, self.change_shared_book, self.change_setting]
        if self.stored.sent:
            makers.append(self.delete_first_sent)
        return random.choice(makers)()

    # ---- one round ----------------------------------------------------------

    def round(self) -> None:
        self.start()
        self.check(self.files_through_the_pages(), self.cut)
        self.cut = None
        write = self.choose_write()
        outcome: list[bool] = []

        def run() -> None:
            try:
                outcome.append(write.run())
            except (OSError, AssertionError):
                outcome.append(False)
        began = time.monotonic()
        worker = threading.Thread(target=run)
        worker.start()
        # A moment within the time the write took last (a little beyond it
        # sometimes, so some rounds see the write done).
        time.sleep(random.uniform(0, self.durations.get(write.kind, 0.05) * 1.2))
        self.kill()
        worker.join(timeout=60)
        assert not worker.is_alive(), f"{write.kind}: no end after the kill"
        if outcome == [True]:
            self.durations[write.kind] = time.monotonic() - began
            self.stored = write.apply(self.stored)
        else:
            # Killed on its way: next time the moment may come later (up to
            # a bound, as a write that never got through would push it on).
            self.durations[write.kind] = min(self.durations.get(write.kind, 0.05) * 1.3, LONGEST_WAIT_SECONDS)
            self.figures["kills during a write"] += 1
            self.cut = write
        self.count_work_files()
        self.check(self.files_on_a_stopped_home(), self.cut)
        self.figures["rounds"] += 1


def test_kill_9_while_files_are_rewritten_loses_nothing_confirmed(mail_stack, capsys):
    mail_stack.add_user("taro", "pw-taro")
    mail_stack.add_user("hanako", "pw-hanako")
    home, port = qavo_server.make_home(
        BINARY, settings={"pop3_server": mail_stack.host, "pop3_port": mail_stack.pop3_port,
                          "smtp_server": mail_stack.smtp_host, "smtp_port": mail_stack.smtp_port},
        users=[("taro", "pw-taro", "Taro"), ("hanako", "pw-hanako", "Hanako")])
    loop = CrashLoop(home, port)
    try:
        deadline = time.monotonic() + TIME_BUDGET_SECONDS
        while loop.figures["kills"] < WANTED_KILLS and time.monotonic() < deadline:
            loop.round()
        loop.start()
        loop.check(loop.files_through_the_pages(), loop.cut)
        loop.stop()
        loop.check(loop.files_on_a_stopped_home(), loop.cut)
        loop.figures["seconds"] = round(time.monotonic() - deadline + TIME_BUDGET_SECONDS)
        with capsys.disabled():
            print("\ncrash loop:", ", ".join(f"{name} {value}" for name, value in loop.figures.items()))
        assert loop.figures["kills"] >= LEAST_KILLS
        assert loop.figures["kills during a write"] >= LEAST_KILLS // 5
    finally:
        loop.stop()
        shutil.rmtree(home, ignore_errors=True)
