"""The Debian package that `cpack -G DEB` makes from the build: its contents
listed and unpacked with dpkg-deb (the program, the two units as packaged,
the service's system user, the man page; nothing enabled), the unpacked
program runs, and `man -l` renders the man page, which names every mode and
every `qavo admin` command."""

from __future__ import annotations

import gzip
import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

BINARY = os.environ["QAVO_BINARY"]
SOURCE = Path(os.environ["QAVO_SOURCE_DIR"])
BUILD = Path(os.environ["QAVO_BUILD_DIR"])

TOOLS = ("cpack", "dpkg-deb", "man")
pytestmark = pytest.mark.skipif(any(shutil.which(tool) is None for tool in TOOLS),
                                reason="cpack, dpkg-deb or man is not installed")

EXPECTED_FILES = {
    "./usr/bin/qavo",
    "./usr/lib/systemd/system/qavo.service",
    "./usr/lib/systemd/system/qavo@.service",
    "./usr/lib/sysusers.d/qavo.conf",
    "./usr/share/man/man8/qavo.8.gz",
}

# With the desktop front end built (its help page is then in the build).
DESKTOP_FILES = {
    "./usr/share/applications/qavo.desktop",
    "./usr/share/icons/hicolor/scalable/apps/qavo.svg",
    "./usr/share/doc/qavo/qavo-help.html",
} | {f"./usr/share/icons/hicolor/{size}x{size}/apps/qavo.png" for size in (16, 32, 48, 64, 128)}


def expected_files() -> set[str]:
    return EXPECTED_FILES | (DESKTOP_FILES if (BUILD / "help/qavo-help.html").exists() else set())


@pytest.fixture(scope="module")
def package():
    folder = Path(tempfile.mkdtemp(prefix="qvd-", dir="/tmp"))
    done = subprocess.run(["cpack", "-G", "DEB", "--config", str(BUILD / "CPackConfig.cmake"), "-B", str(folder)],
                          capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stdout + done.stderr
    debs = list(folder.glob("qavo_*.deb"))
    assert len(debs) == 1, debs
    unpacked = folder / "root"
    subprocess.run(["dpkg-deb", "-x", str(debs[0]), str(unpacked)], check=True, timeout=60)
    yield debs[0], unpacked
    shutil.rmtree(folder, ignore_errors=True)


def listed_files(deb: Path) -> set[str]:
    listing = subprocess.run(["dpkg-deb", "-c", str(deb)], capture_output=True, text=True, check=True).stdout
    return {line.split()[-1] for line in listing.splitlines() if not line.startswith("d")}


def test_the_package_holds_the_program_units_user_and_man_page(package):
    deb, unpacked = package
    assert listed_files(deb) == expected_files()
    for unit in ("qavo.service", "qavo@.service"):
        assert (unpacked / "usr/lib/systemd/system" / unit).read_text() == (SOURCE / "packaging" / unit).read_text()
    assert (unpacked / "usr/lib/sysusers.d/qavo.conf").read_text() == (SOURCE / "packaging/qavo.sysusers").read_text()
    version = subprocess.run([str(unpacked / "usr/bin/qavo"), "--version"], capture_output=True, text=True,
                             timeout=30)
    assert version.returncode == 0 and version.stdout.startswith("Qavo "), version


def test_installing_the_package_enables_and_starts_nothing(package):
    deb, _ = package
    assert not any("/etc/" in name or ".wants/" in name for name in listed_files(deb))
    control = Path(tempfile.mkdtemp(prefix="qvc-", dir="/tmp"))
    try:
        subprocess.run(["dpkg-deb", "-e", str(deb), str(control)], check=True, timeout=60)
        scripts = "".join((control / name).read_text() for name in ("preinst", "postinst", "prerm", "postrm")
                          if (control / name).exists())
        assert "systemd-sysusers qavo.conf" in scripts
        assert not re.search(r"systemctl (enable|start|restart)|deb-systemd", scripts), scripts
        fields = (control / "control").read_text()
        assert re.search(r"^Package: qavo$", fields, re.M) and "libsystemd0" in fields, fields
    finally:
        shutil.rmtree(control, ignore_errors=True)


def rendered_man_page(unpacked: Path) -> str:
    page = unpacked / "usr/share/man/man8/qavo.8.gz"
    assert gzip.decompress(page.read_bytes()) == (SOURCE / "packaging/qavo.8").read_bytes()
    done = subprocess.run(["man", "-l", str(page)], capture_output=True, timeout=60,
                          env=dict(os.environ, MANWIDTH="200", MAN_KEEP_FORMATTING="", LANG="C.UTF-8"))
    assert done.returncode == 0, done.stderr.decode()
    assert done.stderr.decode().strip() == "", done.stderr.decode()
    # Bold and underline come as overstrikes when the output is no terminal.
    return re.sub(r".\x08", "", done.stdout.decode("utf-8"))


def admin_usage_lines() -> list[str]:
    overview = subprocess.run([BINARY, "admin", "--help"], capture_output=True, text=True, check=True).stdout
    commands = overview.split("Commands:\n", 1)[1].split("\n\n", 1)[0]
    return [line.strip() for line in commands.splitlines() if line.strip()]


def test_the_man_page_renders_and_covers_every_mode_and_admin_command(package):
    _, unpacked = package
    text = rendered_man_page(unpacked)
    lines = {re.sub(r"\s+", " ", line.strip()) for line in text.splitlines()}
    assert "QAVO(8)" in text and "qavo [--home DIR] [--service]" in lines
    for section in ("MODES", "ADMINISTRATION", "THE SERVICE", "EXIT STATUS", "FILES"):
        assert section in lines, section
    usages = admin_usage_lines()
    assert len(usages) >= 20
    for usage in usages:
        # A short tag shares its line with the text after it.
        assert any(line == usage or line.startswith(usage + " ") for line in lines), usage
