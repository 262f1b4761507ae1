#!/usr/bin/env python3
"""The Debian package installed into a fresh Debian root, used there, and removed.

    deb_install_test.py --deb FILE --work DIR --cache DIR [--release CODENAME]
    deb_install_test.py --prepare --cache DIR [--release CODENAME]   only make the pristine root

As root; needs debootstrap and the end-to-end tests' tools (e2e/README.md). Each step is
timed, and every check is printed:

1. A pristine root of a Debian release the package claims: the machine's own (the
   default), or another one named by --release (CTest runs bookworm, Debian 12, and
   trixie, Debian 13). debootstrap --variant=minbase from the machine's Debian archive,
   with the machine's Debian sources (their suites renamed for another release) and the
   settings by which it reaches them (Acquire::*), plus the three tools of a desktop
   that the checks use: xdg-utils (xdg-open), libglib2.0-bin (gio) and
   desktop-file-utils (whose trigger indexes the system's desktop entries by type). It
   is kept as a tarball in the cache directory, made once per cache and release: CI
   starts from an empty one, and .ci/run makes both while the other tests run. The
   packages the program is expected to need are downloaded into it but not installed,
   which only saves the install a wait.
2. A fresh copy of it; apt-get install ./<deb>, without Recommends: the package's own
   Depends must be enough.
3. Its files are where they belong, and the system's index names its desktop entry as
   the handler of the product's scheme.
4. The end-to-end scenario installed_package, with the program run inside the root
   (e2e/run_scenario.sh --root): the page loads, xdg-open reaches it, gio names the entry.
5. apt-get remove: dpkg no longer knows the package, none of its files is left, nothing in
   the root is named after it, and no file under /etc, /usr/share or /var names its
   desktop entry (dpkg's and apt's logs, cache and backup aside).
6. With --release trixie: the AppArmor profile, in a pristine root of the first Debian
   release with AppArmor 4 (13, whose language the profile is written in; Debian 12 has
   AppArmor 3, which cannot read it) and its apparmor package, made and kept like the first: its apparmor_parser reads it (-Q, and -K -Q),
   it names the program the package installs, and the package's maintainer scripts, run
   there as dpkg runs them with AppArmor standing in as active, put it in /etc/apparmor.d
   and load it, then unload and remove it. (In the roots of steps 2 to 5, without
   AppArmor 4, its postinst leaves the profile out.)
"""

import argparse
import fcntl
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPOSITORY = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
RUN_SCENARIO = os.path.join(REPOSITORY, "e2e", "run_scenario.sh")
sys.path.insert(0, os.path.join(REPOSITORY, "e2e"))
from checks import Checks  # noqa: E402

PACKAGE = "quillmap"
# The program's identity, as the build read it too.
with open(os.path.join(REPOSITORY, "app", "identity.json"), encoding="utf-8") as identity_file:
    IDENTITY = json.load(identity_file)
IDENTIFIER = IDENTITY["identifier"]
SCHEME = IDENTITY["scheme"]
DESKTOP_TOOLS = ["xdg-utils", "libglib2.0-bin", "desktop-file-utils"]
EXPECTED_DEPENDENCIES = ["libwebkit2gtk-4.1-0", "libgtk-3-0", "bubblewrap", "xdg-dbus-proxy", "ca-certificates"]
# Records of what dpkg and apt did, which may name every package they ever handled.
RECORDS = ["var/log", "var/cache/apt", "var/lib/dpkg/status-old"]
NOT_THE_ROOTS_OWN = ["proc", "sys", "dev", "tmp", "run"]
# Where the system keeps what it knows of installed programs: caches of desktop entries,
# icons and types, settings, package state.
INDEXES = ["etc", "usr/share", "var"]
STEP_TIMEOUT_S = 1200
# The first Debian release with AppArmor 4, and the places of the profile.
APPARMOR_RELEASE = "trixie"
INSTALLED_EXECUTABLE = f"/usr/lib/{PACKAGE}/{PACKAGE}"
SHIPPED_PROFILE = f"/usr/share/{PACKAGE}/apparmor/{PACKAGE}"
APPARMOR_PROFILE = f"/etc/apparmor.d/{PACKAGE}"
# What dpkg gives maintainer scripts.
MAINTAINER_SCRIPT_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"

CHROOT_ENV = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8", "DEBIAN_FRONTEND": "noninteractive",
              "HOME": "/root"}


class Steps:
    """Prints each step's duration as it ends, and all of them at the end."""

    def __init__(self):
        self.durations = []
        self.began = time.monotonic()

    def run(self, name, function, *args):
        print(f"== {name}", flush=True)
        started = time.monotonic()
        try:
            return function(*args)
        finally:
            self.durations.append((name, time.monotonic() - started))
            print(f"== {name}: {self.durations[-1][1]:.1f} s", flush=True)

    def summary(self):
        for name, seconds in self.durations:
            print(f"  {seconds:7.1f} s  {name}")
        print(f"  {time.monotonic() - self.began:7.1f} s  in all")


def run(command, **kwargs):
    print("  $ " + " ".join(command), flush=True)
    return subprocess.run(command, check=True, timeout=STEP_TIMEOUT_S, **kwargs)


# dpkg makes sure every file it unpacks is on the disk before it goes on, which in a root
# that is thrown away afterwards buys nothing and costs most of an install's time.
APT_GET = ["apt-get", "-y", "-qq", "--no-install-recommends", "-o", "DPkg::Options::=--force-unsafe-io"]


def in_root(root, *command, capture=False):
    result = run(["chroot", root, *command], env=CHROOT_ENV, stdin=subprocess.DEVNULL,
                 capture_output=capture, text=capture)
    return result.stdout if capture else None


class Mounted:
    """The kernel's file systems inside the root while it is used; they go with this
    process's private mount namespace in any case."""

    def __init__(self, root):
        self.root = root

    def __enter__(self):
        run(["mount", "-t", "proc", "proc", os.path.join(self.root, "proc")])
        run(["mount", "--rbind", "/dev", os.path.join(self.root, "dev")])
        return self

    def __exit__(self, *exc):
        for target in ("dev", "proc"):
            subprocess.run(["umount", "-R", os.path.join(self.root, target)], capture_output=True, timeout=30)
        return False


# --- 1. the pristine root ---------------------------------------------------------------

def host_debian_sources():
    """The machine's Debian archives, as `deb URI SUITE COMPONENTS` lines."""
    output = subprocess.run(
        ["apt-get", "indextargets", "--format", "$(ORIGIN) $(TARGET_OF) $(IDENTIFIER) $(REPO_URI) $(RELEASE) $(COMPONENT)"],
        check=True, capture_output=True, text=True, timeout=60).stdout
    components = {}
    for line in output.splitlines():
        fields = line.split()
        if len(fields) == 6 and fields[:3] == ["Debian", "deb", "Packages"]:
            components.setdefault((fields[3], fields[4]), set()).add(fields[5])
    if not components:
        raise SystemExit("deb_install_test: the machine has no Debian archive in its apt sources")
    return [f"deb {uri} {suite} {' '.join(sorted(parts))}" for (uri, suite), parts in sorted(components.items())]


def host_release():
    with open("/etc/os-release", encoding="utf-8") as f:
        fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    return fields["VERSION_CODENAME"].strip('"')


def release_sources(release):
    """The machine's Debian sources for `release`: its suites (bookworm, bookworm-updates,
    bookworm-security) renamed when the release is another one."""
    host = host_release()
    sources = []
    for line in host_debian_sources():
        kind, uri, suite, *components = line.split()
        if suite == host or suite.startswith(host + "-"):
            sources.append(" ".join([kind, uri, release + suite[len(host):], *components]))
    return sources


def release_mirror(sources, release):
    return next(line.split()[1] for line in sources if line.split()[2] == release)


def make_root(directory, release):
    sources = release_sources(release)
    mirror = release_mirror(sources, release)
    shutil.rmtree(directory, ignore_errors=True)
    run(["debootstrap", "--variant=minbase", release, directory, mirror], stdout=subprocess.DEVNULL)
    with open(os.path.join(directory, "etc/apt/sources.list"), "w", encoding="utf-8") as f:
        f.write("\n".join(sources) + "\n")
    acquire = subprocess.run(["apt-config", "dump", "Acquire"], check=True, capture_output=True, text=True,
                             timeout=60).stdout
    with open(os.path.join(directory, "etc/apt/apt.conf.d/99machine-acquire"), "w", encoding="utf-8") as f:
        f.write(acquire)
    with Mounted(directory):
        in_root(directory, "apt-get", "update", "-qq")
        in_root(directory, *APT_GET, "install", *DESKTOP_TOOLS)
        in_root(directory, *APT_GET, "install", "--download-only", *EXPECTED_DEPENDENCIES)


def make_apparmor_root(directory):
    """Debian 13 with its apparmor, from the machine's Debian mirror; nothing else is
    installed into it."""
    mirror = release_mirror(release_sources(APPARMOR_RELEASE), APPARMOR_RELEASE)
    shutil.rmtree(directory, ignore_errors=True)
    run(["debootstrap", "--variant=minbase", "--include=apparmor", APPARMOR_RELEASE, directory, mirror],
        stdout=subprocess.DEVNULL)


def pristine_tarball(cache, name, make):
    """The tarball of a pristine root, made by `make` if the cache has none."""
    os.makedirs(cache, exist_ok=True)
    tarball = os.path.join(cache, name + ".tar")
    with open(os.path.join(cache, name + ".lock"), "w", encoding="utf-8") as lock:
        # A preparation started earlier (.ci/run) is waited for.
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(tarball):
            directory = os.path.join(cache, name)
            make(directory)
            run(["tar", "-C", directory, "--numeric-owner", "-cf", tarball + ".part", "."])
            os.rename(tarball + ".part", tarball)
            shutil.rmtree(directory)
    return tarball


def pristine_root(cache, release):
    return pristine_tarball(cache, release, lambda directory: make_root(directory, release))


def pristine_apparmor_root(cache):
    return pristine_tarball(cache, "apparmor-" + APPARMOR_RELEASE, make_apparmor_root)


# --- 2. to 5. ---------------------------------------------------------------------------

def fresh_root(tarball, work, name="root"):
    root = os.path.join(work, name)
    if os.path.exists(root):
        run(["rm", "-rf", "--one-file-system", root])
    os.makedirs(root)
    run(["tar", "-C", root, "--numeric-owner", "-xpf", tarball])
    return root


def install(root, deb):
    shutil.copy(deb, os.path.join(root, "tmp"))
    with Mounted(root):
        in_root(root, "apt-get", "update", "-qq")
        in_root(root, *APT_GET, "install", "/tmp/" + os.path.basename(deb))
    os.remove(os.path.join(root, "tmp", os.path.basename(deb)))


def check_control_fields(deb, checks):
    """The package says what the identity file says."""
    fields = {}
    for field in ("Package", "Version", "Maintainer", "Homepage", "Description"):
        fields[field] = run(["dpkg-deb", "-f", deb, field], capture_output=True, text=True).stdout.strip()
    checks.equal(fields["Version"], IDENTITY["version"], "the package's version is the identity's")
    checks.that(fields["Maintainer"].startswith(IDENTITY["name"] + " <"), "the maintainer is the product",
                fields["Maintainer"])
    checks.that(fields["Description"].startswith(f"desktop client for the {IDENTITY['name']} site"),
                "the description names the product", fields["Description"])
    checks.that(f"({IDENTITY['scheme']}://" in fields["Description"], "and its links' scheme", fields["Description"])
    return fields


def check_installed(root, checks):
    status = in_root(root, "dpkg-query", "-W", "-f", "${Status}", PACKAGE, capture=True)
    checks.that(status == "install ok installed", "the package is installed", status)
    program = os.path.join(root, "usr/lib", PACKAGE)
    expected = [os.path.join(program, name) for name in ("quillmap", "libquillmap-gui.so",
                                                         "web-extensions/libfw-navigation.so")]
    expected += [os.path.join(root, "usr/share/applications", IDENTIFIER + ".desktop"),
                 os.path.join(root, "usr/share/metainfo", IDENTIFIER + ".metainfo.xml")]
    expected += [os.path.join(root, f"usr/share/icons/hicolor/{n}x{n}/apps/{IDENTIFIER}.png")
                 for n in (16, 24, 32, 48, 64, 128, 256, 512)]
    expected.append(os.path.join(root, SHIPPED_PROFILE.lstrip("/")))
    missing = [os.path.relpath(path, root) for path in expected if not os.path.isfile(path)]
    checks.that(not missing, "the program, its desktop entry, metadata and icons are in place", missing)
    link = os.path.join(root, "usr/bin", PACKAGE)
    checks.that(os.path.islink(link) and os.path.realpath(link) == os.path.realpath(os.path.join(program, "quillmap")),
                "/usr/bin/quillmap leads to the program",
                os.readlink(link) if os.path.islink(link) else "not a link")
    with open(os.path.join(root, "usr/share/applications/mimeinfo.cache"), encoding="utf-8") as f:
        index = f.read()
    checks.that(f"x-scheme-handler/{SCHEME}={IDENTIFIER}.desktop;" in index,
                "the system's index of desktop entries names the package's as the scheme's handler", index)
    checks.that(not os.path.lexists(os.path.join(root, APPARMOR_PROFILE.lstrip("/"))),
                "without AppArmor 4 the profile stays out of /etc/apparmor.d")
    with open(os.path.join(root, "var/lib/dpkg/triggers/File"), encoding="utf-8") as f:
        interests = f.read().splitlines()
    checks.that(f"/etc/apparmor.d/abi {PACKAGE}/noawait" in interests,
                "dpkg will run the postinst again when AppArmor's abi files change", interests)
    return in_root(root, "dpkg-query", "-L", PACKAGE, capture=True).split("\n")


def run_scenario(root, work, checks):
    out = os.path.join(work, "scenario")
    result = subprocess.run([RUN_SCENARIO, "--root", root, f"/usr/bin/{PACKAGE}", "installed_package", out],
                            timeout=120, check=False)
    checks.that(result.returncode == 0, "the end-to-end scenario installed_package passes", f"see {out}")


def remove(root):
    with Mounted(root):
        in_root(root, *APT_GET, "remove", PACKAGE)


def names_us(text):
    return PACKAGE in text.lower() or IDENTIFIER in text.lower()


def check_removed(root, listed, checks):
    status = subprocess.run(["chroot", root, "dpkg-query", "-W", "-f", "${Status}", PACKAGE], env=CHROOT_ENV,
                            capture_output=True, text=True, timeout=60)
    checks.that(status.returncode != 0 or "not-installed" in status.stdout, "the package is gone from dpkg's records",
                status.stdout)
    left = [path for path in listed if path and not os.path.isdir(os.path.join(root, path.lstrip("/")))
            and os.path.lexists(os.path.join(root, path.lstrip("/")))]
    checks.that(not left, "none of the package's files is left", left)

    skipped = {os.path.join(root, part) for part in RECORDS + NOT_THE_ROOTS_OWN}
    indexes = tuple(os.path.join(root, part) + "/" for part in INDEXES)
    named, mentioning = [], []
    for top, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if os.path.join(top, d) not in skipped]
        for name in dirs + files:
            path = os.path.join(top, name)
            if path in skipped:
                continue
            if names_us(name):
                named.append(os.path.relpath(path, root))
            elif name in files and path.startswith(indexes) and os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    if IDENTIFIER.encode() in f.read():
                        mentioning.append(os.path.relpath(path, root))
    checks.that(not named, "no file or directory in the root is named after the package", named)
    checks.that(not mentioning, "no index or setting in the root names the package's desktop entry", mentioning)


# --- 6. the AppArmor profile ------------------------------------------------------------

# Stand-ins for an active AppArmor: this machine's kernel has none to load profiles into.
# The parser still reads every profile it is given, as asked, but loads nothing, and
# says how it was called.
AA_ENABLED_STAND_IN = "#!/bin/sh\nexit 0\n"
PARSER_STAND_IN = """#!/bin/sh
/usr/sbin/apparmor_parser -Q "$@"
status=$?
echo "$* -> $status" >> /tmp/apparmor_parser.log
exit $status
"""


def check_apparmor_profile(tarball, work, deb, checks):
    unpacked = os.path.join(work, "unpacked")
    shutil.rmtree(unpacked, ignore_errors=True)
    run(["dpkg-deb", "-x", deb, unpacked])
    run(["dpkg-deb", "-e", deb, os.path.join(unpacked, "DEBIAN")])
    with open(os.path.join(unpacked, SHIPPED_PROFILE.lstrip("/")), encoding="utf-8") as f:
        profile = f.read()
    attachment = f"profile {PACKAGE} {INSTALLED_EXECUTABLE} flags=(unconfined) {{"
    checks.that(attachment in profile.splitlines() and os.path.isfile(os.path.join(unpacked, INSTALLED_EXECUTABLE[1:])),
                "the profile names the program the package installs, unconfined", profile)
    checks.that("  userns," in profile.splitlines(), "the profile lets it create user namespaces", profile)

    root = fresh_root(tarball, work, "apparmor-root")
    version = in_root(root, "apparmor_parser", "--version", capture=True).splitlines()[0]
    shipped = os.path.join(root, SHIPPED_PROFILE.lstrip("/"))
    os.makedirs(os.path.dirname(shipped))
    shutil.copy(os.path.join(unpacked, SHIPPED_PROFILE.lstrip("/")), shipped)
    for options in (["-Q"], ["-K", "-Q"]):
        parsed = subprocess.run(["chroot", root, "apparmor_parser", *options, SHIPPED_PROFILE], env=CHROOT_ENV,
                                capture_output=True, text=True, timeout=60)
        checks.that(parsed.returncode == 0, f"apparmor_parser {' '.join(options)} reads the profile ({version})",
                    parsed.stderr)

    for name, text in (("aa-enabled", AA_ENABLED_STAND_IN), ("apparmor_parser", PARSER_STAND_IN)):
        path = os.path.join(root, "usr/local/sbin", name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(path, 0o755)
    for script in ("postinst", "prerm"):
        shutil.copy(os.path.join(unpacked, "DEBIAN", script), os.path.join(root, "tmp", script))
    script_env = {**CHROOT_ENV, "PATH": MAINTAINER_SCRIPT_PATH}
    placed = os.path.join(root, APPARMOR_PROFILE.lstrip("/"))
    log = os.path.join(root, "tmp/apparmor_parser.log")

    def parser_calls():
        try:
            with open(log, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    run(["chroot", root, "/tmp/postinst", "configure"], env=script_env, stdin=subprocess.DEVNULL)
    checks.that(os.path.isfile(placed) and open(placed, encoding="utf-8").read() == profile,
                f"with AppArmor 4, the postinst puts the profile at {APPARMOR_PROFILE}")
    checks.equal(parser_calls(), [f"-r -T -W {APPARMOR_PROFILE} -> 0"],
                 "with AppArmor active, the postinst loads it, and the parser reads it")
    run(["chroot", root, "/tmp/prerm", "remove"], env=script_env, stdin=subprocess.DEVNULL)
    checks.that(not os.path.lexists(placed), "the prerm removes the profile")
    checks.equal(parser_calls()[1:], [f"-R {APPARMOR_PROFILE} -> 0"], "the prerm unloads it first")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--deb", help="the package to test")
    parser.add_argument("--work", help="a directory for the root and the logs; emptied first")
    parser.add_argument("--cache", required=True, help="where the pristine root's tarball is kept")
    parser.add_argument("--prepare", action="store_true", help="only make the pristine root")
    parser.add_argument("--release", help="the Debian release (codename) to install into; default: the machine's")
    args = parser.parse_args()
    release = args.release or host_release()
    if os.geteuid() != 0:
        raise SystemExit("deb_install_test: needs root (chroot, mounts)")
    if os.environ.get("QM_DEB_TEST_NAMESPACE") != "private":
        # Mounts made for the root end with this namespace, whatever happens.
        os.environ["QM_DEB_TEST_NAMESPACE"] = "private"
        os.execvp("unshare", ["unshare", "--mount", "--propagation", "private", "--", sys.executable, *sys.argv])

    steps = Steps()
    if args.prepare:
        steps.run(f"the pristine root ({release})", pristine_root, os.path.abspath(args.cache), release)
        if release == APPARMOR_RELEASE:
            steps.run("the pristine AppArmor 4 root", pristine_apparmor_root, os.path.abspath(args.cache))
        steps.summary()
        return 0
    if not args.deb or not args.work:
        parser.error("--deb and --work are needed, unless --prepare")
    if not os.path.isfile(args.deb):
        raise SystemExit(f"deb_install_test: no package at {args.deb} (scripts/package makes it)")

    checks = Checks()
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    steps.run("the package's fields", check_control_fields, os.path.abspath(args.deb), checks)
    tarball = steps.run(f"the pristine root ({release})", pristine_root, os.path.abspath(args.cache), release)
    root = steps.run("a fresh copy of it", fresh_root, tarball, work)
    try:
        steps.run("apt-get install ./" + os.path.basename(args.deb), install, root, os.path.abspath(args.deb))
        listed = steps.run("the installed files", check_installed, root, checks)
        steps.run("the program in use", run_scenario, root, work, checks)
        steps.run("apt-get remove", remove, root)
        steps.run("what is left", check_removed, root, listed, checks)
        if release == APPARMOR_RELEASE:
            apparmor_root = steps.run("the pristine AppArmor 4 root", pristine_apparmor_root,
                                      os.path.abspath(args.cache))
            steps.run("the AppArmor profile under AppArmor 4", check_apparmor_profile, apparmor_root, work,
                      os.path.abspath(args.deb), checks)
    except subprocess.SubprocessError as error:
        checks.that(False, "every step ran", error)
    steps.summary()
    passed = checks.count - len(checks.failures)
    print(f"deb_install ({release}): {passed} passed, {len(checks.failures)} failed")
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
