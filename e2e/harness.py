"""The private world an end-to-end scenario runs the program in.

Runs inside the network and mount namespaces that run_scenario.sh creates, and refuses to
start anywhere else: it rewrites /etc/hosts and the CA bundle for its own mount namespace
only. It sets up, in order: loopback with a second address, a test CA and a site
certificate (openssl), the hosts file and the CA bundle, the stand-in site, a private HOME
with its XDG directories and a recording URL handler, a virtual display, a private session
bus with a stand-in file manager, and finally starts the program. Every wait is bounded.

With a root (a directory holding an installed Debian system), the program and the openers
run inside it, on its libraries and tools, while everything else stays out here: see
Environment.inside_root.
"""

import ctypes
import json
import os
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.parse

import standin_site
import wine_world
import xwin

HERE = os.path.dirname(os.path.abspath(__file__))
DEBIAN_PYTHON = "/usr/bin/python3"
CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
WINDOW_TITLE = "Quillmap"
SCREEN = (1600, 1000)
X11_SOCKETS = "/tmp/.X11-unix"

# Every scheme a wrong hand-off could reach, so that one shows up in the recorder's log
# instead of failing silently for want of a handler.
RECORDED_TYPES = [
    "x-scheme-handler/https", "x-scheme-handler/http", "x-scheme-handler/mailto", "x-scheme-handler/tel",
    "x-scheme-handler/ftp", "x-scheme-handler/app", "x-scheme-handler/fwipc", "inode/directory",
    "text/plain", "application/pdf", "application/zip", "application/octet-stream",
]


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, timeout=30, **kwargs)


def ensure_private_namespaces():
    """Everything below changes /etc for this process tree only; make sure it is ours."""
    names = [name for _, name in socket.if_nameindex()]
    if names != ["lo"]:
        raise SystemExit(f"harness: not in a private network namespace (interfaces: {names}); "
                         "run it through run_scenario.sh")
    outer = os.environ.get("QM_E2E_OUTER_MNT_NS")
    if not outer or outer == os.readlink("/proc/self/ns/mnt"):
        raise SystemExit("harness: not in a private mount namespace; run it through run_scenario.sh")


class Environment:
    def __init__(self, binary, out_dir, site_config, root=None, wine_runtime=None):
        """`binary`: the program's path; with `root`, its path inside that root. With
        `wine_runtime` (a test runtime's module), `binary` is the Windows program, run under
        Wine on that runtime (wine_world.py)."""
        self.screen = site_config.get("screen", SCREEN)
        # On a headless Wayland compositor instead of Xvfb: the program finds it through
        # WAYLAND_DISPLAY alone, as on a Wayland desktop.
        self.wayland = site_config.get("wayland", False)
        self.compositor_log = None
        self.output_scale = site_config.get("output_scale", 1)  # the compositor's, over `screen` in pixels
        self.compositor_mark = 0  # how much of the compositor's log came before the program's start
        self.binary = binary
        self.out_dir = out_dir
        self.site_config = site_config
        self.root = root
        self.wine_runtime = wine_runtime
        self.wine = None
        self.work = None
        self.processes = {}
        self.site = None
        self.display = None
        self.program = None
        self.env = None

    # -- set-up ------------------------------------------------------------------------

    def __enter__(self):
        ensure_private_namespaces()
        become_subreaper()
        try:
            self._setup()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _setup(self):
        self.work = tempfile.mkdtemp(prefix="qm-e2e-")
        os.chmod(self.work, 0o700)
        self._network()
        self._certificates()
        self._mounts()
        self.site = standin_site.Site(self.site_config, self.out_dir)
        self.site.start(f"{self.work}/site.crt", f"{self.work}/site.key")
        self._home()
        self._display()
        self._session_bus()
        self._file_manager()
        self._notifications()
        if self.wine_runtime:
            self.wine = wine_world.WineWorld(self, self.wine_runtime)
            self.wine.set_up()

    def _network(self):
        run(["ip", "link", "set", "lo", "up"])
        # With 127.0.0.1 alone, the engine's name lookups fail (AI_ADDRCONFIG sees no
        # usable address), although getent and curl resolve the same names.
        run(["ip", "addr", "add", "127.0.0.2/8", "dev", "lo"])

    def _certificates(self):
        w = self.work
        run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", f"{w}/ca.key", "-out", f"{w}/ca.crt", "-days", "2", "-subj", "/CN=Quillmap e2e test CA",
             "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
        run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", f"{w}/site.key", "-out", f"{w}/site.csr", "-subj", f"/CN={standin_site.PRODUCT_HOST}"])
        with open(f"{w}/site.ext", "w", encoding="utf-8") as ext:
            ext.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                      "extendedKeyUsage=serverAuth\nsubjectAltName="
                      + ",".join(f"DNS:{h}" for h in standin_site.HOSTS) + "\n")
        run(["openssl", "x509", "-req", "-in", f"{w}/site.csr", "-CA", f"{w}/ca.crt", "-CAkey", f"{w}/ca.key",
             "-CAcreateserial", "-out", f"{w}/site.crt", "-days", "2", "-extfile", f"{w}/site.ext"])

    def _mounts(self):
        self.unresolved = set()
        self._write_hosts()
        run(["mount", "--bind", f"{self.work}/hosts", "/etc/hosts"])
        if not os.path.isfile(CA_BUNDLE):
            raise SystemExit(f"harness: {CA_BUNDLE} is missing (package ca-certificates)")
        # Only the test CA is trusted inside the namespace.
        run(["mount", "--bind", f"{self.work}/ca.crt", CA_BUNDLE])
        # The display's socket where only this world sees it: the engine's sandboxed
        # processes reach the display through this directory (their network namespace
        # has no abstract sockets), and another world's display must not be found there.
        os.makedirs(X11_SOCKETS, exist_ok=True)
        run(["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", X11_SOCKETS])

    def _write_hosts(self):
        # Written in place: /etc/hosts is this very file, bound over it.
        with open(f"{self.work}/hosts", "w", encoding="utf-8") as hosts:
            hosts.write("127.0.0.1 localhost\n::1 localhost\n")
            for host in standin_site.HOSTS:
                if host not in self.unresolved:
                    hosts.write(f"127.0.0.1 {host}\n")

    def unresolvable(self, host):
        """`host`'s name no longer resolves (there is no name server to ask)."""
        self.unresolved.add(host)
        self._write_hosts()

    def resolvable(self, host):
        self.unresolved.discard(host)
        self._write_hosts()

    def _home(self):
        home = os.path.join(self.out_dir, "home")
        self.home = home
        self.downloads = os.path.join(home, "Downloads")
        self.handler_log = os.path.join(self.out_dir, "handler.log")
        self.file_manager_log = os.path.join(self.out_dir, "filemanager1.jsonl")
        dirs = {name: os.path.join(home, sub) for name, sub in (
            ("XDG_CONFIG_HOME", ".config"), ("XDG_DATA_HOME", ".local/share"),
            ("XDG_CACHE_HOME", ".cache"), ("XDG_STATE_HOME", ".local/state"))}
        runtime = os.path.join(self.work, "runtime")
        for path in [home, self.downloads, runtime, *dirs.values()]:
            os.makedirs(path, exist_ok=True)
        os.chmod(runtime, 0o700)
        with open(os.path.join(dirs["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w", encoding="utf-8") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')

        # The recording handler: a desktop entry that is the default for every scheme and
        # folder type, whose program appends its arguments to a log.
        recorder = os.path.join(self.work, "record-open")
        with open(recorder, "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\nfor arg in \"$@\"; do printf '%s\\n' \"$arg\" >> "
                    + shell_quote(self.handler_log) + "; done\n")
        os.chmod(recorder, 0o755)
        applications = os.path.join(dirs["XDG_DATA_HOME"], "applications")
        os.makedirs(applications, exist_ok=True)
        with open(os.path.join(applications, "qm-e2e-recorder.desktop"), "w", encoding="utf-8") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Recording handler\nNoDisplay=true\n"
                    f"Exec={recorder} %u\nMimeType={';'.join(RECORDED_TYPES)};\n")
        with open(os.path.join(dirs["XDG_CONFIG_HOME"], "mimeapps.list"), "w", encoding="utf-8") as f:
            for section in ("Default Applications", "Added Associations"):
                f.write(f"[{section}]\n")
                for mime in RECORDED_TYPES:
                    f.write(f"{mime}=qm-e2e-recorder.desktop;\n")

        self.env = {
            "PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
            "LANG": "C.UTF-8", "HOME": home, "USER": "root", "LOGNAME": "root",
            "XDG_RUNTIME_DIR": runtime, "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
            "XDG_CONFIG_DIRS": "/etc/xdg", **dirs,
        }

    def _display(self):
        if self.wayland:
            self._compositor()
            return
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "{}x{}x24".format(*self.screen),
             "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_end], stdout=self._log("xvfb.log"), stderr=subprocess.STDOUT, env=self.env)
        self.processes["xvfb"] = xvfb
        os.close(write_end)
        number = read_with_timeout(read_end, 15, "Xvfb to report its display")
        os.close(read_end)
        self.env["DISPLAY"] = f":{number.strip()}"
        self.display = xwin.Display(self.env["DISPLAY"])

    def _compositor(self):
        """weston, headless, with one output of the screen's size. Its log records the
        protocol requests of its clients ("proto" scope), which is how a scenario sees the
        program's window and what it asks of the compositor."""
        socket_name = "wayland-e2e"
        if shutil.which("weston") is None:
            raise RuntimeError("weston is missing (see scripts/install-deps)")
        self.compositor_log = os.path.join(self.out_dir, "weston.log")
        # weston's headless output is sized in its own units: the screen's pixels over its scale.
        width, height = (side // self.output_scale for side in self.screen)
        self.processes["weston"] = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", "--debug",
             f"--width={width}", f"--height={height}", f"--scale={self.output_scale}", f"--socket={socket_name}",
             "--idle-time=0", "--logger-scopes=log,proto", f"--log={self.compositor_log}"],
            stdout=self._log("weston.out"), stderr=subprocess.STDOUT, env=self.env)
        path = os.path.join(self.env["XDG_RUNTIME_DIR"], socket_name)
        wait_until(lambda: os.path.exists(path) or self.processes["weston"].poll() is not None, 15,
                   "weston's socket")
        if self.processes["weston"].poll() is not None:
            raise RuntimeError("weston ended at its start (see weston.log)")
        self.env["WAYLAND_DISPLAY"] = socket_name

    def compositor_requests(self):
        """The protocol lines of weston's log, as weston printed them."""
        try:
            with open(self.compositor_log, encoding="utf-8", errors="replace") as f:
                return [line.rstrip("\n") for line in f if "@" in line and "(" in line]
        except (OSError, TypeError):
            return []

    def _session_bus(self):
        address = f"unix:path={self.env['XDG_RUNTIME_DIR']}/bus"
        read_end, write_end = os.pipe()
        bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address={address}",
             f"--print-address={write_end}"],
            pass_fds=[write_end], stdout=self._log("dbus.log"), stderr=subprocess.STDOUT, env=self.env)
        self.processes["dbus"] = bus
        os.close(write_end)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = read_with_timeout(read_end, 15, "the session bus").strip()
        os.close(read_end)

    def _file_manager(self):
        ready = os.path.join(self.work, "filemanager1.ready")
        self.processes["filemanager1"] = subprocess.Popen(
            [DEBIAN_PYTHON, os.path.join(HERE, "filemanager1.py"), self.file_manager_log, ready],
            stdout=self._log("filemanager1.out"), stderr=subprocess.STDOUT, env=self.env)
        wait_until(lambda: os.path.exists(ready), 15, "the stand-in file manager to own its bus name")

    def _notifications(self):
        ready = os.path.join(self.work, "notifications.ready")
        self.notifications_log = os.path.join(self.out_dir, "notifications.jsonl")
        self.processes["notifications"] = subprocess.Popen(
            [DEBIAN_PYTHON, os.path.join(HERE, "notifications.py"), self.notifications_log, ready],
            stdout=self._log("notifications.out"), stderr=subprocess.STDOUT, env=self.env)
        wait_until(lambda: os.path.exists(ready), 15, "the stand-in notification service to own its bus name")

    def accessibles(self, application="quillmap"):
        """What a screen reader sees of `application` (a11y_tree.py), flattened: a list
        of {role, name, states, text, path}, path being the roles from the application
        down; [] when the application is not on the accessibility bus."""
        result = subprocess.run([DEBIAN_PYTHON, os.path.join(HERE, "a11y_tree.py"), application], env=self.env,
                                capture_output=True, text=True, timeout=60)
        tree = json.loads(result.stdout or "null")
        found = []

        def walk(entry, path):
            here = path + [entry["role"]]
            found.append({**{k: v for k, v in entry.items() if k != "children"}, "path": here})
            for child in entry.get("children", []):
                walk(child, here)
        if tree:
            walk(tree, [])
        return found

    def notification_calls(self):
        try:
            with open(self.notifications_log, encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def click_notification(self):
        with open(self.notifications_log + ".click", "w", encoding="utf-8") as flag:
            flag.write("click\n")

    def _log(self, name):
        return open(os.path.join(self.out_dir, name), "ab")

    # -- the program -------------------------------------------------------------------

    def inside_root(self, command):
        """`command` as it runs: here, or inside the root, in a mount namespace of its own
        whose / is the root (bubblewrap, as root, keeping its capabilities so that the
        engine can start its own sandbox in there). The harness's files are mounted at the
        same paths: the private HOME and runtime directory, the display's socket, the hosts
        file and the test CA. A directory the root lacks is mounted on a tmpfs, so nothing
        is written into the root's own tree."""
        if self.root is None:
            return list(command)
        certificates = os.path.join(self.root, CA_BUNDLE.lstrip("/"))
        if not os.path.isfile(certificates):
            raise RuntimeError(f"harness: the root has no {CA_BUNDLE} (package ca-certificates)")
        mounts = ["--bind", self.root, "/", "--dev-bind", "/dev", "/dev", "--proc", "/proc", "--ro-bind", "/sys", "/sys",
                  "--tmpfs", "/tmp", "--bind", "/tmp/.X11-unix", "/tmp/.X11-unix"]
        made = {"/tmp"}
        for directory in map(os.path.realpath, (self.work, self.out_dir)):
            parts = directory.strip("/").split("/")
            for depth in range(1, len(parts) + 1):
                prefix = "/" + "/".join(parts[:depth])
                if prefix in made:
                    break
                if not os.path.isdir(os.path.join(self.root, prefix.lstrip("/"))):
                    mounts += ["--tmpfs", prefix]
                    made.add(prefix)
                    break
            mounts += ["--bind", directory, directory]
        mounts += ["--ro-bind", f"{self.work}/hosts", "/etc/hosts", "--ro-bind", f"{self.work}/ca.crt", CA_BUNDLE]
        return ["bwrap", *mounts, "--cap-add", "ALL", "--die-with-parent", "--", *command]

    def binary_on_host(self):
        """The program's file as seen from here. A link inside the root must be relative
        (as the package's is) to be followed to the root's own file."""
        if self.root is None:
            return self.binary
        return os.path.join(self.root, self.binary.lstrip("/"))

    def start_program(self, *args, name="program", environment=None, prefix=()):
        """Start the program (through `prefix`, a command that runs its arguments); a
        variable set to None in `environment` is left out of the program's."""
        wine = self.wine.environment() if self.wine else {}
        variables = {key: value for key, value in {**self.env, **wine, **(environment or {})}.items()
                     if value is not None}
        if self.wine:
            prefix = ("wine", *prefix)
        if self.wayland and name == "program":
            self.compositor_mark = len(self.compositor_requests())
        process = subprocess.Popen(
            self.inside_root([*prefix, self.binary, *args]), stdin=subprocess.DEVNULL,
            stdout=self._log(f"{name}.stdout"), stderr=self._log(f"{name}.stderr"), env=variables, cwd=self.home,
            start_new_session=True)
        self.processes[name] = process
        if name == "program":
            self.program = process
        return process

    def run_opener(self, *command, name):
        """Run a system opener (xdg-open, gio open) in the private session, as another
        program would; it is kept with the harness's processes."""
        process = subprocess.Popen(
            self.inside_root(command), stdin=subprocess.DEVNULL, stdout=self._log(f"{name}.stdout"),
            stderr=self._log(f"{name}.stderr"), env=self.env, cwd=self.home, start_new_session=True)
        self.processes[name] = process
        return process

    def program_pids(self):
        """Live processes running the program's binary, however they were started. Files
        are compared, not paths: a process inside the root names its file by the root's
        paths."""
        binary = os.stat(self.binary_on_host())
        pids = []
        for pid, (_, _, state, _, _) in process_table().items():
            try:
                running = os.stat(f"/proc/{pid}/exe")
                if state != "Z" and (running.st_dev, running.st_ino) == (binary.st_dev, binary.st_ino):
                    pids.append(pid)
            except OSError:
                continue
        return pids

    def adopt_program(self, timeout=15):
        """Take as the program the one instance that something else started."""
        pids = wait_until(self.program_pids, timeout, "the program to be started")
        if len(pids) != 1:
            raise AssertionError(f"expected one running program, found {pids}")
        self.program = Adopted(pids[0])
        self.processes["program"] = self.program
        return self.program

    def wait_window(self, timeout=30):
        if self.wayland:
            # The xdg_toplevel the program titles; its protocol object ("xdg_toplevel@N").
            title = f'set_title("{WINDOW_TITLE}")'
            lines = wait_until(lambda: [line for line in self.compositor_requests()[self.compositor_mark:]
                                        if title in line], timeout, f"a toplevel titled {WINDOW_TITLE!r}")
            return lines[-1].split("xdg_toplevel@", 1)[1].split(".", 1)[0]
        window = self.display.wait_window(WINDOW_TITLE, timeout)
        if window is None:
            raise AssertionError(f"no window titled {WINDOW_TITLE!r} within {timeout} s")
        return window

    def close_window(self, timeout=20):
        """Close the window as its user does and return the program's exit code. A headless
        compositor has no user to press the close button: there, the session ends the program
        (SIGTERM), which it takes as its window being closed."""
        if self.wayland:
            self.program.send_signal(signal.SIGTERM)
            try:
                return self.program.wait(timeout)
            except subprocess.TimeoutExpired:
                raise AssertionError(f"the program did not exit within {timeout} s of SIGTERM")
        window = self.wait_window(5)
        self.display.request_close(window)
        try:
            return self.program.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program did not exit within {timeout} s of its window being closed")

    def session_processes(self, process):
        """Processes still alive in the program's session (the engine's helpers included)."""
        return [pid for pid, (_, session, state, _, _) in process_table().items()
                if session == process.pid and state != "Z"]

    def web_processes(self):
        """The engine's web processes under the program: pid -> whether it runs in the
        sandbox (under bwrap, in a pid namespace of its own). Under Wine: Chromium's
        renderers, whose sandbox is the test's, not the program's (None)."""
        if self.wine:
            return {pid: None for pid in self.wine.pids()[1]}
        table = process_table()
        program = self.program.pid

        def ancestors(pid):
            chain = []
            while pid in table and pid not in chain:
                chain.append(pid)
                pid = table[pid][0]
            return chain

        def pid_namespace(pid):
            try:
                return os.readlink(f"/proc/{pid}/ns/pid")
            except OSError:
                return None

        found = {}
        for pid, (_, _, state, comm, _) in table.items():
            if state == "Z" or not comm.startswith("WebKitWebProces"):
                continue
            chain = ancestors(pid)
            if program not in chain:
                continue
            under_bwrap = any(table[p][3] == "bwrap" for p in chain[1:chain.index(program)])
            found[pid] = under_bwrap and pid_namespace(pid) != pid_namespace(program)
        return found

    def writable_mounts(self, pid):
        """The folders mounted for writing into process `pid`'s mount namespace."""
        try:
            with open(f"/proc/{pid}/mountinfo", encoding="utf-8") as f:
                lines = f.read().splitlines()
        except OSError:
            return []
        mounts = []
        for line in lines:
            fields, _, source = line.partition(" - ")
            fields = fields.split()
            # Mount point (5th field) and its per-mount options (6th); a fresh tmpfs holds
            # nothing of the user's.
            if "rw" in fields[5].split(",") and source.split()[0] != "tmpfs":
                mounts.append(fields[4].replace("\\040", " "))
        return mounts

    # -- observations ------------------------------------------------------------------

    def handler_entries(self):
        if self.wine:
            return self.wine.handler_entries()
        try:
            with open(self.handler_log, encoding="utf-8") as f:
                return [line.rstrip("\n") for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def file_manager_calls(self):
        try:
            with open(self.file_manager_log, encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def downloads_tree(self):
        """Every entry under Downloads, hidden ones included, as relative paths."""
        found = []
        for root, dirs, files in os.walk(self.downloads):
            for name in dirs + files:
                found.append(os.path.relpath(os.path.join(root, name), self.downloads))
        return sorted(found)

    def restart_site(self, cert_file=None, key_file=None):
        """The stand-in site again, with another certificate if given, and a way out of the
        machine, as when a connection comes back (a default route: what the system's network
        monitor counts as a network)."""
        self.site.stop()
        self.site.start(cert_file or f"{self.work}/site.crt", key_file or f"{self.work}/site.key")
        run(["ip", "route", "replace", "default", "dev", "lo"])

    def untrusted_certificate(self):
        """A certificate for the same names that no trusted authority signed; its files."""
        w = self.work
        run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", f"{w}/untrusted.key", "-out", f"{w}/untrusted.crt", "-days", "2",
             "-subj", f"/CN={standin_site.PRODUCT_HOST}",
             "-addext", "subjectAltName=" + ",".join(f"DNS:{h}" for h in standin_site.HOSTS)])
        return f"{w}/untrusted.crt", f"{w}/untrusted.key"

    def screenshot(self, name):
        """The whole virtual screen, as a person would see it; None if it could not be taken.
        Under Wine, the page as Chromium draws it (headless: it draws into no window)."""
        if self.wine:
            return self.wine.screenshot(name)
        if self.wayland and self.env and "WAYLAND_DISPLAY" in self.env:
            return self._compositor_screenshot(name)
        if not self.env or "DISPLAY" not in self.env:
            return None
        path = os.path.join(self.out_dir, name)
        try:
            subprocess.run(["import", "-display", self.env["DISPLAY"], "-window", "root", path],
                           check=True, capture_output=True, timeout=30)
        except (OSError, subprocess.SubprocessError) as error:
            print(f"screenshot {name} failed: {error}")
            return None
        return path

    def _compositor_screenshot(self, name):
        """weston's own screenshot of its output (its screenshooter answers any client when
        weston runs with --debug), a PNG written into the current folder."""
        folder = tempfile.mkdtemp(dir=self.work)
        try:
            subprocess.run(["weston-screenshooter"], cwd=folder, env=self.env, check=True, capture_output=True,
                           timeout=30)
            shots = [entry for entry in os.listdir(folder) if entry.endswith(".png")]
            if len(shots) != 1:
                raise RuntimeError(f"weston-screenshooter wrote {shots}")
            path = os.path.join(self.out_dir, name)
            shutil.move(os.path.join(folder, shots[0]), path)
            return path
        except (OSError, RuntimeError, subprocess.SubprocessError) as error:
            print(f"screenshot {name} failed: {error}")
            return None
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    # -- tear-down ---------------------------------------------------------------------

    def __exit__(self, *exc):
        # The display connection goes first: Xlib ends the process when its server vanishes.
        if self.display is not None:
            self.display.close()
            self.display = None
        if self.wine is not None:
            self.wine.tear_down()
        for name in list(self.processes)[::-1]:
            stop_process(self.processes[name],
                         group=name not in ("xvfb", "weston", "dbus", "filemanager1", "notifications"))
        if self.site is not None:
            self.site.stop()
        for target in (X11_SOCKETS, "/etc/hosts", CA_BUNDLE):
            subprocess.run(["umount", target], capture_output=True, timeout=10)
        if self.work:
            shutil.rmtree(self.work, ignore_errors=True)
        return False


def process_table():
    """pid -> (ppid, session, state, comm, stat fields after comm) for every process visible now."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                stat = f.read()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        table[int(entry)] = (int(fields[1]), int(fields[3]), fields[0], comm, fields)
    return table


# Runs its arguments as an ordinary user (nobody) in a user namespace of its own, in which
# no further user namespace may be made (its max_user_namespaces is 0): a system or a
# container that refuses them. The namespace maps that user to the harness's, so the
# private HOME and runtime directory are the user's own in there. The capabilities the
# namespace gives are used for the limit and dropped before the program starts.
WITHOUT_USER_NAMESPACES = [
    "unshare", "--user", "--map-user=65534", "--map-group=65534", "--keep-caps", "--",
    "sh", "-c", 'echo 0 > /proc/sys/user/max_user_namespaces && exec setpriv --inh-caps=-all --ambient-caps=-all -- "$@"',
    "sh",
]


def become_subreaper():
    """Programs whose launcher exits (gio open) are re-parented to this process, which can
    then read their exit codes."""
    libc = ctypes.CDLL(None, use_errno=True)
    pr_set_child_subreaper = 36
    if libc.prctl(pr_set_child_subreaper, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


class Adopted:
    """A process this harness did not start, with the part of Popen's interface the
    scenarios use. Its exit code is known once it has been re-parented here."""

    def __init__(self, pid):
        self.pid = pid
        self.returncode = None

    def poll(self):
        if self.returncode is not None:
            return self.returncode
        try:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
        except ChildProcessError:
            # Not (yet) ours: its own launcher still waits for it.
            if not os.path.exists(f"/proc/{self.pid}"):
                self.returncode = -1
            return self.returncode
        if pid:
            self.returncode = os.waitstatus_to_exitcode(status)
        return self.returncode

    def wait(self, timeout=None):
        deadline = None if timeout is None else time.monotonic() + timeout
        while self.poll() is None:
            if deadline is not None and time.monotonic() >= deadline:
                raise subprocess.TimeoutExpired(f"pid {self.pid}", timeout)
            time.sleep(0.05)
        return self.returncode

    def terminate(self):
        self.send_signal(signal.SIGTERM)

    def kill(self):
        self.send_signal(signal.SIGKILL)

    def send_signal(self, number):
        try:
            os.kill(self.pid, number)
        except ProcessLookupError:
            pass


def stop_process(process, group):
    """End one process this harness started (and, for the program, its own session)."""
    if process.poll() is None:
        try:
            if group:
                os.killpg(process.pid, signal.SIGTERM)
            else:
                process.terminate()
            process.wait(5)
        except (subprocess.TimeoutExpired, ProcessLookupError):
            pass
    if group:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    if process.poll() is None:
        process.kill()
        process.wait(5)


def read_with_timeout(fd, timeout, what):
    data = b""
    deadline = time.monotonic() + timeout
    while not data.endswith(b"\n"):
        remaining = deadline - time.monotonic()
        if remaining <= 0 or not select.select([fd], [], [], remaining)[0]:
            raise RuntimeError(f"timed out waiting for {what}")
        chunk = os.read(fd, 256)
        if not chunk:
            raise RuntimeError(f"{what}: the process ended first")
        data += chunk
    return data.decode()


def wait_until(predicate, timeout, what, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def shell_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def file_uri_path(uri):
    parsed = urllib.parse.urlsplit(uri)
    return urllib.parse.unquote(parsed.path) if parsed.scheme == "file" else None
