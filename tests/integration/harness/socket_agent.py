"""Runs inside a lab node and hands out sockets created there.

A socket keeps the network namespace it was created in, so the test process
can use a socket made here as if it ran in the node. Requests arrive on a Unix
socket (reachable across network namespaces), one JSON line each:
{"family": "inet"|"inet6", "type": "stream"|"dgram"}; the answer is the line
"ok" with the new socket attached (SCM_RIGHTS).

usage: socket_agent.py CONTROL_SOCKET_PATH   (prints "ready" once listening)
"""

import json
import os
import socket
import sys

FAMILIES = {"inet": socket.AF_INET, "inet6": socket.AF_INET6}
TYPES = {"stream": socket.SOCK_STREAM, "dgram": socket.SOCK_DGRAM}


def serve(conn):
    with conn, conn.makefile("rb") as lines:
        for line in lines:
            try:
                request = json.loads(line)
                sock = socket.socket(FAMILIES[request.get("family", "inet")],
                                     TYPES[request.get("type", "stream")])
            except (ValueError, KeyError, OSError) as error:
                conn.sendall(f"error {error}\n".encode())
                continue
            with sock:
                socket.send_fds(conn, [b"ok\n"], [sock.fileno()])


def main():
    path = sys.argv[1]
    if os.path.exists(path):
        os.unlink(path)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    os.fchmod(server.fileno(), 0o600)
    server.bind(path)
    server.listen(4)
    print("ready", flush=True)
    while True:
        conn, _ = server.accept()
        serve(conn)


if __name__ == "__main__":
    main()
