"""Sending mail through the real gateway binary and the real SMTP server of
the test mail stack: what arrives (fetched with poplib from Dovecot, parsed
with the email package), the gateway's own pages about it, the refusals,
and the sent-mail log with its list, view and deletions."""

from __future__ import annotations

import os
import poplib
import re
import threading
import time
import urllib.parse
from email import message_from_bytes, policy
from email.header import decode_header, make_header
from pathlib import Path

import pytest

import qavo_server
from gateway_client import GatewayClient, sent_list_time, sent_subjects, sjis

BINARY = os.environ.get("QAVO_BINARY", str(Path(__file__).resolve().parents[2] / "build" / "qavo"))

USERS = [("taro", "pw-taro", "Taro Yamada"), ("hanako", "pw-hanako", "Hanako"), ("jiro", "pw-jiro", "Jiro"),
         ("saburo", "pw-saburo", "Saburo")]


@pytest.fixture(scope="module")
def stack(mail_stack):
    for name, password, _ in USERS:
        mail_stack.add_user(name, password)
    return mail_stack


def start_gateway(stack, **settings):
    base = {"pop3_server": stack.host, "pop3_port": stack.pop3_port, "smtp_server": stack.smtp_host,
            "smtp_port": stack.smtp_port, "may_change_upload_no": False, "fixed_upload_no": 3,
            "may_change_cc_flag": False, "fixed_cc_flag": True, "may_change_bcc_flag": False,
            "fixed_bcc_flag": True}
    base.update(settings)
    return qavo_server.start(BINARY, settings=base, users=USERS)


@pytest.fixture
def gateway(stack):
    server = start_gateway(stack)
    yield server
    server.stop()


def client(server, name="taro"):
    password = next(p for n, p, _ in USERS if n == name)
    user = GatewayClient(server, name, password)
    user.log_in()
    return user


def fetch_all(stack, name):
    password = next(p for n, p, _ in USERS if n == name)
    box = poplib.POP3(stack.host, stack.pop3_port, timeout=10)
    try:
        box.user(name)
        box.pass_(password)
        count, _ = box.stat()
        return [b"\r\n".join(box.retr(i + 1)[1]) + b"\r\n" for i in range(count)]
    finally:
        box.quit()


def fetch_new(stack, name, before):
    stack.wait_for_messages(name, before + 1)
    found = fetch_all(stack, name)
    assert len(found) == before + 1
    return message_from_bytes(found[-1], policy=policy.default)


def maillog_after(stack, offset):
    log = stack.state_dir / "postfix" / "maillog"
    deadline = time.monotonic() + 10
    while True:
        text = log.read_bytes()[offset:].decode("utf-8", "replace")
        if "disconnect from" in text or time.monotonic() > deadline:
            return text
        time.sleep(0.05)


def maillog_size(stack):
    log = stack.state_dir / "postfix" / "maillog"
    return log.stat().st_size if log.exists() else 0


def log_file(server, name="taro"):
    return server.home / "user" / f"{name}.txl"


def page_text(page: bytes) -> str:
    return page.decode("cp932")


def test_mail_arrives_with_its_headers_text_and_files(stack, gateway):
    counts = {name: len(stack.messages(name)) for name in ("hanako", "jiro", "saburo")}
    picture = os.urandom(100_000)
    notes = "一行目\r\n二行目\r\n".encode("cp932") + bytes(range(256))
    # What the text area holds; the form parser ends its last line too.
    text = "花子さん\r\n\r\n明日の会議の資料を送ります。\r\n.\r\n以上です。"
    page = client(gateway).send_mail("Hanako <hanako@qavo.test>", "会議の資料", text, cc="jiro@qavo.test",
                                     bcc="saburo@qavo.test", files=[("写真.jpg", picture), ("notes.bin", notes)])
    shown = page_text(page)
    assert "<title>送信終了</title>" in shown
    assert "件名: 会議の資料\r\n" in shown
    assert "添付ファイル名: 写真.jpg\r\n添付ファイル名: notes.bin\r\n<hr>" in shown
    assert shown.endswith("</center></pre></body></html>")

    mail = fetch_new(stack, "hanako", counts["hanako"])
    assert mail["Subject"] == "会議の資料"
    assert str(make_header(decode_header(mail["From"]))) == "Taro Yamada <taro@qavo.test>"
    assert mail["To"] == "Hanako <hanako@qavo.test>"
    assert mail["Cc"] == "jiro@qavo.test"
    assert mail["Bcc"] is None
    assert mail.get_content_type() == "multipart/mixed"
    parts = list(mail.iter_parts())
    assert len(parts) == 3
    assert parts[0].get_content_charset() == "iso-2022-jp"
    assert parts[0].get_content() == text + "\r\n"
    assert parts[1].get_filename() == "写真.jpg"
    assert parts[1].get_content_type() == "image/jpeg"
    assert parts[1].get_payload(decode=True) == picture
    assert parts[2].get_filename() == "notes.bin"
    assert parts[2].get_payload(decode=True) == notes
    fetch_new(stack, "jiro", counts["jiro"])
    bcc_copy = fetch_new(stack, "saburo", counts["saburo"])
    assert bcc_copy["Bcc"] is None and bcc_copy["Subject"] == "会議の資料"

    # The uploads are gone; the log holds the mail with its Bcc.
    assert not any((gateway.home / "temp" / "taro").iterdir())
    entry = log_file(gateway).read_bytes().decode("cp932")
    assert re.match(r"Date: \d{4}/\d\d/\d\d \d\d:\d\d:\d\d\r\nSubject: 会議の資料\r\n"
                    r"From: Taro Yamada <taro@qavo.test>\r\nTo: Hanako <hanako@qavo.test>\r\n"
                    r"Cc: jiro@qavo.test\r\nBcc: saburo@qavo.test\r\nX-Files: 写真.jpg\nX-Files: notes.bin\n\n"
                    r"花子さん\n\n明日の会議の資料を送ります。\n\.\.\n以上です。\n\.\n$", entry), entry

    # The receiver's mail list and message view in the gateway show it.
    hanako = client(gateway, "hanako")
    listing = page_text(hanako.get("/mail/index.html"))
    number = counts["hanako"] + 1
    assert f"{number:04d}. 会議の資料</a>" in listing
    assert "taro@qavo.test" in listing
    view = page_text(hanako.get(f"/mail/{number:04d}.html"))
    assert "会議の資料" in view
    assert "明日の会議の資料を送ります。" in view
    # The picture is shown; its link carries the stored name's bytes escaped.
    pictures = re.findall(r'<img src="/mail/~hanako/([^"?]+)', view)
    assert [urllib.parse.unquote_to_bytes(p).decode("cp932") for p in pictures] == ["写真.jpg"]
    assert "notes.bin" in view


def test_plain_ascii_mail_is_labelled_us_ascii(stack, gateway):
    before = len(stack.messages("hanako"))
    client(gateway).send_mail("hanako@qavo.test", "Plain", "Just ASCII.")
    mail = fetch_new(stack, "hanako", before)
    assert mail.get_content_type() == "text/plain"
    assert mail.get_content_charset() == "us-ascii"
    # The posted text (its last line ended by the form parser), then the
    # line break in front of the data's closing dot.
    assert mail.get_content() == "Just ASCII.\r\n\r\n"


def test_refused_recipient_shows_the_error_page_quits_and_logs_nothing(stack, gateway):
    offset = maillog_size(stack)
    page = page_text(client(gateway).send_mail(f"hanako@qavo.test, {stack.refused_recipient}", "No", "x\r\n"))
    assert "メール送信時のエラー発生。<br></font><br>エラーメッセージ<br>550 " in page
    assert f"&lt;{stack.refused_recipient}&gt;" in page
    assert page.endswith("</center></pre></body></html>")
    assert "送信終了" not in page
    assert not log_file(gateway).exists()
    assert re.search(r"disconnect from \S+ helo=1 mail=1 rcpt=1/2 quit=1", maillog_after(stack, offset))


def test_mail_refused_after_its_data_is_not_logged(stack, gateway):
    page = page_text(client(gateway).send_mail(stack.refused_data_recipient, "Refused", "x\r\n"))
    result = page.index("<title>送信終了</title>")
    error = page.index("メール送信時のエラー発生。")
    assert result < error
    assert "550 " in page[error:]
    assert not log_file(gateway).exists()


def test_address_error_page_keeps_what_was_typed(gateway):
    page = page_text(client(gateway).send_mail("hanako@qavo", "件名です", "本文です", cc="jiro@qavo.test"))
    assert "宛先を正しく入力して下さい</font></center>" in page
    assert 'name="send_to" value="hanako@qavo"' in page
    assert 'name="send_cc" value="jiro@qavo.test"' in page
    assert 'name="send_subject" value="件名です"' in page
    assert 'name="message">本文です\r\n</textarea>' in page
    page = page_text(client(gateway).send_mail("", "s", "t\r\n"))
    assert "宛先を入力してください</font></center>" in page


def test_sent_mail_list_view_and_send_again(stack, gateway):
    taro = client(gateway)
    assert "送信済メールはありません" in page_text(taro.sent_list())
    taro.send_mail("hanako@qavo.test", "First <one>", "one\r\n", files=[("a.txt", b"a")])
    taro.send_mail("jiro@qavo.test", "Second", "two\r\n")
    listing = taro.sent_list()
    assert sent_subjects(listing) == ["0001. First &lt;one&gt;", "0002. Second"]
    assert "(添付)" in page_text(listing)
    view = page_text(taro.get("/mail/sent/0001.html"))
    assert "<title>1. First &lt;one&gt;\r\n\r\n</title>" in view
    assert "添付ファイル名: a.txt\r\n<hr>" in view
    assert 'name="send_to" value="hanako@qavo.test"' in view
    assert 'name="message">one</textarea>' in view
    # Sending it again from the view's form.
    before = len(stack.messages("hanako"))
    again = page_text(taro.send_mail("hanako@qavo.test", "First <one>", "one\r\n"))
    assert "送信終了" in again
    assert fetch_new(stack, "hanako", before)["Subject"] == "First <one>"


def test_deleting_entries_one_and_three_of_four_keeps_two_and_four(gateway):
    taro = client(gateway)
    for n in range(1, 5):
        taro.send_mail("hanako@qavo.test", f"mail {n}", f"text {n}\r\n")
    page = taro.delete_sent([1, 3])
    assert sent_subjects(page) == ["0001. mail 2", "0002. mail 4"]
    backup = (gateway.home / "user" / "taro.txb").read_bytes()
    assert backup.count(b"Subject: mail ") == 4


def test_a_list_older_than_the_last_one_deletes_nothing(gateway):
    taro = client(gateway)
    taro.send_mail("hanako@qavo.test", "keep 1", "x\r\n")
    taro.send_mail("hanako@qavo.test", "keep 2", "x\r\n")
    old = sent_list_time(taro.sent_list())
    time.sleep(1.1)
    taro.get("/mail/index.html")  # the mail list in another window
    page = taro.delete_sent([1], list_time=old)
    assert sent_subjects(page) == ["0001. keep 1", "0002. keep 2"]


def test_a_list_replaced_within_the_same_second_deletes_nothing(gateway):
    taro = client(gateway)
    taro.send_mail("hanako@qavo.test", "keep 1", "x\r\n")
    old = sent_list_time(taro.sent_list())
    newer = sent_list_time(taro.sent_list())  # at once, in another window
    assert newer > old
    page = taro.delete_sent([1], list_time=old)
    assert sent_subjects(page) == ["0001. keep 1"]


def test_delete_link_deletes_its_entry_only_while_the_date_matches(gateway):
    taro = client(gateway)
    taro.send_mail("hanako@qavo.test", "one", "x\r\n")
    time.sleep(1.1)  # the link names its entry by the second it was sent in
    taro.send_mail("hanako@qavo.test", "two", "x\r\n")
    view = taro.get("/mail/sent/0001.html")
    link = re.search(rb'<a href="(/mail/sent/index.html\?delete=1\.[^"?]+)\?user=', view).group(1).decode()
    page = taro.get(link)
    assert sent_subjects(page) == ["0001. two"]
    page = taro.get(link)  # entry 1 is another mail now
    assert sent_subjects(page) == ["0001. two"]


def test_the_size_limit_removes_the_oldest_entry(stack):
    server = start_gateway(stack, sent_log_kbytes=1)
    try:
        taro = client(server)
        text = "x" * 600 + "\r\n"
        taro.send_mail("hanako@qavo.test", "oldest", text)
        assert sent_subjects(taro.sent_list()) == ["0001. oldest"]
        taro.send_mail("hanako@qavo.test", "newer", text)
        assert sent_subjects(taro.sent_list()) == ["0001. newer"]
    finally:
        server.stop()


def test_write_page_from_a_to_link(gateway):
    page = page_text(client(gateway).get("/mail/write/index.html?to=hanako@qavo.test"))
    assert 'name="send_to" value="hanako@qavo.test"' in page


def test_an_answer_carries_in_reply_to_and_references(stack, gateway):
    original = ("From: Hanako <hanako@qavo.test>\r\nTo: taro@qavo.test\r\nSubject: [team] Re: lunch\r\n"
                "Message-Id: <orig.1@qavo.test>\r\nReferences: <root.1@qavo.test>\r\n"
                "Date: Tue, 7 May 2024 10:00:00 +0900\r\n\r\nNoon at the usual place?\r\n").encode("ascii")
    stack.deliver("taro", original)
    number = len(stack.messages("taro"))
    taro = client(gateway)
    view = page_text(taro.get(f"/mail/{number:04d}.html"))
    assert 'name="send_to" value="hanako@qavo.test"' in view
    assert 'name="send_subject" value="Re: lunch"' in view
    before = len(stack.messages("hanako"))
    taro.send_mail("hanako@qavo.test", "Re: lunch", "> Noon at the usual place?\r\nYes.")
    answer = fetch_new(stack, "hanako", before)
    assert answer["In-Reply-To"] == "<orig.1@qavo.test>"
    assert answer["References"] == "<root.1@qavo.test> <orig.1@qavo.test>"

    # A new mail from the write page is no answer.
    taro.get("/mail/write/index.html")
    before += 1
    taro.send_mail("hanako@qavo.test", "New", "x")
    fresh = fetch_new(stack, "hanako", before)
    assert fresh["In-Reply-To"] is None and fresh["References"] is None


def test_two_tabs_of_one_user_send_each_its_own_attachment(gateway, stack):
    # Both write forms are posted at the same moment: each mail carries the
    # file its own tab uploaded, and no upload is left behind.
    taro = client(gateway)
    before = len(stack.messages("jiro"))
    files = {f"tab {n}": os.urandom(3 * 1024 * 1024) for n in (1, 2)}
    pages = {}

    def send(subject):
        pages[subject] = taro.send_mail("jiro@qavo.test", subject, "text\r\n", files=[("tab.bin", files[subject])])

    tabs = [threading.Thread(target=send, args=(subject,)) for subject in files]
    for tab in tabs:
        tab.start()
    for tab in tabs:
        tab.join()
    assert all(sjis("送信終了") in page for page in pages.values()), pages
    arrived = [message_from_bytes(raw, policy=policy.default)
               for raw in stack.wait_for_messages("jiro", before + 2)[before:]]
    attached = {str(mail["Subject"]): [part.get_payload(decode=True) for part in mail.iter_attachments()]
                for mail in arrived}
    assert attached == {subject: [data] for subject, data in files.items()}
    assert [p for p in (gateway.home / "temp").rglob("*") if p.is_file()] == []


def test_uploads_of_a_mail_that_is_not_sent_are_removed(gateway, stack):
    # No recipient: the address-error page shows the form again, whose file
    # fields start empty; the uploaded files are of no further use.
    taro = client(gateway)
    page = taro.send_mail("", "No recipient", "text\r\n", files=[("a.bin", os.urandom(100000)), ("b.txt", b"b")])
    assert sjis("送信終了") not in page and b'name="send_to"' in page
    deadline = time.monotonic() + 5
    while [p for p in (gateway.home / "temp").rglob("*") if p.is_file()] and time.monotonic() < deadline:
        time.sleep(0.05)
    assert [p for p in (gateway.home / "temp").rglob("*") if p.is_file()] == []
