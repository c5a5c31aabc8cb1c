"""A TLS server on loopback that presents a certificate of the test's
choosing and passes what it decrypts on to a plain mail server port.

It stands in for a mail server whose certificate is wrong (made out to
another name): a client that checks the certificate ends the handshake, and
the relay records that no byte of the client's ever arrived.

    relay = TlsRelay(certificate, key, upstream_host, upstream_port)
    ... the gateway's server and port are relay.host/relay.port ...
    relay.handshakes_failed, relay.received
    relay.stop()
"""

from __future__ import annotations

import selectors
import socket
import ssl
import threading
from pathlib import Path


class TlsRelay:
    def __init__(self, certificate: Path, key: Path, upstream_host: str, upstream_port: int) -> None:
        self.upstream = (upstream_host, upstream_port)
        self.host = "127.0.0.1"
        self._context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._context.load_cert_chain(str(certificate), str(key))
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind((self.host, 0))
        self._listener.listen(8)
        self.port = self._listener.getsockname()[1]
        self._lock = threading.Lock()
        self.handshakes_failed: list[str] = []
        self.received = b""  # every byte a client sent inside TLS
        self._running = True
        self._threads: list[threading.Thread] = []
        self._accepter = threading.Thread(target=self._accept, daemon=True)
        self._accepter.start()

    def stop(self) -> None:
        self._running = False
        try:
            self._listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._listener.close()
        self._accepter.join(timeout=5)
        for thread in self._threads:
            thread.join(timeout=5)

    def _accept(self) -> None:
        while self._running:
            try:
                client, _ = self._listener.accept()
            except OSError:
                return
            thread = threading.Thread(target=self._serve, args=(client,), daemon=True)
            self._threads.append(thread)
            thread.start()

    def _serve(self, raw: socket.socket) -> None:
        raw.settimeout(10)
        try:
            client = self._context.wrap_socket(raw, server_side=True)
        except (ssl.SSLError, OSError) as error:
            with self._lock:
                self.handshakes_failed.append(str(error))
            raw.close()
            return
        try:
            server = socket.create_connection(self.upstream, timeout=10)
        except OSError:
            client.close()
            return
        self._relay(client, server)

    def _relay(self, client: ssl.SSLSocket, server: socket.socket) -> None:
        selector = selectors.DefaultSelector()
        selector.register(client, selectors.EVENT_READ, "client")
        selector.register(server, selectors.EVENT_READ, "server")
        try:
            while self._running:
                for key, _ in selector.select(timeout=0.2):
                    data = key.fileobj.recv(65536)
                    if not data:
                        return
                    if key.data == "client":
                        with self._lock:
                            self.received += data
                        server.sendall(data)
                    else:
                        client.sendall(data)
        except (ssl.SSLError, OSError):
            return
        finally:
            selector.close()
            for end in (client, server):
                end.close()
