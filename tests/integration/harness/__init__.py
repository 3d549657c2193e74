"""Black-box test harness: labs, the headless program, its automation socket,
and scripted fake peers. See tests/integration/README.md."""

from .app import App, AppStartError
from .automation import AutomationClient, CommandError, Event, Reply
from .lab import Lab, LabError, node_ip, wait_until
from .peer import PeerClosed, PeerConnection, accept
from .stubs import write_stub

__all__ = ["App", "AppStartError", "AutomationClient", "CommandError", "Event", "Reply", "Lab",
           "LabError", "node_ip", "wait_until", "PeerClosed", "PeerConnection", "accept", "write_stub"]
