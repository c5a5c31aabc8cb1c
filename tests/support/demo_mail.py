#!/usr/bin/env python3
"""A demo mailbox to try the gateway against: run as root, Ctrl-C stops it.

Starts Dovecot (POP3, USER/PASS and APOP) and an SMTP server on loopback with
a demo account whose mailbox holds a few Japanese sample mails, and prints
what to enter in the gateway's settings. It runs from a temporary folder and
never changes the machine's own mail set-up: when no Postfix is installed
(Postfix, exim4 and OpenSMTPD each remove the others, so installing one could
replace the mail transport you have), the SMTP server is aiosmtpd, which
delivers into the same mailbox. Everything it started ends with it.

Needs the Debian packages dovecot-core and dovecot-pop3d, and postfix or
python3-aiosmtpd (poppassd and socat too for --poppassd).
"""

from __future__ import annotations

import argparse
import secrets
import shutil
import signal
import sys
import threading
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import mailstack  # noqa: E402
import sample_mails  # noqa: E402

PACKAGES_HINT = ("apt-get install dovecot-core dovecot-pop3d python3-aiosmtpd"
                 " (and poppassd socat for --poppassd)")


def choose_smtp_server() -> str:
    """Postfix when it is installed already (a second instance from its own
    folder leaves the first alone); otherwise aiosmtpd, so that no mail
    transport has to be installed over the one the machine may have."""
    postfix = shutil.which("postfix") or Path("/usr/sbin/postfix").exists()
    return "postfix" if postfix else "aiosmtpd"


def describe(stack: mailstack.MailStack, user: mailstack.Account,
             pam_user: mailstack.Account | None, count: int) -> str:
    lines = [
        "Demo mail servers are running. Settings for the gateway:",
        f"  POP3 server     {stack.host}  port {stack.pop3_port}  (USER/PASS or APOP)",
        f"  SMTP server     {stack.smtp_host}  port {stack.smtp_port}  ({stack.smtp_kind})",
        f"  POP3 user       {user.name}",
        f"  password        {user.password}",
        f"  mail address    {user.address}",
        f"  {count} sample mails are in the mailbox; mail sent to "
        f"{user.address} arrives there too.",
    ]
    if pam_user is not None:
        lines += [
            f"  poppassd        {stack.host}  port {stack.poppassd_port}",
            f"  system account  {pam_user.name}  password {pam_user.password}"
            "  (a real account for password changes; removed when the demo ends)",
        ]
    lines.append(f"  logs in         {stack.state_dir}")
    lines.append("Press Ctrl-C to stop them.")
    return "\n".join(lines)


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--host", default=None,
                        help="loopback address (default 127.0.0.1, or the first "
                             "with port 106 free for --poppassd)")
    parser.add_argument("--pop3-port", type=int, default=1110)
    parser.add_argument("--smtp-port", type=int, default=1025)
    parser.add_argument("--smtp", choices=("auto", "postfix", "aiosmtpd"), default="auto")
    parser.add_argument("--user", default="demo")
    parser.add_argument("--password", default=None, help="default: a new random one")
    parser.add_argument("--poppassd", action="store_true",
                        help="also run poppassd with a real system account")
    parser.add_argument("--pam-user", default="qvdemo")
    parser.add_argument("--state", default=None,
                        help="state folder (default: a temporary one, removed at the end)")
    args = parser.parse_args(argv)

    smtp = choose_smtp_server() if args.smtp == "auto" else args.smtp
    password = args.password or secrets.token_urlsafe(9)
    host = args.host or (None if args.poppassd else "127.0.0.1")
    try:
        stack = mailstack.start(args.state, host=host, pop3_port=args.pop3_port,
                                smtp_port=args.smtp_port, smtp=smtp,
                                poppassd=args.poppassd, users=[(args.user, password)])
    except mailstack.MailStackError as error:
        print(f"demo_mail: {error}\nPackages it needs: {PACKAGES_HINT}", file=sys.stderr)
        return 1

    stopping = threading.Event()
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, lambda *_: stopping.set())
    try:
        pam_user = None
        if args.poppassd:
            pam_user = stack.add_user(args.pam_user, "Demo-" + secrets.token_hex(4), pam=True)
        samples = sample_mails.build_samples()
        for raw in samples.values():
            stack.deliver(args.user, raw)
        print(describe(stack, stack.accounts[args.user], pam_user, len(samples)), flush=True)
        while not stopping.wait(0.5):
            pass
    except mailstack.MailStackError as error:
        print(f"demo_mail: {error}", file=sys.stderr)
        return 1
    finally:
        stack.stop()
        print("Demo mail servers stopped.", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
