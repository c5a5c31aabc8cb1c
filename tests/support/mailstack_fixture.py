"""pytest fixtures around tests/support/mailstack.py.

`mail_stack` is one started stack (Postfix, Dovecot, poppassd) per test
module, stopped at the module's end whatever the tests did. Tests add the
users they need with `mail_stack.add_user(...)`; names of system accounts
come from `unique_account_name()`, since test files run at the same time.
"""

from __future__ import annotations

import secrets

import pytest

import mailstack


def unique_account_name(prefix: str = "qvp") -> str:
    """A system account name no other test (or person) is using."""
    return f"{prefix}{secrets.token_hex(4)}"


def started_stack(**options) -> mailstack.MailStack:
    """Starts a stack; a failure to start fails the test with the servers'
    own words rather than skipping it."""
    try:
        return mailstack.start(**options)
    except mailstack.MailStackError as error:
        pytest.fail(f"the mail servers did not start: {error}", pytrace=False)


@pytest.fixture(scope="module")
def mail_stack():
    stack = started_stack()
    try:
        yield stack
    finally:
        stack.stop()
