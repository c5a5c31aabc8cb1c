"""The service units as systemd reads them: `systemd-analyze verify` accepts
the unit that `qavo admin service unit` prints (for a port above and below
1024) and the packaged qavo.service and qavo@.service, and `systemd-analyze
security --offline=yes` rates each at an exposure of at most 2.0 (the
scores are printed)."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

BINARY = os.environ["QAVO_BINARY"]
SOURCE = Path(os.environ["QAVO_SOURCE_DIR"])
PACKAGED_PROGRAM = "/usr/bin/qavo"
HIGHEST_EXPOSURE = 2.0

pytestmark = pytest.mark.skipif(shutil.which("systemd-analyze") is None,
                                reason="systemd-analyze is not installed")


@pytest.fixture
def folder():
    made = Path(tempfile.mkdtemp(prefix="qvu-", dir="/tmp"))
    yield made
    shutil.rmtree(made, ignore_errors=True)


def printed_unit(folder: Path, port: int) -> str:
    home = folder / f"home-{port}"
    home.mkdir()
    for words in (["init", f"http_port={port}"], ["service", "unit"]):
        done = subprocess.run([BINARY, "--home", str(home), "admin", *words], capture_output=True, timeout=30)
        assert done.returncode == 0, done.stderr.decode()
    return done.stdout.decode()


def packaged_unit(name: str) -> str:
    """A packaged unit, its program the one just built (verify wants it to exist)."""
    text = (SOURCE / "packaging" / name).read_text()
    assert f"ExecStart={PACKAGED_PROGRAM} " in text
    return text.replace(f"ExecStart={PACKAGED_PROGRAM} ", f"ExecStart={os.path.realpath(BINARY)} ")


def verify(folder: Path, name: str, text: str, instance: str | None = None) -> float:
    unit = folder / name
    unit.write_text(text)
    loaded = name.replace("@.", f"@{instance}.") if instance else name
    done = subprocess.run(["systemd-analyze", "verify", "--man=no", loaded], cwd=folder,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0 and done.stderr.strip() == "", done.stderr
    rated = subprocess.run(["systemd-analyze", "security", "--offline=yes", loaded], cwd=folder,
                           capture_output=True, text=True, timeout=60)
    found = re.search(r"Overall exposure level for \S+: (\d+\.\d+)", rated.stdout)
    assert found, rated.stdout + rated.stderr
    score = float(found.group(1))
    print(f"systemd-analyze security: {loaded}: exposure {score}", file=sys.stderr)
    unit.unlink()
    return score


@pytest.mark.parametrize("port", [8080, 80])
def test_the_printed_unit_is_valid_and_hardened(folder, port):
    text = printed_unit(folder, port)
    assert "Type=notify" in text
    assert ("CAP_NET_BIND_SERVICE" in text) == (port < 1024)
    assert verify(folder, "qavo.service", text) <= HIGHEST_EXPOSURE


def test_the_packaged_unit_is_valid_and_hardened(folder):
    assert verify(folder, "qavo.service", packaged_unit("qavo.service")) <= HIGHEST_EXPOSURE


def test_the_packaged_template_is_valid_and_hardened(folder):
    assert verify(folder, "qavo@.service", packaged_unit("qavo@.service"), instance="branch") <= HIGHEST_EXPOSURE
