"""Black-box tests of the HTTP server: the real qavo binary in a temporary
home, spoken to over loopback sockets."""

import base64
import os
import signal
import socket
import subprocess
import tempfile
import time

import pytest

from qavo_server import free_port

BINARY = os.environ.get("QAVO_BINARY", "qavo")




def admin(home, *words):
    result = subprocess.run([BINARY, "--home", home, "admin", *words],
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    assert result.returncode == 0, result.stderr.decode()


def make_home(port, *settings):
    home = tempfile.mkdtemp(prefix="qavo-http-")
    admin(home, "init", f"http_port={port}", *settings)
    admin(home, "user", "add", "--name", "Taro", "--mail-address", "taro@example.com",
          "--pop3-user", "taro", "--password", "secret")
    return home


def wait_for_port(port, process, limit=10.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        assert process.poll() is None, process.stderr.read().decode()
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return
        except OSError:
            time.sleep(0.02)
    raise AssertionError("the server did not listen")


class Server:
    def __init__(self, *settings):
        self.port = free_port()
        self.home = make_home(self.port, *settings)
        self.process = subprocess.Popen([BINARY, "--home", self.home],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        wait_for_port(self.port, self.process)

    def connect(self):
        return socket.create_connection(("127.0.0.1", self.port), timeout=10)

    def exchange(self, request):
        with self.connect() as connection:
            connection.sendall(request)
            return read_until_closed(connection)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()


def read_until_closed(connection, limit=10.0):
    connection.settimeout(limit)
    data = b""
    while True:
        piece = connection.recv(65536)
        if not piece:
            return data
        data += piece


def status_line(response):
    return response.split(b"\r\n", 1)[0]


def body(response):
    return response.split(b"\r\n\r\n", 1)[1]


def sjis(text):
    return text.encode("cp932")


@pytest.fixture
def server():
    running = Server()
    yield running
    running.stop()


@pytest.fixture
def basic_server():
    running = Server("browser_auth=on")
    yield running
    running.stop()


def test_top_page(server):
    response = server.exchange(b"GET / HTTP/1.0\r\n\r\n")
    assert status_line(response) == b"HTTP/1.0 200 OK"
    assert b"\r\nServer: Qavo 1.52\r\n" in response
    assert b"\r\nConnection: close\r\n" in response
    assert b'<form method="post" action="/mail/index.html">' in response
    assert response.endswith(b"</center></body></html>")


def test_not_found(server):
    response = server.exchange(b"GET /no/such/file.html HTTP/1.0\r\n\r\n")
    assert status_line(response) == b"HTTP/1.0 404 File Not Found"
    assert body(response).startswith(b"<html><body><font size=+1>File Not Found</font><br><br>  ")
    assert response.endswith(b"</body></html>")


def test_not_found_is_status_200_for_msie(server):
    response = server.exchange(b"GET /nothing HTTP/1.0\r\n"
                               b"User-Agent: Mozilla/4.0 (compatible; MSIE 6.0)\r\n\r\n")
    assert status_line(response) == b"HTTP/1.0 200 OK"
    assert b"File Not Found" in response


def test_login_error(server):
    form = b"a=taro&b=wrong"
    response = server.exchange(b"POST /mail/index.html HTTP/1.0\r\nContent-length: %d\r\n\r\n%s"
                               % (len(form), form))
    assert status_line(response) == b"HTTP/1.0 404 File Not Found"
    assert b"<font size=+1>ID error</font><br><br>  " in response
    assert b'<center><hr><a href="/">' in response


def test_login_then_unknown_pop3_server(server):
    # The login passes; no POP3 server is configured, so the mail list
    # answers at once that the server name is unknown.
    form = b"a=taro&b=secret"
    started = time.monotonic()
    response = server.exchange(b"POST /mail/index.html HTTP/1.0\r\nContent-length: %d\r\n\r\n%s"
                               % (len(form), form))
    assert time.monotonic() - started < 5
    assert status_line(response) == b"HTTP/1.0 200 OK"
    assert b"POP3" in response
    assert b"ID error" not in response
    assert b"/mail/logout/index.html?user=taro?check=" in response


def test_challenge_without_credentials(basic_server):
    response = basic_server.exchange(b"GET /mail/index.html HTTP/1.0\r\n\r\n")
    head = response.split(b"\r\n\r\n", 1)[0]
    assert head == (b"HTTP/1.0 401 Unauthorized\r\n"
                    b'WWW-Authenticate: BASIC realm="pop3 user name and password"')
    assert b"ID error" in response


def test_no_challenge_after_refused_credentials(basic_server):
    credentials = base64.b64encode(b"taro:wrong")
    response = basic_server.exchange(b"GET /mail/index.html HTTP/1.0\r\n"
                                     b"Authorization: Basic " + credentials + b"\r\n\r\n")
    assert response.startswith(b"HTTP/1.0 401 Unauthorized\r\n\r\n")
    assert b"WWW-Authenticate" not in response
    assert b"ID error" in response


def test_credentials_let_the_user_in(basic_server):
    credentials = base64.b64encode(b"taro:secret")
    response = basic_server.exchange(b"GET /mail/index.html HTTP/1.0\r\n"
                                     b"Authorization: Basic " + credentials + b"\r\n\r\n")
    assert status_line(response) == b"HTTP/1.0 200 OK"
    assert b"POP3" in response


def test_post_from_another_site_is_not_found(basic_server):
    credentials = base64.b64encode(b"taro:secret")
    form = b"send_to=x@example.com&message=hi"
    response = basic_server.exchange(
        b"POST /mail/write/index.html HTTP/1.0\r\nHost: 127.0.0.1:%d\r\n"
        b"Origin: http://evil.example\r\nAuthorization: Basic %s\r\n"
        b"Content-length: %d\r\n\r\n%s" % (basic_server.port, credentials, len(form), form))
    assert status_line(response) == b"HTTP/1.0 404 File Not Found"
    assert b"File Not Found" in response


def test_head(server):
    os.makedirs(os.path.join(server.home, "html"), exist_ok=True)
    with open(os.path.join(server.home, "html", "note.txt"), "wb") as note:
        note.write(b"twelve bytes")
    response = server.exchange(b"HEAD /mail/index.html HTTP/1.0\r\n\r\n")
    assert status_line(response) == b"HTTP/1.0 404 File Not Found"
    response = server.exchange(b"HEAD /note.txt HTTP/1.0\r\n\r\n")
    assert status_line(response) == b"HTTP/1.0 200 OK"
    assert b"\r\nContent-Type: text/plain\r\n" in response
    assert response.endswith(b"\r\nContent-Length: 12\r\n\r\n")
    response = server.exchange(b"GET /note.txt HTTP/1.0\r\n\r\n")
    assert response.endswith(b"\r\n\r\ntwelve bytes")


def test_request_in_many_small_writes(server):
    request = (b"POST /mail/index.html?lang=eng HTTP/1.0\r\nUser-Agent: Mozilla/4.0\r\n"
               b"Content-length: 14\r\n\r\na=taro&b=wrong")
    with server.connect() as connection:
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        for offset in range(0, len(request), 3):
            connection.sendall(request[offset:offset + 3])
            time.sleep(0.005)
        response = read_until_closed(connection)
    assert status_line(response) == b"HTTP/1.0 404 File Not Found"
    assert b"ID error" in response


def test_silent_client_gets_nothing_and_others_are_served(server):
    with server.connect() as silent:
        silent.settimeout(1.0)
        response = server.exchange(b"GET / HTTP/1.0\r\n\r\n")
        assert status_line(response) == b"HTTP/1.0 200 OK"
        with pytest.raises(socket.timeout):
            silent.recv(1)


def test_second_start_in_the_same_home(server):
    second = subprocess.run([BINARY, "--home", server.home], stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=10)
    assert second.returncode != 0
    assert "すでに起動されています。" in second.stderr.decode()
    assert server.process.poll() is None
    assert status_line(server.exchange(b"GET / HTTP/1.0\r\n\r\n")) == b"HTTP/1.0 200 OK"


def test_sigterm_with_open_and_idle_connections():
    running = Server()
    try:
        idle = running.connect()
        half = running.connect()
        half.sendall(b"GET / HTTP/1.0\r\nUser-Agent: Moz")
        posting = running.connect()
        posting.sendall(b"POST /remote/index.html HTTP/1.0\r\nContent-length: 100\r\n\r\na=b")
        time.sleep(0.2)
        started = time.monotonic()
        running.process.send_signal(signal.SIGTERM)
        assert running.process.wait(timeout=5) == 0
        assert time.monotonic() - started < 3
        for connection in (idle, half, posting):
            assert read_until_closed(connection, limit=2) == b""
            connection.close()
    finally:
        running.stop()


def test_sigint_stops_too(server):
    server.process.send_signal(signal.SIGINT)
    assert server.process.wait(timeout=5) == 0


def test_port_in_use():
    port = free_port()
    home = make_home(port)
    with socket.socket() as taken:
        taken.bind(("0.0.0.0", port))
        taken.listen(1)
        result = subprocess.run([BINARY, "--home", home], stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=10)
    assert result.returncode != 0
    message = result.stderr.decode()
    assert "TCP/IP ポート番号が使用されています。\nポート番号を変更してください。" in message
    assert message.index("使用されています") < message.index("設定ができません。終了します。")


def test_no_settings_file():
    home = tempfile.mkdtemp(prefix="qavo-http-")
    result = subprocess.run([BINARY, "--home", home], stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=10)
    assert result.returncode != 0
    assert "admin init" in result.stderr.decode()
    assert not os.path.exists(os.path.join(home, "qavo.dat"))
