"""Makes the harness in tests/support importable and its fixtures known."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from mailstack_fixture import mail_stack  # noqa: E402,F401  (a fixture)
