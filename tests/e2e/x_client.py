"""X clients (xprop, xwininfo, xdpyinfo, ...) run inside a lab node with a
short limit each: on a loaded machine a client's connection to a fresh X
server now and then hangs where a second one answers at once, so a hung run
is ended and the client run again until the caller's deadline."""
import subprocess
import time

# One run of a client that only reads; a healthy one takes well under a second.
TRY_TIMEOUT = 10


class NoAnswer(RuntimeError):
    """No run of an X client ended in time."""


def run_x_client(lab, node, argv, env, within=60, timeout=TRY_TIMEOUT) -> subprocess.CompletedProcess:
    """Runs ARGV in NODE with ENV (which names the display) and answers the
    finished run. Only for clients that read, or whose second run does what the
    first did: a run still going after TIMEOUT seconds is ended and the client
    run again, until WITHIN seconds have passed."""
    deadline = time.monotonic() + within
    while True:
        try:
            return lab.run(node, [str(a) for a in argv], env=env,
                           timeout=max(1, min(timeout, deadline - time.monotonic())))
        except subprocess.TimeoutExpired:
            if time.monotonic() >= deadline:
                raise NoAnswer(f"{argv[0]} did not end within {within} s (each run ended after {timeout} s)") \
                    from None
