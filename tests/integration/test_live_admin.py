"""`qavo admin` while the server runs: the command goes to the running
server through its control socket in the home and takes effect at once (a
new user logs in against the real Dovecot, a new port serves), with the
output and exit status of the same command run on the files; a peer of
another uid is refused; commands sent while pages are being written
corrupt neither; a socket left by a killed server is replaced at the next
start."""

from __future__ import annotations

import array
import os
import shutil
import signal
import socket
import subprocess
import threading
import time
from pathlib import Path

import pytest

import qavo_server
from qavo_server import accepts
from admin_terminal import AdminTerminal
from free_ports import free_port
from mail_list_expected import link_suffix
from mailstack_fixture import started_stack
from pages_expected import check_page_headers

BINARY = os.environ["QAVO_BINARY"]
NOBODY = 65534


def admin(home: Path, *words: str, stdin: str = "") -> subprocess.CompletedProcess:
    return subprocess.run([BINARY, "--home", str(home), "admin", *words], input=stdin.encode(),
                          capture_output=True, timeout=60)


def ok(home: Path, *words: str, stdin: str = "") -> str:
    done = admin(home, *words, stdin=stdin)
    assert done.returncode == 0, done.stderr.decode()
    return done.stdout.decode()


def add_user(home: Path, name: str, password: str = "secret") -> None:
    ok(home, "user", "add", "--name", name.title(), "--mail-address", f"{name}@qavo.test", "--pop3-user", name,
       "--password", password)


def start_server(home: Path) -> subprocess.Popen:
    process = subprocess.Popen([BINARY, "--home", str(home)], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    deadline = time.monotonic() + 20
    while not listening(home / "qavo.control"):
        assert process.poll() is None, process.stderr.read().decode()
        assert time.monotonic() < deadline, "the server made no control socket"
        time.sleep(0.02)
    return process


def listening(path: Path) -> bool:
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
        try:
            probe.connect(str(path))
            return True
        except OSError:
            return False


def stop_server(process: subprocess.Popen) -> None:
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=10)
    process.stderr.close()


@pytest.fixture
def served():
    home, port = qavo_server.make_home(BINARY)
    process = start_server(home)
    yield home, port, process
    stop_server(process)
    shutil.rmtree(home, ignore_errors=True)


@pytest.fixture(scope="module")
def stack():
    stack = started_stack(poppassd=False)
    yield stack
    stack.stop()


def test_a_user_added_while_serving_logs_in_at_once(stack):
    home, port = qavo_server.make_home(BINARY, {"pop3_server": stack.host, "pop3_port": stack.pop3_port})
    process = start_server(home)
    try:
        stack.add_user("qlive1", "secret")
        add_user(home, "qlive1")
        assert "Qlive1\tqlive1@qavo.test\tqlive1\n" in ok(home, "user", "list")
        server = qavo_server.QavoServer(BINARY, home, port)
        page = check_page_headers(server.post("/mail/index.html", b"a=qlive1&b=secret"))
        assert link_suffix(page)
    finally:
        stop_server(process)
        shutil.rmtree(home, ignore_errors=True)
    # The running server wrote the change to its files as well.


def test_a_changed_port_serves_at_once_and_is_kept(served):
    home, port, process = served
    new_port = free_port()
    ok(home, "settings", "set", f"http_port={new_port}")
    assert accepts(new_port)
    assert not accepts(port)
    assert f"http_port = {new_port}\n" in ok(home, "settings", "show")
    stop_server(process)
    assert f"http_port = {new_port}\n" in ok(home, "settings", "show")  # now read from the file


def test_output_and_exit_status_are_those_of_the_offline_command(served):
    home, _, process = served
    commands = [("settings", "show"), ("user", "list"), ("book", "list"), ("about",),
                ("user", "delete", "nobody", "--yes"), ("book", "delete", "9"),
                ("settings", "set", "http_port=0"), ("user", "frobnicate")]
    live = [admin(home, *words) for words in commands]
    stop_server(process)
    offline = [admin(home, *words) for words in commands]
    for words, one, other in zip(commands, live, offline):
        assert (one.returncode, one.stdout, one.stderr) == (other.returncode, other.stdout, other.stderr), words
    assert [done.returncode for done in live] == [0, 0, 0, 0, 1, 1, 1, 2]


def test_the_administrator_password_gate_applies(served):
    home, _, _ = served
    ok(home, "password", stdin="kanri\nkanri\n")
    wrong = admin(home, "book", "add", "--mail-address", "a@qavo.test", stdin="wrong\n")
    assert wrong.returncode == 1
    assert ok(home, "book", "list", stdin="kanri\n") == ""
    ok(home, "book", "add", "--mail-address", "a@qavo.test", stdin="kanri\n")
    assert ok(home, "book", "list", stdin="kanri\n") == "1\t\t<a@qavo.test>\n"


def send_as(uid: int, path: Path, words: list[str]) -> bytes:
    """Sends a command as the control client does, from a child of `uid`;
    the bytes the server answered."""
    reader, writer = os.pipe()
    child = os.fork()
    if child == 0:
        try:
            os.close(reader)
            os.setgid(uid)
            os.setuid(uid)
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as conn:
                conn.connect(str(path))
                request = b"".join(word.encode() + b"\0" for word in words)
                frame = len(request).to_bytes(4, "little") + request
                conn.sendmsg([frame[:1]], [(socket.SOL_SOCKET, socket.SCM_RIGHTS, array.array("i", [0, 1, 2]))])
                conn.sendall(frame[1:])
                conn.settimeout(10)
                os.write(writer, conn.recv(16))
        finally:
            os._exit(0)
    os.close(writer)
    answer = b""
    while piece := os.read(reader, 16):
        answer += piece
    os.close(reader)
    os.waitpid(child, 0)
    return answer


def test_a_peer_of_another_uid_is_refused(served):
    home, _, _ = served
    # Let the other user reach the socket, so that only the server's own
    # check stands in its way.
    os.chmod(home, 0o755)
    os.chmod(home / "qavo.control", 0o666)
    words = ["user", "add", "--name", "X", "--mail-address", "x@qavo.test", "--pop3-user", "x", "--password", "p"]
    assert send_as(NOBODY, home / "qavo.control", words) == b""
    assert "x@qavo.test" not in ok(home, "user", "list")
    assert send_as(0, home / "qavo.control", words) == b"\0"
    assert "x@qavo.test" in ok(home, "user", "list")


def test_the_control_socket_is_for_the_owner_only(served):
    home, _, _ = served
    assert (home / "qavo.control").stat().st_mode & 0o777 == 0o600


def test_commands_while_pages_are_written_corrupt_neither(served):
    home, port, _ = served
    server = qavo_server.QavoServer(BINARY, home, port)
    add_user(home, "qfirst")  # with a user the top page holds the login form, and stays as it is

    def without_date(reply: bytes) -> bytes:
        # Date and Last-Modified carry the second of the answer.
        return b"\r\n".join(line for line in reply.split(b"\r\n")
                             if not line.startswith((b"Date: ", b"Last-Modified: ")))

    expected = without_date(server.get("/"))
    assert expected.startswith(b"HTTP/1.0 200")
    replies, stop = [], threading.Event()

    def fetch():
        while not stop.is_set():
            replies.append(without_date(server.get("/")))

    fetchers = [threading.Thread(target=fetch) for _ in range(4)]
    for fetcher in fetchers:
        fetcher.start()
    try:
        for n in range(8):
            add_user(home, f"qpage{n}")
            ok(home, "book", "add", "--name", f"N{n}", "--mail-address", f"n{n}@qavo.test")
    finally:
        stop.set()
        for fetcher in fetchers:
            fetcher.join()
    assert replies and all(reply == expected for reply in replies)
    users = ok(home, "user", "list").splitlines()
    assert [line.split("\t")[2] for line in users] == ["qfirst"] + [f"qpage{n}" for n in range(8)]
    assert len(ok(home, "book", "list").splitlines()) == 8


def test_a_killed_server_leaves_a_socket_the_next_start_replaces(served):
    home, _, process = served
    process.kill()
    process.wait()
    assert (home / "qavo.control").exists()
    offline = admin(home, "user", "list")  # nobody listens: the files answer
    assert offline.returncode == 0
    restarted = start_server(home)
    try:
        add_user(home, "qafter")
        assert "qafter" in ok(home, "user", "list")
    finally:
        stop_server(restarted)
    assert not (home / "qavo.control").exists()


def test_a_terminal_is_asked_by_the_server_without_echo(served):
    home, _, _ = served
    add_user(home, "qterm")
    ok(home, "password", stdin="Secret-One\nSecret-One\n")
    terminal = AdminTerminal(BINARY, home, "user", "change", "qterm", "--password", "-")
    terminal.type("パスワードを入力してください。", "Secret-One")
    terminal.type("Password: ", "new-secret")
    terminal.type("Password again: ", "new-secret")
    status, seen = terminal.finish()
    assert status == 0, seen
    assert "Secret-One" not in seen and "new-secret" not in seen

    terminal = AdminTerminal(BINARY, home, "user", "delete", "qterm")
    terminal.type("パスワードを入力してください。", "Secret-One")
    terminal.type("Qterm を削除します", "y")
    status, seen = terminal.finish()
    assert status == 0, seen
    assert ok(home, "user", "list", stdin="Secret-One\n") == ""


def test_deleting_a_user_waits_while_a_browser_is_connected(served):
    home, port, _ = served
    add_user(home, "qwait")
    browser = socket.create_connection(("127.0.0.1", port))
    time.sleep(0.2)  # the connection is listed
    deleting = subprocess.Popen([BINARY, "--home", str(home), "admin", "user", "delete", "qwait", "--yes"],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        with pytest.raises(subprocess.TimeoutExpired):
            deleting.wait(timeout=1)
        # Meanwhile the server serves pages: the deletion waits without the lock.
        assert qavo_server.QavoServer(BINARY, home, port).get("/").startswith(b"HTTP/1.0 200")
        browser.close()
        assert deleting.wait(timeout=20) == 0
        assert deleting.stderr.read().decode() == "qavo admin: 1 user(s) deleted\n"
    finally:
        if deleting.poll() is None:
            deleting.kill()
            deleting.wait()
        deleting.stdout.close()
        deleting.stderr.close()
    assert ok(home, "user", "list") == ""


def test_a_server_of_another_user_gets_pipes_not_the_senders_descriptors():
    home, port = qavo_server.make_home(BINARY, admin_password="kanri")
    os.chown(home, NOBODY, NOBODY)
    for path in home.rglob("*"):
        os.chown(path, NOBODY, NOBODY)
    process = subprocess.Popen([BINARY, "--home", str(home)], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, user=NOBODY, group=NOBODY)
    output = home.parent / f"{home.name}.out"
    try:
        deadline = time.monotonic() + 20
        while not listening(home / "qavo.control"):
            assert process.poll() is None and time.monotonic() < deadline
            time.sleep(0.02)
        reader, writer = os.pipe()
        with open(output, "wb") as out:
            sender = subprocess.Popen([BINARY, "--home", str(home), "admin", "user", "list"], stdin=reader,
                                      stdout=out, stderr=subprocess.PIPE)
        os.close(reader)
        time.sleep(0.5)  # the server now waits for the administrator password
        held = {os.readlink(f"/proc/{process.pid}/fd/{fd}") for fd in os.listdir(f"/proc/{process.pid}/fd")}
        ours = {os.readlink(f"/proc/self/fd/{writer}"), str(output)}
        assert not held & ours, held
        os.write(writer, b"kanri\n")
        os.close(writer)
        assert sender.wait(timeout=20) == 0, sender.stderr.read().decode()
        sender.stderr.close()
        assert output.read_text() == ""  # no users; the command ran in the server
        add_user_status = subprocess.run([BINARY, "--home", str(home), "admin", "user", "add", "--name", "R",
                                          "--mail-address", "r@qavo.test", "--pop3-user", "r", "--password", "-"],
                                         input=b"kanri\nrelayed\n", capture_output=True, timeout=30)
        assert add_user_status.returncode == 0, add_user_status.stderr.decode()
        assert accepts(port)
    finally:
        stop_server(process)
        output.unlink(missing_ok=True)
        shutil.rmtree(home, ignore_errors=True)
