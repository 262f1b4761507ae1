#!/usr/bin/python3
"""Whole-process start-up time and memory of the program, side by side with the engine's floor.

    run_startup_bench.py [--program PATH] [--floor PATH] [--runs N] [--out DIR] ...

Both programs open the stand-in product page at https://quillmapapp.co/, served with TLS
from loopback in the same private world as the end-to-end tests (e2e/harness.py: private
network and mount namespaces, the product host mapped to 127.0.0.1, a test CA trusted,
Xvfb, a private session bus, a private HOME). The floor (webkit_floor) is a window of the
program's size holding one web view and nothing else.

Each run starts one program and measures
  - start-up: from just before exec until the stand-in site receives the report that the
    page's `load` handler POSTs;
  - memory: the summed PSS (/proc/PID/smaps_rollup) of the process tree, the program and
    every descendant (the engine's web and network processes), read --settle seconds after
    the load report;
then stops the whole tree and waits for it to be gone. The programs alternate (ABBA), so
drift in the machine's load falls on both alike. The first --warmup rounds are not counted:
they fill the page cache and the engine's on-disk caches that every later run finds.

Needs root, or unprivileged user namespaces; and the tools scripts/install-deps installs
for the end-to-end tests. Writes results.json with every sample into the output directory.
"""

import argparse
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", ".."))
E2E = os.path.join(REPO, "e2e")
DEBIAN_PYTHON = "/usr/bin/python3"


def use_the_builds_product_host():
    """The stand-in site serves the host the program was built for: QM_PRODUCT_HOST, or else
    what the build generated beside the program (as e2e/run_scenario.sh finds it)."""
    if os.environ.get("QM_PRODUCT_HOST"):
        return
    program = os.path.join(REPO, "build", "release", "app", "quillmap")
    for i, arg in enumerate(sys.argv[:-1]):
        if arg == "--program":
            program = sys.argv[i + 1]
    try:
        with open(os.path.join(os.path.dirname(os.path.abspath(program)), "generated", "product_site.hpp"),
                  encoding="utf-8") as f:
            found = re.search(r' product_host = "(.*)";$', f.read(), re.M)
    except OSError:
        found = None
    if found:
        os.environ["QM_PRODUCT_HOST"] = found.group(1)


use_the_builds_product_host()
sys.path.insert(0, E2E)
sys.dont_write_bytecode = True  # leave no caches in the source tree
import harness  # noqa: E402  (the end-to-end tests' private world)

INSIDE_FLAG = "--inside-namespaces"
PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")
PFN_MASK = (1 << 55) - 1
SITE_NAME = "startup_bench"
# The program and the floor write "trace <monotonic seconds> <step>" lines when it is set.
TRACE_VARIABLE = "QUILLMAP_TRACE_STARTUP"
PRODUCT_URL = "https://quillmapapp.co/"

# The stand-in product page: a modest document with a header, styled content and an inline
# image, and an element the program hides before page scripts run. Its load handler tells
# the site when `load` fired, with the page's own view of the time line.
BENCH_BODY = """
<header style="display:flex;align-items:center;gap:12px;padding:12px 24px;background:#1d2b3a;color:#fff">
  <svg width="32" height="32" viewBox="0 0 32 32"><circle cx="16" cy="16" r="14" fill="#f5a623"/>
    <path d="M9 20 L16 8 L23 20 Z" fill="#1d2b3a"/></svg>
  <strong style="font-size:20px">Quillmap</strong>
  <nav style="margin-left:auto;display:flex;gap:16px"><a style="color:#fff" href="/t/a">Features</a>
    <a style="color:#fff" href="/t/b">Pricing</a><a style="color:#fff" href="/t/c">Sign in</a></nav>
</header>
<div class="seo-static">Text for search engines only</div>
<main style="display:grid;grid-template-columns:repeat(3,1fr);gap:16px;padding:24px">
CARDS
</main>
<script>
addEventListener('load', () => {
  const nav = performance.getEntriesByType('navigation')[0];
  const body = JSON.stringify({
    kind: 'startup-load', timeOrigin: performance.timeOrigin, loadAt: performance.now(),
    responseEnd: nav ? nav.responseEnd : null, href: location.href,
  });
  fetch('/report', { method: 'POST', headers: { 'Content-Type': 'text/plain' }, body, cache: 'no-store',
                     keepalive: true });
});
</script>
"""
CARD = ("<section style='border:1px solid #ccd;border-radius:8px;padding:16px;box-shadow:0 1px 3px #0002'>"
        "<h2 style='margin:0 0 8px'>Map {n}</h2><p>Plan ideas as a map of connected notes; {n} of a series of "
        "paragraphs long enough to wrap over several lines in a card of the grid.</p>"
        "<button style='padding:6px 12px'>Open</button></section>")


def bench_page():
    cards = "\n".join(CARD.format(n=n) for n in range(1, 13))
    body = BENCH_BODY.replace("CARDS", cards)
    return (f"<!doctype html><html lang='en'><head><meta charset='utf-8'><title>Quillmap</title></head>"
            f"<body style='margin:0;font-family:sans-serif;background:#fff'>{body}</body></html>").encode()


# --- outside: enter the namespaces as e2e/run_scenario.sh does ------------------------

def reexec_in_namespaces(argv, script=__file__):
    for tool in (DEBIAN_PYTHON, "unshare", "ip", "mount", "openssl", "Xvfb", "dbus-daemon"):
        if shutil.which(tool) is None:
            raise SystemExit(f"startup bench: missing {tool} (see scripts/install-deps)")
    namespaces = ["--mount", "--net"] if os.geteuid() == 0 else ["--map-root-user", "--mount", "--net"]
    env = dict(os.environ, QM_E2E_OUTER_MNT_NS=os.readlink("/proc/self/ns/mnt"))
    command = ["unshare", *namespaces, "--propagation", "private", "--",
               DEBIAN_PYTHON, os.path.abspath(script), INSIDE_FLAG, *argv]
    os.execvpe("unshare", command, env)


# --- the process tree -------------------------------------------------------------------

def tree_of(root):
    """The root and every live descendant, plus anything left in its session."""
    table = harness.process_table()
    members = {root} if root in table else set()
    grew = True
    while grew:
        grew = False
        for pid, (ppid, session, state, _, _) in table.items():
            if pid not in members and state != "Z" and (ppid in members or session == root):
                members.add(pid)
                grew = True
    return {pid: table[pid] for pid in members if table[pid][2] != "Z"}


def cpu_seconds(tree):
    ticks = os.sysconf("SC_CLK_TCK")
    # utime and stime are fields 14 and 15 of /proc/PID/stat, 12 and 13 after the state.
    return sum(int(fields[11]) + int(fields[12]) for (_, _, _, _, fields) in tree.values()) / ticks


def smaps_rollup(pid):
    values = {}
    with open(f"/proc/{pid}/smaps_rollup", encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3 and parts[2] == "kB":
                values[parts[0].rstrip(":")] = int(parts[1])
    return values


def memory_of(tree):
    """Summed PSS (KiB) of the tree, and each process's share by name."""
    total = {"Pss": 0, "Pss_Anon": 0, "Pss_File": 0, "Pss_Shmem": 0, "Rss": 0}
    processes = []
    for pid, (_, _, _, comm, _) in sorted(tree.items()):
        try:
            rollup = smaps_rollup(pid)
        except OSError:
            continue  # ended between the listing and the read
        for key in total:
            total[key] += rollup.get(key, 0)
        processes.append({"pid": pid, "name": comm, "pss_kib": rollup.get("Pss", 0),
                          "pss_anon_kib": rollup.get("Pss_Anon", 0), "pss_file_kib": rollup.get("Pss_File", 0)})
    return total, processes


def resident_once(pids):
    """KiB of the distinct physical pages the tree maps, each counted once however many of
    its processes share it, and never divided with processes outside the tree (which PSS
    does: another WebKit program running on the machine lowers the tree's file-backed PSS).
    None where page frame numbers are hidden (no CAP_SYS_ADMIN in the initial user namespace)."""
    frames = set()
    for pid in pids:
        try:
            ranges = []
            with open(f"/proc/{pid}/smaps", encoding="utf-8", errors="replace") as f:
                current = None
                for line in f:
                    head = line.split(None, 1)[0]
                    if "-" in head and not head.endswith(":"):
                        start, end = (int(x, 16) for x in head.split("-"))
                        current = (start, end)
                    elif head == "Rss:" and current is not None and int(line.split()[1]) > 0:
                        ranges.append(current)
            with open(f"/proc/{pid}/pagemap", "rb") as pagemap:
                for start, end in ranges:
                    pagemap.seek(start // PAGE_SIZE * 8)
                    entries = memoryview(pagemap.read((end - start) // PAGE_SIZE * 8)).cast("Q")
                    for entry in entries:
                        if entry >> 63:  # present in RAM
                            frames.add(entry & PFN_MASK)
        except OSError:
            continue  # ended between the listing and the read
    frames.discard(0)
    return len(frames) * PAGE_SIZE // 1024 if frames else None


def stop_tree(process, timeout=10):
    """SIGTERM to the program's session and every descendant, SIGKILL to what is left."""
    deadline = time.monotonic() + timeout
    for sig in (signal.SIGTERM, signal.SIGKILL):
        tree = tree_of(process.pid)
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            pass
        for pid in tree:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        step_deadline = min(deadline, time.monotonic() + timeout / 2)
        while time.monotonic() < step_deadline:
            process.poll()
            if not tree_of(process.pid) and process.returncode is not None:
                return True
            time.sleep(0.05)
    process.poll()
    return not tree_of(process.pid)


# --- one run ----------------------------------------------------------------------------

class Contestant:
    def __init__(self, name, path, args):
        self.name = name
        self.path = path
        self.args = args
        self.samples = []
        self.failures = []


def wait_for_load(env, process, started, timeout, what):
    """The page's load report for the run that started at `started`; gives up early if the
    program ends first."""
    deadline = started + timeout
    while True:
        try:
            return env.site.wait_for(lambda r: r.get("kind") == "startup-load" and r["_time"] > started,
                                     min(0.5, max(0.0, deadline - time.monotonic())), what)
        except AssertionError:
            if process.poll() is not None:
                raise RuntimeError(f"exited with {process.returncode} before its page loaded")
            if time.monotonic() >= deadline:
                raise


def trace_steps(stderr_path, offset, started):
    """The program's start-up trace in its stderr from `offset` on: ms from exec to each step."""
    steps = {}
    with open(stderr_path, encoding="utf-8", errors="replace") as f:
        f.seek(offset)
        for line in f:
            parts = line.rstrip("\n").split(" ", 2)
            if len(parts) == 3 and parts[0] == "trace":
                try:
                    steps.setdefault(parts[2], (float(parts[1]) - started) * 1000)
                except ValueError:
                    pass
    return steps


def measure(env, contestant, run_index, settle, timeout, screenshot=False):
    name = f"{contestant.name}-{run_index}"
    stderr_path = os.path.join(env.out_dir, f"{contestant.name}.stderr")
    with open(os.path.join(env.out_dir, f"{contestant.name}.stdout"), "ab") as stdout, \
            open(stderr_path, "ab") as stderr:
        stderr_offset = stderr.tell()
        variables = {**env.env, TRACE_VARIABLE: "1"}
        started_wall = time.time()
        started = time.monotonic()
        try:
            process = subprocess.Popen([contestant.path, *contestant.args], stdin=subprocess.DEVNULL,
                                       stdout=stdout, stderr=stderr, env=variables, cwd=env.home,
                                       start_new_session=True)
        except OSError as error:  # for one, a build replacing the binary just then
            contestant.failures.append({"run": run_index, "error": f"cannot start: {error}"})
            print(f"  {contestant.name:<10} run {run_index}: FAILED to start: {error}", flush=True)
            return None
    env.processes[name] = process
    try:
        report = wait_for_load(env, process, started, timeout, f"{contestant.name}'s page to load")
        load_s = report["_time"] - started
        at_load = tree_of(process.pid)
        cpu_at_load = cpu_seconds(at_load)
        cpu_by_process = {}
        for pid, entry in at_load.items():
            comm = entry[3]
            cpu_by_process[comm] = cpu_by_process.get(comm, 0) + cpu_seconds({pid: entry})
        time.sleep(settle)
        if process.poll() is not None:
            raise RuntimeError(f"{contestant.name} exited with {process.returncode} before its memory was read")
        tree = tree_of(process.pid)
        total, processes = memory_of(tree)
        once = resident_once(tree)
        if screenshot:
            env.screenshot(f"{contestant.name}.png")
        sample = {
            "run": run_index, "startup_s": load_s, "cpu_at_load_s": cpu_at_load, "cpu_at_load_by_process": cpu_by_process,
            # The page's own time line: navigation start (wall clock) and load, from exec.
            "navigation_start_s": report["timeOrigin"] / 1000 - started_wall,
            "page_load_s": report["loadAt"] / 1000,
            "pss_kib": total["Pss"], "pss_anon_kib": total["Pss_Anon"], "pss_file_kib": total["Pss_File"],
            "pss_shmem_kib": total["Pss_Shmem"], "rss_kib": total["Rss"], "resident_once_kib": once,
            "processes": processes,
            "trace_ms": trace_steps(stderr_path, stderr_offset, started),
        }
        contestant.samples.append(sample)
        return sample
    except (AssertionError, RuntimeError, OSError, KeyError, TypeError) as error:
        contestant.failures.append({"run": run_index, "error": str(error)})
        print(f"  {contestant.name:<10} run {run_index}: FAILED: {error}", flush=True)
        return None
    finally:
        if not stop_tree(process):
            print(f"  warning: {contestant.name}'s process tree did not stop", flush=True)
        process.poll()
        del env.processes[name]


# --- figures ----------------------------------------------------------------------------

def summary(values):
    values = sorted(values)
    if not values:
        return None
    quartiles = statistics.quantiles(values, n=4, method="inclusive") if len(values) > 1 else [values[0]] * 3
    return {"median": statistics.median(values), "min": values[0], "max": values[-1],
            "q1": quartiles[0], "q3": quartiles[2]}


def paired_ratio(numerators, denominators):
    """Median of round-by-round ratios (run index -> value in each): the two runs of a round
    ran back to back, under the same load."""
    pairs = [numerators[run] / denominators[run] for run in numerators.keys() & denominators.keys()
             if denominators[run]]
    return statistics.median(pairs) if pairs else None


def print_report(contestants, floor, meta):
    print()
    print(f"runs counted: {meta['runs']} per program (after {meta['warmup']} warm-up round(s)); "
          f"memory read {meta['settle']} s after load")
    print(f"load average before: {meta['loadavg_before']}   after: {meta['loadavg_after']}   "
          f"cores: {os.cpu_count()}   nice: {meta['nice']}")
    rows = [("start-up to load event (ms)", "startup_s", 1000, "{:.0f}"),
            ("  CPU time of the tree at load (ms)", "cpu_at_load_s", 1000, "{:.0f}"),
            ("  exec to navigation start (ms)", "navigation_start_s", 1000, "{:.0f}"),
            ("  navigation start to load (ms)", "page_load_s", 1000, "{:.0f}"),
            ("summed PSS of the tree (MiB)", "pss_kib", 1 / 1024, "{:.1f}"),
            ("  anonymous (MiB)", "pss_anon_kib", 1 / 1024, "{:.1f}"),
            ("  file-backed (MiB)", "pss_file_kib", 1 / 1024, "{:.1f}"),
            ("  shared memory (MiB)", "pss_shmem_kib", 1 / 1024, "{:.1f}"),
            ("resident pages of the tree, each counted once (MiB)", "resident_once_kib", 1 / 1024, "{:.1f}")]
    for label, key, scale, fmt in rows:
        print(f"\n{label}")
        floor_by_run = {s["run"]: s[key] for s in floor.samples if s[key] is not None}
        for c in contestants:
            by_run = {s["run"]: s[key] for s in c.samples if s[key] is not None}
            values = list(by_run.values())
            figures = summary(values)
            if figures is None:
                print(f"  {c.name:<12} no samples")
                continue
            f = {k: fmt.format(v * scale) for k, v in figures.items()}
            line = (f"  {c.name:<12} median {f['median']:>7}  IQR {f['q1']}–{f['q3']}  "
                    f"range {f['min']}–{f['max']}")
            paired = paired_ratio(by_run, floor_by_run) if c is not floor else None
            if paired is not None and statistics.median(floor_by_run.values()):
                ratio = statistics.median(values) / statistics.median(floor_by_run.values())
                line += f"  ×{ratio:.3f} of floor (paired ×{paired:.3f})"
            print(line)
    for c in contestants:
        traced = [s["trace_ms"] for s in c.samples if s.get("trace_ms")]
        if not traced:
            continue
        print(f"\n{c.name}'s start-up trace: ms from exec to each step (median, IQR)")
        by_step = {}
        for steps in traced:
            for step, ms in steps.items():
                by_step.setdefault(step, []).append(ms)
        for step, values in sorted(by_step.items(), key=lambda item: statistics.median(item[1])):
            figures = summary(values)
            print(f"  {step:<34} {figures['median']:7.1f}  ({figures['q1']:.1f}–{figures['q3']:.1f})  n={len(values)}")
    print("\nCPU time at load by process (median ms)")
    for c in contestants:
        by_name = {}
        for s in c.samples:
            for n, v in s["cpu_at_load_by_process"].items():
                by_name.setdefault(n, []).append(v)
        parts = ", ".join(f"{n} {statistics.median(v) * 1000:.0f}" for n, v in sorted(by_name.items()))
        print(f"  {c.name:<12} {parts}")
    print("\nPSS by process (median MiB)")
    for c in contestants:
        by_name = {}
        for s in c.samples:
            seen = {}
            for p in s["processes"]:
                seen[p["name"]] = seen.get(p["name"], 0) + p["pss_kib"]
            for n, v in seen.items():
                by_name.setdefault(n, []).append(v)
        parts = ", ".join(f"{n} {statistics.median(v) / 1024:.1f}" for n, v in sorted(by_name.items()))
        print(f"  {c.name:<12} {parts}")
    for label, size in meta["stripped_sizes"].items():
        print(f"\nstripped size of {label}: {size} bytes ({size / 1024:.0f} KiB)" if size is not None
              else f"\nstripped size of {label}: unavailable")
    for c in contestants:
        if c.failures:
            print(f"\n{c.name}: {len(c.failures)} failed run(s): " + "; ".join(f["error"] for f in c.failures))


def stripped_size(path):
    if not path or not os.path.isfile(path) or shutil.which("strip") is None:
        return None
    with tempfile.TemporaryDirectory() as work:
        copy = os.path.join(work, os.path.basename(path))
        subprocess.run(["strip", "-o", copy, path], check=True, capture_output=True, timeout=60)
        return os.path.getsize(copy)


def loadavg():
    with open("/proc/loadavg", encoding="utf-8") as f:
        return " ".join(f.read().split()[:3])


def wait_for_quiet(max_load, budget):
    """Start only once the 1-minute load average is below max_load, or after budget seconds."""
    deadline = time.monotonic() + budget
    while time.monotonic() < deadline:
        if float(loadavg().split()[0]) < max_load:
            return True
        time.sleep(5)
    return False


# --- inside ---------------------------------------------------------------------------

def run_inside(args):
    import standin_site  # noqa: E402

    standin_site.START_PAGES[SITE_NAME] = bench_page()
    floor = Contestant("floor", args.floor, [PRODUCT_URL])
    contestants = [Contestant("program", args.program, list(args.program_arg)), floor]
    for spec in args.also:
        name, _, rest = spec.partition("=")
        path, *extra = rest.split()
        # %u puts the URL elsewhere than last; %n gives no URL (the program opens the site itself).
        arguments = [PRODUCT_URL if a == "%u" else a for a in extra if a != "%n"]
        if "%u" not in extra and "%n" not in extra:
            arguments.append(PRODUCT_URL)
        contestants.append(Contestant(name, os.path.abspath(path), arguments))
    for c in contestants:
        if not os.access(c.path, os.X_OK):
            raise SystemExit(f"startup bench: no program at {c.path}")

    os.makedirs(args.out, exist_ok=True)
    meta = {"runs": args.runs, "warmup": args.warmup, "settle": args.settle,
            "stripped_sizes": {args.program: stripped_size(args.program)}}
    # On Linux the executable is a launcher; the program proper is the module beside it.
    program_dir = os.path.dirname(args.program)
    for module in sorted(os.listdir(program_dir)):
        if module.startswith("lib") and module.endswith("-gui.so"):
            meta["stripped_sizes"][os.path.join(program_dir, module)] = stripped_size(os.path.join(program_dir, module))
    extension_dir = os.path.join(os.path.dirname(args.program), "web-extensions")
    if os.path.isdir(extension_dir):
        for module in sorted(os.listdir(extension_dir)):
            path = os.path.join(extension_dir, module)
            meta["stripped_sizes"][path] = stripped_size(path)

    if args.nice:
        # Inherited by everything started from here on: display, bus, site, programs.
        try:
            os.setpriority(os.PRIO_PROCESS, 0, args.nice)
        except OSError as error:
            raise SystemExit(f"startup bench: cannot set nice {args.nice}: {error}")
    meta["nice"] = os.getpriority(os.PRIO_PROCESS, 0)
    if args.max_load is not None and not wait_for_quiet(args.max_load, args.max_load_wait):
        print(f"load average still {loadavg()} after {args.max_load_wait} s; measuring anyway", flush=True)
    meta["loadavg_before"] = loadavg()

    with harness.Environment(args.program, args.out, {"name": SITE_NAME}) as env:
        total_rounds = args.warmup + args.runs
        for round_index in range(total_rounds):
            counted = round_index >= args.warmup
            # ABBA: the order flips every round, so neither program always runs first.
            order = contestants if round_index % 2 == 0 else contestants[::-1]
            for c in order:
                kept = len(c.samples)
                sample = measure(env, c, round_index, args.settle, args.timeout,
                                 screenshot=args.screenshots and round_index == args.warmup)
                if sample is not None:
                    print(f"  {'run' if counted else 'warm-up'} {round_index:>2} {c.name:<10} "
                          f"load {sample['startup_s'] * 1000:6.0f} ms  cpu {sample['cpu_at_load_s'] * 1000:5.0f} ms  "
                          f"PSS {sample['pss_kib'] / 1024:6.1f} MiB", flush=True)
                    if not counted:
                        del c.samples[kept:]
                time.sleep(args.pause)
    meta["loadavg_after"] = loadavg()

    print_report(contestants, floor, meta)
    with open(os.path.join(args.out, "results.json"), "w", encoding="utf-8") as f:
        json.dump({"meta": meta, "contestants": {c.name: {"path": c.path, "args": c.args, "samples": c.samples,
                                                          "failures": c.failures} for c in contestants}}, f, indent=1)
    print(f"\nall samples: {os.path.join(args.out, 'results.json')}")
    return 1 if any(c.failures for c in contestants) or not floor.samples else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=os.path.join(REPO, "build", "release", "app", "quillmap"))
    parser.add_argument("--floor", default=os.path.join(REPO, "build", "release", "bench", "startup", "webkit_floor"))
    parser.add_argument("--runs", type=int, default=10, help="counted runs of each program (default 10)")
    parser.add_argument("--warmup", type=int, default=1, help="uncounted rounds first (default 1)")
    parser.add_argument("--settle", type=float, default=1.0, help="seconds from load report to memory read")
    parser.add_argument("--pause", type=float, default=1.0, help="seconds between runs")
    parser.add_argument("--timeout", type=float, default=60, help="seconds one run may take to load")
    parser.add_argument("--max-load", type=float, help="wait for the 1-minute load average to drop below this")
    parser.add_argument("--max-load-wait", type=float, default=600, help="longest wait for --max-load, seconds")
    parser.add_argument("--nice", type=int, default=0,
                        help="scheduling niceness of the whole run (negative, as root, to keep other work on a "
                             "busy machine from dominating the figures)")
    parser.add_argument("--out", default=os.path.join(REPO, "build", "startup-bench-output"))
    parser.add_argument("--screenshots", action="store_true",
                        help="keep a screenshot of each program's window from its first counted run")
    parser.add_argument("--program-arg", action="append", default=[], help="an argument for the program")
    parser.add_argument("--also", action="append", default=[], metavar="NAME=PATH [ARGS]",
                        help="another contestant (engine-setting trials), given ARGS and then the URL (or the URL "
                             "where ARGS says %%u, or none if it says %%n); NAME=/usr/bin/env VAR=VALUE PATH ... "
                             "sets its environment")
    parser.add_argument(INSIDE_FLAG, action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    args.floor = os.path.abspath(args.floor)
    args.out = os.path.abspath(args.out)
    if not args.inside_namespaces:
        reexec_in_namespaces(sys.argv[1:])
    return run_inside(args)


if __name__ == "__main__":
    sys.exit(main())
