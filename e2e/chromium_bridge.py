#!/usr/bin/python3
"""Lets the test runtime under Wine drive a real Chromium over the DevTools protocol.

    chromium_bridge.py --port-file FILE --profile DIR --log FILE
                       [--spki-list HASHES] [--extra-flag FLAG ...] [--chromium PATH]

Listens on 127.0.0.1 at a port the kernel picks and writes that port to FILE. Each accepted
connection gets a fresh headless Chromium with its own user data dir under DIR, started with
--remote-debugging-pipe; the connection then carries exactly what that pipe carries, JSON
messages each ended by a NUL byte, both ways and byte for byte. When Chromium exits the
connection is closed; when the connection closes Chromium is stopped. Connections are served
one after another, so a peer that reconnects gets a new browser.

Commands on stdin, one a line, answered on stdout:
  screenshot PATH   a PNG of the page most recently attached, written to PATH;
                    answers "screenshot PATH ok" or "screenshot PATH failed: <why>"
  pids              "pids <browser pid> <renderer pids...>"
  quit              stops the browser and exits (so does the end of stdin, or SIGTERM)

Chromium flags of the caller's own go in as --extra-flag=--the-flag (with the "=", since the
value itself starts with dashes).

The log gets one line per message (direction, id, method, session, the start of the text);
Chromium's own stderr goes to the same name with ".chromium" added.
"""

import argparse
import base64
import ctypes
import fcntl
import json
import os
import select
import signal
import socket
import subprocess
import sys
import threading
import time

CHROMIUM = "/usr/bin/chromium"
# Our own commands take ids no peer uses, so their replies can be told apart and kept from it.
OWN_IDS_FROM = 2_000_000_000
STOP_GRACE = 3.0
PR_SET_CHILD_SUBREAPER = 36
COMMAND_TIMEOUT = 20.0
LOGGED_TEXT = 300
# A message larger than this is not a protocol message but a broken stream.
MAX_MESSAGE = 256 * 1024 * 1024

# What every browser gets, whoever the peer is:
BASE_FLAGS = [
    "--headless=new",
    "--remote-debugging-pipe",
    # Our test world runs everything as (mapped) root, where Chromium refuses its sandbox.
    "--no-sandbox",
    # No initial tab: the peer opens its own pages, and a stray new-tab page would bring
    # its own renderer and session into the process list and the screenshots.
    "--no-startup-window",
    "--no-first-run",
    "--no-default-browser-check",
    # Nothing may leave the private network on its own: with every name mapped to
    # loopback, background fetches would show up in the stand-in site's request log.
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-default-apps",
    "--disable-extensions",
    "--disable-client-side-phishing-detection",
    "--disable-domain-reliability",
    "--metrics-recording-only",
    "--password-store=basic",
    # Timers and rendering of a page that the test cannot see must not be slowed down, or
    # the events the peer waits on come late.
    "--disable-background-timer-throttling",
    "--disable-backgrounding-occluded-windows",
    "--disable-renderer-backgrounding",
    "--disable-dev-shm-usage",
    "--disable-gpu",
]


class Log:
    def __init__(self, path):
        self.file = open(path, "a", encoding="utf-8", buffering=1)
        self.lock = threading.Lock()

    def write(self, text):
        now = time.time()
        stamp = f"{time.strftime('%H:%M:%S', time.localtime(now))}.{int(now * 1000) % 1000:03d}"
        with self.lock:
            try:
                self.file.write(f"{stamp} {text}\n")
            except ValueError:  # closed during exit
                pass

    def message(self, direction, raw):
        text = raw.decode("utf-8", "replace")
        try:
            decoded = json.loads(text)
        except ValueError:
            decoded = {}
        if not isinstance(decoded, dict):
            decoded = {}
        parts = [direction]
        for key in ("id", "method", "sessionId"):
            if key in decoded:
                parts.append(f"{key}={decoded[key]}")
        if "error" in decoded:
            parts.append("error")
        parts.append(text[:LOGGED_TEXT] + ("..." if len(text) > LOGGED_TEXT else ""))
        self.write(" ".join(parts))


def split_messages(buffer, chunk):
    """The complete NUL-ended messages in buffer + chunk (each with its NUL) and the rest."""
    buffer += chunk
    messages = []
    start = 0
    while True:
        end = buffer.find(b"\0", start)
        if end < 0:
            break
        messages.append(bytes(buffer[start:end + 1]))
        start = end + 1
    rest = buffer[start:]
    if len(rest) > MAX_MESSAGE:
        raise ValueError("message too large")
    return messages, rest


def descendants(root):
    """Pids below `root` in the process tree: the renderers hang off the zygote, not the browser."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat", "rb") as stat:
                fields = stat.read().rsplit(b")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(name))
        except (OSError, IndexError, ValueError):
            continue
    found, pending = [], [root]
    while pending:
        for child in children.get(pending.pop(), []):
            found.append(child)
            pending.append(child)
    return found


def become_subreaper():
    """Chromium's helpers (zygotes, renderers, crash handlers that daemonize themselves)
    outlive a killed browser; as their subreaper the bridge gets them back and can end them,
    instead of leaving them, or their zombies, to whoever started the bridge."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        return libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0
    except (OSError, AttributeError):
        return False


def end_strays(timeout):
    """Kills whatever still runs below the bridge and reaps it; between sessions, all of it
    is left over from the browser that just went."""
    deadline = time.monotonic() + timeout
    while True:
        for pid in descendants(os.getpid()):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        try:
            while True:
                pid, _ = os.waitpid(-1, os.WNOHANG)
                if pid == 0:
                    break
        except ChildProcessError:
            return True
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)


def is_renderer(pid):
    # Chromium rewrites its children's command lines into one space-separated string.
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            arguments = cmdline.read().replace(b"\0", b" ").split()
    except OSError:
        return False
    return b"--type=renderer" in arguments


class Session:
    """One peer connection and the browser started for it."""

    def __init__(self, bridge, connection, number):
        self.bridge = bridge
        self.connection = connection
        self.number = number
        self.log = bridge.log
        self.process = None
        self.to_browser = None  # our end of the browser's fd 3
        self.from_browser = None  # our end of the browser's fd 4
        self.write_lock = threading.Lock()
        self.state_lock = threading.Lock()
        self.done = threading.Event()
        self.stop_lock = threading.Lock()
        self.reaped = False
        # Page sessions in the order they were attached, the targets' types by id, and the
        # peer's attach commands whose replies name a session.
        self.page_sessions = []
        self.target_types = {}
        self.session_targets = {}
        self.attach_requests = {}
        self.next_id = OWN_IDS_FROM
        self.pending = {}

    # -- lifetime ---------------------------------------------------------------------

    def start(self):
        profile = os.path.join(self.bridge.args.profile, f"session-{self.number}-{os.getpid()}")
        os.makedirs(profile, exist_ok=True)
        # The browser's ends must become its fds 3 and 4. Bash puts them there (dash knows no
        # fd numbers above 9), which keeps the fork free of Python code while other threads
        # run; above 9 they cannot collide with 3 and 4 on the way.
        command_read, command_write = os.pipe()
        reply_read, reply_write = os.pipe()
        command_read = self._above_nine(command_read)
        reply_write = self._above_nine(reply_write)
        flags = list(BASE_FLAGS) + [f"--user-data-dir={profile}"]
        if self.bridge.args.spki_list:
            flags.append(f"--ignore-certificate-errors-spki-list={self.bridge.args.spki_list}")
        flags += self.bridge.args.extra_flag
        script = f'exec "$0" "$@" 3<&{command_read} 4>&{reply_write} {command_read}<&- {reply_write}>&-'
        stderr = open(self.bridge.args.log + ".chromium", "ab")
        try:
            stderr.write(f"--- session {self.number}: {' '.join(flags)}\n".encode())
            stderr.flush()
            self.process = subprocess.Popen(
                ["/bin/bash", "-c", script, self.bridge.args.chromium] + flags,
                stdin=subprocess.DEVNULL, stdout=stderr, stderr=stderr,
                pass_fds=(command_read, reply_write), start_new_session=True)
        except OSError:
            os.close(command_write)
            os.close(reply_read)
            raise
        finally:
            stderr.close()
            os.close(command_read)
            os.close(reply_write)
        self.to_browser = command_write
        self.from_browser = reply_read
        self.log.write(f"session {self.number}: chromium pid {self.process.pid}, profile {profile}")

    @staticmethod
    def _above_nine(fd):
        moved = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10)
        os.close(fd)
        return moved

    def run(self):
        try:
            self.start()
        except OSError as error:
            self.log.write(f"session {self.number}: chromium did not start: {error}")
            self.connection.close()
            return
        threads = [threading.Thread(target=self._peer_to_browser, daemon=True),
                   threading.Thread(target=self._browser_to_peer, daemon=True),
                   threading.Thread(target=self._watch_process, daemon=True)]
        for thread in threads:
            thread.start()
        while not self.done.wait(0.2):
            if self.bridge.stopping.is_set():
                break
        self.stop()
        for thread in threads:
            thread.join(STOP_GRACE + 2)
        # Only now: a relay thread still reading an fd number must not see it reused.
        for fd in (self.to_browser, self.from_browser):
            try:
                os.close(fd)
            except OSError:
                pass
        try:
            self.connection.close()
        except OSError:
            pass

    def stop(self):
        """Closes the connection and stops and reaps the browser; any thread may call it."""
        self.done.set()
        with self.state_lock:
            for pending in self.pending.values():
                pending["event"].set()
        with self.stop_lock:
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            process = self.process
            if process is None or self.reaped:
                return
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(STOP_GRACE)
                except subprocess.TimeoutExpired:
                    self.log.write(f"session {self.number}: chromium ignored SIGTERM; killing it")
            # Whatever the browser left behind in its group (zygote, renderers) goes with it.
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except OSError:
                pass
            try:
                process.wait(STOP_GRACE)
            except subprocess.TimeoutExpired:
                self.log.write(f"session {self.number}: chromium {process.pid} did not go away")
            if not end_strays(STOP_GRACE):
                self.log.write(f"session {self.number}: some of chromium's processes did not go away")
            self.reaped = True

    def _watch_process(self):
        while not self.done.is_set():
            if self.process.poll() is not None:
                self.log.write(f"session {self.number}: chromium exited with {self.process.returncode}")
                # Its replies may still be in the pipe; give the relay a moment to pass them on.
                time.sleep(0.2)
                self.done.set()
                return
            time.sleep(0.1)

    # -- relaying ---------------------------------------------------------------------

    def _send_to_browser(self, raw, timeout=-1):
        # A browser that stops reading its pipe holds up the relay's write; our own commands
        # give up on waiting for it instead of hanging the control loop.
        if not self.write_lock.acquire(timeout=timeout):
            raise OSError("the browser does not read its pipe")
        try:
            fd = self.to_browser
            if fd is None or self.done.is_set():
                raise OSError("the browser is gone")
            view = memoryview(raw)
            while view:
                written = os.write(fd, view)
                view = view[written:]
        finally:
            self.write_lock.release()

    def _peer_to_browser(self):
        rest = b""
        try:
            while not self.done.is_set():
                chunk = self.connection.recv(1 << 16)
                if not chunk:
                    if not self.done.is_set():
                        self.log.write(f"session {self.number}: peer closed the connection")
                    break
                messages, rest = split_messages(rest, chunk)
                for raw in messages:
                    self.log.message("peer->chromium", raw[:-1])
                    self._note_peer_command(raw[:-1])
                    # Whole messages only: our own commands go into the same pipe.
                    self._send_to_browser(raw)
        except (OSError, ValueError) as error:
            if not self.done.is_set():
                self.log.write(f"session {self.number}: peer to chromium: {error}")
        self.done.set()

    def _browser_to_peer(self):
        rest = b""
        try:
            while not self.done.is_set():
                chunk = os.read(self.from_browser, 1 << 16)
                if not chunk:
                    if not self.done.is_set():
                        self.log.write(f"session {self.number}: chromium closed its pipe")
                    break
                messages, rest = split_messages(rest, chunk)
                for raw in messages:
                    if self._take_own_reply(raw[:-1]):
                        continue
                    self.log.message("chromium->peer", raw[:-1])
                    self.connection.sendall(raw)
        except (OSError, ValueError) as error:
            if not self.done.is_set():
                self.log.write(f"session {self.number}: chromium to peer: {error}")
        self.done.set()

    # -- following page sessions ------------------------------------------------------

    def _note_peer_command(self, raw):
        try:
            message = json.loads(raw)
        except ValueError:
            return
        if isinstance(message, dict) and message.get("method") == "Target.attachToTarget":
            params = message.get("params") or {}
            with self.state_lock:
                self.attach_requests[(message.get("sessionId"), message.get("id"))] = params.get("targetId")

    def _take_own_reply(self, raw):
        """Notes what the message says about page sessions; True if it answers our own command."""
        try:
            message = json.loads(raw)
        except ValueError:
            return False
        if not isinstance(message, dict):
            return False
        with self.state_lock:
            identifier = message.get("id")
            if isinstance(identifier, int) and identifier in self.pending:
                pending = self.pending[identifier]
                pending["reply"] = message
                pending["event"].set()
                return True
            self._follow_targets(message)
        return False

    def _follow_targets(self, message):
        method = message.get("method")
        params = message.get("params") or {}
        info = params.get("targetInfo") or {}
        if info.get("targetId") and info.get("type"):
            self.target_types[info["targetId"]] = info["type"]
        if method == "Target.attachedToTarget" and params.get("sessionId"):
            self.session_targets[params["sessionId"]] = info.get("targetId")
            if info.get("type") == "page":
                self._add_page_session(params["sessionId"])
        elif method == "Target.detachedFromTarget":
            self._drop_page_session(params.get("sessionId"))
        elif method == "Target.targetDestroyed":
            for session_id, target_id in list(self.session_targets.items()):
                if target_id == params.get("targetId"):
                    self._drop_page_session(session_id)
        elif "id" in message:
            key = (message.get("sessionId"), message.get("id"))
            target_id = self.attach_requests.pop(key, None)
            session_id = (message.get("result") or {}).get("sessionId")
            if target_id and session_id:
                self.session_targets[session_id] = target_id
                # A target never described to us is taken for a page: the peer attached it
                # on purpose, and pages are what it attaches to.
                if self.target_types.get(target_id, "page") == "page":
                    self._add_page_session(session_id)

    def _add_page_session(self, session_id):
        if session_id in self.page_sessions:
            self.page_sessions.remove(session_id)
        self.page_sessions.append(session_id)

    def _drop_page_session(self, session_id):
        if session_id in self.page_sessions:
            self.page_sessions.remove(session_id)
        self.session_targets.pop(session_id, None)

    # -- our own commands -------------------------------------------------------------

    def call(self, method, params, session_id, timeout=COMMAND_TIMEOUT):
        """Sends a command of ours and waits for its reply, which the peer never sees."""
        event = threading.Event()
        with self.state_lock:
            identifier = self.next_id
            self.next_id += 1
            self.pending[identifier] = {"event": event, "reply": None}
        message = {"id": identifier, "method": method, "params": params}
        if session_id:
            message["sessionId"] = session_id
        raw = json.dumps(message).encode()
        try:
            self.log.message("bridge->chromium", raw)
            self._send_to_browser(raw + b"\0", timeout)
            if not event.wait(timeout):
                raise RuntimeError(f"no reply to {method} within {timeout:.0f} s")
        finally:
            with self.state_lock:
                reply = self.pending.pop(identifier)["reply"]
        if reply is None:
            raise RuntimeError("the browser went away")
        self.log.message("chromium->bridge", json.dumps(reply).encode())
        if "error" in reply:
            raise RuntimeError(f"{method}: {reply['error'].get('message', reply['error'])}")
        return reply.get("result") or {}

    def page_sessions_newest_first(self):
        with self.state_lock:
            return list(reversed(self.page_sessions))

    def renderer_pids(self):
        return [pid for pid in descendants(self.process.pid) if is_renderer(pid)]


class Bridge:
    def __init__(self, args):
        self.args = args
        self.log = Log(args.log)
        self.stopping = threading.Event()
        self.session = None
        self.session_lock = threading.Lock()
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        temporary = f"{args.port_file}.tmp{os.getpid()}"
        with open(temporary, "w", encoding="utf-8") as port_file:
            port_file.write(f"{self.port}\n")
        os.replace(temporary, args.port_file)
        self.log.write(f"listening on 127.0.0.1:{self.port}")
        self.acceptor = threading.Thread(target=self._accept_loop, daemon=True)

    def _accept_loop(self):
        number = 0
        while not self.stopping.is_set():
            try:
                ready, _, _ = select.select([self.listener], [], [], 0.2)
                if not ready:
                    continue
                connection, peer = self.listener.accept()
            except OSError:
                if self.stopping.is_set():
                    return
                time.sleep(0.2)
                continue
            number += 1
            self.log.write(f"session {number}: connection from {peer[0]}:{peer[1]}")
            connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            session = Session(self, connection, number)
            with self.session_lock:
                self.session = session
            if self.stopping.is_set():
                connection.close()
                return
            session.run()
            self.log.write(f"session {number}: ended")

    def current(self):
        with self.session_lock:
            session = self.session
        if session is None or session.done.is_set() or session.process is None:
            return None
        return session

    def screenshot(self, path):
        session = self.current()
        if session is None:
            return "no browser is running"
        candidates = session.page_sessions_newest_first()
        if not candidates:
            return "no page is attached"
        # The newest page may be one already gone (a window the peer refused and closed):
        # the newest that still answers is the one on screen.
        failure = None
        for session_id in candidates:
            try:
                result = session.call("Page.captureScreenshot", {"format": "png"}, session_id)
                data = base64.b64decode(result.get("data", ""), validate=True)
                break
            except (RuntimeError, OSError, ValueError) as error:
                failure = str(error)
        else:
            return failure
        if not data:
            return "the browser sent an empty image"
        temporary = f"{path}.tmp{os.getpid()}"
        try:
            with open(temporary, "wb") as image:
                image.write(data)
            os.replace(temporary, path)
        except OSError as error:
            return str(error)
        return None

    def pids(self):
        session = self.current()
        if session is None:
            return "pids"
        return " ".join(["pids", str(session.process.pid)] + [str(pid) for pid in session.renderer_pids()])

    def serve_stdin(self):
        buffered = b""
        while not self.stopping.is_set():
            ready, _, _ = select.select([sys.stdin.buffer], [], [], 0.2)
            if not ready:
                continue
            chunk = os.read(sys.stdin.fileno(), 4096)
            if not chunk:
                return
            buffered += chunk
            while b"\n" in buffered:
                line, buffered = buffered.split(b"\n", 1)
                if not self.command(line.decode("utf-8", "replace").strip()):
                    return

    def command(self, line):
        verb, _, argument = line.partition(" ")
        if verb == "quit":
            return False
        if verb == "screenshot" and argument:
            failure = self.screenshot(argument)
            reply = f"screenshot {argument} ok" if failure is None else f"screenshot {argument} failed: {failure}"
        elif verb == "pids":
            reply = self.pids()
        elif not verb:
            return True
        else:
            reply = f"unknown command: {line}"
        self.log.write(f"control: {line} -> {reply}")
        print(reply, flush=True)
        return True

    def close(self):
        self.stopping.set()
        try:
            self.listener.close()
        except OSError:
            pass
        with self.session_lock:
            session = self.session
        if session is not None:
            session.stop()
        self.acceptor.join(STOP_GRACE * 2 + 2)
        self.log.write("bridge stopped")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--profile", required=True, help="user data dirs go below it, one per connection")
    parser.add_argument("--log", required=True)
    parser.add_argument("--spki-list", default="",
                        help="comma-separated base64 SHA-256 hashes of SPKIs to accept without a trusted CA")
    parser.add_argument("--extra-flag", action="append", default=[],
                        help="another Chromium flag, repeatable; give it as --extra-flag=--the-flag")
    parser.add_argument("--chromium", default=CHROMIUM)
    args = parser.parse_args()
    os.makedirs(args.profile, exist_ok=True)

    def terminate(_signal, _frame):
        raise SystemExit(0)

    signal.signal(signal.SIGTERM, terminate)
    become_subreaper()
    bridge = Bridge(args)
    try:
        bridge.acceptor.start()
        bridge.serve_stdin()
    except (SystemExit, KeyboardInterrupt):
        pass
    finally:
        # A second signal must not cut the browser's shutdown short.
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        bridge.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
