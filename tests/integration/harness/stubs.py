"""Stub programs put first on the program's PATH (e.g. xdg-open, reg)."""

import stat
from pathlib import Path


def write_stub(folder: Path, name: str, body: str) -> Path:
    """Writes an executable shell script NAME into FOLDER (a "#!/bin/sh" line is added).
    A stub that records its arguments: write_stub(d, "xdg-open", 'printf "%s\\n" "$@" > "$0.args"\\n')"""
    path = Path(folder) / name
    path.write_text("#!/bin/sh\n" + body)
    path.chmod(path.stat().st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    return path
