"""Where the repository, the lab tool and the built programs are."""

import os
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]
NETLAB = REPO / "tools" / "netlab" / "netlab"
PYTHON = "/usr/bin/python3"


def build_dir() -> Path:
    """$QUILLET_BUILD, else build/release of this checkout."""
    value = os.environ.get("QUILLET_BUILD")
    return Path(value).resolve() if value else REPO / "build" / "release"


def headless_binary() -> Path:
    return build_dir() / "src" / "app" / "quillet-headless"
