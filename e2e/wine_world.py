"""The Windows program in the end-to-end world: quillmap.exe under Wine, on the test
runtime whose engine is Debian's Chromium (framework/win32/tests/chromium_webview2).

Set up inside the world harness.Environment made (its names, its CA, its display), it adds:
a Wine prefix of its own made by scripts/wine-run (whose browser launcher only records what
it was asked to open), the runtime installed in it as a WebView2 runtime is (a version in the
registry, a folder with the module), and the bridge that starts a headless Chromium for each
environment the program makes (e2e/chromium_bridge.py). Chromium trusts the test site's key
alone, pinned by its hash: the test CA is not in its own certificate store.
"""

import base64
import hashlib
import json
import os
import select
import shutil
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.join(HERE, "..", "scripts", "wine-run")
RUNTIME_VERSION = "130.0.2849.39"
RUNTIME_CLIENT = r"Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
RUNTIME_STATE = r"Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"


def windows_path(path):
    """A Linux path as Wine's programs name it, through the drive of the whole file system."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def spki_hash(certificate):
    """base64 of the SHA-256 of a certificate's public key, as Chromium pins keys."""
    key = subprocess.run(["openssl", "x509", "-in", certificate, "-pubkey", "-noout"], check=True,
                         capture_output=True, timeout=30).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=key, check=True,
                         capture_output=True, timeout=30).stdout
    return base64.b64encode(hashlib.sha256(der).digest()).decode()


class WineWorld:
    def __init__(self, env, runtime_module):
        self.env = env
        self.runtime_module = os.path.abspath(runtime_module)
        self.prefix = None
        self.bridge = None
        self.port = ""
        self.downloads_staging = os.path.join(env.work, "chromium-downloads")
        self.launch_log = os.path.join(env.out_dir, "wine-launches.log")
        self.runtime_log = os.path.join(env.out_dir, "runtime.jsonl")

    def set_up(self):
        env = self.env
        link = os.path.join(env.work, "wine-prefix")
        made = subprocess.run([WINE_RUN, "--new-prefix"], env={**env.env, "WINEPREFIX": link}, capture_output=True,
                              text=True, timeout=180)
        if made.returncode != 0:
            raise RuntimeError(f"no Wine prefix: {made.stderr.strip()}")
        self.prefix = os.path.realpath(link)
        # The program's downloads go to the prefix's Downloads, under the prefix's own home.
        env.downloads = os.path.join(self.prefix + ".home", "Downloads")
        folder = os.path.join(self.prefix, "drive_c", "chromium-runtime", RUNTIME_VERSION)
        module = os.path.join(folder, "EBWebView", "x64")
        os.makedirs(module, exist_ok=True)
        shutil.copy(self.runtime_module, os.path.join(module, "EmbeddedBrowserWebView.dll"))
        registry = os.path.join(env.work, "runtime.reg")
        with open(registry, "w", encoding="utf-16") as f:
            f.write("Windows Registry Editor Version 5.00\r\n\r\n"
                    f"[HKEY_CURRENT_USER\\{RUNTIME_CLIENT}]\r\n\"pv\"=\"{RUNTIME_VERSION}\"\r\n\r\n"
                    f"[HKEY_CURRENT_USER\\{RUNTIME_STATE}]\r\n"
                    f"\"EBWebView\"=\"C:\\\\chromium-runtime\\\\{RUNTIME_VERSION}\"\r\n")
        self.wine("regedit", "/S", windows_path(registry))
        os.makedirs(self.downloads_staging, exist_ok=True)
        self.start_bridge()

    def start_bridge(self):
        env = self.env
        port_file = os.path.join(env.work, "bridge.port")
        self.bridge = subprocess.Popen(
            ["/usr/bin/python3", "-B", os.path.join(HERE, "chromium_bridge.py"), "--port-file", port_file,
             "--profile", os.path.join(env.work, "chromium"), "--log", os.path.join(env.out_dir, "bridge.log"),
             "--spki-list", spki_hash(f"{env.work}/site.crt")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=open(os.path.join(env.out_dir, "bridge.stderr"), "wb"),
            env=env.env, text=True, bufsize=1, start_new_session=True)
        env.processes["bridge"] = self.bridge
        deadline = time.monotonic() + 15
        while not os.path.exists(port_file):
            if time.monotonic() > deadline or self.bridge.poll() is not None:
                raise RuntimeError("the Chromium bridge did not start (see bridge.stderr)")
            time.sleep(0.05)
        with open(port_file, encoding="utf-8") as f:
            self.port = f.read().strip()

    def environment(self):
        """What the program's process gets besides the world's own variables."""
        return {
            "WINEPREFIX": self.prefix, "HOME": self.prefix + ".home", "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
            "FW_WINE_LAUNCH_LOG": self.launch_log,
            "FW_CHROMIUM_BRIDGE": self.port, "FW_CHROMIUM_DOWNLOADS": self.downloads_staging,
            "FW_RUNTIME_LOG": windows_path(self.runtime_log),
        }

    def wine(self, *command, timeout=60):
        return subprocess.run(["wine", *command], env={**self.env.env, **self.environment()}, capture_output=True,
                              timeout=timeout)

    # -- what the test asks of the bridge -------------------------------------------------

    def ask(self, line, timeout=30):
        if self.bridge is None or self.bridge.poll() is not None:
            return None
        self.bridge.stdin.write(line + "\n")
        self.bridge.stdin.flush()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.bridge.stdout], [], [], 0.2)
            if ready:
                answer = self.bridge.stdout.readline().strip()
                if answer.startswith(line.split(" ", 1)[0]) or answer.startswith("unknown"):
                    return answer
        return None

    def pids(self):
        """Chromium's browser process and the renderers of web content: (browser, [renderers]).
        Renderers of Chromium's own interface (--top-chrome-webui) are left out."""
        answer = (self.ask("pids") or "pids").split()[1:]
        numbers = [int(n) for n in answer]
        if not numbers:
            return None, []

        def of_web_content(pid):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    return b"--top-chrome-webui" not in f.read()
            except OSError:
                return False
        return numbers[0], [pid for pid in numbers[1:] if of_web_content(pid)]

    def screenshot(self, name):
        path = os.path.join(self.env.out_dir, name)
        # A page between two documents is not there to be drawn for a moment.
        for _ in range(3):
            answer = self.ask(f"screenshot {path}")
            if answer == f"screenshot {path} ok":
                return path
            time.sleep(0.5)
        print(f"chromium screenshot {name} failed: {answer}")
        return None

    def handler_entries(self):
        """What the program handed to the system's browser: the address of each launch."""
        try:
            with open(self.launch_log, encoding="utf-8") as f:
                return [line.split()[-1] for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def runtime_records(self):
        try:
            with open(self.runtime_log, encoding="utf-8", errors="replace") as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def tear_down(self):
        if self.bridge is not None and self.bridge.poll() is None:
            try:
                self.bridge.stdin.write("quit\n")
                self.bridge.stdin.flush()
                self.bridge.wait(10)
            except (OSError, subprocess.TimeoutExpired):
                pass
        if self.prefix:
            subprocess.run(["wineserver", "-k"], env={**self.env.env, "WINEPREFIX": self.prefix}, capture_output=True,
                           timeout=30)
