#!/usr/bin/env python3
"""The messages in a user's maildir of a test mail stack, parsed with the
email package and printed as JSON, for tests written in other languages
(the browser tests):

    mail_inspect.py --state /tmp/qv-XXXXXXXX USER [--wait COUNT]

Each message gives its decoded Subject, From, To, Cc, Bcc, In-Reply-To and
References, its text (the first text/plain part, decoded) and its
attachments (file name, size, SHA-256 of the decoded bytes).
"""

from __future__ import annotations

import argparse
import hashlib
import json
import sys
from email import message_from_bytes, policy
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import mailstack  # noqa: E402


def describe(raw: bytes) -> dict:
    mail = message_from_bytes(raw, policy=policy.default)
    text = None
    files = []
    for part in mail.walk():
        if part.is_multipart():
            continue
        name = part.get_filename()
        if name is not None:
            data = part.get_payload(decode=True) or b""
            files.append({"name": name, "size": len(data), "sha256": hashlib.sha256(data).hexdigest(),
                          "type": part.get_content_type()})
        elif text is None and part.get_content_type() == "text/plain":
            text = part.get_content()
    headers = {key: (str(mail[key]) if mail[key] is not None else None)
               for key in ("Subject", "From", "To", "Cc", "Bcc", "In-Reply-To", "References", "Message-Id")}
    return {"headers": headers, "text": text, "files": files}


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--state", required=True)
    parser.add_argument("user")
    parser.add_argument("--wait", type=int, default=0, help="wait until the maildir holds this many messages")
    args = parser.parse_args(argv)
    stack = mailstack.MailStack.load(Path(args.state))
    found = stack.wait_for_messages(args.user, args.wait) if args.wait else stack.messages(args.user)
    print(json.dumps([describe(raw) for raw in found], ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
