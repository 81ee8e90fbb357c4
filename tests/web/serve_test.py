"""scripts/web and scripts/web --serve, as the README shows them: the first
builds the site (a build already made is reused) and ends; the second builds
it too, then serves it on http://127.0.0.1:8340/ and prints that
address; the page, its scripts and the .wasm come back whole with the types
a browser needs. With the port taken by another program it says so and
stops. Ctrl+C ends the server and frees the port.

The port is the README's, so the test holds a lock of the whole machine
(flock on a file in /tmp) while it uses it: two runs never meet on it.

Usage: serve_test.py SOURCE_DIR
"""

import errno
import fcntl
import os
import re
import selectors
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

PORT = 8340
ADDRESS = f"http://127.0.0.1:{PORT}/"
LOCK = f"/tmp/kelvo340-port-{PORT}.lock"
BUILD_TIMEOUT = 280.0  # seconds for scripts/web to build and print its address

# What the page fetches: the path, the type it must come with, and the file
# of the site it must be byte for byte.
FILES = [
    ("", "text/html", "index.html"),
    ("index.html", "text/html", "index.html"),
    ("sound-worklet.js", "text/javascript", "sound-worklet.js"),
    ("service-worker.js", "text/javascript", "service-worker.js"),
    ("manifest.webmanifest", "application/manifest+json", "manifest.webmanifest"),
]


class Failure(Exception):
    pass


def take_port_lock():
    """Holds the machine-wide lock on the port, waiting for another run to end."""
    handle = open(LOCK, "a")
    deadline = time.monotonic() + 300
    while True:
        try:
            fcntl.flock(handle, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return handle
        except BlockingIOError:
            if time.monotonic() > deadline:
                raise Failure(f"{LOCK} stayed locked for 5 minutes: another run holds port {PORT}")
            time.sleep(0.5)


def port_is_free():
    with socket.socket() as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(("127.0.0.1", PORT))
        except OSError as error:
            if error.errno == errno.EADDRINUSE:
                return False
            raise
    return True


def start(source):
    """scripts/web --serve in a process group of its own (so that one signal
    reaches the server and anything the build left running); its standard
    error goes to a file, read by errors()."""
    error_file = tempfile.TemporaryFile("w+")
    server = subprocess.Popen([os.path.join(source, "scripts", "web"), "--serve"], cwd=source,
                              stdout=subprocess.PIPE, stderr=error_file, text=True,
                              start_new_session=True)
    server.error_file = error_file
    return server


def errors(server):
    server.error_file.seek(0)
    return server.error_file.read()


def read_until_address(server):
    """The output of scripts/web up to the line that prints the address."""
    output = []
    selector = selectors.DefaultSelector()
    selector.register(server.stdout, selectors.EVENT_READ)
    deadline = time.monotonic() + BUILD_TIMEOUT
    while time.monotonic() < deadline:
        if not selector.select(timeout=1.0):
            continue
        line = server.stdout.readline()
        if not line:
            raise Failure("scripts/web --serve ended before printing the address:\n"
                          + "".join(output) + errors(server))
        output.append(line)
        if ADDRESS in line:
            return
    raise Failure(f"no {ADDRESS} printed in {BUILD_TIMEOUT:.0f} s:\n" + "".join(output))


def check_files(site):
    for path, kind, name in FILES:
        with urllib.request.urlopen(ADDRESS + path, timeout=10) as reply:
            status, content_type, body = reply.status, reply.headers["Content-Type"], reply.read()
        if status != 200:
            raise Failure(f"/{path}: status {status}")
        if (content_type or "").split(";")[0].strip() != kind:
            raise Failure(f"/{path} is served as {content_type!r}, not {kind}")
        with open(os.path.join(site, name), "rb") as expected:
            if body != expected.read():
                raise Failure(f"/{path} is not build-web/site/{name}")
    print(f"served: {', '.join('/' + path for path, _, _ in FILES)}")


def stop(server):
    """Ctrl+C as a player gives it: the server ends at once, quietly."""
    os.killpg(server.pid, signal.SIGINT)
    try:
        server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        raise Failure("scripts/web --serve did not end within 10 s of Ctrl+C")
    if "Traceback" in errors(server):
        raise Failure(f"Ctrl+C ended the server with a trace:\n{errors(server)}")


def builds_the_site(source):
    result = subprocess.run([os.path.join(source, "scripts", "web")], cwd=source,
                            capture_output=True, text=True, timeout=BUILD_TIMEOUT)
    if result.returncode != 0:
        raise Failure(f"scripts/web exited {result.returncode}:\n{result.stdout}{result.stderr}")
    if ADDRESS in result.stdout:
        raise Failure("scripts/web without --serve printed the address")
    site = os.path.join(source, "build-web", "site")
    missing = [name for _, _, name in FILES if not os.path.isfile(os.path.join(site, name))]
    if missing:
        raise Failure(f"scripts/web left no {', '.join(missing)} in build-web/site")


def serves_the_site(source):
    server = start(source)
    try:
        read_until_address(server)
        check_files(os.path.join(source, "build-web", "site"))
        stop(server)
    finally:
        if server.poll() is None:
            os.killpg(server.pid, signal.SIGKILL)
            server.wait()
    if not port_is_free():
        raise Failure(f"port {PORT} is still taken after the server ended")


def says_when_the_port_is_taken(source):
    with socket.socket() as holder:
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        holder.bind(("127.0.0.1", PORT))
        holder.listen()
        server = start(source)
        try:
            out, _ = server.communicate(timeout=BUILD_TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(server.pid, signal.SIGKILL)
            server.wait()
            raise Failure("scripts/web --serve on a taken port did not end")
    err = errors(server)
    if server.returncode == 0 or ADDRESS in out:
        raise Failure(f"on a taken port scripts/web --serve exited {server.returncode}:\n{out}")
    if not re.search(rf"port {PORT} is taken", err):
        raise Failure(f"on a taken port scripts/web --serve said:\n{err}")
    print(f"taken port: {err.strip().splitlines()[-1]}")


def main():
    source = os.path.realpath(sys.argv[1])
    lock = take_port_lock()
    try:
        if not port_is_free():
            raise Failure(f"port {PORT} on 127.0.0.1 is taken by another program (not a run of "
                          f"this test, which holds {LOCK}): stop it and run the test again")
        builds_the_site(source)
        serves_the_site(source)
        says_when_the_port_is_taken(source)
    except Failure as failure:
        print(f"FAILED: {failure}")
        return 1
    finally:
        lock.close()
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
