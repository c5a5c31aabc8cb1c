"""scripts/demo.sh as a service manager, `kill` or `timeout` stops it (one
SIGTERM to the script) and as Ctrl-C stops it (SIGINT to the terminal's
group): either stops the gateway and the mail servers it started."""

from __future__ import annotations

import os
import queue
import re
import signal
import socket
import subprocess
import threading
import time
from pathlib import Path

import pytest

from free_ports import free_port

SOURCE = Path(os.environ.get("QAVO_SOURCE_DIR", Path(__file__).resolve().parents[2]))


def listening(port: int) -> bool:
    try:
        socket.create_connection(("127.0.0.1", port), timeout=2).close()
        return True
    except OSError:
        return False


@pytest.mark.parametrize("stop", ["sigterm-to-the-script", "ctrl-c-to-the-terminal-group"])
def test_stopping_the_demo_stops_the_mail_servers_too(tmp_path, stop):
    http_port = free_port()
    env = dict(os.environ, QAVO_PORT=str(http_port), QAVO_DEMO_HOME=str(tmp_path / "home"))
    # A session of its own, so that whatever is left can be cleaned up by its id.
    demo = subprocess.Popen(["bash", str(SOURCE / "scripts" / "demo.sh")], cwd=SOURCE, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            start_new_session=True)
    lines: "queue.Queue[str | None]" = queue.Queue()

    def pump():
        for line in demo.stdout:
            lines.put(line.rstrip("\n"))
        lines.put(None)
    threading.Thread(target=pump, daemon=True).start()
    seen: list[str] = []
    try:
        deadline = time.monotonic() + 600
        while not any("Press Ctrl-C to stop everything" in l for l in seen):
            assert time.monotonic() < deadline, seen
            line = lines.get(timeout=600)
            assert line is not None, f"the demo ended early: {seen}"
            seen.append(line)
        ports = re.search(r"POP3 port (\d+), SMTP port (\d+)", "\n".join(seen))
        pop3_port, smtp_port = int(ports[1]), int(ports[2])
        assert all(listening(p) for p in (http_port, pop3_port, smtp_port))

        if stop == "sigterm-to-the-script":
            demo.send_signal(signal.SIGTERM)  # to the script alone, as `kill PID` does
        else:
            os.killpg(demo.pid, signal.SIGINT)  # the terminal's foreground group
        demo.wait(timeout=90)
        deadline = time.monotonic() + 30
        while any(listening(p) for p in (http_port, pop3_port, smtp_port)):
            assert time.monotonic() < deadline, "a server outlived the demo"
            time.sleep(0.2)
    finally:
        if demo.poll() is None:
            demo.kill()
            demo.wait()
        try:
            os.killpg(demo.pid, signal.SIGKILL)  # the session started above, if anything is left
        except ProcessLookupError:
            pass
        # Mail servers the demo left behind run in sessions of their own.
        for line in seen:
            if "logs in" in line and Path(line.split()[-1]).exists():
                subprocess.run(["/usr/bin/python3", str(SOURCE / "tests/support/mailstack.py"), "stop",
                                "--state", line.split()[-1]], timeout=60)
