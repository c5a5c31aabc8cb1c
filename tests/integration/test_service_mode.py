"""The service mode of the real binary (`qavo --home H --service`) as systemd
runs it: the notify protocol spoken to a real NOTIFY_SOCKET datagram socket
that the test opens, SIGTERM as the stop, the users' attachment files
removed before the process ends, and the journal's priority prefixes on
stderr. The mail comes from the real Dovecot of the harness."""

from __future__ import annotations

import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

import message_mails as mails
import qavo_server
from qavo_server import accepts
from mail_list_expected import link_suffix
from mailstack_fixture import started_stack
from pages_expected import check_page_headers

BINARY = os.environ["QAVO_BINARY"]
PORT_IN_USE = "TCP/IP ポート番号が使用されています。"
ALREADY_RUNNING = "すでに起動されています。"

_names = iter(f"qsv{n}" for n in range(1000))


class NotifySocket:
    """The datagram socket systemd would listen on for a unit of Type=notify."""

    def __init__(self):
        self.folder = Path(tempfile.mkdtemp(prefix="qvn-", dir="/tmp"))
        self.path = self.folder / "notify"
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.bind(str(self.path))

    def receive(self, timeout: float) -> dict[str, str] | None:
        """The fields of the next datagram, or None when none came in time."""
        self.socket.settimeout(timeout)
        try:
            datagram = self.socket.recv(4096)
        except socket.timeout:
            return None
        fields = {}
        for line in datagram.decode("utf-8").split("\n"):
            key, _, value = line.partition("=")
            if key:
                fields[key] = value
        return fields

    def close(self) -> None:
        self.socket.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class Service:
    """The binary started as systemd starts the unit, in a home of its own."""

    def __init__(self, home: Path, notify: NotifySocket):
        self.home = home
        environment = dict(os.environ, NOTIFY_SOCKET=str(notify.path))
        self.process = subprocess.Popen([BINARY, "--home", str(home), "--service"], env=environment,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)

    def stderr_lines(self) -> list[str]:
        """Every line the ended process wrote to stderr (it must be UTF-8)."""
        return self.process.stderr.read().decode("utf-8").splitlines()

    def end(self) -> None:
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process.stderr.close()


@pytest.fixture
def notify():
    opened = NotifySocket()
    yield opened
    opened.close()


@pytest.fixture(scope="module")
def stack():
    stack = started_stack(poppassd=False)
    yield stack
    stack.stop()


def wait_for_ready(notify: NotifySocket, service: Service, port: int) -> dict[str, str]:
    """The first report; by the time it is sent the port must accept."""
    report = notify.receive(timeout=20)
    assert report is not None, "no report to systemd"
    assert report.get("READY") == "1", report
    assert accepts(port), "READY=1 was sent before the port accepted"
    assert service.process.poll() is None
    return report


def view_a_mail_with_an_attachment(stack, port: int, name: str) -> None:
    stack.deliver(name, mails.multipart("parts", [mails.text_part("See the archive.\r\n"),
                                                  mails.file_part("application/zip", "files.zip",
                                                                  mails.zip_archive())]))
    server = qavo_server.QavoServer(BINARY, Path("/"), port)
    suffix = link_suffix(check_page_headers(server.post("/mail/index.html", f"a={name}&b=secret".encode())))
    check_page_headers(server.get("/mail/0001.html" + suffix.decode()))


def test_ready_after_the_port_accepts_and_stopping_on_sigterm(stack, notify):
    name = next(_names)
    stack.add_user(name, "secret")
    home, port = qavo_server.make_home(BINARY, {"pop3_server": stack.host, "pop3_port": stack.pop3_port},
                                       users=[(name, "secret", "Taro")])
    service = Service(home, notify)
    try:
        report = wait_for_ready(notify, service, port)
        assert str(port) in report.get("STATUS", ""), report

        view_a_mail_with_an_attachment(stack, port, name)
        attachment = home / "temp" / name / "files.zip"
        assert attachment.exists()

        service.process.send_signal(signal.SIGTERM)
        stopped_at = time.monotonic()
        stopping = notify.receive(timeout=2)
        assert stopping is not None and stopping.get("STOPPING") == "1", stopping
        service.process.wait(timeout=max(0.1, 2 - (time.monotonic() - stopped_at)))
        assert service.process.returncode == 0
        assert not attachment.exists()
        assert not accepts(port)
        lines = service.stderr_lines()
        assert f"<6>qavo: serving on port {port}" in lines
        assert all(line.startswith(("<3>", "<4>", "<5>", "<6>")) for line in lines), lines
    finally:
        service.end()
        shutil.rmtree(home, ignore_errors=True)


def test_a_port_in_use_ends_the_service_without_ready(notify):
    home, port = qavo_server.make_home(BINARY)
    blocker = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    blocker.bind(("0.0.0.0", port))
    blocker.listen(1)
    service = Service(home, notify)
    try:
        assert service.process.wait(timeout=20) != 0
        reports = []
        while (report := notify.receive(timeout=0.2)) is not None:
            reports.append(report)
        assert all("READY" not in report for report in reports), reports
        lines = service.stderr_lines()
        assert f"<3>{PORT_IN_USE}" in lines, lines
        assert "<3>ポート番号を変更してください。" in lines, lines
    finally:
        blocker.close()
        service.end()
        shutil.rmtree(home, ignore_errors=True)


def test_a_second_service_in_the_same_home_ends_at_once(notify):
    home, port = qavo_server.make_home(BINARY)
    first = Service(home, notify)
    try:
        wait_for_ready(notify, first, port)
        second = Service(home, notify)
        try:
            assert second.process.wait(timeout=20) != 0
            assert f"<3>{ALREADY_RUNNING}" in second.stderr_lines()
            report = notify.receive(timeout=0.2)
            assert report is None or "READY" not in report, report
        finally:
            second.end()
        assert accepts(port)
        first.process.send_signal(signal.SIGTERM)
        assert first.process.wait(timeout=2) == 0
    finally:
        first.end()
        shutil.rmtree(home, ignore_errors=True)


def test_a_home_without_settings_is_an_error_for_the_journal(notify):
    home = Path(tempfile.mkdtemp(prefix="qvs-", dir="/tmp"))
    service = Service(home, notify)
    try:
        assert service.process.wait(timeout=20) != 0
        lines = service.stderr_lines()
        assert lines and all(line.startswith("<3>") for line in lines), lines
        assert any("no settings file" in line for line in lines), lines
        report = notify.receive(timeout=0.2)
        assert report is None or "READY" not in report, report
    finally:
        service.end()
        shutil.rmtree(home, ignore_errors=True)
