"""`qavo admin` on a pseudo-terminal, for the tests of what it asks and
prints there (passwords without echo, questions, answers)."""

import os
import pty
import select
import subprocess


class AdminTerminal:
    """The program on a pseudo-terminal: what it prints, and typing after a prompt."""

    def __init__(self, binary, home, *args):
        self.master, slave = pty.openpty()
        self.process = subprocess.Popen([binary, "--home", str(home), "admin", *args],
                                        stdin=slave, stdout=slave, stderr=slave, close_fds=True)
        os.close(slave)
        self.seen = b""

    def wait_for(self, text):
        wanted = text.encode("utf-8")
        while wanted not in self.seen:
            ready, _, _ = select.select([self.master], [], [], 30)
            assert ready, f"no {text!r} in {self.seen!r}"
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                chunk = b""
            assert chunk, f"no {text!r} in {self.seen!r}"
            self.seen += chunk

    def type(self, prompt, line):
        self.wait_for(prompt)
        os.write(self.master, line.encode("utf-8") + b"\n")

    def finish(self):
        while True:
            ready, _, _ = select.select([self.master], [], [], 30)
            try:
                chunk = os.read(self.master, 4096) if ready else b""
            except OSError:
                chunk = b""
            if not chunk:
                break
            self.seen += chunk
        status = self.process.wait(timeout=30)
        os.close(self.master)
        return status, self.seen.decode("utf-8", "replace")
