"""The desktop's user editor changes a user's password on the mail server
through Debian's poppassd (run by the harness), and Dovecot then takes the new
password and refuses the old one. The editor is driven by a Qt Test program
on the offscreen platform."""

from __future__ import annotations

import os
import subprocess
from pathlib import Path

import pytest

from mailstack_fixture import unique_account_name
from test_user_pages_poppassd import pop3_login_works

BINARY = os.environ["QAVO_BINARY"]
EDITOR_TEST = Path(BINARY).parent / "tests" / "gui" / "gui_user_editor_poppassd_driver"

pytestmark = pytest.mark.skipif(not EDITOR_TEST.exists(), reason="built without the desktop front end")


def test_the_user_editor_changes_the_password_on_the_server(mail_stack):
    user = unique_account_name()
    mail_stack.add_user(user, "Old-pass-1", pam=True)
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen", QAVO_POPPASSD_SERVER=mail_stack.host,
                       QAVO_POPPASSD_USER=user, QAVO_POPPASSD_OLD="Old-pass-1", QAVO_POPPASSD_NEW="New-pass-2")
    done = subprocess.run([str(EDITOR_TEST)], env=environment, capture_output=True, timeout=180)
    output = done.stdout.decode("utf-8", "replace")
    assert done.returncode == 0, output + done.stderr.decode("utf-8", "replace")
    assert "SKIP" not in output, output
    assert pop3_login_works(mail_stack, user, "New-pass-2")
    assert not pop3_login_works(mail_stack, user, "Old-pass-1")
