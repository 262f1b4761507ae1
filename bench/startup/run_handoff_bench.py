#!/usr/bin/python3
"""How long a later launch takes, and how soon its link reaches the running instance's page.

    run_handoff_bench.py [--program PATH] [--runs N] [--pause S] [--flood N] [--out DIR]

In the end-to-end tests' private world (e2e/harness.py), the program is started once and
left running on a stand-in product page that listens for "deep-link" and, on each event,
calls take_deep_links and reports the answer with the page's own clock. Then, --runs
times, a later launch with a fresh product link is spawned and measured:
  - whole process: from just before the spawn until the launch has exited (waitpid), the
    same measure taken of /bin/true as the floor of spawning anything from here;
  - to the page: from just before the spawn until the page's take_deep_links answered with
    that link (the page's wall clock against this process's, on the same machine), and
    until the site received the page's report of it.
With --flood N, another process of the same user floods the handoff socket all the while
(e2e/socket_flood.py: N connections that never send a byte, and connections made and
dropped in a loop).

Needs root, or unprivileged user namespaces, and the tools scripts/install-deps installs
for the end-to-end tests. Writes results.json with every sample into the output directory.
"""

import argparse
import json
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run_startup_bench as startup  # noqa: E402
import harness  # noqa: E402  (the end-to-end tests' private world, on the path startup set)
import socket_flood  # noqa: E402

SITE_NAME = "handoff_bench"
LISTENING_PAGE = """
<p>handoff bench</p>
<script>
(async () => {
  await QM.call('take_deep_links');
  await window.nativeBridge.listen('deep-link', async () => {
    const taken = await QM.call('take_deep_links');
    const at = performance.timeOrigin + performance.now();
    QM.report('bench-take', { taken, at });
  });
  QM.report('bench-ready');
})();
</script>
"""


def spawn_and_wait(path, args):
    """Wall-clock seconds from just before the spawn to the reaped exit, and the status."""
    started = time.monotonic()
    pid = os.posix_spawn(path, [path, *args], os.environ)
    _, status = os.waitpid(pid, 0)
    return time.monotonic() - started, os.waitstatus_to_exitcode(status)


def summary(values_ms):
    ordered = sorted(values_ms)
    return {"median_ms": statistics.median(ordered), "p10_ms": ordered[len(ordered) // 10],
            "p90_ms": ordered[(len(ordered) * 9) // 10], "min_ms": ordered[0], "max_ms": ordered[-1],
            "n": len(ordered)}


def run_inside(args):
    import standin_site  # noqa: E402
    import test_e2e  # noqa: E402  (where the program's handoff socket is)

    standin_site.START_PAGES[SITE_NAME] = standin_site.page("Quillmap", LISTENING_PAGE)
    os.makedirs(args.out, exist_ok=True)
    samples = {"floor_exit_ms": [], "launch_exit_ms": [], "to_take_ms": [], "to_report_ms": []}
    failures = []
    with harness.Environment(args.program, args.out, {"name": SITE_NAME}) as env:
        env.start_program()
        env.wait_window(60)
        env.site.wait_for(lambda r: r["kind"] == "bench-ready", 60, "the page to listen")
        flood = None
        if args.flood:
            flood = socket_flood.start(test_e2e.handoff_socket(env), args.flood, os.path.join(args.out, "flood.stderr"))
            env.processes["flood"] = flood
        # Later launches inherit the private world's environment, as the program did.
        os.environ.clear()
        os.environ.update(env.env)
        os.chdir(env.home)
        time.sleep(1.0)
        for run in range(args.warmup + args.runs):
            counted = run >= args.warmup
            link = f"quillmap://open/bench-{run}"
            floor_s, _ = spawn_and_wait("/bin/true", [])
            wall_before = time.time()
            monotonic_before = time.monotonic()
            exit_s, code = spawn_and_wait(args.program, [link])
            if code != 0:
                failures.append(f"run {run}: exit code {code}")
                continue
            try:
                report = env.site.wait_for(
                    lambda r: r["kind"] == "bench-take" and r["taken"].get("value") == [link], 10,
                    f"the page to take {link}")
            except AssertionError as error:
                failures.append(f"run {run}: {error}")
                continue
            to_take_ms = report["at"] - wall_before * 1000
            to_report_ms = (report["_time"] - monotonic_before) * 1000
            print(f"  {'run' if counted else 'warm-up'} {run:>3}  exit {exit_s * 1000:6.2f} ms  "
                  f"(spawn floor {floor_s * 1000:5.2f} ms)  taken {to_take_ms:6.1f} ms  "
                  f"reported {to_report_ms:6.1f} ms", flush=True)
            if counted:
                samples["floor_exit_ms"].append(floor_s * 1000)
                samples["launch_exit_ms"].append(exit_s * 1000)
                samples["to_take_ms"].append(to_take_ms)
                samples["to_report_ms"].append(to_report_ms)
            time.sleep(args.pause)
        if flood is not None:
            print(f"  flood: {socket_flood.stop(flood)}")
        env.close_window()

    result = {name: summary(values) for name, values in samples.items() if values}
    print("\nmedian (p10 .. p90), ms:")
    for name, figures in result.items():
        print(f"  {name:<16} {figures['median_ms']:7.2f}  ({figures['p10_ms']:.2f} .. {figures['p90_ms']:.2f})  "
              f"n={figures['n']}")
    for failure in failures:
        print(f"  FAILED {failure}")
    with open(os.path.join(args.out, "results.json"), "w", encoding="utf-8") as f:
        json.dump({"summary": result, "samples": samples, "failures": failures,
                   "loadavg": startup.loadavg()}, f, indent=1)
    return 1 if failures or not samples["launch_exit_ms"] else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=os.path.join(startup.REPO, "build", "release", "app", "quillmap"))
    parser.add_argument("--runs", type=int, default=40, help="counted later launches (default 40)")
    parser.add_argument("--warmup", type=int, default=3, help="uncounted launches first (default 3)")
    parser.add_argument("--pause", type=float, default=0.3, help="seconds between launches")
    parser.add_argument("--flood", type=int, default=0,
                        help="idle connections a flood of the handoff socket holds meanwhile (default: no flood)")
    parser.add_argument("--out", default=os.path.join(startup.REPO, "build", "handoff-bench-output"))
    parser.add_argument(startup.INSIDE_FLAG, action="store_true", help=startup.argparse.SUPPRESS)
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    args.out = os.path.abspath(args.out)
    if not args.inside_namespaces:
        startup.reexec_in_namespaces(sys.argv[1:], script=__file__)
    return run_inside(args)


if __name__ == "__main__":
    sys.exit(main())
