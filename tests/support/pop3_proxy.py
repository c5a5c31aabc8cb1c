"""A POP3 relay between the gateway and the real Dovecot, on loopback.

It passes every byte on unchanged and records the commands the client sent,
so tests can count what the gateway asked for (a second visit to an
unchanged mail list sends no TOP). On request it misbehaves as a mail server
can: it stops answering once a given command was sent (the server stalls),
or it closes both connections part-way through the reply to a command (the
server goes away in the middle of a message); and it can pass a command on
changed (a password that the server then refuses), and leave a capability
out of the answer to CAPA (a server that cannot pipeline).

    proxy = Pop3Proxy(stack.host, stack.pop3_port)
    ... the gateway's pop3_server/pop3_port are proxy.host/proxy.port ...
    proxy.count("TOP")
    proxy.stall_after("TOP 2 ")
    proxy.close_during("RETR", after_bytes=80)
    proxy.rewrite("PASS ", "PASS wrong")
    proxy.drop_reply_line("STLS")      # a server whose CAPA lacks STLS
    proxy.hide_capability("PIPELINING")
    proxy.stop()
"""

from __future__ import annotations

import selectors
import socket
import threading
from typing import Optional

from loopback_relay import LoopbackRelay


class Pop3Proxy(LoopbackRelay):
    def __init__(self, upstream_host: str, upstream_port: int) -> None:
        super().__init__(upstream_host, upstream_port, backlog=16)
        self._commands: list[str] = []
        self._sessions = 0
        self._stall_word: Optional[str] = None
        self._close_word: Optional[str] = None
        self._close_after = 0
        self._rewrites: dict[str, str] = {}
        self._dropped_lines: set[bytes] = set()
        self._hidden: set[bytes] = set()
        self._start()

    # ---- what the client sent ------------------------------------------

    def commands(self) -> list[str]:
        with self._lock:
            return list(self._commands)

    def count(self, word: str) -> int:
        return sum(1 for c in self.commands() if c.startswith(word))

    def forget(self) -> None:
        with self._lock:
            self._commands.clear()

    def sessions(self) -> int:
        with self._lock:
            return self._sessions

    # ---- misbehaviour ------------------------------------------------------

    def stall_after(self, word: Optional[str]) -> None:
        """Once a command beginning with `word` was sent, nothing more of the
        server's answers reaches the client (None: behave again)."""
        with self._lock:
            self._stall_word = word

    def close_during(self, word: Optional[str], after_bytes: int = 0) -> None:
        """The reply to a command beginning with `word` is cut after
        `after_bytes` bytes and both connections are closed."""
        with self._lock:
            self._close_word = word
            self._close_after = after_bytes

    def rewrite(self, word: str, command: Optional[str]) -> None:
        """A command beginning with `word` reaches the server as `command`
        (None: unchanged again). The recorded command is the client's."""
        with self._lock:
            if command is None:
                self._rewrites.pop(word, None)
            else:
                self._rewrites[word] = command

    def drop_reply_line(self, line: str) -> None:
        """Every line of the server's answers that is exactly `line` never
        reaches the client."""
        with self._lock:
            self._dropped_lines.add(line.encode("latin-1"))

    def _without_dropped_lines(self, data: bytes, carry: bytes) -> tuple[bytes, bytes]:
        """What of `data` (after `carry`, an unfinished line) goes to the
        client, and the new unfinished line."""
        with self._lock:
            dropped = set(self._dropped_lines)
        if not dropped:
            return carry + data, b""
        *lines, rest = (carry + data).split(b"\r\n")
        kept = b"".join(line + b"\r\n" for line in lines if line not in dropped)
        return kept, rest

    def hide_capability(self, name: str) -> None:
        """The answer to CAPA reaches the client without the line `name`."""
        with self._lock:
            self._hidden.add(name.encode("latin-1"))

    def _without_hidden(self, data: bytes, last_command: str) -> bytes:
        # The answer to CAPA is short and comes in one piece from Dovecot.
        if last_command.upper() != "CAPA":
            return data
        with self._lock:
            hidden = set(self._hidden)
        for name in hidden:
            data = data.replace(b"\r\n" + name + b"\r\n", b"\r\n")
        return data

    # ---- the relay -------------------------------------------------------

    def _serve_client(self, client: socket.socket) -> None:
        with self._lock:
            self._sessions += 1
        self._relay(client)

    def _relay(self, client: socket.socket) -> None:
        try:
            server = socket.create_connection(self.upstream, timeout=10)
        except OSError:
            client.close()
            return
        server.settimeout(None)
        selector = selectors.DefaultSelector()
        selector.register(client, selectors.EVENT_READ, "client")
        selector.register(server, selectors.EVENT_READ, "server")
        pending = b""
        unfinished = b""  # of the server's last bytes, when lines are dropped
        stalled = False
        cutting = False  # the reply being read is to be cut
        reply_bytes = 0
        last_command = ""
        try:
            while self._running:
                events = selector.select(timeout=0.2)
                for key, _ in events:
                    data = key.fileobj.recv(65536)
                    if not data:
                        return
                    if key.data == "client":
                        pending += data
                        while b"\r\n" in pending:
                            line, pending = pending.split(b"\r\n", 1)
                            command = line.decode("latin-1")
                            last_command = command
                            with self._lock:
                                self._commands.append(command)
                                if self._stall_word and command.startswith(self._stall_word):
                                    stalled = True
                                if self._close_word and command.startswith(self._close_word):
                                    cutting, reply_bytes = True, 0
                                sent = next((new for word, new in self._rewrites.items()
                                             if command.startswith(word)), command)
                            server.sendall(sent.encode("latin-1") + b"\r\n")
                    elif not stalled:
                        if cutting:
                            room = self._close_after - reply_bytes
                            client.sendall(data[:max(room, 0)])
                            reply_bytes += len(data)
                            if reply_bytes >= self._close_after:
                                return
                        else:
                            data = self._without_hidden(data, last_command)
                            data, unfinished = self._without_dropped_lines(data, unfinished)
                            client.sendall(data)
        except OSError:
            return
        finally:
            selector.close()
            for end in (client, server):
                try:
                    end.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                end.close()
