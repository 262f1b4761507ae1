"""Runs navigation_extension_probe against a local https stand-in and checks what reached it.

Usage: run_navigation_probe.py PROBE EXTENSIONS_DIR

Two origins on loopback, https://127.0.0.1:PORT (the one the probe's allow list names)
and https://127.0.0.2:PORT (one it does not), are served by this script with a
certificate made here; the probe tells the engine to accept it. The probe asserts on
what the engine and the extension did; this script asserts on the request log, which
is the only proof that a blocked request never left the engine. Nothing leaves
loopback, and the probe runs with its own HOME and XDG directories.
"""

import html
import http.server
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading

PROBE_TIMEOUT_S = 60

# Requests the probe makes the engine attempt, each of which the extension must stop.
NEVER_REQUESTED = {"/first-load-blocked", "/blocked-link", "/form-blocked", "/redirect-target", "/script-blocked"}


class StandIn(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, port, log, lock):
        self.log = log
        self.log_lock = lock
        self.other = f"https://127.0.0.2:{port}"
        super().__init__((address, port), Handler)

    def get_request(self):
        connection, peer = super().get_request()
        with self.log_lock:
            self.log.append({"host": self.server_address[0], "connection_from": peer[0]})
        return connection, peer


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        self.answer()

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.rfile.read(length)
        self.answer()

    def answer(self):
        host = self.server.server_address[0]
        path = self.path.split("?", 1)[0]
        with self.server.log_lock:
            self.server.log.append({"host": host, "method": self.command, "path": path,
                                    "dest": self.headers.get("Sec-Fetch-Dest")})
        other = self.server.other
        if path == "/redirect":
            return self.send(302, "", {"Location": f"{other}/redirect-target"})
        if path == "/frame-redirect":
            return self.send(302, "", {"Location": f"{other}/frame-final"})
        pages = {
            "/start": "<title>start</title>"
                      "<script>addEventListener('message', e => { document.title = String(e.data); });</script>"
                      f"<a id='blocked-link' href='{other}/blocked-link'>elsewhere</a>"
                      "<a id='redirect-link' href='/redirect'>redirected elsewhere</a>"
                      f"<form id='form' method='post' action='{other}/form-blocked'><input name='q' value='1'></form>"
                      f"<iframe src='{other}/frame'></iframe>",
            # A frame that moves itself on, through a redirect, with no user involved.
            "/frame": f"<script>setTimeout(() => {{ location.href = '{other}/frame-redirect'; }}, 0);</script>",
            "/frame-final": "<script>parent.postMessage('frame-final', '*');</script>",
            "/script-start": "<title>script-start</title>"
                             "<script>addEventListener('load', () => setTimeout(() => {"
                             f" location.href = '{other}/script-blocked'; }}, 50));</script>",
            "/allowed": "<title>allowed</title>",
        }
        if path in pages:
            return self.send(200, "<!doctype html><meta charset=utf-8>" + pages[path])
        self.send(404 if path not in NEVER_REQUESTED else 200,
                  f"<!doctype html><title>reached {html.escape(path)}</title>")

    def send(self, status, body, headers=None):
        data = body.encode()
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(data)


def make_certificate(directory):
    cert, key = os.path.join(directory, "cert.pem"), os.path.join(directory, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1,IP:127.0.0.2",
                    "-keyout", key, "-out", cert],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def start_servers(cert, key, log, lock):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    # One port on both addresses, so the two origins differ by host only.
    for _ in range(20):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        try:
            servers = [StandIn(address, port, log, lock) for address in ("127.0.0.1", "127.0.0.2")]
        except OSError:
            continue
        for server in servers:
            server.socket = context.wrap_socket(server.socket, server_side=True)
            threading.Thread(target=server.serve_forever, daemon=True).start()
        return port, servers
    raise RuntimeError("no port is free on both 127.0.0.1 and 127.0.0.2")


def private_environment(root):
    env = {key: value for key, value in os.environ.items() if "proxy" not in key.lower()}
    env["HOME"] = os.path.join(root, "home")
    for name, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                      ("XDG_STATE_HOME", "state"), ("XDG_RUNTIME_DIR", "runtime")):
        env[name] = os.path.join(root, sub)
        os.makedirs(env[name], mode=0o700, exist_ok=True)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    # The accessibility bus is no part of what is checked here.
    env["NO_AT_BRIDGE"] = "1"
    return env


def main():
    probe, extensions_dir = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory(prefix="navigation-probe-") as root:
        cert, key = make_certificate(root)
        log, lock = [], threading.Lock()
        port, servers = start_servers(cert, key, log, lock)
        command = [probe, extensions_dir, str(port)]
        # Without a session bus GLib spends seconds trying to start one.
        if shutil.which("dbus-run-session"):
            command = ["dbus-run-session", "--"] + command
        if shutil.which("xvfb-run"):
            command = ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24 -nolisten tcp"] + command
        elif not os.environ.get("DISPLAY"):
            print("neither xvfb-run nor a display is available")
            return 1
        try:
            result = subprocess.run(command, env=private_environment(root), timeout=PROBE_TIMEOUT_S)
            if result.returncode != 0:
                failures.append(f"the probe exited with {result.returncode}")
        except subprocess.TimeoutExpired:
            failures.append(f"the probe did not finish within {PROBE_TIMEOUT_S} s")
        for server in servers:
            server.shutdown()

    with lock:
        requests = list(log)
    print("requests the stand-in received:")
    for request in requests:
        print("  " + json.dumps(request))

    def seen(host, path, dest=None):
        return any(r["host"] == host and r.get("path") == path and (dest is None or r["dest"] == dest) for r in requests)

    expected = [
        ("127.0.0.1", "/start", "document"),
        ("127.0.0.2", "/frame", "iframe"),
        ("127.0.0.2", "/frame-redirect", "iframe"),
        ("127.0.0.2", "/frame-final", "iframe"),
        ("127.0.0.1", "/redirect", "document"),
        ("127.0.0.1", "/script-start", "document"),
        ("127.0.0.1", "/allowed", "document"),
    ]
    for host, path, dest in expected:
        if not seen(host, path, dest):
            failures.append(f"https://{host}{path} was not requested as a {dest}")
    for request in requests:
        if request.get("path") in NEVER_REQUESTED:
            failures.append(f"a blocked main-frame request reached the site: {json.dumps(request)}")

    for failure in failures:
        print("FAILED: " + failure)
    print("navigation probe: " + ("FAILED" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
