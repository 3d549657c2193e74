"""A scripted phone in a lab node: it answers the program's subnet probe, takes
its connection request, receives the files the program sends (slowly, so the
screens can be seen mid-transfer) and can offer files of its own on the same
connection. Built on the integration harness's peer and transfer steps."""
import json
import socket
import threading

from harness import PeerConnection
from transfer_steps import push_file, read_line, take

PORT = 45821


class ScriptedPhone:
    def __init__(self, lab, node: int, name: str, ack_delay: float = 0.0):
        self.name = name
        self.ack_delay = ack_delay
        self.requests = []          # connection_request messages, in order
        self.received = None        # the Taken of the first transfer
        self.session = None         # the connection the program asked for
        self.errors = []
        self._connected = threading.Event()
        self._done = threading.Event()
        self._sock = lab.tcp_listen(node, PORT)
        self._sock.settimeout(0.2)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while not self._stop.is_set():
            try:
                raw, _ = self._sock.accept()
            except (socket.timeout, OSError):
                continue
            threading.Thread(target=self._handle, args=(PeerConnection(raw),), daemon=True).start()

    def _handle(self, conn: PeerConnection):
        try:
            first = conn.recv_msg(timeout=10)
            if first.get("type") == "discovery_ping":
                conn.send_msg({"type": "discovery_pong", "name": self.name, "os": "Android 14",
                               "mac": "aa:bb:cc:dd:ee:ff", "device_id": "phone-1", "port": PORT})
                conn.close()
                return
            if first.get("type") != "connection_request":
                conn.close()
                return
        except Exception:  # a probe that went away unanswered: the next sweep asks again
            conn.close()
            return
        self._session(conn, first)

    def _session(self, conn: PeerConnection, first: dict):
        """The connection the program asked for: accepted, then one transfer taken."""
        try:
            self.requests.append(first)
            conn.send_msg({"type": "connection_response", "accept": True, "status": None})
            self.session = conn
            self._connected.set()
            offer = json.loads(read_line(conn, timeout=120))
            assert offer["type"] == "transfer_request", offer
            conn.send_msg({"type": "transfer_response", "accept": True, "chunk_size": 65536})
            self.received = take(conn, ack_delay=self.ack_delay, timeout=60)
        except Exception as err:  # reported by the test through wait_received
            self.errors.append(repr(err))
        finally:
            self._done.set()

    def wait_connected(self, timeout=60):
        assert self._connected.wait(timeout), "the program never asked to connect"

    def wait_received(self, timeout=120):
        assert self._done.wait(timeout), "the transfer did not end"
        assert not self.errors, self.errors
        return self.received

    def offer(self, files):
        """Offers FILES ([(name, bytes)]) on the session and waits until the
        program accepts; the caller pushes the files."""
        conn = self.session
        conn.send_msg({"type": "transfer_request", "name": self.name,
                       "files": [{"name": n, "size": len(d)} for n, d in files], "chunk_size": 65536})
        answer = conn.expect("transfer_response", timeout=60)
        assert answer["accept"] is True, answer
        return conn

    def close(self):
        self._stop.set()
        self._thread.join(2)
        self._sock.close()
        if self.session:
            self.session.close()


__all__ = ["ScriptedPhone", "push_file"]
