"""Free loopback ports for servers the tests start.

A port the system hands out for bind(0) comes from the range it also uses for
outgoing connections, so under parallel tests some client socket can take it
between the probe and the server's own bind. Ports below that range are never
given to outgoing connections, so they are picked from there.
"""

from __future__ import annotations

import random
import socket
from pathlib import Path


def ephemeral_port_range() -> tuple[int, int]:
    try:
        low, high = Path("/proc/sys/net/ipv4/ip_local_port_range").read_text().split()
        return int(low), int(high)
    except (OSError, ValueError):
        return 32768, 60999


def free_port(host: str = "127.0.0.1") -> int:
    low, _ = ephemeral_port_range()
    candidates = list(range(10000, max(10001, min(low, 32768))))
    random.SystemRandom().shuffle(candidates)
    for port in candidates[:200]:
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
            try:
                probe.bind((host, port))
            except OSError:
                continue
            return port
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind((host, 0))
        return probe.getsockname()[1]
