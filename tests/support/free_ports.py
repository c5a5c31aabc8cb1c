"""Free loopback ports for servers the tests start.

A port the system hands out for bind(0) comes from the range it also uses for
outgoing connections, so under parallel tests some client socket can take it
between the probe and the server's own bind. Ports below that range are never
given to outgoing connections, so they are picked from there.
"""

from __future__ import annotations

import os
import random
import socket
import time
from pathlib import Path


def ephemeral_port_range() -> tuple[int, int]:
    try:
        low, high = Path("/proc/sys/net/ipv4/ip_local_port_range").read_text().split()
        return int(low), int(high)
    except (OSError, ValueError):
        return 32768, 60999


# A port handed out here is kept for one test run: parallel tests probe at
# the same moments, and a port two of them find free at once is then bound
# by both (seen as Dovecot's "Address already in use" at start).
RESERVATIONS = Path("/tmp/qavo-test-ports")
RESERVATION_SECONDS = 30 * 60


def _reserve(port: int) -> bool:
    RESERVATIONS.mkdir(mode=0o777, exist_ok=True)
    mark = RESERVATIONS / str(port)
    try:
        if time.time() - mark.stat().st_mtime > RESERVATION_SECONDS:
            mark.unlink(missing_ok=True)  # left by a run long gone
    except FileNotFoundError:
        pass
    try:
        os.close(os.open(mark, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o644))
        return True
    except FileExistsError:
        return False


def _bindable(host: str, port: int) -> bool:
    # The wildcard address too: a server listening on every address (the
    # gateway does) holds the port for each loopback address as well.
    for address in {host, "0.0.0.0"}:
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
            try:
                probe.bind((address, port))
            except OSError:
                return False
    return True


def free_port(host: str = "127.0.0.1") -> int:
    low, _ = ephemeral_port_range()
    candidates = list(range(10000, max(10001, min(low, 32768))))
    random.SystemRandom().shuffle(candidates)
    for port in candidates[:400]:
        if _bindable(host, port) and _reserve(port):
            return port
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind((host, 0))
        return probe.getsockname()[1]
