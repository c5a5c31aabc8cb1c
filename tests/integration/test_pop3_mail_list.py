"""The mail list of the real gateway against the real Dovecot, through a
relay that counts the gateway's commands: logins with USER/PASS and APOP,
refused logins, the empty mailbox, the list cache over several visits,
deletions by ticked boxes and by the delete link, and a server that stalls
or goes away."""

from __future__ import annotations

import os
import poplib
import re
import threading
import time
import urllib.parse
from pathlib import Path

import pytest

import mailstack
import qavo_server
from mail_list_expected import (PAGE_END, empty_list_page, error_message, link_suffix, list_foot, list_head,
                                list_time, login_failed_message, pop3_error_page, row, stalled_tail)
from mailstack_fixture import started_stack
from pages_expected import check_page_headers, sjis
from pop3_proxy import Pop3Proxy

BINARY = os.environ["QAVO_BINARY"]
# The gateway shows dates in its own standard time; the sample mails are
# written in Japan's.
os.environ["TZ"] = "JST-9"

_names = iter(f"qvl{n}" for n in range(1000))


@pytest.fixture(scope="module")
def stack():
    stack = started_stack(poppassd=False)
    yield stack
    stack.stop()


class Mailbox:
    """One Dovecot user, the gateway's user of the same name, and the relay
    between the two."""

    def __init__(self, stack: mailstack.MailStack, server_password: str = "secret", settings: dict | None = None):
        self.stack = stack
        self.name = next(_names)
        stack.add_user(self.name, server_password)
        self.proxy = Pop3Proxy(stack.host, stack.pop3_port)
        all_settings = {"pop3_server": self.proxy.host, "pop3_port": self.proxy.port}
        all_settings.update(settings or {})
        self.server = qavo_server.start(BINARY, settings=all_settings, users=[(self.name, "secret", "Taro")])
        self.suffix = b""

    def close(self) -> None:
        self.server.stop()
        self.proxy.stop()

    # ---- the mailbox -----------------------------------------------------

    def deliver(self, number: int, subject: str = "", extra: str = "", body: str = "text\r\n") -> None:
        subject = subject or f"mail {number}"
        raw = (f"Subject: {subject}\r\nDate: Tue, 5 Mar 2002 10:20:{number:02d} +0900\r\n"
               f"From: sender{number}@example.test\r\nMessage-Id: <m{number}@example.test>\r\n{extra}\r\n{body}")
        self.stack.deliver(self.name, raw.encode())

    def files(self) -> list[Path]:
        return mailstack.maildir_messages(self.stack.maildir(self.name))

    def sizes(self) -> list[int]:
        """The sizes Dovecot lists, asked directly."""
        client = poplib.POP3(self.stack.host, self.stack.pop3_port, timeout=10)
        try:
            client.user(self.name)
            client.pass_("secret")
            return [int(line.split()[1]) for line in client.list()[1]]
        finally:
            client.quit()

    # ---- the browser -----------------------------------------------------

    def login(self) -> bytes:
        body = check_page_headers(self.server.post("/mail/index.html", f"a={self.name}&b=secret".encode()))
        self.suffix = link_suffix(body)
        return body

    def get(self, path: str) -> bytes:
        return check_page_headers(self.server.get(path + self.suffix.decode()))

    def post_list(self, fields: str) -> bytes:
        return check_page_headers(self.server.post("/mail/index.html" + self.suffix.decode(), fields.encode()))

    # ---- expected --------------------------------------------------------

    def simple_row(self, position: int, number: int, checked: bool = False) -> bytes:
        return row(position, f"mail {number}".encode(), f"2002/03/05 10:20:{number:02d}",
                   self.sizes()[position - 1], f"sender{number}@example.test".encode(), self.suffix, checked)

    def page(self, body: bytes, numbers: list[int]) -> bytes:
        rows = b"".join(self.simple_row(p, n) for p, n in enumerate(numbers, 1))
        return list_head("Taro", self.suffix) + rows + list_foot(list_time(body), self.suffix) + PAGE_END


@pytest.fixture
def mailbox(stack):
    box = Mailbox(stack)
    yield box
    box.close()


def commands_without_login(proxy: Pop3Proxy) -> list[str]:
    return [c for c in proxy.commands() if not c.startswith(("USER ", "PASS ", "APOP "))]


# ---------------------------------------------------------------- logins

def test_user_pass_login_lists_every_message(mailbox):
    mailbox.deliver(1)
    mailbox.deliver(2, subject="=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=")
    mailbox.deliver(3, extra='Content-Type: multipart/mixed; boundary="b"\r\n',
                    body="--b\r\nContent-Type: text/plain\r\n\r\nx\r\n--b--\r\n")
    body = mailbox.login()
    assert mailbox.proxy.commands() == [f"USER {mailbox.name}", "PASS secret", "STAT", "CAPA", "LIST",
                                        "TOP 1 0", "TOP 2 0", "TOP 3 0", "QUIT"]
    sizes = mailbox.sizes()
    suffix = mailbox.suffix
    assert suffix.startswith(f"?user={mailbox.name}?check=".encode())
    assert body == (list_head("Taro", suffix) + mailbox.simple_row(1, 1)
                    + row(2, sjis("テスト"), "2002/03/05 10:20:02", sizes[1], b"sender2@example.test", suffix)
                    + row(3, b"mail 3", "2002/03/05 10:20:03", sizes[2], b"sender3@example.test", suffix,
                          attachment=True)
                    + list_foot(list_time(body), suffix) + PAGE_END)


def test_apop_login(stack):
    box = Mailbox(stack, settings={"may_change_apop_flag": False, "fixed_apop_flag": True})
    try:
        box.deliver(1)
        body = box.login()
        first = box.proxy.commands()[0]
        assert re.fullmatch(f"APOP {box.name} [0-9a-f]{{32}}", first), first
        assert commands_without_login(box.proxy) == ["STAT", "LIST", "TOP 1 0", "QUIT"]
        assert body == box.page(body, [1])
    finally:
        box.close()


def test_wrong_password_on_the_list_names_the_login(stack):
    box = Mailbox(stack, server_password="other")
    try:
        body = check_page_headers(box.server.post("/mail/index.html", f"a={box.name}&b=secret".encode()))
        suffix = link_suffix(body)
        assert box.proxy.commands() == [f"USER {box.name}", "PASS secret", "QUIT"]
        assert body == pop3_error_page(login_failed_message(), b"[AUTH] Authentication failed.", suffix)
    finally:
        box.close()


def test_wrong_password_on_a_message_is_an_error(mailbox):
    mailbox.deliver(1)
    mailbox.login()
    mailbox.proxy.rewrite("PASS ", "PASS other")  # the server refuses the password now
    mailbox.proxy.forget()
    body = mailbox.get("/mail/0001.html")
    assert mailbox.proxy.commands() == [f"USER {mailbox.name}", "PASS secret", "QUIT"]
    assert body == pop3_error_page(error_message("error"), b"[AUTH] Authentication failed.", mailbox.suffix)


def test_empty_mailbox_sends_no_list(mailbox):
    body = mailbox.login()
    assert commands_without_login(mailbox.proxy) == ["STAT", "QUIT"]
    assert body == empty_list_page("Taro", mailbox.suffix)


def test_message_that_is_not_there(mailbox):
    mailbox.deliver(1)
    mailbox.login()
    mailbox.proxy.forget()
    body = mailbox.get("/mail/0007.html")
    assert commands_without_login(mailbox.proxy) == ["RETR 7", "QUIT"]
    words = re.search(rb"<br>" + re.escape(sjis("エラーメッセージ")) + rb"<br>(.*?)\r\n", body).group(1)
    assert body == pop3_error_page(error_message("no_such_mail"), words, mailbox.suffix, list_link=True)


# ---------------------------------------------------------------- the cache

def test_second_visit_sends_no_top(mailbox):
    for n in (1, 2, 3):
        mailbox.deliver(n)
    first = mailbox.login()
    mailbox.proxy.forget()
    second = mailbox.get("/mail/index.html")
    assert commands_without_login(mailbox.proxy) == ["STAT", "LIST", "QUIT"]
    assert second == mailbox.page(second, [1, 2, 3])
    assert first == mailbox.page(first, [1, 2, 3])


def test_one_new_message_gets_the_only_top(mailbox):
    for n in (1, 2):
        mailbox.deliver(n)
    mailbox.login()
    mailbox.deliver(3)
    mailbox.proxy.forget()
    body = mailbox.get("/mail/index.html")
    assert commands_without_login(mailbox.proxy) == ["STAT", "LIST", "TOP 3 0", "QUIT"]
    assert body == mailbox.page(body, [1, 2, 3])


def test_changed_size_refetches_the_first_and_the_changed(mailbox):
    for n in (1, 2, 3):
        mailbox.deliver(n)
    mailbox.login()
    # Message 3 goes and a longer one takes its place.
    mailbox.files()[-1].unlink()
    mailbox.deliver(4, body="a longer text than before\r\n")
    mailbox.proxy.forget()
    body = mailbox.get("/mail/index.html")
    assert commands_without_login(mailbox.proxy) == ["STAT", "LIST", "CAPA", "TOP 1 0", "TOP 3 0", "QUIT"]
    assert body == mailbox.page(body, [1, 2, 4])


def test_fewer_messages_than_cached_fetches_everything(mailbox):
    for n in (1, 2, 3):
        mailbox.deliver(n)
    mailbox.login()
    mailbox.files()[1].unlink()
    mailbox.proxy.forget()
    body = mailbox.get("/mail/index.html")
    assert commands_without_login(mailbox.proxy) == ["STAT", "CAPA", "LIST", "TOP 1 0", "TOP 2 0", "QUIT"]
    assert body == mailbox.page(body, [1, 3])


# ---------------------------------------------------------------- deleting

def test_ticked_boxes_delete_and_list_again(mailbox):
    for n in (1, 2, 3, 4, 5):
        mailbox.deliver(n)
    first = mailbox.login()
    mailbox.proxy.forget()
    body = mailbox.post_list(f"delete_2=on&delete_3=on&list_time={list_time(first)}")
    assert commands_without_login(mailbox.proxy) == ["CAPA", "DELE 2", "DELE 3", "STAT", "LIST", "QUIT"]
    assert len(mailbox.files()) == 3
    assert body == mailbox.page(body, [1, 4, 5])
    # The rows keep their new numbers on the next visit.
    mailbox.proxy.forget()
    again = mailbox.get("/mail/index.html")
    assert commands_without_login(mailbox.proxy) == ["STAT", "LIST", "QUIT"]
    assert again == mailbox.page(again, [1, 4, 5])


def test_ticked_boxes_of_an_older_list_delete_nothing(mailbox):
    for n in (1, 2):
        mailbox.deliver(n)
    first = mailbox.login()
    mailbox.proxy.forget()
    body = mailbox.post_list(f"delete_1=on&list_time={list_time(first) - 1}")
    assert commands_without_login(mailbox.proxy) == ["STAT", "LIST", "QUIT"]
    assert len(mailbox.files()) == 2
    assert body == mailbox.page(body, [1, 2])


def delete_link(number: int, message_id: str) -> str:
    return f"/mail/index.html?delete={number}.{urllib.parse.quote(message_id, safe='')}"


def test_delete_link_of_the_message_last_shown(mailbox):
    for n in (1, 2, 3):
        mailbox.deliver(n)
    mailbox.login()
    mailbox.get("/mail/0002.html")
    mailbox.proxy.forget()
    body = mailbox.get(delete_link(2, "<m2@example.test>"))
    assert commands_without_login(mailbox.proxy) == ["DELE 2", "STAT", "LIST", "QUIT"]
    assert body == mailbox.page(body, [1, 3])


def test_a_list_replaced_within_the_same_second_deletes_nothing(mailbox):
    for n in (1, 2):
        mailbox.deliver(n)
    first = mailbox.login()
    second = mailbox.get("/mail/index.html")  # at once, in another window
    assert list_time(second) > list_time(first)
    body = mailbox.post_list(f"delete_1=on&list_time={list_time(first)}")
    assert len(mailbox.files()) == 2
    assert body == mailbox.page(body, [1, 2])
    body = mailbox.post_list(f"delete_1=on&list_time={list_time(body)}")
    assert len(mailbox.files()) == 1
    assert body == mailbox.page(body, [2])


@pytest.mark.parametrize("shown,number,message_id", [(2, 3, "<m3@example.test>"), (2, 2, "<m3@example.test>")],
                         ids=["another-message", "another-message-id"])
def test_stale_delete_links_delete_nothing(mailbox, shown, number, message_id):
    for n in (1, 2, 3):
        mailbox.deliver(n)
    mailbox.login()
    mailbox.get(f"/mail/{shown:04d}.html")
    mailbox.proxy.forget()
    body = mailbox.get(delete_link(number, message_id))
    assert commands_without_login(mailbox.proxy) == ["STAT", "LIST", "QUIT"]
    assert len(mailbox.files()) == 3
    assert body == mailbox.page(body, [1, 2, 3])


# ---------------------------------------------------------------- one user, one session

def test_sessions_of_one_user_run_one_after_the_other(mailbox):
    for n in (1, 2, 3):
        mailbox.deliver(n)
    mailbox.login()
    mailbox.proxy.forget()
    pages = []
    visits = [threading.Thread(target=lambda: pages.append(mailbox.get("/mail/index.html"))) for _ in range(3)]
    for visit in visits:
        visit.start()
    for visit in visits:
        visit.join()
    assert len(pages) == 3 and all(p == mailbox.page(p, [1, 2, 3]) for p in pages)
    # No session's commands come between another's first command and its QUIT.
    commands = [c.split()[0] for c in mailbox.proxy.commands()]
    assert commands == ["USER", "PASS", "STAT", "LIST", "QUIT"] * 3


# ---------------------------------------------------------------- failing servers

def test_a_server_going_away_in_the_middle_of_a_message_ends_the_page(mailbox):
    mailbox.deliver(1, body="line\r\n" * 200)
    mailbox.login()
    mailbox.proxy.close_during("RETR", after_bytes=300)
    reply = mailbox.server.get("/mail/0001.html" + mailbox.suffix.decode())
    assert check_page_headers(reply).endswith(PAGE_END)
    # The busy flag went with the session: the next list is served at once.
    mailbox.proxy.close_during(None)
    mailbox.proxy.forget()
    body = mailbox.get("/mail/index.html")
    assert commands_without_login(mailbox.proxy) == ["STAT", "LIST", "QUIT"]
    assert body == mailbox.page(body, [1])


def test_a_stalling_server_gets_the_page_ended_after_thirty_seconds(mailbox):
    for n in (1, 2):
        mailbox.deliver(n)
    mailbox.proxy.hide_capability("PIPELINING")  # TOP 2 goes out after the answer to TOP 1
    mailbox.proxy.stall_after("TOP 2 ")
    started = time.monotonic()
    reply = mailbox.server.post("/mail/index.html", f"a={mailbox.name}&b=secret".encode(), )
    waited = time.monotonic() - started
    body = check_page_headers(reply)
    mailbox.suffix = link_suffix(body)
    assert waited >= 29, waited
    assert body == (list_head("Taro", mailbox.suffix) + mailbox.simple_row(1, 1) + stalled_tail(mailbox.suffix))
    # The stalled session released the busy flag when its response ended.
    mailbox.proxy.stall_after(None)
    mailbox.proxy.forget()
    body = mailbox.get("/mail/index.html")
    assert commands_without_login(mailbox.proxy) == ["STAT", "LIST", "TOP 2 0", "QUIT"]
    assert body == mailbox.page(body, [1, 2])


# ---------------------------------------------------------------- pipelining

def restart_gateway(mailbox) -> None:
    """A fresh gateway on the same home folder's settings: an empty list cache."""
    mailbox.server.stop()
    mailbox.server = qavo_server.start(BINARY, settings={"pop3_server": mailbox.proxy.host,
                                                         "pop3_port": mailbox.proxy.port},
                                       users=[(mailbox.name, "secret", "Taro")])


def same_but_login(page: bytes, suffix: bytes) -> bytes:
    """The page with its login values and its list time put aside."""
    page = page.replace(suffix, b"?SUFFIX")
    return re.sub(rb'value="\d+" name="list_time"', b'value="TIME" name="list_time"', page)


def first_list(mailbox, hide_pipelining: bool) -> tuple[bytes, list[str]]:
    restart_gateway(mailbox)
    with mailbox.proxy._lock:
        mailbox.proxy._hidden.clear()
    if hide_pipelining:
        mailbox.proxy.hide_capability("PIPELINING")
    mailbox.proxy.forget()
    body = mailbox.login()
    return same_but_login(body, mailbox.suffix), commands_without_login(mailbox.proxy)


def test_a_first_list_of_200_is_the_same_page_with_and_without_pipelining(mailbox):
    for n in range(1, 201):
        mailbox.deliver(n % 60, subject=f"mail {n}")
    plain, plain_commands = first_list(mailbox, hide_pipelining=True)
    pipelined, commands = first_list(mailbox, hide_pipelining=False)
    assert pipelined == plain
    assert commands == plain_commands
    assert commands[:3] == ["STAT", "CAPA", "LIST"] and commands[-1] == "QUIT"
    assert [c for c in commands if c.startswith("TOP ")] == [f"TOP {n} 0" for n in range(1, 201)]
    assert plain.count(b'<input type=checkbox name="delete_') == 200
    assert b"mail 200</a>" in plain


def test_a_refused_top_in_the_middle_gives_the_same_page(mailbox):
    for n in range(1, 31):
        mailbox.deliver(n)
    mailbox.proxy.rewrite("TOP 12 ", "TOP 999 0")  # Dovecot: -ERR There's no message 999.
    plain, _ = first_list(mailbox, hide_pipelining=True)
    pipelined, commands = first_list(mailbox, hide_pipelining=False)
    assert pipelined == plain
    assert b"999" in pipelined and b"mail 11" in pipelined and b"mail 12" not in pipelined
    assert "TOP 13 0" in commands  # sent ahead of the refusal


def test_a_server_without_pipelining_gets_one_command_at_a_time(mailbox):
    for n in range(1, 4):
        mailbox.deliver(n)
    _, commands = first_list(mailbox, hide_pipelining=True)
    assert commands == ["STAT", "CAPA", "LIST", "TOP 1 0", "TOP 2 0", "TOP 3 0", "QUIT"]


def test_fifty_ticked_boxes_are_deleted_pipelined(mailbox):
    for n in range(1, 61):
        mailbox.deliver(n % 60, subject=f"mail {n}")
    first = mailbox.login()
    ticked = list(range(3, 53))
    mailbox.proxy.forget()
    fields = "&".join(f"delete_{n}=on" for n in ticked) + f"&list_time={list_time(first)}"
    body = mailbox.post_list(fields)
    commands = commands_without_login(mailbox.proxy)
    assert commands == ["CAPA"] + [f"DELE {n}" for n in ticked] + ["STAT", "LIST", "QUIT"]
    assert len(mailbox.files()) == 10
    kept = [n for n in range(1, 61) if n not in ticked]
    rows = re.findall(rb"mail (\d+)</a>", body)
    assert [int(n) for n in rows] == kept
