#!/usr/bin/env python3
"""The real qavo binary serving on loopback, for black-box and browser tests.

A server gets a home folder of its own (short, under /tmp), is configured
through the program's own administration commands (`qavo --home H admin
init KEY=VALUE...`, `admin user add ...`, `admin password`), listens on a
free port and is stopped by the pid recorded when it was started.

As a module::

    server = qavo_server.start(binary, settings={"top_page_language": 3},
                               users=[("taro", "secret", "Taro")])
    reply = server.get("/")            # raw response bytes
    server.stop()

From a shell (prints the port, pid and home as JSON; the server keeps running)::

    qavo_server.py start --binary QAVO [--setting KEY=VALUE]... \
                   [--user POP3USER:PASSWORD[:NAME]]... [--admin-password PW] \
                   [--file RELATIVE_PATH=TEXT]...
    qavo_server.py stop --home HOME
"""

from __future__ import annotations

import argparse
import contextlib
import dataclasses
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Iterable, Mapping, Optional, Sequence

from free_ports import free_port

SERVER_FILE = "test-server.json"
START_TIMEOUT = 20.0
IO_TIMEOUT = 60.0


class QavoServerError(RuntimeError):
    pass


def admin(binary: str, home: Path, *words: str, stdin: str = "") -> None:
    """Runs one `qavo admin` command; a failure raises with its messages."""
    done = subprocess.run([binary, "--home", str(home), "admin", *words], input=stdin.encode("utf-8"),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if done.returncode != 0:
        raise QavoServerError(f"qavo admin {' '.join(words)}: exit {done.returncode}: "
                              f"{done.stderr.decode('utf-8', 'replace').strip()}")


def exchange(port: int, request: bytes, timeout: float = IO_TIMEOUT) -> bytes:
    """Sends a raw request and reads until the server closes the connection."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as conn:
        conn.sendall(request)
        chunks = []
        while True:
            chunk = conn.recv(65536)
            if not chunk:
                break
            chunks.append(chunk)
    return b"".join(chunks)


def accepts(port: int) -> bool:
    """True when something accepts a connection on the loopback port."""
    try:
        socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
        return True
    except OSError:
        return False


def split_response(reply: bytes) -> tuple[list[bytes], bytes]:
    """The header lines (status line first, without line ends) and the body."""
    head, _, body = reply.partition(b"\r\n\r\n")
    return head.split(b"\r\n"), body


@dataclasses.dataclass
class QavoServer:
    binary: str
    home: Path
    port: int
    process: Optional[subprocess.Popen] = None
    pid: int = 0

    def request(self, raw: bytes, timeout: float = IO_TIMEOUT) -> bytes:
        return exchange(self.port, raw, timeout)

    def get(self, path: str, headers: Sequence[str] = (), method: str = "GET") -> bytes:
        lines = [f"{method} {path} HTTP/1.0", *headers, "", ""]
        return self.request("\r\n".join(lines).encode("latin-1"))

    def post(self, path: str, body: bytes, headers: Sequence[str] = ()) -> bytes:
        lines = [f"POST {path} HTTP/1.0", "Content-Type: application/x-www-form-urlencoded",
                 f"Content-Length: {len(body)}", *headers, "", ""]
        return self.request("\r\n".join(lines).encode("latin-1") + body)

    def url(self, path: str = "/") -> str:
        return f"http://127.0.0.1:{self.port}{path}"

    def running(self) -> bool:
        if self.process is not None:
            return self.process.poll() is None
        with contextlib.suppress(ProcessLookupError):
            os.kill(self.pid, 0)
            return True
        return False

    def stop(self, remove_home: bool = True) -> None:
        stop_pid(self.pid, self.process)
        if remove_home:
            shutil.rmtree(self.home, ignore_errors=True)


def stop_pid(pid: int, process: Optional[subprocess.Popen] = None) -> None:
    if pid <= 0:
        return
    with contextlib.suppress(ProcessLookupError):
        os.kill(pid, signal.SIGTERM)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if process is not None:
            if process.poll() is not None:
                return
        else:
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                return
        time.sleep(0.05)
    with contextlib.suppress(ProcessLookupError):
        os.kill(pid, signal.SIGKILL)
    if process is not None:
        process.wait(timeout=10)


def setting_words(settings: Mapping[str, object]) -> list[str]:
    words = []
    for key, value in settings.items():
        if isinstance(value, bool):
            value = "on" if value else "off"
        words.append(f"{key}={value}")
    return words


def make_home(binary: str, settings: Optional[Mapping[str, object]] = None,
              users: Iterable[Sequence[str]] = (), admin_password: Optional[str] = None,
              files: Optional[Mapping[str, bytes]] = None) -> tuple[Path, int]:
    """A new home (short, under /tmp) configured by `qavo admin`, and its
    free HTTP port; the arguments as for start()."""
    home = Path(tempfile.mkdtemp(prefix="qvs-", dir="/tmp"))
    try:
        port = free_port()
        all_settings = {"http_port": port, "pop3_server": "127.0.0.1", "smtp_server": "127.0.0.1"}
        all_settings.update(settings or {})
        admin(binary, home, "init", *setting_words(all_settings))
        for user in users:
            pop3_user, password = user[0], user[1]
            name = user[2] if len(user) > 2 else pop3_user
            admin(binary, home, "user", "add", "--name", name, "--mail-address", f"{pop3_user}@qavo.test",
                  "--pop3-user", pop3_user, "--password", password)
        if admin_password is not None:
            admin(binary, home, "password", stdin=f"{admin_password}\n{admin_password}\n")
        for relative, data in (files or {}).items():
            target = home / relative
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(data)
        return home, port
    except BaseException:
        shutil.rmtree(home, ignore_errors=True)
        raise


def start(binary: str, settings: Optional[Mapping[str, object]] = None,
          users: Iterable[Sequence[str]] = (), admin_password: Optional[str] = None,
          files: Optional[Mapping[str, bytes]] = None, detach: bool = False) -> QavoServer:
    """Makes a home, configures it and starts the server in it.

    `users` holds (pop3_user, password) or (pop3_user, password, name);
    `files` maps paths relative to the home to their bytes (static pages).
    """
    home, port = make_home(binary, settings, users, admin_password, files)
    try:
        log = open(home / "server.log", "wb")
        command, environment = host_command(binary, home)
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, env=environment,
                                   stderr=subprocess.STDOUT, start_new_session=detach)
        log.close()
        server = QavoServer(binary, home, port, None if detach else process, process.pid)
        # With the plain port off, the HTTPS port tells that the server is up.
        given = settings or {}
        wait_until_listening(server, process, int(given["https_port"]) if given.get("http_off") else port)
        (home / SERVER_FILE).write_text(json.dumps({"port": port, "pid": process.pid, "home": str(home)}))
        return server
    except BaseException:
        shutil.rmtree(home, ignore_errors=True)
        raise


def host_command(binary: str, home: Path) -> tuple[list[str], dict[str, str]]:
    """The server's command line: the console host, or with QAVO_HOST=desktop
    the desktop program (on Qt's offscreen platform unless one is chosen)."""
    environment = dict(os.environ)
    command = [binary, "--home", str(home)]
    if environment.get("QAVO_HOST") == "desktop":
        command.append("--desktop")
        environment.setdefault("QT_QPA_PLATFORM", "offscreen")
    return command, environment


def wait_until_listening(server: QavoServer, process: subprocess.Popen, port: Optional[int] = None) -> None:
    port = port or server.port
    deadline = time.monotonic() + START_TIMEOUT
    while time.monotonic() < deadline:
        if process.poll() is not None:
            log = (server.home / "server.log").read_bytes().decode("utf-8", "replace")
            raise QavoServerError(f"qavo ended at start with status {process.returncode}: {log.strip()}")
        with contextlib.suppress(OSError):
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return
        time.sleep(0.05)
    stop_pid(process.pid, process)
    raise QavoServerError(f"qavo did not listen on port {port} within {START_TIMEOUT} s")


def main(argv: Sequence[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    start_command = commands.add_parser("start")
    start_command.add_argument("--binary", required=True)
    start_command.add_argument("--setting", action="append", default=[])
    start_command.add_argument("--user", action="append", default=[])
    start_command.add_argument("--admin-password")
    start_command.add_argument("--file", action="append", default=[])
    stop_command = commands.add_parser("stop")
    stop_command.add_argument("--home", required=True)
    args = parser.parse_args(argv)

    if args.command == "start":
        settings = dict(item.split("=", 1) for item in args.setting)
        users = [tuple(item.split(":", 2)) for item in args.user]
        files = {}
        for item in args.file:
            relative, text = item.split("=", 1)
            files[relative] = text.encode("utf-8")
        try:
            server = start(args.binary, settings, users, args.admin_password, files, detach=True)
        except QavoServerError as error:
            print(str(error), file=sys.stderr)
            return 1
        print(json.dumps({"port": server.port, "pid": server.pid, "home": str(server.home)}))
        return 0

    home = Path(args.home)
    record = json.loads((home / SERVER_FILE).read_text())
    stop_pid(int(record["pid"]))
    shutil.rmtree(home, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
