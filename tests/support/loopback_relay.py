"""The listening half that the harness's relays share: a loopback port of
its own, one thread per client, and a stop that ends them all. A relay says
what to do with each client in `_serve_client` and calls `_start()` once its
own state is ready."""

from __future__ import annotations

import socket
import threading


class LoopbackRelay:
    def __init__(self, upstream_host: str, upstream_port: int, backlog: int) -> None:
        self.upstream = (upstream_host, upstream_port)
        self.host = "127.0.0.1"
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind((self.host, 0))
        self._listener.listen(backlog)
        self.port = self._listener.getsockname()[1]
        self._lock = threading.Lock()
        self._running = True
        self._threads: list[threading.Thread] = []
        self._accepter = threading.Thread(target=self._accept, daemon=True)

    def _start(self) -> None:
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

    def _serve_client(self, client: socket.socket) -> None:
        raise NotImplementedError

    def _accept(self) -> None:
        while self._running:
            try:
                client, _ = self._listener.accept()
            except OSError:
                return
            thread = threading.Thread(target=self._serve_client, args=(client,), daemon=True)
            self._threads.append(thread)
            thread.start()
