#!/usr/bin/env python3
"""Real mail servers on loopback for the integration tests and the demo.

Run as root. In a short state folder of its own this starts:

* Dovecot serving POP3 only (USER/PASS and APOP) on one loopback address,
  with a passwd-file of plaintext passwords (what APOP needs) and, after it,
  PAM for real system accounts;
* an SMTP server delivering into the maildirs that Dovecot serves: Postfix
  from a configuration folder of its own, or aiosmtpd where Postfix must not
  be used (the demo on a machine with another mail transport);
* Debian's poppassd under socat on port 106 of the same address, changing the
  PAM password of the system accounts that Dovecot also accepts.

Nothing of the machine's own mail set-up is read or changed: every daemon
runs from files in the state folder and is stopped by the pid recorded when
it was started. The only things made outside the state folder are the system
account that owns the maildirs ("qvmail", made once and kept), a PAM service
file of its own (/etc/pam.d/qavo-mailstack, for stacks with poppassd), lock
files /tmp/qv-host-*.lock, and the system accounts asked for with
add_user(..., pam=True), which stop() removes again.

Timing: a user added to a running stack can log in within about a second
(Dovecot looks at its passwd-file at most once a second; add_user waits for
it); a failed login is answered within half a second; poppassd applies the
machine's password rules (pam_unix "obscure") to new passwords.

As a module::

    stack = mailstack.start(users=[("alice", "secret")])
    stack.add_user("carol", "pw-1234", pam=True)   # poppassd can change it
    stack.deliver("alice", raw_message_bytes)
    ...
    stack.stop()

From a shell (prints the addresses as JSON; the daemons keep running)::

    mailstack.py start [--state DIR] [--host ADDR] [--pop3-port N]
                       [--smtp-port N] [--smtp postfix|aiosmtpd] [--no-poppassd]
                       [--user NAME:PASSWORD] [--pam-user NAME:PASSWORD]
    mailstack.py add-user --state DIR NAME PASSWORD [--pam]
    mailstack.py deliver --state DIR USER FILE...
    mailstack.py stop --state DIR
"""

from __future__ import annotations

import argparse
import atexit
import contextlib
import dataclasses
import errno
import fcntl
import grp
import json
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path
from typing import Iterable, Optional, Sequence

import free_ports
import mail_tls

DEFAULT_DOMAIN = "qavo.test"
POPPASSD_PORT = 106  # fixed by the protocol
STORAGE_ACCOUNT = "qvmail"
# Written into the GECOS field of every system account made for a test, so a
# later run can recognise (and only then remove) accounts a crashed run left.
PAM_ACCOUNT_MARKER = "qavo mailstack test account"
# Dovecot checks system accounts through this PAM service: pam_unix without
# its pause after a failure, since tests fail logins on purpose and every
# failed passwd-file login is asked of PAM too.
PAM_SERVICE = "qavo-mailstack"
PAM_SERVICE_TEXT = """# Made by the Qavo test harness (tests/support/mailstack.py): Dovecot of a
# test mail stack checks system accounts through it.
auth     required  pam_unix.so nodelay
account  required  pam_unix.so
"""
REFUSED_RECIPIENT_LOCAL = "refuse-rcpt"
REFUSED_DATA_LOCAL = "refuse-data"
STACK_FILE = "stack.json"
READY_TIMEOUT = 20.0
STOP_TIMEOUT = 10.0

# The whole of 127/8 is loopback on Linux. 127.0.0.1 comes first; the others
# let several stacks (or a busy 127.0.0.1:106) coexist, one poppassd each.
HOST_CANDIDATES = ["127.0.0.1"] + [f"127.0.106.{n}" for n in range(1, 255)]

# Unix socket paths are limited to about 100 bytes, and Dovecot's longest
# socket lies about 40 bytes below the state folder.
MAX_STATE_DIR_LENGTH = 50

_SYSTEM_NAME = re.compile(r"^[a-z_][a-z0-9_-]{0,30}$")
_MAIL_NAME = re.compile(r"^[A-Za-z0-9_][A-Za-z0-9._+-]{0,39}$")


class MailStackError(RuntimeError):
    """A server could not be set up, started or reached."""


@dataclasses.dataclass
class Account:
    """One mailbox. A PAM account is a real system account: poppassd can
    change its password, APOP cannot work for it (no plaintext password)."""

    name: str
    password: str
    address: str
    pam: bool = False
    # True when this stack made the system account (and stop() removes it).
    system_account_made: bool = False

    @property
    def apop(self) -> bool:
        return not self.pam


# --------------------------------------------------------------------------
# Small helpers
# --------------------------------------------------------------------------

def _run(argv: Sequence[str], *, input_text: Optional[str] = None,
         check: bool = True) -> subprocess.CompletedProcess:
    result = subprocess.run(list(argv), input=input_text, text=True,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if check and result.returncode != 0:
        raise MailStackError(
            f"{' '.join(argv)} failed ({result.returncode}): "
            f"{(result.stderr or result.stdout).strip()}")
    return result


def _need_root() -> None:
    if os.geteuid() != 0:
        raise MailStackError("the mail servers must be started as root")


def _find_program(name: str, *extra_dirs: str) -> str:
    path = shutil.which(name) or next(
        (str(Path(d) / name) for d in extra_dirs if (Path(d) / name).exists()), None)
    if path is None:
        raise MailStackError(
            f"{name} is not installed; run scripts/setup.sh (it installs the "
            "packages listed in scripts/packages.txt)")
    return path


def _write_text(path: Path, text: str, mode: int = 0o644, group: int = -1) -> None:
    """Writes a new file beside the old one and renames it over, so a reader
    sees either the old or the new content, and a new inode and time."""
    temporary = path.with_name(path.name + ".new")
    temporary.write_text(text)
    os.chmod(temporary, mode)
    if group != -1:
        os.chown(temporary, -1, group)
    os.replace(temporary, path)


def _tail(path: Path, lines: int = 30) -> str:
    try:
        return "\n".join(path.read_text(errors="replace").splitlines()[-lines:])
    except OSError:
        return "(no log)"


def _port_free(host: str, port: int) -> bool:
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind((host, port))
        except OSError:
            return False
    return True


def _free_port(host: str) -> int:
    return free_ports.free_port(host)


def read_greeting(host: str, port: int, timeout: float = 5.0) -> str:
    """Connects and returns the server's first line (without CR LF)."""
    with socket.create_connection((host, port), timeout=timeout) as conn:
        data = b""
        while b"\n" not in data:
            chunk = conn.recv(1024)
            if not chunk:
                break
            data += chunk
    return data.split(b"\n", 1)[0].rstrip(b"\r").decode("latin-1")


def wait_for_greeting(host: str, port: int, prefix: str, *,
                      alive=lambda: True, timeout: float = READY_TIMEOUT) -> str:
    """Waits until host:port answers with a first line beginning `prefix`."""
    deadline = time.monotonic() + timeout
    last = "no answer"
    while time.monotonic() < deadline:
        if not alive():
            raise MailStackError(f"the server for {host}:{port} ended ({last})")
        try:
            line = read_greeting(host, port)
            if line.startswith(prefix):
                return line
            last = f"greeting {line!r}"
        except OSError as error:
            last = str(error)
        time.sleep(0.05)
    raise MailStackError(f"{host}:{port} did not greet with {prefix!r} ({last})")


# --------------------------------------------------------------------------
# Processes: started here, recognised and stopped by pid
# --------------------------------------------------------------------------

def _process_text(pid: int) -> Optional[str]:
    """The command line and working folder of a live process, or None."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat:
            if stat.read().rsplit(b")", 1)[1].split()[0] == b"Z":
                return None
        cmdline = Path(f"/proc/{pid}/cmdline").read_bytes().replace(b"\0", b" ")
        cwd = os.readlink(f"/proc/{pid}/cwd")
    except (OSError, IndexError):
        return None
    return cmdline.decode(errors="replace") + " " + cwd


def _is_ours(pid: int, marker: str) -> bool:
    text = _process_text(pid)
    return text is not None and marker in text


def _group_alive(pgid: int) -> bool:
    """Whether a process of the group still runs (zombies left to init do
    not count: they cannot be signalled and hold nothing open)."""
    for entry in os.scandir("/proc"):
        if not entry.name.isdigit():
            continue
        try:
            with open(f"/proc/{entry.name}/stat", "rb") as stat:
                fields = stat.read().rsplit(b")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if len(fields) > 2 and fields[0] != b"Z" and int(fields[2]) == pgid:
            return True
    return False


def _stop_process(pid: int, marker: str, group: bool,
                  child: Optional[subprocess.Popen] = None) -> None:
    """Ends one process this harness started (only if it still is the one:
    its command line or working folder holds `marker`), then the rest of its
    process group, which it leads."""
    ours = _is_ours(pid, marker)
    # A group whose leader is gone entirely is still this harness's group:
    # Linux gives no new process a pid that is in use as a group id. A live
    # leader that is not ours means the pid was reused: leave that group.
    group = group and (ours or not Path(f"/proc/{pid}").exists())
    if ours:
        # The whole group at once: a Dovecot master told alone waits seconds
        # for its children to go.
        with contextlib.suppress(ProcessLookupError):
            if group:
                os.killpg(pid, signal.SIGTERM)
            else:
                os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + STOP_TIMEOUT
        while time.monotonic() < deadline:
            if child is not None and child.poll() is not None:
                break
            if _process_text(pid) is None:
                break
            time.sleep(0.02)
        else:
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)
    if child is not None:
        with contextlib.suppress(subprocess.TimeoutExpired):
            child.wait(timeout=STOP_TIMEOUT)
    if group:
        # What is left are children of the process: socat's poppassd
        # sessions, Dovecot's or Postfix's workers.
        for sig in (signal.SIGTERM, signal.SIGKILL):
            if not _group_alive(pid):
                break
            with contextlib.suppress(ProcessLookupError):
                os.killpg(pid, sig)
            deadline = time.monotonic() + 2.0
            while _group_alive(pid) and time.monotonic() < deadline:
                time.sleep(0.02)


# --------------------------------------------------------------------------
# Accounts of the machine
# --------------------------------------------------------------------------

_accounts_guard = threading.RLock()
_accounts_depth = 0
_accounts_fd = -1
_storage_ids: Optional[tuple[int, int]] = None


@contextlib.contextmanager
def machine_accounts_lock():
    """Serialises every change to the machine's accounts and PAM files among
    the stacks of all processes (tests run side by side): useradd and userdel
    running at the same moment can leave the account files inconsistent.
    Re-entrant within a process."""
    global _accounts_depth, _accounts_fd
    with _accounts_guard:
        if _accounts_depth == 0:
            fd = os.open(Path(tempfile.gettempdir()) / "qv-accounts.lock",
                         os.O_RDWR | os.O_CREAT, 0o644)
            fcntl.flock(fd, fcntl.LOCK_EX)
            _accounts_fd = fd
        _accounts_depth += 1
        try:
            yield
        finally:
            _accounts_depth -= 1
            if _accounts_depth == 0:
                os.close(_accounts_fd)
                _accounts_fd = -1


def _account_tool(argv: Sequence[str], input_text: Optional[str] = None,
                  check: bool = True) -> subprocess.CompletedProcess:
    """Runs useradd, userdel or chpasswd under machine_accounts_lock(),
    waiting while some other program holds the lock on the account files."""
    with machine_accounts_lock():
        return _account_tool_locked(argv, input_text, check)


def _account_tool_locked(argv: Sequence[str], input_text: Optional[str],
                         check: bool) -> subprocess.CompletedProcess:
    deadline = time.monotonic() + 15.0
    while True:
        result = _run(argv, input_text=input_text, check=False)
        if result.returncode == 0 or "lock" not in result.stderr.lower() \
                or time.monotonic() > deadline:
            break
        time.sleep(0.1)
    if check and result.returncode != 0:
        raise MailStackError(f"{' '.join(argv)} failed ({result.returncode}): "
                             f"{result.stderr.strip()}")
    return result


def storage_ids() -> tuple[int, int]:
    """uid and gid of the system account that owns every maildir (made the
    first time; a dedicated account, so no real user's files are touched)."""
    global _storage_ids
    if _storage_ids is not None:
        return _storage_ids
    with machine_accounts_lock():
        try:
            entry = pwd.getpwnam(STORAGE_ACCOUNT)
        except KeyError:
            _account_tool([_find_program("useradd", "/usr/sbin"), "--system",
                           "--user-group", "--no-create-home", "--home-dir",
                           "/nonexistent", "--shell", "/usr/sbin/nologin",
                           "--comment", "qavo test mail storage", STORAGE_ACCOUNT])
            entry = pwd.getpwnam(STORAGE_ACCOUNT)
    _storage_ids = (entry.pw_uid, entry.pw_gid)
    return _storage_ids


def ensure_pam_service() -> None:
    """Installs the PAM service file Dovecot uses for system accounts
    (a file of its own; no existing PAM configuration is changed)."""
    path = Path("/etc/pam.d") / PAM_SERVICE
    with machine_accounts_lock():
        if not path.exists() or path.read_text() != PAM_SERVICE_TEXT:
            _write_text(path, PAM_SERVICE_TEXT, 0o644)


def remove_stale_pam_accounts() -> list[str]:
    """Removes system accounts that an earlier run made and could not remove
    (its state folder, their home's parent, is gone). Returns their names."""
    removed = []
    with machine_accounts_lock():
        for entry in pwd.getpwall():
            if entry.pw_gecos == PAM_ACCOUNT_MARKER and not Path(entry.pw_dir).parent.exists():
                if _account_tool([_find_program("userdel", "/usr/sbin"), entry.pw_name],
                                 check=False).returncode == 0:
                    removed.append(entry.pw_name)
    return removed


# --------------------------------------------------------------------------
# Maildir delivery
# --------------------------------------------------------------------------

_stamp_lock = threading.Lock()
_last_stamp = (0, 0)
_sequence = 0


def _next_maildir_name() -> str:
    """A maildir file name whose leading seconds and microseconds grow with
    every delivery of this process: Dovecot numbers new mail in that order."""
    global _last_stamp, _sequence
    with _stamp_lock:
        now_us = time.time_ns() // 1000
        seconds, micros = divmod(now_us, 1_000_000)
        if (seconds, micros) <= _last_stamp:
            seconds, micros = _last_stamp
            micros += 1
            if micros == 1_000_000:
                seconds, micros = seconds + 1, 0
        _last_stamp = (seconds, micros)
        _sequence += 1
        return f"{seconds}.M{micros:06d}P{os.getpid()}Q{_sequence}.mailstack"


def _maildir_sort_key(name: str) -> tuple[int, int, str]:
    match = re.match(r"^(\d+)\.(?:M(\d+))?", name)
    if not match:
        return (0, 0, name)
    return (int(match.group(1)), int(match.group(2) or 0), name)


def make_maildir(path: Path, uid: int, gid: int) -> None:
    for folder in (path.parent, path, path / "cur", path / "new", path / "tmp"):
        folder.mkdir(mode=0o700, exist_ok=True)
        os.chown(folder, uid, gid)


def deliver_to_maildir(maildir: Path, raw: bytes, uid: int, gid: int) -> Path:
    """Stores one message the way a delivery agent does (tmp/, then a rename
    into new/). CR LF line ends become LF, the maildir convention that Postfix
    follows too; Dovecot sends CR LF again."""
    name = _next_maildir_name()
    temporary = maildir / "tmp" / name
    final = maildir / "new" / name
    with open(temporary, "wb") as out:
        out.write(raw.replace(b"\r\n", b"\n"))
    os.chown(temporary, uid, gid)
    os.chmod(temporary, 0o600)
    os.rename(temporary, final)
    return final


def maildir_messages(maildir: Path) -> list[Path]:
    """Files of a maildir (new and cur) in the order Dovecot numbers them."""
    files = [p for sub in ("new", "cur") for p in (maildir / sub).glob("*")
             if p.is_file()]
    return sorted(files, key=lambda p: _maildir_sort_key(p.name))


# --------------------------------------------------------------------------
# Configuration texts
# --------------------------------------------------------------------------

def _dovecot_conf(s: "MailStack", uid: int, gid: int) -> str:
    d = s.state_dir / "dovecot"
    pam_passdb = "" if not s.pam_accounts else f"""# Real system accounts, whose passwords poppassd changes.
passdb {{
  driver = pam
  args = {PAM_SERVICE}
}}
"""
    conf = f"""# Generated by tests/support/mailstack.py: POP3 only, loopback only.
instance_name = {s.instance_name}
base_dir = {d}/run
state_dir = {d}/lib
log_path = {d}/dovecot.log
protocols = pop3
listen = {s.host}
ssl = no
# Plaintext logins over loopback: the gateway speaks USER/PASS without TLS.
disable_plaintext_auth = no
auth_mechanisms = plain apop
auth_verbose = yes
# Failed logins are answered at once: tests make many on purpose.
auth_failure_delay = 0
auth_cache_size = 0
default_internal_user = dovecot
default_login_user = dovenull
first_valid_uid = {uid}
last_valid_uid = {uid}
first_valid_gid = {gid}
last_valid_gid = {gid}
mail_location = maildir:~/Maildir
pop3_uidl_format = %08Xu%08Xv

# Plaintext passwords, so APOP works; a new line is seen within a second.
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {d}/passwd
}}
{pam_passdb}userdb {{
  driver = passwd-file
  args = username_format=%u {d}/users
}}

service pop3-login {{
  inet_listener pop3 {{
    address = {s.host}
    port = {s.pop3_port}
  }}
  inet_listener pop3s {{
    port = 0
  }}
}}
# Without this socket the authentication process adds no growing delay
# after failed logins from one address.
service anvil {{
  unix_listener anvil-auth-penalty {{
    mode = 0
  }}
}}
"""
    if s.tls:
        conf = conf.replace("ssl = no\n", "").replace("auth_mechanisms = plain apop\n", "")
        conf = conf.replace("  inet_listener pop3s {\n    port = 0\n",
                            f"  inet_listener pop3s {{\n    address = {s.host}\n"
                            f"    port = {s.pop3s_port}\n    ssl = yes\n")
        conf += mail_tls.dovecot_settings(s.tls_dir, "postfix")
    return conf


def _postfix_main_cf(s: "MailStack", uid: int, gid: int) -> str:
    p = s.state_dir / "postfix"
    conf = p / "conf"
    no_outside = "error:this test server delivers nowhere but its own maildirs"
    return f"""# Generated by tests/support/mailstack.py: loopback only, delivers only
# into the maildirs that the Dovecot of the same stack serves.
compatibility_level = 3.6
queue_directory = {p}/spool
data_directory = {p}/data
meta_directory = /etc/postfix
mail_owner = postfix
setgid_group = postdrop
syslog_name = postfix-{s.instance_name}
maillog_file = {p}/maillog
maillog_file_prefixes = {p}
mymydomain = {s.domain}
myorigin = {s.domain}
mydestination =
inet_interfaces = loopback-only
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
relay_domains =
relayhost =
local_recipient_maps =
local_transport = {no_outside}
default_transport = {no_outside}
relay_transport = {no_outside}
alias_maps =
alias_database =
biff = no
smtputf8_enable = no
smtp_dns_support_level = disabled
smtpd_peername_lookup = no
smtpd_banner = $myhostname ESMTP
message_size_limit = 52428800
maximal_queue_lifetime = 0
bounce_queue_lifetime = 0
virtual_mailbox_domains = {s.domain}
virtual_mailbox_base = {s.state_dir}/mail
virtual_mailbox_maps = hash:{conf}/mailboxes
virtual_mailbox_limit = 0
virtual_minimum_uid = {uid}
virtual_uid_maps = static:{uid}
virtual_gid_maps = static:{gid}
# Unknown users get 550 (the default code for a virtual mailbox domain);
# {REFUSED_RECIPIENT_LOCAL}@ is refused on purpose at RCPT TO.
unknown_virtual_mailbox_reject_code = 550
smtpd_relay_restrictions = reject_unauth_destination
smtpd_recipient_restrictions = check_recipient_access hash:{conf}/refused_recipients
# A message whose To or Cc names {REFUSED_DATA_LOCAL}@ is refused after its data.
header_checks = regexp:{conf}/header_checks
""" + (mail_tls.postfix_main_settings(s.tls_dir, s.state_dir / "dovecot" / "run" / "auth-postfix")
       if s.tls else "")


_POSTFIX_MASTER_CF = """# Generated by tests/support/mailstack.py: no chroot, one smtpd listener.
{listen} inet n - n - - smtpd
pickup    unix  n       -       n       60      1       pickup
cleanup   unix  n       -       n       -       0       cleanup
qmgr      unix  n       -       n       300     1       qmgr
rewrite   unix  -       -       n       -       -       trivial-rewrite
bounce    unix  -       -       n       -       0       bounce
defer     unix  -       -       n       -       0       bounce
trace     unix  -       -       n       -       0       bounce
verify    unix  -       -       n       -       1       verify
flush     unix  n       -       n       1000?   0       flush
proxymap  unix  -       -       n       -       -       proxymap
proxywrite unix -       -       n       -       1       proxymap
smtp      unix  -       -       n       -       -       smtp
relay     unix  -       -       n       -       -       smtp
showq     unix  n       -       n       -       -       showq
error     unix  -       -       n       -       -       error
retry     unix  -       -       n       -       -       error
discard   unix  -       -       n       -       -       discard
local     unix  -       n       n       -       -       local
virtual   unix  -       n       n       -       -       virtual
lmtp      unix  -       -       n       -       -       lmtp
anvil     unix  -       -       n       -       1       anvil
scache    unix  -       -       n       -       1       scache
postlog   unix-dgram n  -       n       -       1       postlogd
"""


# --------------------------------------------------------------------------
# The stack
# --------------------------------------------------------------------------

class MailStack:
    """A started (or described) set of mail servers; see start()."""

    def __init__(self, state_dir: Path, *, host: str, pop3_port: int,
                 smtp_port: int, smtp_kind: str, poppassd: bool, domain: str,
                 made_state_dir: bool, tls: bool = False, pop3s_port: int = 0,
                 submission_port: int = 0, smtps_port: int = 0) -> None:
        self.state_dir = state_dir
        self.host = host
        self.pop3_port = pop3_port
        self.smtp_host = host
        self.smtp_port = smtp_port
        self.smtp_kind = smtp_kind
        self.poppassd_port: Optional[int] = POPPASSD_PORT if poppassd else None
        # System accounts (checked through PAM) come with poppassd only.
        self.pam_accounts = poppassd
        self.domain = domain
        self.instance_name = "qv-" + state_dir.name.removeprefix("qv-")[:20]
        self.made_state_dir = made_state_dir
        # With TLS (mail_tls.py): POP3S, submission and SMTPS; STLS on the
        # plain POP3 port. Port 0 means no such listener.
        self.tls = tls
        self.pop3s_port = pop3s_port
        self.submission_port = submission_port
        self.smtps_port = smtps_port
        self.accounts: dict[str, Account] = {}
        # name -> {"pid": int, "marker": str, "group": bool}
        self.processes: dict[str, dict] = {}
        self._children: dict[int, subprocess.Popen] = {}
        self._host_lock: Optional[int] = None
        self._running = False
        self._stopped = False

    # ---- addresses -------------------------------------------------------

    @property
    def refused_recipient(self) -> str:
        """Gets "550" at RCPT TO."""
        return f"{REFUSED_RECIPIENT_LOCAL}@{self.domain}"

    @property
    def refused_data_recipient(self) -> str:
        """Accepted at RCPT TO; a message whose To or Cc header names it is
        refused with 550 after its data."""
        return f"{REFUSED_DATA_LOCAL}@{self.domain}"

    def address(self, user: str) -> str:
        return f"{user}@{self.domain}"

    @property
    def tls_dir(self) -> Path:
        return self.state_dir / "tls"

    @property
    def ca_file(self) -> Path:
        """The CA that signed the servers' certificate."""
        return self.tls_dir / "ca.crt"

    @property
    def untrusted_ca_file(self) -> Path:
        """A CA that signed nothing the servers present."""
        return self.tls_dir / "untrusted-ca.crt"

    @property
    def wrong_name_certificate(self) -> tuple[Path, Path]:
        """A certificate (and key) of the test CA for another name."""
        return self.tls_dir / "wrong-name.crt", self.tls_dir / "wrong-name.key"

    @property
    def dovecot_log(self) -> Path:
        return self.state_dir / "dovecot" / "dovecot.log"

    @property
    def postfix_log(self) -> Path:
        return self.state_dir / "postfix" / "maillog"

    def maildir(self, user: str) -> Path:
        return self.state_dir / "mail" / user / "Maildir"

    def pids(self) -> dict[str, int]:
        return {name: info["pid"] for name, info in self.processes.items()}

    def info(self) -> dict:
        """What a client needs, as plain data (also the CLI's output)."""
        return {
            "state_dir": str(self.state_dir),
            "pop3_host": self.host,
            "pop3_port": self.pop3_port,
            "smtp_host": self.smtp_host,
            "smtp_port": self.smtp_port,
            "smtp_server": self.smtp_kind,
            "poppassd_port": self.poppassd_port,
            "tls": self.tls,
            "pop3s_port": self.pop3s_port,
            "submission_port": self.submission_port,
            "smtps_port": self.smtps_port,
            "ca_file": str(self.ca_file) if self.tls else None,
            "domain": self.domain,
            "refused_recipient": self.refused_recipient,
            "refused_data_recipient": self.refused_data_recipient,
            "users": [{"name": a.name, "password": a.password,
                       "address": a.address, "apop": a.apop, "pam": a.pam}
                      for a in self.accounts.values()],
            "pids": self.pids(),
        }

    # ---- accounts --------------------------------------------------------

    def add_user(self, name: str, password: str, *, pam: bool = False,
                 apop: Optional[bool] = None) -> Account:
        """Adds a mailbox. With pam=True a real system account of that name is
        made (useradd + chpasswd, home in the state folder), checked by
        Dovecot through PAM and changeable through poppassd; otherwise the
        user is in Dovecot's passwd-file with a plaintext password, so APOP
        works. On a running stack this returns once Dovecot accepts the login
        (it re-reads its passwd-file at most once a second)."""
        if apop is not None and apop == pam:
            raise ValueError("a user is either an APOP-capable passwd-file user or a PAM account")
        if name in self.accounts:
            raise MailStackError(f"user {name} exists already")
        if name in (REFUSED_RECIPIENT_LOCAL, REFUSED_DATA_LOCAL):
            raise ValueError(f"{name} is reserved for refusals")
        if any(c in password for c in "\r\n\0"):
            raise ValueError("a password cannot hold line ends or NUL")
        if pam:
            if not self.pam_accounts:
                raise MailStackError("this stack was started without poppassd and PAM")
            if not _SYSTEM_NAME.match(name):
                raise ValueError(f"{name!r} is not a valid system account name")
        else:
            if not _MAIL_NAME.match(name):
                raise ValueError(f"{name!r} is not a valid mailbox name")
            if ":" in password:
                raise ValueError("a passwd-file password cannot hold ':'")
        account = Account(name=name, password=password,
                          address=self.address(name), pam=pam)
        uid, gid = storage_ids()
        make_maildir(self.maildir(name), uid, gid)
        if pam:
            self._make_system_account(account)
        self.accounts[name] = account
        self._write_account_files()
        if self._running:
            self._wait_login_accepted(account)
        return account

    def _make_system_account(self, account: Account) -> None:
        home = self.state_dir / "home" / account.name
        home.parent.mkdir(mode=0o755, exist_ok=True)
        with machine_accounts_lock():
            try:
                pwd.getpwnam(account.name)
            except KeyError:
                pass
            else:  # never take over a real person's account
                raise MailStackError(
                    f"system account {account.name} exists already; choose another name")
            _account_tool([_find_program("useradd", "/usr/sbin"), "--user-group",
                           "--no-create-home", "--home-dir", str(home),
                           "--shell", "/usr/sbin/nologin", "--comment", PAM_ACCOUNT_MARKER,
                           account.name])
            try:
                entry = pwd.getpwnam(account.name)
                home.mkdir(mode=0o700, exist_ok=True)
                os.chown(home, entry.pw_uid, entry.pw_gid)
                _account_tool([_find_program("chpasswd", "/usr/sbin")],
                              input_text=f"{account.name}:{account.password}\n")
            except BaseException:
                _account_tool([_find_program("userdel", "/usr/sbin"), account.name],
                              check=False)
                raise
        account.system_account_made = True

    def pam_password_is(self, name: str, password: str) -> bool:
        """Whether PAM accepts this password of a system account, asked
        through Dovecot's authentication (what a POP3 login sees)."""
        return self._auth_login(name, password)

    def _auth_login(self, name: str, password: str) -> bool:
        result = _run([_find_program("doveadm", "/usr/bin"), "-c", str(self._dovecot_conf_path),
                       "auth", "login", "-x", "service=pop3", name, password],
                      check=False)
        return result.returncode == 0

    def _wait_login_accepted(self, account: Account) -> None:
        deadline = time.monotonic() + 5.0
        while not self._auth_login(account.name, account.password):
            if time.monotonic() > deadline:
                raise MailStackError(
                    f"Dovecot does not accept the new user {account.name}:\n"
                    + _tail(self.state_dir / "dovecot" / "dovecot.log"))
            time.sleep(0.1)

    def _write_account_files(self) -> None:
        uid, gid = storage_ids()
        d = self.state_dir / "dovecot"
        passwd = "".join(f"{a.name}:{{PLAIN}}{a.password}\n"
                         for a in self.accounts.values() if not a.pam)
        users = "".join(f"{a.name}::{uid}:{gid}::{self.maildir(a.name).parent}::\n"
                        for a in self.accounts.values())
        # Dovecot's authentication process (user dovecot) reads the file.
        _write_text(d / "passwd", passwd, 0o640, group=grp.getgrnam("dovecot").gr_gid)
        _write_text(d / "users", users, 0o644)
        self._write_smtp_tables()
        self._save()

    def _write_smtp_tables(self) -> None:
        if self.smtp_kind != "postfix":
            return  # aiosmtpd reads the account list itself
        entries = {a.address: f"{a.name}/Maildir/" for a in self.accounts.values()}
        entries[self.refused_data_recipient] = f"{REFUSED_DATA_LOCAL}/Maildir/"
        self._postmap("mailboxes", "".join(f"{k} {v}\n" for k, v in entries.items()))

    def _postmap(self, table: str, text: str) -> None:
        """Builds an indexed table and renames it into place: Postfix daemons
        notice the replaced file and restart before their next connection."""
        conf = self.state_dir / "postfix" / "conf"
        source = conf / f"{table}.build"
        source.write_text(text)
        _run([_find_program("postmap", "/usr/sbin"), "-c", str(conf), f"hash:{source}"])
        os.replace(conf / f"{table}.build.db", conf / f"{table}.db")
        os.replace(source, conf / table)

    # ---- mail ------------------------------------------------------------

    def deliver(self, user: str, raw: bytes) -> Path:
        """Puts a prepared message straight into the user's maildir."""
        if user not in self.accounts:
            raise MailStackError(f"no user {user}")
        uid, gid = storage_ids()
        return deliver_to_maildir(self.maildir(user), raw, uid, gid)

    def messages(self, user: str) -> list[bytes]:
        """The user's stored messages, in the order Dovecot numbers them."""
        return [p.read_bytes() for p in maildir_messages(self.maildir(user))]

    def wait_for_messages(self, user: str, count: int,
                          timeout: float = 15.0) -> list[bytes]:
        """Waits until the maildir holds at least `count` messages (SMTP
        servers deliver after they answered the data)."""
        deadline = time.monotonic() + timeout
        while True:
            found = self.messages(user)
            if len(found) >= count:
                return found
            if time.monotonic() > deadline:
                raise MailStackError(
                    f"{user} has {len(found)} of {count} messages after {timeout} s:\n"
                    + self._smtp_log_tail())
            time.sleep(0.05)

    def _smtp_log_tail(self) -> str:
        if self.smtp_kind == "postfix":
            return _tail(self.state_dir / "postfix" / "maillog")
        return _tail(self.state_dir / "aiosmtpd.log")

    # ---- persistence -----------------------------------------------------

    @property
    def _dovecot_conf_path(self) -> Path:
        return self.state_dir / "dovecot" / "dovecot.conf"

    def _save(self) -> None:
        data = {
            "host": self.host, "pop3_port": self.pop3_port,
            "smtp_port": self.smtp_port, "smtp_kind": self.smtp_kind,
            "poppassd": self.poppassd_port is not None, "domain": self.domain,
            "made_state_dir": self.made_state_dir,
            "tls": self.tls, "pop3s_port": self.pop3s_port,
            "submission_port": self.submission_port, "smtps_port": self.smtps_port,
            "accounts": [dataclasses.asdict(a) for a in self.accounts.values()],
            "processes": self.processes,
        }
        _write_text(self.state_dir / STACK_FILE, json.dumps(data, indent=1), 0o600)

    @classmethod
    def load(cls, state_dir: Path) -> "MailStack":
        """The stack described in a state folder (for the CLI)."""
        data = json.loads((state_dir / STACK_FILE).read_text())
        stack = cls(state_dir, host=data["host"], pop3_port=data["pop3_port"],
                    smtp_port=data["smtp_port"], smtp_kind=data["smtp_kind"],
                    poppassd=data["poppassd"], domain=data["domain"],
                    made_state_dir=data["made_state_dir"], tls=data.get("tls", False),
                    pop3s_port=data.get("pop3s_port", 0),
                    submission_port=data.get("submission_port", 0),
                    smtps_port=data.get("smtps_port", 0))
        stack.accounts = {a["name"]: Account(**a) for a in data["accounts"]}
        stack.processes = data["processes"]
        stack._running = bool(stack.processes)
        return stack

    # ---- starting --------------------------------------------------------

    def _spawn(self, name: str, argv: list[str], log: Path, marker: str) -> subprocess.Popen:
        with open(log, "ab") as log_file:
            child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log_file,
                                     stderr=subprocess.STDOUT, start_new_session=True,
                                     cwd=self.state_dir)
        self._children[child.pid] = child
        self.processes[name] = {"pid": child.pid, "marker": marker, "group": True}
        self._save()
        return child

    def _start_poppassd(self) -> None:
        poppassd = _find_program("poppassd", "/usr/sbin")
        socat = _find_program("socat")
        argv = [socat, f"TCP-LISTEN:{POPPASSD_PORT},bind={self.host},fork,reuseaddr",
                f"EXEC:{poppassd}"]
        child = self._spawn("poppassd", argv, self.state_dir / "poppassd.log",
                            f"bind={self.host},")
        wait_for_greeting(self.host, POPPASSD_PORT, "200",
                          alive=lambda: child.poll() is None)

    def _configure(self) -> None:
        """Writes every server's configuration into the state folder."""
        uid, gid = storage_ids()
        d = self.state_dir / "dovecot"
        for sub in ("run", "lib"):
            (d / sub).mkdir(mode=0o755, exist_ok=True)
        if self.tls:
            mail_tls.make_certificates(self.tls_dir, self.host)
        _write_text(self._dovecot_conf_path, _dovecot_conf(self, uid, gid))
        if self.smtp_kind != "postfix":
            return
        # The configuration folder holds only root's files, apart from the
        # spool and the data folder (Postfix's start checks the ownership).
        p = self.state_dir / "postfix"
        for sub in ("conf", "spool", "data"):
            (p / sub).mkdir(mode=0o755, exist_ok=True)
        os.chown(p / "data", pwd.getpwnam("postfix").pw_uid, 0)
        _write_text(p / "conf" / "main.cf", _postfix_main_cf(self, uid, gid))
        master = _POSTFIX_MASTER_CF.format(listen=f"{self.smtp_host}:{self.smtp_port}")
        if self.tls:
            master += mail_tls.postfix_master_listeners(self.smtp_host, self.submission_port,
                                                       self.smtps_port)
        _write_text(p / "conf" / "master.cf", master)
        _write_text(p / "conf" / "header_checks",
                    f"/^(To|Cc):.*{re.escape(self.refused_data_recipient)}/ "
                    "REJECT message refused on purpose\n")
        self._postmap("refused_recipients",
                      f"{self.refused_recipient} 550 5.1.1 recipient refused on purpose\n")

    def _start_dovecot(self) -> None:
        d = self.state_dir / "dovecot"
        dovecot = _find_program("dovecot", "/usr/sbin")
        child = self._spawn("dovecot", [dovecot, "-F", "-c", str(self._dovecot_conf_path)],
                            d / "dovecot.out", str(self._dovecot_conf_path))
        try:
            greeting = wait_for_greeting(self.host, self.pop3_port, "+OK",
                                         alive=lambda: child.poll() is None)
        except MailStackError as error:
            raise MailStackError(f"{error}\n{_tail(d / 'dovecot.out')}\n"
                                 f"{_tail(d / 'dovecot.log')}") from None
        if "<" not in greeting:
            raise MailStackError(f"Dovecot offers no APOP: {greeting!r}")

    def _start_postfix(self) -> None:
        p = self.state_dir / "postfix"
        postfix = _find_program("postfix", "/usr/sbin")
        result = _run([postfix, "-c", str(p / "conf"), "start"], check=False)
        if result.returncode != 0:
            raise MailStackError(f"postfix start failed: {result.stderr.strip()}\n"
                                 + _tail(p / "maillog"))
        pid_file = p / "spool" / "pid" / "master.pid"
        pid = int(pid_file.read_text().split()[0])
        # The master daemon runs in the spool folder, which tells it apart.
        self.processes["postfix"] = {"pid": pid, "marker": str(p / "spool"), "group": True}
        self._save()
        try:
            wait_for_greeting(self.smtp_host, self.smtp_port, "220",
                              alive=lambda: _process_text(pid) is not None)
        except MailStackError as error:
            raise MailStackError(f"{error}\n{_tail(p / 'maillog')}") from None

    def _start_aiosmtpd(self) -> None:
        python = aiosmtpd_python()
        argv = [python, str(Path(__file__).resolve()), "serve-smtp",
                "--state", str(self.state_dir)]
        child = self._spawn("aiosmtpd", argv, self.state_dir / "aiosmtpd.log",
                            str(self.state_dir))
        try:
            wait_for_greeting(self.smtp_host, self.smtp_port, "220",
                              alive=lambda: child.poll() is None)
        except MailStackError as error:
            raise MailStackError(f"{error}\n{_tail(self.state_dir / 'aiosmtpd.log')}") from None

    def _start_all(self) -> None:
        if self.poppassd_port is not None:
            self._start_poppassd()
        self._start_dovecot()
        if self.smtp_kind == "postfix":
            self._start_postfix()
        else:
            self._start_aiosmtpd()
        if self.tls:
            wait_for_greeting(self.smtp_host, self.submission_port, "220")
        self._running = True
        self._save()

    def wait_ready(self) -> None:
        """Checks every server answers with its greeting."""
        wait_for_greeting(self.host, self.pop3_port, "+OK")
        wait_for_greeting(self.smtp_host, self.smtp_port, "220")
        if self.poppassd_port is not None:
            wait_for_greeting(self.host, self.poppassd_port, "200")

    # ---- stopping --------------------------------------------------------

    def stop(self, *, keep_state: Optional[bool] = None) -> None:
        """Ends every process this stack started (by pid), removes the system
        accounts it made, and removes the state folder if start() made it
        (kept when keep_state is true or QAVO_KEEP_MAILSTACK is set)."""
        if self._stopped:
            return
        self._stopped = True
        for name in ("aiosmtpd", "postfix", "dovecot", "poppassd"):
            info = self.processes.get(name)
            if info is None:
                continue
            _stop_process(info["pid"], info["marker"], info["group"],
                          self._children.get(info["pid"]))
        self.processes.clear()
        self._running = False
        for account in self.accounts.values():
            if account.system_account_made:
                _account_tool([_find_program("userdel", "/usr/sbin"), account.name],
                              check=False)
                account.system_account_made = False
        if self._host_lock is not None:
            os.close(self._host_lock)
            self._host_lock = None
        if keep_state is None:
            keep_state = bool(os.environ.get("QAVO_KEEP_MAILSTACK"))
        if self.made_state_dir and not keep_state:
            shutil.rmtree(self.state_dir, ignore_errors=True)
        elif self.state_dir.exists():
            self._save()

    def __enter__(self) -> "MailStack":
        return self

    def __exit__(self, *exc) -> None:
        self.stop()


# --------------------------------------------------------------------------
# Choosing the loopback address
# --------------------------------------------------------------------------

def _lock_host(host: str) -> Optional[int]:
    """A lock held while this process uses `host`, so stacks started at the
    same moment pick different addresses."""
    path = Path(tempfile.gettempdir()) / f"qv-host-{host}.lock"
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o644)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError as error:
        os.close(fd)
        if error.errno in (errno.EAGAIN, errno.EACCES):
            return None
        raise
    return fd


def _choose_host(wanted: Optional[str], need_poppassd: bool) -> tuple[str, Optional[int]]:
    """The loopback address of a new stack and the lock that keeps it; only
    poppassd's fixed port needs an address of its own."""
    if not need_poppassd:
        return wanted or HOST_CANDIDATES[0], None
    for host in [wanted] if wanted else HOST_CANDIDATES:
        fd = _lock_host(host)
        if fd is None:
            continue
        if _port_free(host, POPPASSD_PORT):
            return host, fd
        os.close(fd)
    if wanted:
        raise MailStackError(f"port {POPPASSD_PORT} of {wanted} is in use")
    raise MailStackError(
        f"port {POPPASSD_PORT} is in use on every loopback address tried "
        "(a service listening on 0.0.0.0:106 blocks them all)")


def aiosmtpd_python() -> str:
    """An interpreter that has aiosmtpd (Debian's python3-aiosmtpd installs
    it for /usr/bin/python3, which need not be the python3 on PATH)."""
    for python in (sys.executable, "/usr/bin/python3"):
        if python and Path(python).exists() and subprocess.run(
                [python, "-c", "import aiosmtpd"], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL).returncode == 0:
            return python
    raise MailStackError("aiosmtpd is not installed (Debian package python3-aiosmtpd)")


# --------------------------------------------------------------------------
# start()
# --------------------------------------------------------------------------

def start(state_dir: Optional[os.PathLike | str] = None, *, host: Optional[str] = None,
          pop3_port: int = 0, smtp_port: int = 0, smtp: str = "postfix",
          poppassd: bool = True, domain: str = DEFAULT_DOMAIN,
          users: Iterable[tuple] = (), tls: bool = False) -> MailStack:
    """Starts Dovecot, the SMTP server ("postfix" or "aiosmtpd") and, unless
    poppassd=False, poppassd, all on one loopback address, and returns when
    each greets. Ports 0 are chosen free. `users` are (name, password) or
    (name, password, pam) and are added before Dovecot starts, so they can
    log in at once. With tls=True the stack also serves STLS, POP3S,
    submission and SMTPS with AUTH (mail_tls.py; Postfix only). On failure
    everything started is stopped again."""
    _need_root()
    if smtp not in ("postfix", "aiosmtpd"):
        raise ValueError("smtp is 'postfix' or 'aiosmtpd'")
    if tls and smtp != "postfix":
        raise ValueError("TLS and AUTH come from Postfix")
    made = state_dir is None
    if made:
        path = Path(tempfile.mkdtemp(prefix="qv-", dir="/tmp"))
    else:
        path = Path(state_dir).absolute()
        if (path / STACK_FILE).exists():
            old = MailStack.load(path)
            if any(_is_ours(i["pid"], i["marker"]) for i in old.processes.values()):
                raise MailStackError(f"a stack is running in {path}; stop it first")
        path.mkdir(parents=True, exist_ok=True)
    if len(str(path)) > MAX_STATE_DIR_LENGTH:
        raise MailStackError(f"state folder {path} is too long for unix sockets")
    if str(path).startswith("/root"):
        raise MailStackError("the state folder must be outside /root "
                             "(the daemons' users must enter it)")
    os.chmod(path, 0o755)
    for sub in ("dovecot", "postfix", "mail"):
        (path / sub).mkdir(mode=0o755, exist_ok=True)
    uid, gid = storage_ids()
    os.chown(path / "mail", uid, gid)
    os.chmod(path / "mail", 0o700)
    if poppassd:
        ensure_pam_service()
        remove_stale_pam_accounts()

    chosen_host, lock = _choose_host(host, poppassd)
    stack = MailStack(path, host=chosen_host,
                      pop3_port=pop3_port or _free_port(chosen_host),
                      smtp_port=smtp_port or _free_port(chosen_host),
                      smtp_kind=smtp, poppassd=poppassd, domain=domain,
                      made_state_dir=made, tls=tls,
                      pop3s_port=_free_port(chosen_host) if tls else 0,
                      submission_port=_free_port(chosen_host) if tls else 0,
                      smtps_port=_free_port(chosen_host) if tls else 0)
    stack._host_lock = lock
    try:
        stack._configure()
        stack._write_account_files()
        for entry in users:
            name, password, *rest = entry
            stack.add_user(name, password, pam=bool(rest and rest[0]))
        stack._start_all()
    except BaseException:
        stack.stop()
        raise
    atexit.register(stack.stop)
    return stack


# --------------------------------------------------------------------------
# The aiosmtpd server (a child process of its own)
# --------------------------------------------------------------------------

def serve_smtp(state_dir: Path) -> None:
    """A real SMTP server (aiosmtpd) delivering into the stack's maildirs,
    with the same answers as the Postfix set-up: 550 for unknown users and
    the refused recipient, 550 after the data for a message to the refused
    data recipient, 554 for other domains."""
    import asyncio
    from email.parser import BytesHeaderParser
    from aiosmtpd.controller import Controller

    stack = MailStack.load(state_dir)
    uid, gid = storage_ids()
    refused_data = stack.refused_data_recipient.lower()

    def account_for(address: str) -> Optional[Account]:
        accounts = MailStack.load(state_dir).accounts  # re-read: users added later
        local, _, dom = address.lower().partition("@")
        return next((a for a in accounts.values()
                     if a.name.lower() == local and dom == stack.domain), None)

    class Handler:
        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            lowered = address.lower()
            if not lowered.endswith("@" + stack.domain):
                return "554 5.7.1 relay access denied"
            if lowered == stack.refused_recipient:
                return "550 5.1.1 recipient refused on purpose"
            if lowered != refused_data and account_for(address) is None:
                return "550 5.1.1 user unknown"
            envelope.rcpt_tos.append(address)
            return "250 2.1.5 OK"

        async def handle_DATA(self, server, session, envelope):
            headers = BytesHeaderParser().parsebytes(envelope.original_content)
            named = " ".join(str(headers.get_all(h, [])) for h in ("To", "Cc")).lower()
            if refused_data in named:
                return "550 5.7.1 message refused on purpose"
            for recipient in envelope.rcpt_tos:
                account = account_for(recipient)
                if account is None:
                    continue
                prefix = (f"Return-Path: <{envelope.mail_from}>\r\n"
                          f"Delivered-To: {account.address}\r\n").encode()
                deliver_to_maildir(stack.maildir(account.name),
                                   prefix + envelope.original_content, uid, gid)
            return "250 2.0.0 OK: queued"

    controller = Controller(Handler(), hostname=stack.smtp_host, port=stack.smtp_port,
                            server_hostname=f"mail.{stack.domain}",
                            data_size_limit=52428800)
    controller.start()
    stopped = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stopped.set())
    signal.signal(signal.SIGINT, lambda *_: stopped.set())
    stopped.wait()
    controller.stop()
    del asyncio


# --------------------------------------------------------------------------
# Command line
# --------------------------------------------------------------------------

def _name_password(text: str) -> tuple[str, str]:
    name, sep, password = text.partition(":")
    if not sep:
        raise argparse.ArgumentTypeError("expected NAME:PASSWORD")
    return name, password


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    begin = commands.add_parser("start", help="start a stack and print its addresses")
    begin.add_argument("--state", help="state folder (default: a new one in /tmp)")
    begin.add_argument("--host", help="loopback address (default: the first free one)")
    begin.add_argument("--pop3-port", type=int, default=0)
    begin.add_argument("--smtp-port", type=int, default=0)
    begin.add_argument("--smtp", choices=("postfix", "aiosmtpd"), default="postfix")
    begin.add_argument("--no-poppassd", action="store_true")
    begin.add_argument("--tls", action="store_true",
                       help="also STLS, POP3S, submission and SMTPS with AUTH")
    begin.add_argument("--domain", default=DEFAULT_DOMAIN)
    begin.add_argument("--user", action="append", type=_name_password, default=[],
                       metavar="NAME:PASSWORD")
    begin.add_argument("--pam-user", action="append", type=_name_password, default=[],
                       metavar="NAME:PASSWORD")
    add = commands.add_parser("add-user", help="add a mailbox to a running stack")
    add.add_argument("--state", required=True)
    add.add_argument("name")
    add.add_argument("password")
    add.add_argument("--pam", action="store_true")
    put = commands.add_parser("deliver", help="put message files into a maildir")
    put.add_argument("--state", required=True)
    put.add_argument("user")
    put.add_argument("files", nargs="+")
    end = commands.add_parser("stop", help="stop a stack")
    end.add_argument("--state", required=True)
    end.add_argument("--keep-state", action="store_true")
    serve = commands.add_parser("serve-smtp", help=argparse.SUPPRESS)
    serve.add_argument("--state", required=True)
    args = parser.parse_args(argv)

    try:
        if args.command == "start":
            users = [(n, p) for n, p in args.user] + [(n, p, True) for n, p in args.pam_user]
            stack = start(args.state, host=args.host, pop3_port=args.pop3_port,
                          smtp_port=args.smtp_port, smtp=args.smtp,
                          poppassd=not args.no_poppassd, domain=args.domain,
                          users=users, tls=args.tls)
            atexit.unregister(stack.stop)  # the daemons outlive this command
            if stack._host_lock is not None:
                os.close(stack._host_lock)
                stack._host_lock = None
            print(json.dumps(stack.info(), indent=1))
        elif args.command == "add-user":
            stack = MailStack.load(Path(args.state).absolute())
            stack.add_user(args.name, args.password, pam=args.pam)
        elif args.command == "deliver":
            stack = MailStack.load(Path(args.state).absolute())
            for name in args.files:
                print(stack.deliver(args.user, Path(name).read_bytes()))
        elif args.command == "stop":
            stack = MailStack.load(Path(args.state).absolute())
            stack.stop(keep_state=args.keep_state)
        elif args.command == "serve-smtp":
            serve_smtp(Path(args.state).absolute())
    except MailStackError as error:
        print(f"mailstack: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
