"""`qavo admin service install|remove|start|stop|status|unit` of the real
binary, with stand-ins for systemctl, getent, useradd and chown first on
PATH (tests/support/fake_tools: they record their calls) and the unit
folder pointed at a temporary one: the calls in order, the unit written,
the reports and exit statuses, and the administrator password gate."""

from __future__ import annotations

import os
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

import qavo_server

BINARY = os.environ["QAVO_BINARY"]
TOOLS = Path(__file__).resolve().parents[1] / "support" / "fake_tools"
USERADD = "useradd --system --user-group --home-dir /var/lib/qavo --no-create-home --shell /usr/sbin/nologin qavo"


class Machine:
    """A home, a unit folder and the stand-ins' state."""

    def __init__(self, admin_password: str | None = None):
        self.home, self.port = qavo_server.make_home(BINARY, admin_password=admin_password)
        self.root = Path(tempfile.mkdtemp(prefix="qvm-", dir="/tmp"))
        self.units = self.root / "units"
        self.state = self.root / "state"
        self.units.mkdir()
        self.state.mkdir()

    def admin(self, *words: str, stdin: str = "") -> subprocess.CompletedProcess:
        environment = dict(os.environ, PATH=f"{TOOLS}:{os.environ['PATH']}", QAVO_FAKE_TOOLS_STATE=str(self.state),
                           QAVO_SYSTEMD_UNIT_DIR=str(self.units))
        return subprocess.run([BINARY, "--home", str(self.home), "admin", "service", *words], input=stdin.encode(),
                              capture_output=True, env=environment, timeout=30)

    def calls(self) -> list[str]:
        log = self.state / "log"
        lines = log.read_text().splitlines() if log.exists() else []
        log.unlink(missing_ok=True)
        return lines

    def fail(self, command: str) -> None:
        with open(self.state / "failing", "a") as failing:
            failing.write(command + "\n")

    def close(self) -> None:
        shutil.rmtree(self.home, ignore_errors=True)
        shutil.rmtree(self.root, ignore_errors=True)


@pytest.fixture
def machine():
    made = Machine()
    yield made
    made.close()


def messages(done: subprocess.CompletedProcess) -> str:
    return done.stderr.decode("utf-8")


def test_install_writes_the_printed_unit_and_enables_it(machine):
    printed = machine.admin("unit")
    assert printed.returncode == 0
    unit = printed.stdout.decode()
    assert f"ExecStart={os.path.realpath(BINARY)} --home {machine.home} --service\n" in unit

    done = machine.admin("install")
    assert done.returncode == 0, messages(done)
    assert messages(done) == "サービスに登録しました。\n"
    assert machine.calls() == ["getent passwd qavo", USERADD, f"chown -R qavo:qavo -- {machine.home}",
                               "systemctl daemon-reload", "systemctl enable qavo.service"]
    assert (machine.units / "qavo.service").read_text() == unit


def test_status_start_stop_and_remove(machine):
    assert machine.admin("status").stdout.decode() == "qavo.service: サービスは登録されていません。\n"
    assert machine.admin("install").returncode == 0
    machine.calls()
    assert machine.admin("status").stdout.decode() == "qavo.service: サービスは停止しています。\n"

    started = machine.admin("start")
    assert (started.returncode, messages(started)) == (0, "サービスを開始しました。\n")
    assert machine.admin("status").stdout.decode() == "qavo.service: サービスは起動しています。\n"
    stopped = machine.admin("stop")
    assert (stopped.returncode, messages(stopped)) == (0, "サービスを停止しました。\n")
    assert machine.calls() == ["systemctl is-active --quiet qavo.service", "systemctl start qavo.service",
                               "systemctl is-active --quiet qavo.service", "systemctl stop qavo.service"]

    removed = machine.admin("remove")
    assert (removed.returncode, messages(removed)) == (0, "サービスから削除しました。\n")
    assert machine.calls() == ["systemctl stop qavo.service", "systemctl disable qavo.service",
                               "systemctl daemon-reload"]
    assert not (machine.units / "qavo.service").exists()


def test_failures_are_reported_with_exit_status_1(machine):
    machine.fail("systemctl daemon-reload")
    done = machine.admin("install")
    assert (done.returncode, messages(done)) == (1, "サービスに登録できませんでした。\n")
    machine.fail("systemctl stop")
    done = machine.admin("stop")
    assert (done.returncode, messages(done)) == (1, "サービスを停止できません。\n権限のある ID でログインしてください。\n")
    machine.fail("systemctl start")
    done = machine.admin("start")
    assert (done.returncode, messages(done)) == (1, "サービスを開始できませんでした。\n")
    (machine.units / "qavo.service").unlink()
    done = machine.admin("remove")
    assert (done.returncode, messages(done)) == (1, "サービスから削除できませんでした。\n")


def test_arguments_are_a_usage_error(machine):
    done = machine.admin("install", "extra")
    assert done.returncode == 2
    assert machine.calls() == []


def test_the_administrator_password_gate_comes_first():
    machine = Machine(admin_password="kanri")
    try:
        wrong = machine.admin("install", stdin="wrong\n")
        assert wrong.returncode == 1
        assert machine.calls() == []
        assert not (machine.units / "qavo.service").exists()
        right = machine.admin("install", stdin="kanri\n")
        assert right.returncode == 0, messages(right)
        assert machine.calls()[-1] == "systemctl enable qavo.service"
    finally:
        machine.close()
