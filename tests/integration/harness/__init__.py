"""Black-box test harness: labs, the headless program, its automation socket,
and scripted fake peers. See tests/integration/README.md."""

from .app import LOOPBACK_RESOLVER, App, AppStartError
from .automation import AutomationClient, CommandError, Event, Reply
from .fake_update_service import Answer, Certificates, FakeUpdateService, Request, make_certificates
from .lab import Lab, LabError, node_ip, wait_until
from .peer import PeerClosed, PeerConnection, accept
from .session_bus import FakeFileManager, SessionBus
from .stubs import write_stub

__all__ = ["App", "AppStartError", "LOOPBACK_RESOLVER", "AutomationClient", "CommandError", "Event",
           "Reply", "Answer", "Certificates", "FakeUpdateService", "Request", "make_certificates", "Lab",
           "LabError", "node_ip", "wait_until", "PeerClosed", "PeerConnection", "accept", "write_stub",
           "SessionBus", "FakeFileManager"]
