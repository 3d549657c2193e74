"""A fake HTTPS update service inside a lab node.

The service is Python's http.server over TLS, listening on a socket that lives
in a lab node (Lab.tcp_listen), so the program reaches it at the node's lab
address and nothing else ever sees it. Certificates come from a certificate
authority made for the test session (make_certificates); the program trusts it
through QUILLET_CA_FILE.

    certs = make_certificates(folder)                 # once per session
    with FakeUpdateService(lab, certs) as service:    # https://10.77.0.2 (node 2, port 443)
        service.answer("/api/update-check", Answer.json({"info": {...}}))
        service.answer("/files/setup.exe", Answer(body=b"...", pieces=4, pause=0.1))
        app = start_app(env=service.app_env())
        ...
        [request] = service.requests_to("/api/update-check")

Every request is recorded (method, path, headers in order, body). A path
without an answer gets 404 with an empty body.
"""

from __future__ import annotations

import http.server
import json
import socket
import socketserver
import ssl
import struct
import subprocess
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Optional, Union

# ---- certificates ------------------------------------------------------------


@dataclass
class ServerCert:
    cert: Path
    key: Path


@dataclass
class Certificates:
    """ca_file: the authority the program is told to trust.
    server: a certificate for the service's lab address, issued by that authority.
    wrong_name: issued by the same authority for another address.
    foreign: for the right address, issued by an authority the program does not trust."""
    ca_file: Path
    server: ServerCert
    wrong_name: ServerCert
    foreign: ServerCert


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True, timeout=60)


def _make_ca(folder: Path, name: str) -> tuple:
    cert, key = folder / f"{name}.pem", folder / f"{name}.key"
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", key, "-out", cert, "-days", "7", "-subj", f"/CN=Quillet lab {name}",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    return cert, key


def _issue(folder: Path, name: str, ip: str, ca: tuple) -> ServerCert:
    cert, key, csr, ext = (folder / f"{name}.pem", folder / f"{name}.key", folder / f"{name}.csr",
                           folder / f"{name}.ext")
    ext.write_text(f"subjectAltName=IP:{ip}\nbasicConstraints=CA:FALSE\n"
                   "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
    _openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", key, "-out", csr, "-subj", f"/CN={ip}", cwd=folder)
    _openssl("x509", "-req", "-in", csr, "-CA", ca[0], "-CAkey", ca[1], "-CAcreateserial",
             "-out", cert, "-days", "7", "-extfile", ext, cwd=folder)
    return ServerCert(cert, key)


def make_certificates(folder: Path, ip: str = "10.77.0.2", other_ip: str = "10.77.0.3") -> Certificates:
    """A test authority and the service's certificates, made in FOLDER with openssl."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    ca = _make_ca(folder, "ca")
    stranger = _make_ca(folder, "stranger-ca")
    return Certificates(ca_file=ca[0],
                        server=_issue(folder, "server", ip, ca),
                        wrong_name=_issue(folder, "wrong-name", other_ip, ca),
                        foreign=_issue(folder, "foreign", ip, stranger))


# ---- answers -------------------------------------------------------------------


@dataclass
class Answer:
    """What the service sends back.

    status   the status code
    body     the body (bytes; str is UTF-8 encoded)
    headers  extra headers, in order: [(name, value), ...]
    length   the declared Content-Length: "auto" (the body's length), None (no
             Content-Length), or a number (which may differ from what is sent)
    chunked  frame the body with Transfer-Encoding: chunked (give length=None)
    send     how many body bytes are sent (default: all)
    pieces   the bytes sent are written in this many pieces, PAUSE seconds apart
    before_piece  called with N before the piece number N (from 1) is written:
             a test can wait there until the program has taken the pieces
             before it, however slowly it runs
    end      after the bytes: "keep" (keep-alive), "close" (a clean TLS
             shutdown, which ends a body that has no declared length), or
             "reset" (the connection is reset: a broken-off transfer)
    """
    status: int = 200
    body: Union[bytes, str] = b""
    headers: list = field(default_factory=list)
    length: Union[str, int, None] = "auto"
    chunked: bool = False
    send: Optional[int] = None
    pieces: int = 1
    pause: float = 0.0
    before_piece: Optional[Callable[[int], None]] = None
    end: str = "keep"

    @classmethod
    def json(cls, value, status: int = 200, **kwargs) -> "Answer":
        """A JSON body (compact), with Content-Type application/json."""
        text = value if isinstance(value, str) else json.dumps(value, separators=(",", ":"))
        headers = [("Content-Type", "application/json")] + kwargs.pop("headers", [])
        return cls(status=status, body=text.encode(), headers=headers, **kwargs)

    def body_bytes(self) -> bytes:
        return self.body.encode() if isinstance(self.body, str) else bytes(self.body)


@dataclass
class Request:
    method: str
    path: str
    headers: list  # [(name, value), ...] as received
    body: bytes

    def header(self, name: str) -> Optional[str]:
        values = [v for n, v in self.headers if n.lower() == name.lower()]
        return values[-1] if values else None


AnswerSource = Union[Answer, Callable[[Request], Answer]]


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 15  # a connection idle this long is dropped

    def handle(self):
        try:
            self.connection.do_handshake()
        except (ssl.SSLError, OSError) as error:
            self.server.service._handshake_failed(error)
            self.close_connection = True
            return
        self.server.service._handshake_done()
        try:
            super().handle()
        except (ssl.SSLError, OSError):
            pass  # the program went away; what it sent is recorded

    def _serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        request = Request(self.command, self.path, list(self.headers.items()), body)
        self._write(self.server.service._record(request))

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = _serve

    def _write(self, answer: Answer):
        body = answer.body_bytes()
        sent = body if answer.send is None else body[:answer.send]
        self.send_response_only(answer.status)
        for name, value in answer.headers:
            self.send_header(name, value)
        if answer.length == "auto":
            self.send_header("Content-Length", str(len(body)))
        elif answer.length is not None:
            self.send_header("Content-Length", str(answer.length))
        if answer.chunked:
            self.send_header("Transfer-Encoding", "chunked")
        if answer.end != "keep":
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.flush()

        count = max(1, answer.pieces)
        size = -(-len(sent) // count) if sent else 0
        pieces = [sent[i:i + size] for i in range(0, len(sent), size)] if size else []
        for index, piece in enumerate(pieces):
            if index and answer.pause:
                time.sleep(answer.pause)
            if index and answer.before_piece:
                answer.before_piece(index)
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece) if answer.chunked else piece)
        complete = answer.send is None or answer.send >= len(body)
        if answer.chunked and complete and answer.end != "reset":
            self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()

        if answer.end == "close":
            self.close_connection = True
            self.connection.settimeout(2)
            try:
                self.connection.unwrap()  # close_notify: the clean end of the stream
            except (ssl.SSLError, OSError):
                pass
        elif answer.end == "reset":
            self.close_connection = True
            time.sleep(max(answer.pause, 0.3))  # let what was sent arrive first
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()

    def log_message(self, format, *args):
        pass


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    block_on_close = False

    def __init__(self, listener: socket.socket, context: ssl.SSLContext, service):
        super().__init__(listener.getsockname(), _Handler, bind_and_activate=False)
        self.socket.close()
        self.socket = listener
        self.context = context
        self.service = service

    def get_request(self):
        sock, address = self.socket.accept()
        sock.settimeout(_Handler.timeout)
        return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        pass

    def shutdown_request(self, request):
        try:
            request.close()
        except OSError:
            pass


class FakeUpdateService:
    """The update service (and installer host) in lab node NODE on PORT.

    cert: which certificate of CERTS it presents ("server", "wrong_name", "foreign")."""

    def __init__(self, lab, certs: Certificates, node: int = 2, port: int = 443, cert: str = "server"):
        self.lab = lab
        self.certs = certs
        self.node = node
        self.port = port
        self.ip = lab.ip(node)
        chosen: ServerCert = getattr(certs, cert)
        self._context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._context.load_cert_chain(chosen.cert, chosen.key)
        self._lock = threading.Condition()
        self._answers: dict = {}
        self.requests: list = []
        self.handshakes = 0
        self.handshake_failures: list = []
        self._server = None
        self._thread = None

    @property
    def url(self) -> str:
        """The base address: https://10.77.0.N (with :PORT unless 443)."""
        return f"https://{self.ip}" if self.port == 443 else f"https://{self.ip}:{self.port}"

    def url_of(self, path: str) -> str:
        return self.url + path

    def app_env(self) -> dict:
        """The environment that points the program at this service."""
        return {"QUILLET_UPDATE_ENDPOINT": self.url, "QUILLET_CA_FILE": str(self.certs.ca_file)}

    def answer(self, path: str, source: AnswerSource):
        """Answers requests for PATH (the query is part of it) with SOURCE: an
        Answer, or a function of the Request that gives one."""
        with self._lock:
            self._answers[path] = source

    def requests_to(self, path: str) -> list:
        with self._lock:
            return [r for r in self.requests if r.path == path]

    def wait_for_requests(self, count: int, timeout: float = 10.0) -> list:
        with self._lock:
            if not self._lock.wait_for(lambda: len(self.requests) >= count, timeout):
                raise TimeoutError(f"{len(self.requests)} requests within {timeout} s, wanted {count}")
            return list(self.requests)

    # ---- life ----------------------------------------------------------------------

    def start(self):
        listener = self.lab.tcp_listen(self.node, self.port)
        self._server = _Server(listener, self._context, self)
        self._thread = threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.05},
                                        daemon=True)
        self._thread.start()
        return self

    def stop(self):
        if self._server:
            self._server.shutdown()
            self._server.server_close()
            self._thread.join(5)
            self._server = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # ---- called by the handlers ----------------------------------------------------

    def _record(self, request: Request) -> Answer:
        with self._lock:
            self.requests.append(request)
            self._lock.notify_all()
            source = self._answers.get(request.path)
        if source is None:
            return Answer(status=404)
        return source(request) if callable(source) else source

    def _handshake_done(self):
        with self._lock:
            self.handshakes += 1
            self._lock.notify_all()

    def _handshake_failed(self, error):
        with self._lock:
            self.handshake_failures.append(str(error))
            self._lock.notify_all()
