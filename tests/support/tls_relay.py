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

from loopback_relay import LoopbackRelay


class TlsRelay(LoopbackRelay):
    def __init__(self, certificate: Path, key: Path, upstream_host: str, upstream_port: int) -> None:
        super().__init__(upstream_host, upstream_port, backlog=8)
        self._context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._context.load_cert_chain(str(certificate), str(key))
        self.handshakes_failed: list[str] = []
        self.received = b""  # every byte a client sent inside TLS
        self._start()

    def _serve_client(self, raw: socket.socket) -> None:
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
