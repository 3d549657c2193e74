"""Log records go to standard error, filtered by QUILLET_LOG (errors only by default)."""

import re

import pytest

START_RECORD = "Starting Quillet Desktop Core"
# [2026-12-13T15:30:00.123 info quillet_desktop] text
RECORD = re.compile(r"^\[\S+ (trace|debug|info|warning|error|critical) (\S+)\] (.*)$")


def records(text):
    return [m.groups() for m in map(RECORD.match, text.splitlines()) if m]


@pytest.mark.parametrize("log, start_written", [
    (None, False),                                        # unset: errors only
    ("info", True),
    ("quillet_desktop=info", True),
    ("quillet_desktop::transfer::tcp=debug", False),      # another target only
    ("error", False),
    ("nonsense", False),                                  # unreadable: the default
])
def test_log_filter(start_app, log, start_written):
    app = start_app(log=log)
    app.windows()  # started and set up
    app.stop()
    written = [text for _, _, text in records(app.stderr)]
    assert (START_RECORD in written) == start_written, app.stderr
    assert START_RECORD not in app.stdout
    if log is None:
        assert all(level in ("error", "critical") for level, _, _ in records(app.stderr)), app.stderr
