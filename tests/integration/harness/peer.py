"""Scripted fake peers: line-protocol connections from or to a lab node.

    listener = lab.tcp_listen(2, 45821)              # a peer in node 2
    conn = PeerConnection(lab.tcp_connect(2, app.ip, 45821))
    conn.send_msg({"type": "discovery_ping", ...})
    answer = conn.expect("discovery_pong")
    incoming = accept(listener)                      # the program connects to us

Messages are written as compact JSON, one per line; reading accepts what the
program writes and hands back dicts. Reads default to 30 s: a loaded machine
may take seconds to answer (short limits are for checks that nothing comes).
"""

import json
import select
import socket
import time


class PeerClosed(Exception):
    """The other side ended the connection."""


class PeerConnection:
    def __init__(self, sock: socket.socket):
        self.sock = sock
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self._buffer = b""
        self._eof = False

    @property
    def peer_ip(self) -> str:
        return self.sock.getpeername()[0]

    # ---- writing ---------------------------------------------------------------

    def send_raw(self, data: bytes):
        self.sock.sendall(data)

    def send_line(self, text: str):
        self.send_raw(text.encode() + b"\n")

    def send_msg(self, message: dict):
        self.send_line(json.dumps(message, separators=(",", ":"), ensure_ascii=False))

    # ---- reading ---------------------------------------------------------------

    def recv_line(self, timeout: float = 30.0):
        """The next line without its end (a carriage return before it removed),
        or None when the program closed the connection first."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self._buffer:
            if self._eof:
                return None
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"no line within {timeout} s (have {self._buffer[:200]!r})")
            ready, _, _ = select.select([self.sock], [], [], left)
            if not ready:
                continue
            try:
                data = self.sock.recv(1 << 20)
            except ConnectionResetError:
                data = b""
            if not data:
                self._eof = True
            self._buffer += data
        line, _, self._buffer = self._buffer.partition(b"\n")
        return line.rstrip(b"\r").decode()

    def recv_msg(self, timeout: float = 30.0) -> dict:
        """The next non-empty line as JSON; PeerClosed at the end of the stream."""
        deadline = time.monotonic() + timeout
        while True:
            line = self.recv_line(max(0.0, deadline - time.monotonic()))
            if line is None:
                raise PeerClosed("connection closed by the program")
            if line.strip():
                return json.loads(line)

    def expect(self, message_type: str, timeout: float = 30.0, skip=("ping",)) -> dict:
        """The next message, which must have "type" MESSAGE_TYPE; messages whose
        type is in SKIP (keep-alives) are passed over."""
        deadline = time.monotonic() + timeout
        while True:
            message = self.recv_msg(max(0.0, deadline - time.monotonic()))
            if message.get("type") in skip and message.get("type") != message_type:
                continue
            if message.get("type") != message_type:
                raise AssertionError(f"expected {message_type}, got {message!r}")
            return message

    def wait_closed(self, timeout: float = 30.0) -> bool:
        """True when the program ends the connection within TIMEOUT (lines that
        arrive meanwhile are dropped)."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                if self.recv_line(max(0.0, deadline - time.monotonic())) is None:
                    return True
            except TimeoutError:
                return False

    # ---- ending ---------------------------------------------------------------

    def shutdown_write(self):
        self.sock.shutdown(socket.SHUT_WR)

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def accept(listener: socket.socket, timeout: float = 30.0) -> PeerConnection:
    """The next connection to a listening lab socket."""
    listener.settimeout(timeout)
    try:
        sock, _ = listener.accept()
    finally:
        listener.settimeout(None)
    sock.settimeout(None)
    return PeerConnection(sock)
