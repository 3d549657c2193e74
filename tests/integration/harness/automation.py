"""Client of quillet-headless's automation socket.

One JSON object per line both ways. Requests carry an id and get one answer
({"id":N,"ok":value} or {"id":N,"err":text}); every event the program emits
arrives as {"event":name,"payload":value,"target":null|label}, in order.

Waits for something that must happen default to 30 s: a loaded machine may
take seconds where an idle one takes milliseconds. A short limit belongs only
to a check that something does not happen.
"""

import base64
import itertools
import json
import socket
import threading
import time


class CommandError(Exception):
    """A command answered with an error text (the `err` of the answer)."""

    def __init__(self, command, text):
        super().__init__(f"{command}: {text}")
        self.command = command
        self.text = text


class Reply:
    """The answer to one request: either `ok` (any JSON value) or `err` (text)."""

    def __init__(self, message: dict):
        self.message = message
        self.is_ok = "ok" in message
        self.ok = message.get("ok")
        self.err = message.get("err")

    def __repr__(self):
        return f"Reply({self.message!r})"


class Event:
    def __init__(self, message: dict, index: int):
        self.name = message["event"]
        self.payload = message.get("payload")
        self.target = message.get("target")
        self.index = index  # position in the stream this client heard

    def __repr__(self):
        return f"Event({self.name!r}, {self.payload!r}, target={self.target!r})"


class AutomationClient:
    def __init__(self, path, connect_timeout: float = 10.0):
        self.path = str(path)
        self._sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._sock.settimeout(connect_timeout)
        self._sock.connect(self.path)
        self._sock.settimeout(None)
        self._ids = itertools.count(1)
        self._lock = threading.Condition()
        self._replies = {}
        self._events = []
        self._taken = set()        # indexes of events handed out by wait_for_event
        self._unmatched = []       # answers whose id we did not send (protocol errors)
        self._closed = False
        self._write_lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    # ---- requests ------------------------------------------------------------

    def request(self, message: dict, timeout: float = 30.0) -> Reply:
        """Sends MESSAGE with a fresh id and waits for its answer."""
        request_id = next(self._ids)
        self.send({**message, "id": request_id})
        with self._lock:
            if not self._lock.wait_for(lambda: request_id in self._replies or self._closed, timeout):
                raise TimeoutError(f"no answer to {message!r} within {timeout} s")
            if request_id not in self._replies:
                raise ConnectionError(f"the program closed the automation socket before answering {message!r}")
            return Reply(self._replies.pop(request_id))

    def invoke(self, command: str, args=None, window: str = None, payload: bytes = None,
               timeout: float = 30.0) -> Reply:
        """Invokes COMMAND as a page would. ARGS is any JSON value (default: none
        sent, which the shell reads as {}); PAYLOAD sends raw bytes instead."""
        message = {"invoke": command}
        if payload is not None:
            message["bytes"] = base64.b64encode(payload).decode()
        elif args is not None:
            message["args"] = args
        if window is not None:
            message["window"] = window
        return self.request(message, timeout)

    def call(self, command: str, args=None, window: str = None, timeout: float = 30.0):
        """Like invoke, but returns the value and raises CommandError on an error."""
        reply = self.invoke(command, {} if args is None else args, window, timeout=timeout)
        if not reply.is_ok:
            raise CommandError(command, reply.err)
        return reply.ok

    def window_event(self, event: str, window: str = "main", timeout: float = 30.0) -> Reply:
        """Raises a window event: close_requested, focus_gained or focus_lost."""
        return self.request({"window_event": event, "window": window}, timeout)

    def windows(self, timeout: float = 30.0) -> list:
        reply = self.request({"windows": None}, timeout)
        assert reply.is_ok, reply
        return reply.ok

    def window(self, label: str):
        """The window LABEL as the windows list shows it, or None."""
        return next((w for w in self.windows() if w["label"] == label), None)

    def send(self, message: dict):
        self.send_raw(json.dumps(message, separators=(",", ":")).encode() + b"\n")

    def send_raw(self, data: bytes):
        with self._write_lock:
            self._sock.sendall(data)

    # ---- events --------------------------------------------------------------

    @property
    def events(self) -> list:
        with self._lock:
            return list(self._events)

    def events_named(self, name: str) -> list:
        return [e for e in self.events if e.name == name]

    def wait_for_event(self, name: str, predicate=None, timeout: float = 30.0) -> Event:
        """The first event NAME (matching PREDICATE(payload) if given) that no
        earlier wait_for_event returned; waits for it up to TIMEOUT."""

        def find():
            for event in self._events:
                if event.index in self._taken or event.name != name:
                    continue
                if predicate is None or predicate(event.payload):
                    return event
            return None

        with self._lock:
            self._lock.wait_for(lambda: find() is not None or self._closed, timeout)
            found = find()
            if found is None:
                heard = [e.name for e in self._events]
                state = "socket closed" if self._closed else f"{timeout} s"
                raise TimeoutError(f"no event {name!r} ({state}); heard {heard}")
            self._taken.add(found.index)
            return found

    def expect_no_event(self, name: str, within: float = 1.0, predicate=None):
        """Asserts that no (untaken) event NAME arrives within WITHIN seconds."""
        deadline = time.monotonic() + within
        with self._lock:
            while True:
                for event in self._events:
                    if event.index not in self._taken and event.name == name and (
                            predicate is None or predicate(event.payload)):
                        raise AssertionError(f"unexpected event {event!r}")
                left = deadline - time.monotonic()
                if left <= 0:
                    return
                self._lock.wait(left)

    # ---- connection ----------------------------------------------------------

    @property
    def closed(self) -> bool:
        return self._closed

    def wait_closed(self, timeout: float = 30.0) -> bool:
        """Waits for the program to close the socket (it ended)."""
        with self._lock:
            return self._lock.wait_for(lambda: self._closed, timeout)

    @property
    def unmatched_replies(self) -> list:
        """Answers that named no request of this client (e.g. to unreadable lines)."""
        with self._lock:
            return list(self._unmatched)

    def close(self):
        try:
            self._sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._sock.close()
        self._reader.join(5)

    def _read(self):
        try:
            with self._sock.makefile("rb") as lines:
                for line in lines:
                    message = json.loads(line)
                    with self._lock:
                        if "event" in message and "id" not in message:
                            self._events.append(Event(message, len(self._events)))
                        elif isinstance(message.get("id"), int) and not isinstance(message.get("id"), bool):
                            self._replies[message["id"]] = message
                        else:
                            self._unmatched.append(message)
                        self._lock.notify_all()
        except (OSError, ValueError):
            pass
        finally:
            with self._lock:
                self._closed = True
                self._lock.notify_all()
