"""The mail servers the integration tests run against, checked with plain
Python clients: POP3 logins (USER/PASS and APOP), prepared and sent mail
arriving in the maildirs Dovecot serves, the SMTP refusals the gateway's
error pages need, password changes through poppassd, and a clean stop."""

from __future__ import annotations

import json
import os
import poplib
import pwd
import re
import smtplib
import socket
import subprocess
import sys
from email import message_from_bytes
from email.header import Header, decode_header, make_header
from email.mime.text import MIMEText
from email.policy import compat32
from pathlib import Path

import pytest

import mailstack
from mailstack_fixture import started_stack, unique_account_name

SUPPORT = Path(__file__).resolve().parents[1] / "support"


# ---------------------------------------------------------------- helpers

def pop3(stack: mailstack.MailStack) -> poplib.POP3:
    return poplib.POP3(stack.host, stack.pop3_port, timeout=10)


def login(stack, user: str, password: str) -> poplib.POP3:
    client = pop3(stack)
    client.user(user)
    client.pass_(password)
    return client


def login_accepted(stack, user: str, password: str) -> bool:
    client = pop3(stack)
    try:
        client.user(user)
        client.pass_(password)
        return True
    except poplib.error_proto:
        return False
    finally:
        client.quit()


def retrieve_all(client: poplib.POP3) -> list[bytes]:
    count = client.stat()[0]
    return [b"\r\n".join(client.retr(n)[1]) + b"\r\n" for n in range(1, count + 1)]


def ensure_user(stack, name: str, password: str = "pw-") -> str:
    if name not in stack.accounts:
        stack.add_user(name, password + name)
    return stack.accounts[name].password


def subject_of(raw: bytes) -> str:
    return str(make_header(decode_header(message_from_bytes(raw)["Subject"])))


def poppassd_dialogue(host: str, commands: list[str]) -> list[str]:
    """The greeting and one reply per command; stops after a reply that is
    not "200" (as the gateway does, which then only says QUIT)."""
    with socket.create_connection((host, mailstack.POPPASSD_PORT), timeout=15) as conn:
        lines = conn.makefile("rb")
        replies = [lines.readline().decode().rstrip("\r\n")]
        for command in commands:
            if not replies[-1].startswith("200"):
                break
            conn.sendall(command.encode() + b"\r\n")
            replies.append(lines.readline().decode().rstrip("\r\n"))
        return replies


def change_password(stack, name: str, old: str, new: str) -> list[str]:
    return poppassd_dialogue(stack.host, [f"user {name}", f"pass {old}",
                                          f"newpass {new}", "QUIT"])


def smtp_dialogue(stack) -> smtplib.SMTP:
    client = smtplib.SMTP(stack.smtp_host, stack.smtp_port, timeout=15)
    # The gateway greets with HELO and writes "MAIL FROM: <...>" with a blank.
    client.helo("127.0.0.1")
    return client


def japanese_mail(sender: str, to: str, subject: str, body: str) -> bytes:
    message = MIMEText(body, "plain", "iso-2022-jp")
    message["Subject"] = Header(subject, "iso-2022-jp")
    message["From"] = sender
    message["To"] = to
    return message.as_bytes(policy=compat32.clone(linesep="\r\n"))


# ---------------------------------------------------------------- fixtures

@pytest.fixture(scope="module", params=["postfix", "aiosmtpd"])
def smtp_stack(request, mail_stack):
    """Both SMTP servers the harness offers (aiosmtpd is the demo's choice
    where Postfix must not be installed) must answer alike."""
    if request.param == "postfix":
        yield mail_stack
        return
    stack = started_stack(smtp="aiosmtpd", poppassd=False)
    try:
        yield stack
    finally:
        stack.stop()


@pytest.fixture()
def pam_account(mail_stack):
    return mail_stack.add_user(unique_account_name(), "Old-pw-4711x", pam=True)


# ---------------------------------------------------------------- POP3

def test_greeting_carries_an_apop_timestamp(mail_stack):
    greeting = mailstack.read_greeting(mail_stack.host, mail_stack.pop3_port)
    assert re.fullmatch(r"\+OK .*<[^<>@]+@[^<>]+>", greeting), greeting


@pytest.mark.parametrize("user, password, accepted", [
    ("ursula", "pw-ursula", True),
    ("ursula", "pw-wrong", False),
    ("ursula", "", False),
    ("nosuchuser", "pw-ursula", False),
])
def test_user_pass_login(mail_stack, user, password, accepted):
    ensure_user(mail_stack, "ursula")
    assert login_accepted(mail_stack, user, password) is accepted


def test_apop_login(mail_stack):
    password = ensure_user(mail_stack, "alfred")
    client = pop3(mail_stack)
    assert client.apop("alfred", password).startswith(b"+OK")
    assert client.stat() == (0, 0)
    client.quit()
    client = pop3(mail_stack)
    with pytest.raises(poplib.error_proto):
        client.apop("alfred", password + "x")
    client.quit()


def test_users_added_to_a_running_stack_log_in_at_once(mail_stack):
    # Dovecot re-reads its passwd-file at most once a second; add_user
    # returns only when the new line is in force, even for two in a row.
    for name in ("early1", "early2"):
        password = ensure_user(mail_stack, name)
        assert login_accepted(mail_stack, name, password)


def test_prepared_messages_arrive_whole_and_in_order(mail_stack):
    password = ensure_user(mail_stack, "orderly")
    sent = [(f"Subject: message {n}\r\nFrom: a@example.test\r\n\r\n"
             f"line one of {n}\r\n.a line that begins with a dot\r\n").encode()
            for n in range(8)]
    for raw in sent:
        mail_stack.deliver("orderly", raw)
    client = login(mail_stack, "orderly", password)
    sizes = [int(entry.split()[1]) for entry in client.list()[1]]
    assert retrieve_all(client) == sent
    client.quit()
    # Sizes are counted with CR LF line ends, as POP3 sends them.
    assert sizes == [len(raw) for raw in sent]


# ---------------------------------------------------------------- SMTP

def test_sent_mail_is_delivered_and_fetched(smtp_stack):
    password = ensure_user(smtp_stack, "sachiko")
    before = len(smtp_stack.messages("sachiko"))
    raw = japanese_mail("taro@example.test", smtp_stack.address("sachiko"),
                        "会議のお知らせ", "明日十時から会議です。\r\n")
    with smtp_dialogue(smtp_stack) as client:
        assert client.sendmail("taro@example.test", [smtp_stack.address("sachiko")], raw) == {}
    smtp_stack.wait_for_messages("sachiko", before + 1)
    client = login(smtp_stack, "sachiko", password)
    fetched = retrieve_all(client)[-1]
    client.quit()
    message = message_from_bytes(fetched)
    assert subject_of(fetched) == "会議のお知らせ"
    assert message["Delivered-To"] == smtp_stack.address("sachiko")
    assert message.get_payload(decode=True).decode("iso-2022-jp") == "明日十時から会議です。\r\n"


def test_one_message_reaches_every_recipient(smtp_stack):
    names = ["multi1", "multi2"]
    counts = {}
    for name in names:
        ensure_user(smtp_stack, name)
        counts[name] = len(smtp_stack.messages(name))
    with smtp_dialogue(smtp_stack) as client:
        client.sendmail("taro@example.test", [smtp_stack.address(n) for n in names],
                        b"Subject: to both\r\n\r\nhello\r\n")
    for name in names:
        assert subject_of(smtp_stack.wait_for_messages(name, counts[name] + 1)[-1]) == "to both"


@pytest.mark.parametrize("recipient, code", [
    ("unknown-user", 550),
    ("refused", 550),
    ("other-domain", 554),
])
def test_recipients_refused_at_rcpt(smtp_stack, recipient, code):
    address = {"unknown-user": smtp_stack.address("nosuchuser"),
               "refused": smtp_stack.refused_recipient,
               "other-domain": "someone@example.org"}[recipient]
    with smtp_dialogue(smtp_stack) as client:
        assert client.docmd("MAIL FROM: <taro@example.test>")[0] == 250
        reply_code, _ = client.docmd(f"RCPT TO: <{address}>")
    assert reply_code == code


def test_message_refused_after_its_data(smtp_stack):
    ensure_user(smtp_stack, "bystander")
    before = len(smtp_stack.messages("bystander"))
    with smtp_dialogue(smtp_stack) as client:
        assert client.docmd("MAIL FROM: <taro@example.test>")[0] == 250
        assert client.docmd(f"RCPT TO: <{smtp_stack.refused_data_recipient}>")[0] == 250
        assert client.docmd(f"RCPT TO: <{smtp_stack.address('bystander')}>")[0] == 250
        code, _ = client.data(f"To: {smtp_stack.refused_data_recipient}, "
                              f"{smtp_stack.address('bystander')}\r\n"
                              "Subject: refused\r\n\r\nbody\r\n".encode())
    assert code == 550
    # A message that is accepted afterwards shows the refused one stayed out.
    with smtp_dialogue(smtp_stack) as client:
        client.sendmail("taro@example.test", [smtp_stack.address("bystander")],
                        b"Subject: accepted\r\n\r\nbody\r\n")
    stored = smtp_stack.wait_for_messages("bystander", before + 1)
    assert [subject_of(raw) for raw in stored[before:]] == ["accepted"]


# ---------------------------------------------------------------- poppassd

def test_pam_account_logs_in_with_user_pass_but_not_apop(mail_stack, pam_account):
    assert login_accepted(mail_stack, pam_account.name, pam_account.password)
    client = pop3(mail_stack)
    with pytest.raises(poplib.error_proto):
        client.apop(pam_account.name, pam_account.password)
    client.quit()


def test_poppassd_changes_the_password_dovecot_checks(mail_stack, pam_account):
    replies = change_password(mail_stack, pam_account.name, pam_account.password,
                              "New-pw-0815y")
    assert len(replies) == 5 and all(r.startswith("200") for r in replies), replies
    assert login_accepted(mail_stack, pam_account.name, "New-pw-0815y")
    assert not login_accepted(mail_stack, pam_account.name, pam_account.password)
    assert mail_stack.pam_password_is(pam_account.name, "New-pw-0815y")


def test_poppassd_refuses_a_wrong_old_password(mail_stack, pam_account):
    replies = change_password(mail_stack, pam_account.name, "not-the-password",
                              "New-pw-0815y")
    assert replies[-1].startswith("500"), replies
    assert len(replies) == 3
    assert login_accepted(mail_stack, pam_account.name, pam_account.password)
    assert not login_accepted(mail_stack, pam_account.name, "New-pw-0815y")


def test_mail_for_a_pam_account_is_served_too(mail_stack, pam_account):
    mail_stack.deliver(pam_account.name, b"Subject: for a system account\r\n\r\nhi\r\n")
    client = login(mail_stack, pam_account.name, pam_account.password)
    assert [subject_of(raw) for raw in retrieve_all(client)] == ["for a system account"]
    client.quit()


# ---------------------------------------------------------------- lifecycle

def _refuses_connections(host: str, port: int) -> bool:
    try:
        socket.create_connection((host, port), timeout=2).close()
    except OSError:
        return True
    return False


def test_stop_ends_every_process_and_removes_what_it_made():
    stack = started_stack(users=[("stopper", "pw-stopper")])
    account = stack.add_user(unique_account_name(), "Pw-stop-123", pam=True)
    pids = stack.pids()
    assert set(pids) == {"dovecot", "postfix", "poppassd"}
    endpoints = [(stack.host, stack.pop3_port), (stack.smtp_host, stack.smtp_port),
                 (stack.host, mailstack.POPPASSD_PORT)]
    state_dir = stack.state_dir
    stack.stop()
    assert all(mailstack._process_text(pid) is None for pid in pids.values())
    assert all(not mailstack._group_alive(pid) for pid in pids.values())
    assert all(_refuses_connections(*endpoint) for endpoint in endpoints)
    with pytest.raises(KeyError):
        pwd.getpwnam(account.name)
    assert not state_dir.exists()


def test_an_existing_system_account_is_never_taken_over(mail_stack):
    name = unique_account_name("qvx")
    with mailstack.machine_accounts_lock():
        subprocess.run(["useradd", "--no-create-home", "--shell", "/usr/sbin/nologin", name],
                       check=True)
    try:
        shadow_before = _shadow_entry(name)
        with pytest.raises(mailstack.MailStackError):
            mail_stack.add_user(name, "Pw-takeover-1", pam=True)
        assert _shadow_entry(name) == shadow_before
        assert name not in mail_stack.accounts
    finally:
        with mailstack.machine_accounts_lock():
            subprocess.run(["userdel", name], check=False)


def _shadow_entry(name: str) -> str:
    lines = Path("/etc/shadow").read_text().splitlines()
    return next(line for line in lines if line.startswith(name + ":"))


def test_only_accounts_left_by_an_ended_run_are_removed(tmp_path):
    gone_parent = f"/tmp/qv-gone-{os.getpid()}/home"
    cases = {  # name -> (comment, home, removed)
        unique_account_name("qvs"): (mailstack.PAM_ACCOUNT_MARKER, f"{gone_parent}/a", True),
        unique_account_name("qvs"): (mailstack.PAM_ACCOUNT_MARKER, str(tmp_path / "b"), False),
        unique_account_name("qvs"): ("someone else", f"{gone_parent}/c", False),
    }
    with mailstack.machine_accounts_lock():
        for name, (comment, home, _) in cases.items():
            subprocess.run(["useradd", "--no-create-home", "--home-dir", home, "--comment",
                            comment, "--shell", "/usr/sbin/nologin", name], check=True)
    try:
        removed = mailstack.remove_stale_pam_accounts()
        for name, (_, _, should_go) in cases.items():
            assert (name in removed) is should_go
            assert (name in {e.pw_name for e in pwd.getpwall()}) is not should_go
    finally:
        with mailstack.machine_accounts_lock():
            for name in cases:
                subprocess.run(["userdel", name], check=False, stderr=subprocess.DEVNULL)


def test_command_line_start_deliver_and_stop(tmp_path):
    script = str(SUPPORT / "mailstack.py")
    started = subprocess.run(
        [sys.executable, script, "start", "--smtp", "aiosmtpd", "--no-poppassd",
         "--user", "cli:pw-cli"], check=True, capture_output=True, text=True)
    info = json.loads(started.stdout)
    state = info["state_dir"]
    try:
        assert info["users"] == [{"name": "cli", "password": "pw-cli",
                                  "address": "cli@qavo.test", "apop": True, "pam": False}]
        message = tmp_path / "one.eml"
        message.write_bytes(b"Subject: from the command line\r\n\r\nhi\r\n")
        subprocess.run([sys.executable, script, "deliver", "--state", state, "cli",
                        str(message)], check=True, capture_output=True)
        client = poplib.POP3(info["pop3_host"], info["pop3_port"], timeout=10)
        client.apop("cli", "pw-cli")
        assert [subject_of(raw) for raw in retrieve_all(client)] == ["from the command line"]
        client.quit()
    finally:
        subprocess.run([sys.executable, script, "stop", "--state", state], check=True)
    assert all(mailstack._process_text(pid) is None for pid in info["pids"].values())
    assert not Path(state).exists()
