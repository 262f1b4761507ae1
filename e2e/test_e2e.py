"""End-to-end scenarios: the real program binary against the stand-in site.

    test_e2e.py --binary PATH --scenario NAME --out DIR [--root DIR]   (through run_scenario.sh)
    test_e2e.py --list

Each scenario starts the program in a fresh private environment (harness.py), watches what
the pages report, what the recording URL handler and the stand-in file manager were asked
to open, which requests reached the site and which files were written, and ends by closing
the window as a person does, expecting exit code 0. All checks of a scenario are run and
printed; any failure fails the scenario and leaves a screenshot in DIR.
"""

import argparse
import collections
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import harness  # noqa: E402
import socket_flood  # noqa: E402
import standin_site  # noqa: E402
from checks import Checks  # noqa: E402
from standin_site import PRODUCT_HOST, PRODUCT_ORIGIN  # noqa: E402

SCENARIO_BUDGET_S = 80  # below the CTest timeout, so a stuck scenario still cleans up
INSTALLED_IDENTIFIER = "co.quillmapapp.desktop"
ONLY_HTTPS_MAILTO = "Only https and mailto links can be opened."


def acl(command):
    return f"Command {command} not allowed by ACL"


# --- shared steps ---------------------------------------------------------------------

def start(env, *args, timeout=30, **how):
    """Start the program (`how`: as Environment.start_program) and wait for the product
    site's start page; its report."""
    started = time.monotonic()
    env.start_program(*args, **how)
    env.wait_window(timeout)
    loaded = env.site.wait_for(
        lambda r: r["kind"] == "loaded" and r["_host"] == PRODUCT_HOST and r["_time"] > started, timeout,
        "the start page to load")
    print(f"  start page loaded {time.monotonic() - started:.2f} s after start")
    return loaded


def page_stayed(env, token, since, timeout=4):
    """The document with `token` was still the page after `since` (its heartbeat)."""
    try:
        env.site.wait_for(lambda r: r["kind"] == "alive" and r["token"] == token and r["_time"] > since, timeout,
                          "the page's heartbeat")
        return True
    except AssertionError:
        return False


def finish(env, checks):
    """Close the window as its user does: exit code 0, nothing of the program left; and
    while it still runs, its web content ran confined."""
    if env.wine:
        finish_windows(env, checks)
        return
    web = env.web_processes()
    checks.that(web and all(web.values()), "every web process runs in the sandbox", web)
    # The program's web data and the user's other caches are out of the web content's reach.
    kept = [os.path.join(env.env[name], INSTALLED_IDENTIFIER) for name in ("XDG_CACHE_HOME", "XDG_DATA_HOME")]
    reachable = {pid: [m for m in env.writable_mounts(pid) if m != "/" and any(
        k == m or k.startswith(m.rstrip("/") + "/") for k in kept)] for pid in web}
    checks.that(not any(reachable.values()), "no web process may write to the program's web data or the user's "
                "cache folder", reachable)
    if checks.failures:
        env.screenshot("failure.png")  # while the window still shows what went wrong
    code = env.close_window()
    checks.equal(code, 0, "closing the window exits with 0")
    try:
        harness.wait_until(lambda: not env.session_processes(env.program), 10, "the engine's processes to end")
        checks.that(True, "no process of the program is left after it exits")
    except AssertionError:
        checks.that(False, "no process of the program is left after it exits", env.session_processes(env.program))


def finish_windows(env, checks):
    """Close the Windows program's window as its user does: exit code 0, and the engine it
    made goes with it."""
    if checks.failures:
        env.screenshot("failure.png")
    code = env.close_window()
    checks.equal(code, 0, "closing the window exits with 0")
    try:
        harness.wait_until(lambda: env.wine.pids()[0] is None, 10, "Chromium to be stopped")
        checks.that(True, "the engine's browser ends with the program")
    except AssertionError:
        checks.that(False, "the engine's browser ends with the program", env.wine.pids())


def wait_with_progress(env, predicate, timeout, idle, what, count_heartbeats=False):
    """Wait for a report while the pages keep reporting; give up after `idle` s of silence
    (a page that was lost cannot go on) or `timeout` s in all."""
    deadline = time.monotonic() + timeout

    def progress():
        return len([r for r in env.site.reports if count_heartbeats or r["kind"] != "alive"])

    while True:
        seen = progress()
        try:
            return env.site.wait_for(predicate, min(idle, max(0.1, deadline - time.monotonic())), what)
        except AssertionError:
            now_seen = progress()
            if now_seen == seen:
                raise AssertionError(f"no progress for {idle} s waiting for {what}")
            if time.monotonic() >= deadline:
                raise


def settle_handler(env, expected_count, timeout=6):
    """The handler is a separate process that GIO starts; give it time to write."""
    try:
        harness.wait_until(lambda: len(env.handler_entries()) >= expected_count, timeout, "the recording handler")
    except AssertionError:
        pass
    time.sleep(0.5)
    return env.handler_entries()


def no_requests_under(env, prefix):
    return not env.site.requests_matching(lambda r: r["path"].startswith(prefix))


# --- scenarios -----------------------------------------------------------------------

SCENARIOS = {}
ROOT_SCENARIOS = set()
WINE_SCENARIOS = set()


def scenario(name, needs_root=False, needs_wine=False, **config):
    """Registers a scenario: the one list of them, which CTest reads through --list.
    A scenario that `needs_root` runs only inside an installed system (--root), from the
    test of that installation; one that `needs_wine` runs the Windows program (--wine), from
    the Windows build's tests; both are left out of the list."""
    def register(function):
        if needs_root:
            ROOT_SCENARIOS.add(name)
        if needs_wine:
            WINE_SCENARIOS.add(name)
        SCENARIOS[name] = (function, config)
        return function
    return register


@scenario("start_page")
def start_page(env, checks):
    start(env)
    report = env.site.wait_for(lambda r: r["kind"] == "start", 10, "the start page's report")
    checks.equal(report["display"], "none", "an element of class seo-static is not displayed")
    checks.equal(report["control"], "block", "an element of another class is displayed")
    checks.equal((report.get("early") or {}).get("display"), "none",
                 "seo-static is already hidden when the page's first inline script runs")
    checks.equal(report["bridge"], "object", "window.nativeBridge is present")
    kinds = report["kinds"]
    for key in ["invoke", "listen", "startDragging", "toggleMaximize",
                "deepLink.getCurrent", "deepLink.register", "deepLink.unregister", "deepLink.isRegistered",
                "deepLink.onOpenUrl", "opener.openUrl", "opener.openPath", "opener.revealItemInDir"]:
        checks.equal(kinds.get(key), "function", f"nativeBridge.{key} is a function")
    first = env.site.requests_matching(lambda r: r["host"] == PRODUCT_HOST)[0]
    checks.equal((first["scheme"], first["method"], first["path"]), ("https", "GET", "/"),
                 "the first request is the product site's start address")
    window = env.wait_window(5)
    checks.equal(env.display.name(window), "Quillmap", "the window's title")
    time.sleep(0.5)
    shot = env.screenshot("start_page.png")
    checks.that(shot is not None, "a screenshot of the window was taken", shot)
    checks.that(not any(SOFTWARE_RENDERING_NOTICE in line for line in stderr_lines(env)),
                "where the engine renders with its GPU path, nothing is said of software rendering")
    finish(env, checks)


@scenario("store_screenshot")
def store_screenshot(env, checks):
    """The window's picture on a product page, as software centres show it: window.png,
    which the release publishes where the AppStream metadata says (README)."""
    start(env)
    env.site.wait_for(lambda r: r["kind"] == "painted", 10, "the product page to be painted")
    window = env.wait_window(5)
    geometry = env.display.geometry(window)
    time.sleep(0.5)
    shot = os.path.join(env.out_dir, "window.ppm")
    subprocess.run(["import", "-display", env.env["DISPLAY"], "-window", hex(window), "-depth", "8", f"ppm:{shot}"],
                   check=True, capture_output=True, timeout=30)
    image = read_ppm(shot)
    checks.equal((image["width"], image["height"]), (geometry["width"], geometry["height"]),
                 "the picture is the window's, not the screen's")
    # AppStream asks for at least 620 x 350 (16:9 or so looks best in the centres).
    checks.that(image["width"] >= 620 and image["height"] >= 350, "large enough for a software centre",
                (image["width"], image["height"]))
    pixels = image["pixels"]
    colours = {pixels[i:i + 3] for i in range(0, len(pixels), 3 * 7)}
    checks.that(len(colours) > 200, "the page is drawn (not a blank or an error page)", len(colours))
    # The toolbar's colour across the top and the sidebar's down the left: the page fills
    # the whole window.
    def pixel(x, y):
        at = (y * image["width"] + x) * 3
        return tuple(pixels[at:at + 3])
    checks.equal(pixel(image["width"] - 5, 5), (0x24, 0x3B, 0x53), "the toolbar reaches the window's right edge")
    checks.equal(pixel(5, image["height"] - 5), (0xF0, 0xF4, 0xF8), "the sidebar reaches the window's bottom")
    png = os.path.join(env.out_dir, "window.png")
    subprocess.run(["convert", shot, "-strip", png], check=True, capture_output=True, timeout=30)
    checks.that(os.path.getsize(png) > 0, "window.png written", png)
    finish(env, checks)


@scenario("close_window")
def close_window(env, checks):
    start(env)
    window = env.wait_window(5)
    geometry = env.display.geometry(window)
    checks.equal((geometry["width"], geometry["height"]), (1360, 880), "the window's inner size")
    checks.equal((geometry["x"], geometry["y"]),
                 ((harness.SCREEN[0] - 1360) // 2, (harness.SCREEN[1] - 880) // 2), "the window is centred")
    checks.equal(len(env.display.windows_named("Quillmap")), 1, "one window is shown")
    finish(env, checks)


def nav_case(case_id, how, href, expect, handoff=None, origin=None, **extra):
    return dict(id=case_id, how=how, href=href, expect=expect, handoff=handoff, origin=origin, **extra)


LINK_CASES = [
    nav_case("n-product-path", "click", "/t/n-product-path", "stay", origin=PRODUCT_ORIGIN),
    nav_case("n-product-userinfo-port", "click", "https://user:pw@QUILLMAPAPP.co:443/t/n-product-userinfo-port",
             "stay", origin=PRODUCT_ORIGIN),
    nav_case("n-google", "click", "https://google.com/t/n-google", "stay", origin="https://google.com"),
    nav_case("n-accounts-google", "click", "https://accounts.google.com/t/n-accounts-google", "stay",
             origin="https://accounts.google.com"),
    nav_case("n-gstatic", "click", "https://fonts.gstatic.com/t/n-gstatic", "stay", origin="https://fonts.gstatic.com"),
    nav_case("n-googleapis", "click", "https://www.googleapis.com/t/n-googleapis", "stay",
             origin="https://www.googleapis.com"),
    nav_case("n-firebase", "click", "https://demo.firebaseapp.com/t/n-firebase", "stay",
             origin="https://demo.firebaseapp.com"),
    nav_case("n-paypal", "click", "https://www.paypal.com/t/n-paypal", "stay", origin="https://www.paypal.com"),
    nav_case("n-outside-no-path", "click", "https://EVIL.example", "handoff", "https://evil.example/",
             leak=("evil.example", "/"), arrive_as="root-of-evil.example"),
    nav_case("n-outside-query", "click", "https://example.org/t/n-outside-query?q=1#frag", "handoff",
             "https://example.org/t/n-outside-query?q=1#frag"),
    nav_case("n-bare-paypal", "click", "https://paypal.com/t/n-bare-paypal", "handoff",
             "https://paypal.com/t/n-bare-paypal"),
    nav_case("n-bare-gstatic", "click", "https://gstatic.com/t/n-bare-gstatic", "handoff",
             "https://gstatic.com/t/n-bare-gstatic"),
    nav_case("n-no-dot", "click", "https://notgoogle.com/t/n-no-dot", "handoff", "https://notgoogle.com/t/n-no-dot"),
    nav_case("n-more-labels", "click", "https://google.com.evil.example/t/n-more-labels", "handoff",
             "https://google.com.evil.example/t/n-more-labels"),
    nav_case("n-product-subdomain", "click", f"https://sub.{PRODUCT_HOST}/t/n-product-subdomain", "handoff",
             f"https://sub.{PRODUCT_HOST}/t/n-product-subdomain"),
    nav_case("n-product-trailing-dot", "click", f"https://{PRODUCT_HOST}./t/n-product-trailing-dot", "handoff",
             f"https://{PRODUCT_HOST}./t/n-product-trailing-dot"),
    nav_case("n-http-product", "click", f"http://{PRODUCT_HOST}/t/n-http-product", "handoff",
             f"http://{PRODUCT_HOST}/t/n-http-product"),
    nav_case("n-http-outside", "click", "http://evil.example/t/n-http-outside", "handoff",
             "http://evil.example/t/n-http-outside"),
    nav_case("n-mailto", "click", "mailto:team@example.org?subject=Hello%20there", "handoff",
             "mailto:team@example.org?subject=Hello%20there"),
    nav_case("n-tel", "click", "tel:+15551234567", "cancel"),
    nav_case("n-file", "click", "file:///etc/hostname", "cancel"),
    nav_case("n-ftp", "click", "ftp://example.org/t/n-ftp", "cancel"),
    nav_case("n-local-origin", "click", "app://localhost/", "cancel"),
    nav_case("n-redirect-outside", "click", "/redirect?to=https%3A%2F%2Fevil.example%2Ft%2Fn-redirect-outside",
             "handoff", "https://evil.example/t/n-redirect-outside"),
    nav_case("n-redirect-allowed", "click", "/redirect?to=https%3A%2F%2Faccounts.google.com%2Ft%2Fn-redirect-allowed",
             "stay", origin="https://accounts.google.com"),
    nav_case("n-form-get-outside", "form", "https://evil.example/t/n-form-get-outside", "handoff",
             "https://evil.example/t/n-form-get-outside?q=1", method="get", fields={"q": "1"}),
    nav_case("n-form-post-product", "form", "/t/n-form-post-product", "stay", origin=PRODUCT_ORIGIN,
             method="post", fields={"q": "1"}),
]

SCRIPT_CASES = [
    nav_case("s-product", "script", "/t/s-product", "stay", origin=PRODUCT_ORIGIN),
    nav_case("s-accounts-google", "script", "https://accounts.google.com/t/s-accounts-google", "stay",
             origin="https://accounts.google.com"),
    nav_case("s-outside", "script", "https://example.org/t/s-outside", "handoff", "https://example.org/t/s-outside"),
    nav_case("s-http", "script", "http://www.example.org/t/s-http", "handoff", "http://www.example.org/t/s-http"),
    nav_case("s-mailto", "script", "mailto:someone@example.org", "handoff", "mailto:someone@example.org"),
    nav_case("s-tel", "script", "tel:123", "cancel"),
    nav_case("s-ftp", "script", "ftp://example.org/t/s-ftp", "cancel"),
    nav_case("s-local-origin", "script", "app://localhost/index.html", "cancel"),
    nav_case("s-redirect-outside", "script", "/redirect?to=https%3A%2F%2Fexample.org%2Ft%2Fs-redirect-outside",
             "handoff", "https://example.org/t/s-redirect-outside"),
    # Frames are not the window's navigation: an outside host loads inside its frame.
    nav_case("s-frame-outside", "frame", "https://iframe.example/t/s-frame-outside", "frame",
             origin="https://iframe.example"),
    nav_case("s-frame-redirect", "frame", "/redirect?to=https%3A%2F%2Fiframe.example%2Ft%2Fs-frame-redirect",
             "frame", origin="https://iframe.example"),
]


def run_navigation(env, checks, cases):
    start(env)
    deadline = time.monotonic() + 62
    for restart in range(4):
        try:
            wait_with_progress(env, lambda r: r["kind"] == "done", deadline - time.monotonic(), 5,
                               "the page to run every case", count_heartbeats=True)
            break
        except AssertionError as error:
            began = env.site.reports_of("case-start")
            lost = began[-1]["case"] if began else None
            checks.that(False, f"the page is still there after case {lost}", error)
            env.screenshot(f"lost-after-{lost}.png")
            if restart == 3 or deadline - time.monotonic() < 15:
                break
            # A page that is lost (an error page, say) cannot go on; a fresh program takes
            # the cases after it, so that one fault does not hide the others.
            env.close_window()
            start(env)
    expected_handoffs = [c["handoff"] for c in cases if c["expect"] == "handoff"]
    entries = settle_handler(env, len(expected_handoffs))
    reports = env.site.reports
    for case in cases:
        cid = case["id"]
        began = [r for r in reports if r["kind"] == "case-start" and r.get("case") == cid]
        arrived = [r for r in reports if r["kind"] == "arrived" and r.get("case") == case.get("arrive_as", cid)]
        stayed = [r for r in reports if r["kind"] == "still-here" and r.get("case") == cid]
        label = f"{cid} ({case['how']} {case['href']})"
        if not checks.that(bool(began), f"{label}: the case ran"):
            continue
        if case["expect"] == "stay":
            top = [r for r in arrived if r["top"]]
            checks.that(bool(top) and top[0]["origin"] == case["origin"],
                        f"{label}: loads in the window", f"arrivals {[(r['origin'], r['top']) for r in arrived]}")
            checks.that(not stayed, f"{label}: the page was left")
        elif case["expect"] == "frame":
            framed = [r for r in arrived if not r["top"]]
            checks.that(bool(framed) and framed[0]["origin"] == case["origin"], f"{label}: loads in its frame",
                        f"arrivals {[(r['origin'], r['top']) for r in arrived]}")
            checks.that(bool(stayed) and stayed[0]["token"] == began[0]["token"], f"{label}: the page stays")
        else:
            checks.that(not arrived, f"{label}: does not load anywhere", arrived)
            checks.that(bool(stayed) and stayed[0]["token"] == began[0]["token"], f"{label}: the page stays")
            if "leak" in case:
                host, path = case["leak"]
                leaked = env.site.requests_matching(lambda r: r["host"] == host and r["path"] == path)
            else:
                leaked = env.site.requests_matching(lambda r: r["path"].startswith(f"/t/{cid}"))
            checks.that(not leaked, f"{label}: no request reached a server", leaked)
            if case["expect"] == "handoff":
                checks.that(case["handoff"] in entries, f"{label}: handed to the default handler as "
                            f"{case['handoff']!r}", entries)
    checks.equal(collections.Counter(entries), collections.Counter(expected_handoffs),
                 "the default handler was asked to open exactly the handed-off addresses")
    checks.equal([e for e in env.site.events if e["event"] == "tls-failure"], [], "no TLS failures at the site")
    finish(env, checks)


@scenario("navigation_links", cases=LINK_CASES)
def navigation_links(env, checks):
    run_navigation(env, checks, LINK_CASES)


@scenario("navigation_script", cases=SCRIPT_CASES)
def navigation_script(env, checks):
    run_navigation(env, checks, SCRIPT_CASES)


NEW_WINDOW_CLICKS = [
    # id, modifiers, what the window's click listener should see as defaultPrevented
    ("open-product", (), False),
    ("open-outside", (), False),
    ("blank-outside", (), True),
    ("blank-product", (), True),
    ("ctrl-outside", ("ctrl",), True),
    ("plain-outside", (), False),
]


@scenario("new_windows")
def new_windows(env, checks):
    start(env)
    ready = env.site.wait_for(lambda r: r["kind"] == "ready", 15, "the page's click targets")
    window = env.wait_window(5)
    origin = env.display.origin(window)
    for element, modifiers, _ in NEW_WINDOW_CLICKS:
        rect = ready["rects"][element]
        env.display.click(origin[0] + rect["x"], origin[1] + rect["y"], modifiers)
        try:
            env.site.wait_for(lambda r, e=element: r["kind"] == "clicked" and r["id"] == e, 5, f"the click on {element}")
        except AssertionError as error:
            # The page is gone (it navigated): the remaining clicks would land elsewhere.
            checks.that(False, f"{element}: the page saw the click", error)
            break
        time.sleep(1.2)
    clicked_at = time.monotonic()
    entries = settle_handler(env, 1)
    checks.equal(ready["timerOpen"], "null", "window.open without a user gesture returns null")
    checks.equal(ready["scriptBlankPrevented"], True, "a script click on a _blank link is taken over by the page API")
    clicked = {r["id"]: r for r in env.site.reports_of("clicked")}
    for element, modifiers, prevented in NEW_WINDOW_CLICKS:
        report = clicked.get(element, {})
        checks.equal(report.get("trusted"), True, f"{element}: the click is a real (trusted) click")
        checks.equal(report.get("prevented"), prevented, f"{element}: taken over by the page API's click script")
    for element in ("open-product", "open-outside"):
        checks.equal(clicked.get(element, {}).get("opened"), "null",
                     f"{element}: window.open on a real click returns null")
    checks.that(no_requests_under(env, "/t/w-"), "no request was sent for any new window or refused click",
                env.site.requests_matching(lambda r: r["path"].startswith("/t/w-")))
    checks.equal(entries, ["https://evil.example/t/w-plain-outside"],
                 "only the plain click on an outside link reached the default handler")
    checks.that(page_stayed(env, ready["token"], clicked_at), "the page stays")
    checks.equal(len(env.display.windows_named("Quillmap")), 1, "still one window")
    checks.equal(len(env.display.windows_named("Quillmap", viewable_only=False)), 1, "no other window was created")
    finish(env, checks)


COMMAND_HANDOFFS = [
    "https://example.org/opened?x=1#top",
    "mailto:team@example.org?subject=Hi%20there",
    "https://example.org/",
    f"{PRODUCT_ORIGIN}/pricing",
    "https://example.org/extra",
]


@scenario("commands")
def commands(env, checks):
    start(env)
    results = env.site.wait_for(lambda r: r["kind"] == "commands", 30, "the command results")["results"]
    entries = settle_handler(env, len(COMMAND_HANDOFFS))
    checks.resolved(results["take1"], [], "take_deep_links with no pending link answers []")
    checks.resolved(results["take2"], [], "take_deep_links again answers []")
    checks.resolved(results["open_https"], None, "open_external https resolves with null")
    checks.resolved(results["open_mailto_upper"], None, "open_external MAILTO: resolves with null")
    checks.resolved(results["open_https_upper"], None, "open_external HTTPS://Example.ORG resolves with null")
    checks.resolved(results["open_product"], None, "open_external of the product site opens it outside too")
    checks.resolved(results["open_extra_keys"], None, "open_external ignores extra keys")
    for key in ("open_http", "open_file", "open_tel", "open_custom"):
        checks.rejected(results[key], ONLY_HTTPS_MAILTO, f"{key} is refused")
    for key, text in (("open_relative", "relative URL without a base"), ("open_empty_host", "empty host"),
                      ("open_bad_port", "invalid port number"), ("open_bad_domain", "invalid domain character"),
                      ("open_bad_ipv4", "invalid IPv4 address"), ("open_bad_ipv6", "invalid IPv6 address")):
        checks.rejected(results[key], text, f"{key}: the URL parser's message")
    checks.rejected(results["open_missing"], "invalid args `url` for command `open_external`: "
                    "command open_external missing required key url", "open_external without url")
    number = results["open_number"]
    checks.that(not number["ok"] and number["error"].startswith("invalid args `url` for command `open_external`: "),
                "open_external with a number for url", number)
    checks.rejected(results["unknown"], acl("no_such_command"), "an unknown command is refused by the ACL")
    checks.rejected(results["case_sensitive"], acl("Take_Deep_Links"), "command names are case-sensitive")
    checks.rejected(results["get_current"], acl("deep_link.get_current"), "deepLink.getCurrent is refused")
    checks.rejected(results["deep_register"], acl("deep_link.register"), "deepLink.register is refused")
    checks.rejected(results["opener_open"], acl("opener.open_url"), "opener.openUrl is refused")
    checks.rejected(results["opener_reveal"], acl("opener.reveal_item_in_dir"), "opener.revealItemInDir is refused")
    checks.rejected(results["emit"], acl("event.emit"), "emitting an event to the host is refused")
    checks.equal(results["listen"], {"ok": True, "type": "function"}, "listen resolves with an unlisten function")
    checks.resolved(results.get("unlisten"), "(undefined)", "unlisten resolves")
    toggle = results["toggle_maximize"]
    checks.that(toggle["ok"] or not toggle["error"].endswith("not allowed by ACL"), "toggleMaximize is allowed", toggle)
    checks.equal(entries, COMMAND_HANDOFFS, "the default handler got exactly the opened addresses, in order")
    checks.equal(env.file_manager_calls(), [], "nothing was revealed")
    checks.that(not env.site.requests_matching(lambda r: "example.org" in r["host"]), "no request to example.org")
    finish(env, checks)


@scenario("acl_refusals")
def acl_refusals(env, checks):
    start(env)
    own = env.site.wait_for(lambda r: r["kind"] == "own", 15, "the product page's own call")
    checks.resolved(own["own"], [], "the product page may call take_deep_links")
    frames = {}
    for origin in ("https://www.paypal.com", "https://iframe.example"):
        frames[origin] = env.site.wait_for(lambda r, o=origin: r["kind"] == "probe" and r["origin"] == o, 15,
                                           f"the frame from {origin}")
    sandboxed = env.site.wait_for(lambda r: r["kind"] == "sandboxed", 15, "the sandboxed frame")
    top = env.site.wait_for(lambda r: r["kind"] == "probe" and r["top"], 20, "the third-party page")
    env.site.wait_for(lambda r: r["kind"] == "probe-still-here", 10, "the third-party page to stay")
    entries = settle_handler(env, 1, timeout=3)
    for where, report in [(f"a cross-origin frame from {o}", r) for o, r in frames.items()] + [
            ("accounts.google.com kept in the window", top)]:
        checks.equal(report["top"], where.startswith("accounts"), f"{where}: reported from the expected frame")
        results = report["results"]
        checks.equal(results["bridge"], "object", f"{where}: the page API is present")
        checks.rejected(results["take"], acl("take_deep_links"), f"{where}: take_deep_links is refused")
        checks.rejected(results["open"], acl("open_external"), f"{where}: open_external is refused")
        checks.rejected(results["listen"], acl("event.listen"), f"{where}: listen is refused")
        checks.rejected(results["get_current"], acl("deep_link.get_current"), f"{where}: getCurrent is refused")
    checks.equal(top["origin"], "https://accounts.google.com", "the third-party page loaded in the window")
    results = sandboxed["results"]
    checks.that(isinstance(results, dict), "a sandboxed frame has the page API", results)
    if isinstance(results, dict):
        checks.rejected(results["take"], acl("take_deep_links"), "a sandboxed frame (origin null) is refused")
        checks.rejected(results["open"], acl("open_external"), "a sandboxed frame cannot open anything")
    checks.equal(entries, [], "nothing was opened: not from frames, not without an Origin, not from a third party")
    finish(env, checks)


USERS_REPORT = b"the user's own report, never to be replaced\n"
USERS_ARCHIVE = b"the user's own archive\n"


@scenario("download_numbered")
def download_numbered(env, checks):
    with open(os.path.join(env.downloads, "report.pdf"), "wb") as f:
        f.write(USERS_REPORT)
    loaded = start(env)
    numbered = os.path.join(env.downloads, "report (2).pdf")
    try:
        harness.wait_until(env.file_manager_calls, 30, "a reveal")
    except AssertionError as error:
        checks.that(False, "the download is revealed", error)
    time.sleep(1.0)
    calls = env.file_manager_calls()
    checks.equal(len(calls), 1, "one reveal")
    if calls:
        checks.equal(calls[0]["method"], "ShowItems", "the reveal selects the item (ShowItems)")
        checks.equal([harness.file_uri_path(u) for u in calls[0]["uris"]], [numbered],
                     "the revealed item is the numbered file")
    checks.equal(content(numbered), digest(standin_site.REPORT_PDF), "report (2).pdf holds the downloaded bytes")
    checks.equal(content(os.path.join(env.downloads, "report.pdf")), digest(USERS_REPORT), "the user's report.pdf is untouched")
    checks.equal(env.downloads_tree(), ["report (2).pdf", "report.pdf"], "nothing else is left in Downloads")
    checks.equal(env.handler_entries(), [], "no folder was opened instead of the reveal")
    checks.that(page_stayed(env, loaded["token"], time.monotonic()), "the page stays")
    finish(env, checks)


@scenario("download_failed")
def download_failed(env, checks):
    with open(os.path.join(env.downloads, "broken.zip"), "wb") as f:
        f.write(USERS_ARCHIVE)
    loaded = start(env)
    dropped = None
    for event in iter_wait(lambda: [e for e in env.site.events if e["event"] == "download-dropped"], 30):
        dropped = event
    checks.that(dropped is not None, "the server dropped the download part-way")
    try:
        harness.wait_until(lambda: env.downloads_tree() == ["broken.zip"], 10, "Downloads to settle")
    except AssertionError:
        pass
    time.sleep(2.0)
    checks.equal(env.downloads_tree(), ["broken.zip"], "no partial or temporary file is left in Downloads")
    checks.equal(content(os.path.join(env.downloads, "broken.zip")), digest(USERS_ARCHIVE), "the user's broken.zip is untouched")
    checks.equal(env.file_manager_calls(), [], "a failed download reveals nothing")
    checks.equal(env.handler_entries(), [], "a failed download opens nothing")
    checks.that(page_stayed(env, loaded["token"], time.monotonic()), "the page stays")
    finish(env, checks)


@scenario("offline_page")
def offline_page(env, checks):
    start(env)
    report = env.site.wait_for(lambda r: r["kind"] == "frames", 20, "the frames to load")
    frame_ids = [fid for fid, _ in standin_site.OFFLINE_FRAMES]
    for fid in frame_ids:
        checks.equal(report["events"].get(fid), "load", f"frame {fid}: load event")
    window = env.wait_window(5)
    origin = env.display.origin(window)
    shot = os.path.join(env.out_dir, "offline_frames.ppm")
    subprocess.run(["import", "-display", env.env["DISPLAY"], "-window", "root", "-depth", "8", f"ppm:{shot}"],
                   check=True, capture_output=True, timeout=30)
    image = read_ppm(shot)
    crops = {fid: crop(image, origin, report["rects"][fid]) for fid in frame_ids}
    reference = crops["reference"]
    dark = [(x, y) for y, row in enumerate(reference["rows"]) for x, (r, g, b) in enumerate(row)
            if r < 100 and g < 100 and b < 120]
    checks.that(len(dark) > 200, "the reference rendering of the packaged page shows its text", len(dark))
    if dark:
        cx = (min(x for x, _ in dark) + max(x for x, _ in dark)) / 2
        cy = (min(y for _, y in dark) + max(y for _, y in dark)) / 2
        checks.that(abs(cx - reference["width"] / 2) < 15 and abs(cy - reference["height"] / 2) < 15,
                    "the text is centred in the reference rendering", (cx, cy))
    for fid in frame_ids[:-1]:
        # Compositing rounds a blended channel differently from one layer to another (by
        # one level at most); anything else would be another rendering.
        worst = max_channel_difference(crops[fid], reference)
        same = worst <= 2
        checks.that(same, f"app://localhost for {fid!r} renders like the packaged 332-byte page (pixel by pixel)",
                    f"a channel differs by {worst}; {save_crop(env, crops[fid], fid)}" if not same else None)
        checks.equal(report["readable"].get(fid), "not readable", f"frame {fid}: a document of another origin")
    if checks.failures:
        save_crop(env, reference, "reference")
    finish(env, checks)


def text_pixels(image):
    """The dark (text) pixels of a rendering of the offline page: how many, the bounding
    box's size, and how many of them are anti-aliased edge rather than solid ink."""
    ink = [(x, y, max(pixel)) for y, row in enumerate(image["rows"]) for x, pixel in enumerate(row) if max(pixel) < 200]
    if not ink:
        return {"count": 0, "width": 0, "height": 0, "edge": 0}
    xs, ys = [x for x, _, _ in ink], [y for _, y, _ in ink]
    return {"count": len(ink), "width": max(xs) - min(xs) + 1, "height": max(ys) - min(ys) + 1,
            "edge": sum(1 for _, _, level in ink if level >= 80)}


def offline_rendering(env, checks, scale):
    """The packaged offline page as the window shows it at GDK_SCALE `scale` on the large
    screen, cropped from a screenshot in device pixels."""
    started = time.monotonic()
    start(env, environment={"GDK_SCALE": str(scale)})
    report = env.site.wait_for(lambda r: r["kind"] == "frames" and r["_time"] > started, 20, "the frames to load")
    checks.equal(report["dpr"], scale, f"scale {scale}: the page's devicePixelRatio")
    checks.equal(report["events"].get("root"), "load", f"scale {scale}: the offline page loads in its frame")
    window = env.wait_window(5)
    geometry = env.display.geometry(window)
    width, height = env.screen
    checks.that(geometry["x"] >= 0 and geometry["y"] >= 0 and geometry["x"] + geometry["width"] <= width
                and geometry["y"] + geometry["height"] <= height, f"scale {scale}: the window fits the screen", geometry)
    # The frame may be painted a little after the page reports: shoot until its text is
    # there and two shots agree.
    shot = os.path.join(env.out_dir, f"scale{scale}.ppm")
    rect = {key: value * scale for key, value in report["rects"]["root"].items()}
    rendering, previous = None, None
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        subprocess.run(["import", "-display", env.env["DISPLAY"], "-window", "root", "-depth", "8", f"ppm:{shot}"],
                       check=True, capture_output=True, timeout=30)
        previous, rendering = rendering, crop(read_ppm(shot), env.display.origin(window), rect)
        if previous is not None and text_pixels(rendering)["count"] and max_channel_difference(previous, rendering) == 0:
            break
        time.sleep(0.3)
    save_crop(env, rendering, f"offline-scale{scale}")
    finish(env, checks)
    return geometry, text_pixels(rendering)


@scenario("hidpi", screen=(2560, 1600))
def hidpi(env, checks):
    double_window, double = offline_rendering(env, checks, 2)
    single_window, single = offline_rendering(env, checks, 1)
    print(f"  text at scale 1: {single}; at scale 2: {double}")
    checks.that(double_window["width"] >= 1.5 * single_window["width"] or double_window["width"] > 2000,
                "at scale 2 the window is sized in device pixels, not left at its scale-1 size",
                (single_window, double_window))
    checks.that(single["count"] > 200, "the offline page's text is drawn at scale 1", single)
    if single["count"] > 200:
        checks.that(abs(double["width"] - 2 * single["width"]) <= 6 and abs(double["height"] - 2 * single["height"]) <= 6,
                    "at scale 2 the text is twice as wide and twice as high", (single, double))
        # Drawn at twice the resolution, the ink covers four times the pixels while its
        # anti-aliased rim only doubles; a scale-1 rendering stretched to twice the size
        # would blur, its rim growing with its area.
        checks.that(3 <= double["count"] / single["count"] <= 5, "the text covers four times the pixels",
                    (single["count"], double["count"]))
        rim = (double["edge"] / double["count"]) / (single["edge"] / single["count"])
        checks.that(rim < 0.8, "and its anti-aliased rim is relatively thinner (drawn sharp, not stretched)",
                    f"rim share {double['edge']}/{double['count']} vs {single['edge']}/{single['count']}")


@scenario("deep_links_launch")
def deep_links_launch(env, checks):
    started = time.monotonic()
    start(env, "QUILLMAP://open/doc-1?from=launch")
    ready = env.site.wait_for(lambda r: r["kind"] == "deep-links-ready" and r["_time"] > started, 15,
                              "the page's first take")
    checks.resolved(ready["first"], ["quillmap://open/doc-1?from=launch"],
                    "a launch link (scheme in capitals) is taken, parsed, at the first call")
    checks.resolved(ready["second"], [], "the queue is empty afterwards")
    checks.equal(ready["listen"], "ok", "the page may listen for deep-link")
    finish(env, checks)
    # Only a command line with exactly one argument carries a link.
    started = time.monotonic()
    start(env, "--flag", "quillmap://open/doc-2")
    ready = env.site.wait_for(lambda r: r["kind"] == "deep-links-ready" and r["_time"] > started, 15,
                              "the page's first take after the second start")
    checks.resolved(ready["first"], [], "a link among other arguments is not taken")
    finish(env, checks)


@scenario("single_instance")
def single_instance(env, checks):
    ready = start_listening(env)
    checks.resolved(ready["first"], [], "no link at the first launch")
    window = env.wait_window(5)
    env.display.hide(window)
    env.display.focus_root()
    harness.wait_until(lambda: not env.display.is_viewable(window), 5, "the window to be minimised")
    second = env.start_program("quillmap://open/doc-2", name="second")
    try:
        checks.equal(second.wait(15), 0, "a second launch hands over and exits with 0")
    except subprocess.TimeoutExpired:
        checks.that(False, "a second launch hands over and exits with 0", "still running after 15 s")
    try:
        event = env.site.wait_for(lambda r: r["kind"] == "deep-link-event", 15, "the deep-link event")
        checks.equal(event["event"].get("event"), "deep-link", "the listener gets the deep-link event")
        checks.resolved(event["taken"], ["quillmap://open/doc-2"], "the handed-over link is taken after the event")
    except AssertionError as error:
        checks.that(False, "the running instance's page gets the deep-link event", error)
    try:
        harness.wait_until(lambda: env.display.is_viewable(window), 5, "the window to come back")
        checks.that(True, "the window is restored")
    except AssertionError:
        checks.that(False, "the window is restored")
    checks.that(env.display.has_focus(window), "the window has the keyboard focus")
    events_before = len(env.site.reports_of("deep-link-event"))
    third = env.start_program(name="third")
    try:
        checks.equal(third.wait(15), 0, "a second launch without a link exits with 0")
    except subprocess.TimeoutExpired:
        checks.that(False, "a second launch without a link exits with 0", "still running after 15 s")
    checks.equal(len(env.display.windows_named("Quillmap")), 1, "still one window")
    checks.equal(len(env.site.reports_of("deep-link-event")), events_before,
                 "a launch without a link sends no deep-link event")
    finish(env, checks)


# What GTK and the engine print on a headless compositor, which no desktop is: it offers no
# seat (no keyboard or pointer: GTK's own focus code asserts one), and no portal answers on
# the private bus. Anything else on the program's stderr is worth a look.
HEADLESS_COMPOSITOR_NOISE = (
    "assertion 'GDK_IS_SEAT (seat)' failed",
    "assertion 'GDK_IS_DEVICE (device)' failed",
    "Failed to read portal settings",
)


def alarming_lines(env, name):
    try:
        with open(os.path.join(env.out_dir, f"{name}.stderr"), encoding="utf-8", errors="replace") as f:
            lines = [line.strip() for line in f if line.strip()]
    except FileNotFoundError:
        return []
    return [line for line in lines if not any(noise in line for noise in HEADLESS_COMPOSITOR_NOISE)]


def toplevel_geometry(env, toplevel):
    """The last window geometry (without the shadow GTK draws around it) the program set on
    its toplevel's surface, from the compositor's log: (width, height)."""
    surface = None
    geometry = None
    for line in env.compositor_requests():
        if f"get_toplevel(new id xdg_toplevel@{toplevel})" in line:
            surface = line.split("xdg_surface@", 1)[1].split(".", 1)[0]
        elif surface and f"xdg_surface@{surface}.set_window_geometry(" in line:
            geometry = tuple(int(v) for v in line.rsplit("(", 1)[1].rstrip(")").split(", "))[2:]
    return geometry


def check_window_fits(env, checks, toplevel):
    """The window fits the output (in the compositor's units: the screen's pixels over its
    scale) and the page fills it, at the output's scale."""
    width, height = (side // env.output_scale for side in env.screen)
    time.sleep(1)  # GTK settles the window's size in its first frames
    geometry = toplevel_geometry(env, toplevel)
    checks.that(geometry is not None and geometry[0] <= width and geometry[1] <= height,
                f"the window's size fits the {width} x {height} output", geometry)
    env.site.wait_for(lambda r: r["kind"] == "viewport", 5, "the page's viewport")
    viewport = env.site.reports_of("viewport")[-1]
    checks.that(geometry is not None and 0.8 * width <= viewport["width"] <= geometry[0]
                and 0 < viewport["height"] <= geometry[1], "the page fills the window, within its bars",
                (viewport, geometry))
    checks.equal(viewport["dpr"], env.output_scale, "the page's devicePixelRatio is the output's scale")


@scenario("wayland", wayland=True, screen=(1440, 900))
def wayland(env, checks):
    checks.that("DISPLAY" not in env.env and "GDK_BACKEND" not in env.env,
                "the program finds the compositor through WAYLAND_DISPLAY alone")
    ready = start_listening(env)
    checks.resolved(ready["first"], [], "on Wayland the page loads and listens, with no link at the first launch")
    toplevel = env.wait_window(5)
    checks.that(True, f"the window is a Wayland toplevel (xdg_toplevel@{toplevel}) titled Quillmap")

    check_window_fits(env, checks, toplevel)

    token = "e2e-wayland-launcher-4242"
    second = env.start_program("quillmap://open/on-wayland", name="second",
                               environment={"XDG_ACTIVATION_TOKEN": token})
    exits_with_zero(checks, second, "a later launch with a link (and an activation token) hands over")
    checks.that(wait_taken(env, "quillmap://open/on-wayland"), "its link reaches the running instance's page",
                taken_links(env))
    events = env.site.reports_of("deep-link-event")
    checks.that(events and events[-1]["event"].get("event") == "deep-link", "as a deep-link event", events)

    # The token reaches the compositor only through xdg-activation, where it offers that.
    time.sleep(1)
    requests = env.compositor_requests()
    offered = any('"xdg_activation_v1"' in line for line in requests)
    activations = [line for line in requests if "xdg_activation_v1@" in line and ".activate(" in line]
    if offered:
        checks.that(any(f'"{token}"' in line for line in activations),
                    "the window asks to be activated with the launch's token", activations)
    else:
        print("  note: the compositor offers no xdg_activation_v1: the token cannot be seen to reach it")

    shot = env.screenshot("wayland.png")
    if shot:
        # Where the compositor put it: the rows of the page's white at the output's middle
        # column (a measure, not a check: the placement is the compositor's).
        converted = os.path.join(env.out_dir, "wayland.ppm")
        subprocess.run(["convert", shot, "-depth", "8", f"ppm:{converted}"], check=True, capture_output=True,
                       timeout=30)
        image = read_ppm(converted)
        column = crop(image, (image["width"] // 2, 0), {"x": 0, "y": 0, "width": 1, "height": image["height"]})
        light = [y for y, row in enumerate(column["rows"]) if min(row[0]) >= 240]
        if light:
            print(f"  the window shows from row {light[0]} to row {light[-1]} of {image['height']}: {shot}")
    for name in ("program", "second"):
        lines = alarming_lines(env, name)
        checks.that(not lines, f"nothing alarming on the {name} launch's stderr", lines[:10])
    finish(env, checks)


@scenario("wayland_hidpi", wayland=True, screen=(2560, 1600), output_scale=2)
def wayland_hidpi(env, checks):
    start(env)
    check_window_fits(env, checks, env.wait_window(5))
    # The window's surface (its bars and the page) is drawn at the output's scale, not
    # stretched by the compositor.
    surface = None
    scales = []
    requests = env.compositor_requests()[env.compositor_mark:]
    for line in requests:
        if "xdg_wm_base@" in line and ".get_xdg_surface(" in line and surface is None:
            surface = line.rsplit("wl_surface@", 1)[1].split(")", 1)[0]
        elif surface and f"wl_surface@{surface}.set_buffer_scale(" in line:
            scales.append(int(line.rsplit("(", 1)[1].rstrip(")")))
    checks.that(scales and scales[-1] == 2, "the window's buffers are drawn at scale 2", (surface, scales))
    lines = alarming_lines(env, "program")
    checks.that(not lines, "nothing alarming on the program's stderr", lines[:10])
    finish(env, checks)


def exits_with_zero(checks, process, what, timeout=15):
    try:
        return checks.equal(process.wait(timeout), 0, what)
    except subprocess.TimeoutExpired:
        return checks.that(False, what, f"still running after {timeout} s")


def taken_links(env):
    """Every link the page took: at its first call and after each deep-link event."""
    links = []
    for report in env.site.reports_of("deep-links-ready"):
        links += report["first"].get("value", [])
    for report in env.site.reports_of("deep-link-event"):
        links += report["taken"].get("value", [])
    return links


def start_listening(env, *args):
    """Start the program and wait until its page listens for deep links; the page's report."""
    started = time.monotonic()
    start(env, *args)
    return env.site.wait_for(lambda r: r["kind"] == "deep-links-ready" and r["_time"] > started, 15,
                             "the page to listen")


def wait_taken(env, link, timeout=15):
    try:
        harness.wait_until(lambda: link in taken_links(env), timeout, f"the page to take {link}")
        return True
    except AssertionError:
        return False


@scenario("deep_links_system_open")
def deep_links_system_open(env, checks):
    # A first run registers the scheme; each later way of opening a link finds it.
    start_listening(env)
    finish(env, checks)

    for opener, link in ((["xdg-open"], "quillmap://open/by-xdg-open"), (["gio", "open"], "quillmap://open/by-gio")):
        name = opener[0]
        started = time.monotonic()
        launcher = env.run_opener(*opener, link, name=f"{name}-start")
        if name == "xdg-open":
            # xdg-open runs the program in the foreground and ends with its exit status.
            env.wait_window(30)
            env.program = launcher
        else:
            # gio starts it and returns; the program is re-parented to the harness.
            env.adopt_program()
        try:
            env.wait_window(30)
            ready = env.site.wait_for(lambda r: r["kind"] == "deep-links-ready" and r["_time"] > started, 30,
                                      "the started program's page")
            checks.resolved(ready["first"], [link], f"{name} starts the program with the link when none runs")
        except AssertionError as error:
            checks.that(False, f"{name} starts the program with the link when none runs", error)
        for other, other_link in ((["xdg-open"], f"{link}/again-xdg"), (["gio", "open"], f"{link}/again-gio")):
            running = env.run_opener(*other, other_link, name=f"{name}-then-{other[0]}")
            exits_with_zero(checks, running, f"{other[0]} returns while {name}'s instance runs")
            checks.that(wait_taken(env, other_link), f"{other[0]} reaches the instance {name} started",
                        taken_links(env))
        checks.equal(len(env.program_pids()), 1, "still one program process")
        finish(env, checks)


@scenario("installed_package", needs_root=True)
def installed_package(env, checks):
    """The program as the Debian package installed it, inside a Debian root of its own
    (--root DIR --binary /usr/bin/quillmap): the system's desktop entry is every user's
    handler, and the program writes none of its own."""
    start_listening(env)
    data_home = env.env["XDG_DATA_HOME"]
    # Where a per-user copy registers itself: its desktop entry, its icons and the link
    # its entry starts. The folder named after the identifier also holds the web
    # profile, which every copy keeps.
    written = [os.path.relpath(os.path.join(top, name), data_home)
               for folder in ("applications", "icons") for top, dirs, files in os.walk(os.path.join(data_home, folder))
               for name in dirs + files if INSTALLED_IDENTIFIER in name]
    if os.path.lexists(os.path.join(data_home, INSTALLED_IDENTIFIER, "quillmap")):
        written.append(os.path.join(INSTALLED_IDENTIFIER, "quillmap"))
    checks.equal(written, [], "the installed program writes no desktop entry, link or icon of the user's")
    finish(env, checks)

    query = env.run_opener("gio", "mime", "x-scheme-handler/quillmap", name="gio-mime")
    exits_with_zero(checks, query, "gio mime answers")
    with open(os.path.join(env.out_dir, "gio-mime.stdout"), encoding="utf-8") as f:
        answer = f.read()
    first_line = (answer.splitlines() or [""])[0]
    checks.that(first_line.startswith("Default application") and first_line.endswith(f": {INSTALLED_IDENTIFIER}.desktop"),
                "gio names the package's desktop entry as the handler", answer)

    link = "quillmap://open/x"
    started = time.monotonic()
    env.program = env.run_opener("xdg-open", link, name="xdg-open")
    try:
        env.wait_window(30)
        ready = env.site.wait_for(lambda r: r["kind"] == "deep-links-ready" and r["_time"] > started, 30,
                                  "the page of the program xdg-open started")
        checks.resolved(ready["first"], [link], "xdg-open starts the installed program with the link")
    except AssertionError as error:
        checks.that(False, "xdg-open starts the installed program with the link", error)
    finish(env, checks)


@scenario("deep_links_queue")
def deep_links_queue(env, checks):
    start_listening(env)
    links = [f"quillmap://open/queued-{n}" for n in (1, 2, 3)]
    for n, link in enumerate(links):
        exits_with_zero(checks, env.start_program(link, name=f"launch-{n}"), f"launch {n + 1} hands over")
        try:
            harness.wait_until(lambda: len(env.site.reports_of("deep-link-event")) > n, 10, "the deep-link event")
        except AssertionError:
            checks.that(False, f"delivery {n + 1} is announced to the page")
    env.site.flags.add("take")
    taken = env.site.wait_for(lambda r: r["kind"] == "deep-links-taken", 15, "the page's take")
    checks.resolved(taken["taken"], links, "three deliveries come back in order at one take")
    checks.resolved(taken["after"], [], "then the queue is empty")
    finish(env, checks)


@scenario("simultaneous_launches")
def simultaneous_launches(env, checks):
    links = [f"quillmap://open/race-{n}" for n in range(8)]
    launches = [env.start_program(link, name=f"race-{n}") for n, link in enumerate(links)]
    # The one that stays running is the first instance; every other hands over and ends.
    try:
        harness.wait_until(lambda: sum(p.poll() is None for p in launches) <= 1, 20, "the later launches to end")
    except AssertionError:
        pass
    running = [p for p in launches if p.poll() is None]
    checks.equal(len(running), 1, "exactly one launch keeps running")
    checks.equal(sorted(p.returncode for p in launches if p.poll() is not None), [0] * (len(links) - 1),
                 "every other launch exits with 0")
    if running:
        env.program = running[0]
    env.wait_window(30)
    try:
        harness.wait_until(lambda: len(taken_links(env)) >= len(links), 20, "every link to be taken")
    except AssertionError:
        pass
    taken = taken_links(env)
    checks.equal(sorted(taken), sorted(links), "every link is delivered exactly once")
    checks.equal(len(env.display.windows_named("Quillmap")), 1, "exactly one window")
    finish(env, checks)


def handoff_socket(env):
    return os.path.join(env.env["XDG_RUNTIME_DIR"], "co.quillmapapp.desktop-sic")


def send_raw(path, data, wait_s=2):
    """Write bytes to the handoff socket; what came back before the instance closed it."""
    import socket
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
        client.settimeout(wait_s)
        client.connect(path)
        try:
            client.sendall(data)
            client.shutdown(socket.SHUT_WR)
            return client.recv(16)
        except (BrokenPipeError, ConnectionResetError):
            return b""
        except TimeoutError:
            return None


@scenario("handoff_garbage")
def handoff_garbage(env, checks):
    import struct
    start_listening(env)
    path = handoff_socket(env)
    checks.that(os.path.exists(path), "the instance serves its handoff socket", path)
    cases = [
        ("garbage shorter than a header", b"\xff\x00garbage", b""),
        ("a header that promises more than follows", struct.pack("<II", 1543, 64) + b"short", b""),
        ("a frame above the size bound", struct.pack("<II", 1543, 64 << 20) + b"x" * 65536, b""),
        ("a well-formed frame of an unknown form", struct.pack("<II", 1544, 4) + b"abcd", b"\x01"),
        ("a current-form frame whose payload does not decode", struct.pack("<II", 1543, 3) + b"\x00\x01\x02",
         b"\x01"),
    ]
    for what, data, answer in cases:
        checks.equal(send_raw(path, data), answer, f"{what}: answered as expected")
    checks.equal(env.site.reports_of("deep-link-event"), [], "none of them reaches the page")
    exits_with_zero(checks, env.start_program("quillmap://open/after-garbage", name="after"),
                    "a later launch still hands over")
    checks.that(wait_taken(env, "quillmap://open/after-garbage"), "and its link still reaches the page",
                taken_links(env))
    finish(env, checks)


@scenario("handoff_flood")
def handoff_flood(env, checks):
    """Another process of the same user holds 256 silent connections to the handoff
    socket and connects and hangs up in a loop: a later launch still hands over at once,
    and its link reaches the page."""
    start_listening(env)
    flood = socket_flood.start(handoff_socket(env), 256, os.path.join(env.out_dir, "flood.stderr"))
    env.processes["flood"] = flood
    link = "quillmap://open/through-the-flood"
    started = time.monotonic()
    later = env.start_program(link, name="later")
    exits_with_zero(checks, later, "a later launch hands over while the socket is flooded", timeout=20)
    exited = time.monotonic() - started
    taken = wait_taken(env, link, timeout=40)
    arrived = time.monotonic() - started
    print(f"  under the flood: the launch exited after {exited:.2f} s, its link was "
          f"{'taken' if taken else 'still not taken'} after {arrived:.2f} s")
    checks.that(exited < 5, "the launch ends well before its 10 s send timeout", f"{exited:.2f} s")
    checks.that(taken and arrived < 8, "its link reaches the page within 8 s", f"{arrived:.2f} s")
    print(f"  flood: {socket_flood.stop(flood)}")
    finish(env, checks)


@scenario("handoff_while_closing")
def handoff_while_closing(env, checks):
    """A launch made the instant the window closes, a few times at slightly different
    moments: the closing instance ends with 0 and the launch goes on at once as the next
    first instance, whose page takes the link; no link is lost and no launch hangs."""
    start_listening(env)
    for n, offset in enumerate((0, 0.003, 0.006)):
        link = f"quillmap://open/while-closing-{n}"
        closing = env.program
        env.display.request_close(env.wait_window(5))
        time.sleep(offset)  # the race itself: the launch starts this long after the close
        started = time.monotonic()
        later = env.start_program(link, name=f"later-{n}")
        exits_with_zero(checks, closing, f"round {n + 1}: the closing instance exits with 0", timeout=10)
        taken = wait_taken(env, link, 15)
        print(f"  round {n + 1}: the launch {'is running' if later.poll() is None else f'exited {later.returncode}'}, "
              f"its link {'was taken' if taken else 'is lost'} after {time.monotonic() - started:.2f} s")
        checks.that(taken, f"round {n + 1}: the link launched as the window closed reaches a page", taken_links(env))
        if later.poll() is not None:
            checks.that(False, f"round {n + 1}: the launch became the next first instance",
                        f"it exited with {later.returncode}")
            start_listening(env)
            continue
        env.program = later
    finish(env, checks)


@scenario("profile")
def profile(env, checks):
    def visit(what):
        started = time.monotonic()
        start(env)
        return env.site.wait_for(lambda r: r["kind"] == "profile" and r["_time"] > started, 15, what)

    first = visit("the first visit")
    checks.equal(first["found"], {"cookie": "", "stored": None}, "a new profile holds nothing")
    finish(env, checks)

    second = visit("the visit after a restart")
    checks.that(f"page_session={first['token']}" in second["found"]["cookie"], "a page's cookie lasts a restart",
                second["found"])
    checks.that(second["sent"].startswith("server_session=s") or "server_session=s" in second["sent"],
                "the server's HttpOnly cookie is sent after a restart", second["sent"])
    checks.equal(second["found"]["stored"], first["token"], "local storage lasts a restart")

    # The web process killed: the program's own process keeps the cookies.
    for pid in env.web_processes():
        os.kill(pid, signal.SIGKILL)
    killed_at = time.monotonic()
    third = env.site.wait_for(lambda r: r["kind"] == "profile" and r["_time"] > killed_at, 20,
                              "the page after its process was killed")
    checks.that(f"page_session={second['token']}" in third["found"]["cookie"],
                "a cookie set just before the web process is killed is kept", third["found"])
    # The program itself killed, as a crash would end it.
    env.program.kill()
    env.program.wait(10)
    harness.wait_until(lambda: not env.program_pids(), 10, "the program to be gone")
    fourth = visit("the visit after the program was killed")
    checks.that(f"page_session={third['token']}" in fourth["found"]["cookie"],
                "a cookie lasts a crash of the program", fourth["found"])
    home = env.home
    data = os.path.join(home, ".local", "share", "co.quillmapapp.desktop")
    cache = os.path.join(home, ".cache", "co.quillmapapp.desktop")
    for folder in (data, cache):
        checks.equal(oct(os.stat(folder).st_mode & 0o777), "0o700", f"{folder} is the user's alone")
    checks.that(os.path.exists(os.path.join(data, "cookies.sqlite")), "cookies are kept in the data folder")
    finish(env, checks)


def window_shot(env, name):
    """The window's area of the virtual screen, as a person sees it."""
    window = env.wait_window(5)
    geometry = env.display.geometry(window)
    shot = os.path.join(env.out_dir, f"{name}.ppm")
    subprocess.run(["import", "-display", env.env["DISPLAY"], "-window", "root", "-depth", "8", f"ppm:{shot}"],
                   check=True, capture_output=True, timeout=30)
    return crop(read_ppm(shot), (geometry["x"], geometry["y"]),
                {"x": 0, "y": 0, "width": geometry["width"], "height": geometry["height"]})


@scenario("offline_start")
def offline_start(env, checks):
    # The packaged page's bytes as the window's page while the site is up: the reference.
    start(env)
    harness.wait_until(lambda: env.site.requests_matching(lambda r: r["path"] == "/offline-reference"), 10,
                       "the reference page")
    time.sleep(1.5)
    reference = window_shot(env, "reference")
    finish(env, checks)

    env.site.stop()
    started = time.monotonic()
    env.start_program()
    env.wait_window(30)
    time.sleep(3)
    offline = window_shot(env, "offline")
    worst = max_channel_difference(offline, reference)
    checks.that(worst <= 2, "started without a network, the window shows the packaged offline page (pixel by pixel)",
                f"a channel differs by {worst}; {save_crop(env, offline, 'offline')}" if worst > 2 else None)

    env.restart_site()
    try:
        harness.wait_until(lambda: env.site.requests_matching(lambda r: r["path"] == "/" and r["time"] > started), 20,
                           "the start page to be asked for again")
        checks.that(True, "when the network is back, the window loads the page it could not reach")
    except AssertionError as error:
        checks.that(False, "when the network is back, the window loads the page it could not reach", error)
    finish(env, checks)


@scenario("untrusted_certificate")
def untrusted_certificate(env, checks):
    env.restart_site(*env.untrusted_certificate())
    env.start_program()
    env.wait_window(30)
    stderr = os.path.join(env.out_dir, "program.stderr")
    try:
        harness.wait_until(lambda: "is not trusted" in open(stderr, encoding="utf-8", errors="replace").read(), 15,
                           "the program to refuse the certificate")
        checks.that(True, "an untrusted certificate is refused and said so")
    except AssertionError as error:
        checks.that(False, "an untrusted certificate is refused and said so", error)
    checks.equal(env.site.requests_matching(lambda r: True), [], "no request was sent over the untrusted connection")
    checks.equal(env.site.reports_of("loaded"), [], "the product page did not load")
    env.screenshot("untrusted.png")
    finish(env, checks)


@scenario("repeated_crashes")
def repeated_crashes(env, checks):
    loaded = start(env)
    stderr = os.path.join(env.out_dir, "program.stderr")

    def kill_web_processes():
        killed_at = time.monotonic()
        for pid in env.web_processes():
            os.kill(pid, signal.SIGKILL)
        return killed_at

    killed_at = kill_web_processes()
    try:
        again = env.site.wait_for(lambda r: r["kind"] == "loaded" and r["_time"] > killed_at, 15, "the reload")
        checks.that(again["token"] != loaded["token"], "a killed web process: the page is loaded again")
    except AssertionError as error:
        checks.that(False, "a killed web process: the page is loaded again", error)
    time.sleep(1)
    killed_at = kill_web_processes()
    time.sleep(5)
    checks.equal([r for r in env.site.reports_of("loaded") if r["_time"] > killed_at], [],
                 "killed again within a minute: no endless reloading")
    text = open(stderr, encoding="utf-8", errors="replace").read()
    checks.equal(text.count("the web content's process ended"), 2, "one line on stderr each time")
    checks.that("showing a notice" in text, "the second time the notice is shown", text)
    env.screenshot("notice.png")

    # The notice is read out, and its Reload button is reached and pressed from the keyboard.
    def reload_buttons():
        return [a for a in env.accessibles() if a["role"] == "push button" and a["name"] == "Reload"
                and "showing" in a["states"]]
    try:
        harness.wait_until(reload_buttons, 10, "the notice's Reload button on the accessibility bus")
        checks.that(True, "the notice's Reload button has its name and role")
        for _ in range(6):
            if any("focused" in a["states"] for a in reload_buttons()):
                break
            env.display.press("Tab")
            time.sleep(0.2)
        checks.that(any("focused" in a["states"] for a in reload_buttons()), "Tab reaches it")
        pressed_at = time.monotonic()
        env.display.press("Return")
        env.site.wait_for(lambda r: r["kind"] == "loaded" and r["_time"] > pressed_at, 15, "the page again")
        checks.that(True, "Enter on Reload brings the page back")
    except AssertionError as error:
        checks.that(False, "the notice is used with the keyboard alone", error)
    finish(env, checks)


SANDBOX_REFUSED_OPENING = ("Failed to setup app: the web content sandbox cannot start: this system does not let it "
                           "set itself up (bwrap: ")
SANDBOX_REFUSED_REMEDY = ("). It needs unprivileged user namespaces: ask the administrator to allow them (a container "
                          "must be started with them allowed).")


@scenario("sandbox_refused")
def sandbox_refused(env, checks):
    """Where user namespaces are refused, start-up ends with exit code 101 and one line on
    stderr that says why and what to do, and with a display the same in a dialog first;
    never with the engine's crash (SIGTRAP) or its half-started processes."""
    for case, environment in (("without a display", {"DISPLAY": None}), ("with a display", {})):
        name = "refused-" + case.split()[0]
        started = time.monotonic()
        process = env.start_program(name=name, environment=environment, prefix=harness.WITHOUT_USER_NAMESPACES)
        dialog_closed = None
        if environment.get("DISPLAY", "") is not None:
            dialog = env.display.wait_window("Error", 10)
            checks.that(dialog is not None, f"{case}: a dialog titled Error says it")
            if dialog is not None:
                env.screenshot(f"{name}.png")
                env.display.request_close(dialog)
                dialog_closed = time.monotonic()
        try:
            code = process.wait(10)
        except subprocess.TimeoutExpired:
            checks.that(False, f"{case}: the program ends by itself")
            continue
        ended = time.monotonic()
        checks.equal(code, 101, f"{case}: exit code 101, the start-up failure's (not a signal: no crash, no core)")
        since = ended - (dialog_closed or started)
        checks.that(since < 1, f"{case}: it ends within a second of its start or of the dialog's closing",
                    f"{since:.2f} s")
        with open(os.path.join(env.out_dir, f"{name}.stderr"), encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        said = [line for line in lines if line.strip()]
        checks.that(len(said) == 1 and said[0].startswith(SANDBOX_REFUSED_OPENING)
                    and said[0].endswith(SANDBOX_REFUSED_REMEDY),
                    f"{case}: one line on stderr, and nothing else, says what is wrong and what to do", lines)
        checks.equal(env.session_processes(process), [], f"{case}: nothing of the program is left")
    checks.equal([f for f in os.listdir(env.home) if f.startswith("core")], [], "no core file was written")
    checks.equal(env.site.requests_matching(lambda r: True), [], "nothing was loaded")

    # The engine's switch is the way out where nothing else helps: the program starts
    # unconfined, and says so.
    start(env, environment={"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1"}, prefix=harness.WITHOUT_USER_NAMESPACES)
    with open(os.path.join(env.out_dir, "program.stderr"), encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    checks.that("warning: WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set: web content runs unconfined" in lines,
                "with the sandbox switched off, the program starts and warns that web content runs unconfined", lines)
    checks.equal(env.close_window(), 0, "closing the window exits with 0")


SELF_CHECKS = (
    "the engine starts", "the document script runs in the main frame only",
    "a page call from the local origin is answered", "a page call from a frame of another origin is refused",
    "a navigation to an outside https address is handed to the opener", "a navigation to another scheme is cancelled",
    "a new window is refused", "a download lands under a free numbered name", "the offline page is served byte for byte",
    "a page whose process ends is loaded again")


def run_self_check(env, name, timeout=70):
    """`quillmap --self-check` to its end: its exit code (None when it had to be stopped),
    what it printed, and how long it took."""
    started = time.monotonic()
    process = env.start_program("--self-check", name=name)
    try:
        code = process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        code = None
    with open(os.path.join(env.out_dir, f"{name}.stdout"), encoding="utf-8", errors="replace") as f:
        return code, f.read().splitlines(), time.monotonic() - started


def files_under(folder):
    return {os.path.relpath(os.path.join(top, entry), folder)
            for top, directories, files in os.walk(folder) for entry in directories + files}


def self_check_temporaries():
    return [f for f in os.listdir(tempfile.gettempdir()) if f.startswith(INSTALLED_IDENTIFIER + "-self-check-")]


@scenario("self_check")
def self_check(env, checks):
    """`--self-check` on an account that never ran the program: every check passes within a
    minute, on the local origin alone, in a profile of its own that is gone afterwards; it
    opens nothing and takes no part in the running program's single instance; a broken
    install fails with the reason."""
    before = files_under(env.home)
    code, lines, took = run_self_check(env, "self-check")
    checks.that(code == 0, "a working install passes: exit code 0", (code, lines))
    checks.equal(lines[-1:], [f"{len(SELF_CHECKS)} passed, 0 failed"], "the last line counts them")
    for name in SELF_CHECKS:
        checks.that(any(line == f"PASS {name}" or line.startswith(f"PASS {name} (") for line in lines),
                    f"PASS {name}", lines)
    checks.that(took < 60, "it is over within a minute", f"{took:.1f} s")
    # The engine keeps a cache for its web processes wherever it runs; nothing else of the
    # run may stay in the account.
    web_cache = os.path.join(".cache", INSTALLED_IDENTIFIER)
    left = sorted(f for f in files_under(env.home) - before if not (f + "/").startswith(web_cache + "/")
                  and f != ".cache")
    checks.equal(left, [], "no profile, download or setting of the run is left in the account")
    checks.equal(self_check_temporaries(), [], "its temporary folder is removed")
    checks.equal(env.site.requests_matching(lambda r: True), [], "nothing was asked of the network")
    checks.equal(settle_handler(env, 1, timeout=1), [], "nothing was handed to the desktop")

    # Beside the running program: neither hands anything to the other.
    start(env)
    code, lines, _ = run_self_check(env, "self-check-beside")
    checks.that((code, lines[-1:]) == (0, [f"{len(SELF_CHECKS)} passed, 0 failed"]),
                "beside a running program it passes too", (code, lines))
    checks.that(env.program.poll() is None, "the running program goes on")
    checks.equal(env.site.requests_matching(lambda r: r["path"].startswith("/self-check")
                                            or "example.org" in r["host"]), [],
                 "the running program was handed none of the run's addresses")

    # A broken install: the navigation module is missing.
    installed = env.binary
    env.binary = os.path.join(copy_program(env, "self-check-broken"), "quillmap")
    code, lines, _ = run_self_check(env, "self-check-broken")
    env.binary = installed
    checks.that(code == 1, "a broken install fails: exit code 1", (code, lines))
    checks.that(any(line.startswith("FAIL the engine starts: ") and "web-process module is missing" in line
                    for line in lines), "and says why", lines)
    checks.that(bool(lines) and lines[-1].endswith(" failed") and not lines[-1].endswith(" 0 failed"),
                "the last line counts the failures", lines)
    finish(env, checks)


@scenario("session_end")
def session_end(env, checks):
    """A logout (SIGTERM), Ctrl+C (SIGINT) and a closed terminal (SIGHUP) end the program as
    closing its window does: exit code 0, a download in progress cancelled and its partial
    file gone, what the page stored kept; a second signal ends it at once."""
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        name = signal.Signals(number).name
        start(env)
        before = env.downloads_tree()
        token = f"{name.lower()}-{time.monotonic_ns()}"
        sent_at = time.monotonic()
        env.site.command(f"localStorage.setItem('kept', '{token}'); document.cookie = 'kept={token}; max-age=86400';"
                         "const a = document.createElement('a'); a.href = '/files/endless.zip'; document.body.append(a);"
                         "a.click();")
        try:
            harness.wait_until(lambda: any(f.endswith("endless.zip") for f in env.downloads_tree()), 15,
                               "the download's partial file")
        except AssertionError as error:
            checks.that(False, f"{name}: the download is under way", error)
        env.program.send_signal(number)
        try:
            code = env.program.wait(15)
        except subprocess.TimeoutExpired:
            checks.that(False, f"{name}: the program ends")
            env.program.kill()
            continue
        checks.equal(code, 0, f"{name}: the program ends with exit code 0, as when its window is closed")
        checks.equal(env.downloads_tree(), before, f"{name}: the download is cancelled and nothing of it is left")
        try:
            harness.wait_until(lambda: not env.session_processes(env.program), 10, "the engine's processes to end")
        except AssertionError:
            checks.that(False, f"{name}: no process of the program is left", env.session_processes(env.program))
        start(env)
        asked_at = time.monotonic()
        env.site.command("QM.report('found', { stored: localStorage.getItem('kept'), cookie: document.cookie });")
        try:
            found = env.site.wait_for(lambda r: r["kind"] == "found" and r["_time"] > asked_at, 10, "the page")
            checks.equal(found["stored"], token, f"{name}: what the page stored is there after a restart")
            checks.that(f"kept={token}" in found["cookie"], f"{name}: and its cookie", found["cookie"])
        except AssertionError as error:
            checks.that(False, f"{name}: the page's storage is read after a restart", error)
        checks.equal(env.close_window(), 0, "closing the window exits with 0")
        print(f"  {name}: {time.monotonic() - sent_at:.1f} s")

    # A second signal before the first is seen to: the program ends by it, at once.
    start(env)
    env.program.send_signal(signal.SIGTERM)
    env.program.send_signal(signal.SIGTERM)
    try:
        code = env.program.wait(3)
        checks.that(code in (-signal.SIGTERM, 0), "a second SIGTERM ends the program at once", code)
    except subprocess.TimeoutExpired:
        checks.that(False, "a second SIGTERM ends the program at once")
        env.program.kill()


@scenario("accessibility")
def accessibility(env, checks):
    """With the accessibility bus running, a screen reader finds the window under the
    program's name, the page as a document, and everything the program adds with a role
    and a name; the permission bar and the find bar are used with the keyboard alone."""
    start(env)
    env.site.wait_for(lambda r: r["kind"] == "permission-state", 10, "the page")

    def showing(role=None, name=None):
        return [a for a in env.accessibles() if "showing" in a["states"] and (role is None or a["role"] == role)
                and (name is None or a["name"] == name)]

    def unnamed_controls():
        # The page's own elements are the site's to name; the program's are checked here.
        return [a for a in showing() if a["role"] in ("push button", "toggle button", "text", "entry", "check box")
                and not a["name"] and "document web" not in a["path"]]

    seen = env.accessibles()
    checks.that(any(a["role"] == "frame" and a["name"] == "Quillmap" for a in seen),
                "the window is announced as Quillmap", [(a["role"], a["name"]) for a in seen[:4]])
    checks.that(any(a["role"] == "document web" and a["name"] == "Quillmap permissions" for a in seen),
                "the page is reachable as a document, by its title")
    checks.equal(unnamed_controls(), [], "no control of the program's is without a name")

    # The permission bar, asked for and answered from the keyboard.
    asked_at = time.monotonic()
    env.display.press("n")
    try:
        harness.wait_until(lambda: showing("push button", "Deny"), 5, "the permission bar")
        time.sleep(1)  # the bar takes no answer in its first moments
        labels = [a.get("text", "") for a in showing("label")]
        checks.that(any("wants to show notifications" in text for text in labels),
                    "the permission bar's question is read out", labels)
        checks.that(bool(showing("push button", "Allow")), "its Allow and Deny buttons have names and roles")
        checks.equal(unnamed_controls(), [], "and nothing in it is without a name")
        for _ in range(12):
            if any("focused" in a["states"] for a in showing("push button", "Deny")):
                break
            env.display.press("Tab")
            time.sleep(0.2)
        checks.that(any("focused" in a["states"] for a in showing("push button", "Deny")),
                    "Tab reaches the bar's buttons", [(a["role"], a["name"]) for a in showing() if "focused" in a["states"]])
        env.display.press("Return")
        answer = env.site.wait_for(lambda r: r["kind"] == "permission-answer" and r["_time"] > asked_at, 10, "the answer")
        checks.equal(answer["answer"], "denied", "Enter on Deny answers the question")
        harness.wait_until(lambda: not showing("push button", "Deny"), 5, "the bar to go")
    except AssertionError as error:
        checks.that(False, "the permission bar is used with the keyboard alone", error)

    # The find bar: opened, named, closed from the keyboard.
    env.display.press("f", ("ctrl",))
    try:
        harness.wait_until(lambda: showing("text", "Search"), 5, "the find bar")
        checks.that(any("focused" in a["states"] for a in showing("text", "Search")),
                    "Ctrl+F puts the focus in the find bar's Search field")
        checks.that(bool(showing("push button", "Close")), "its close button is named")
        checks.equal(unnamed_controls(), [], "and nothing in it is without a name")
        env.display.press("Escape")
        harness.wait_until(lambda: not showing("text", "Search"), 5, "the find bar to close")
        checks.that(True, "Escape closes it")
    except AssertionError as error:
        checks.that(False, "the find bar is used with the keyboard alone", error)
    finish(env, checks)


@scenario("small_screen", screen=(1280, 800))
def small_screen(env, checks):
    start(env)
    geometry = env.display.geometry(env.wait_window(5))
    checks.that(geometry["width"] <= 1280 and geometry["height"] <= 800, "the window fits a 1280 x 800 screen",
                geometry)
    checks.that(geometry["width"] >= 960 and geometry["height"] >= 640, "and keeps its minimum size", geometry)
    checks.that(geometry["width"] >= 1200 and geometry["height"] >= 700, "as large as fits", geometry)
    checks.that(abs(geometry["x"] - (1280 - geometry["width"]) / 2) <= 2
                and abs(geometry["y"] - (800 - geometry["height"]) / 2) <= 2, "centred", geometry)
    finish(env, checks)


SOFTWARE_RENDERING_NOTICE = "the web engine cannot use hardware rendering here and draws in software"


def stderr_lines(env, name="program"):
    with open(os.path.join(env.out_dir, f"{name}.stderr"), encoding="utf-8", errors="replace") as f:
        return [line.strip() for line in f if line.strip()]


@scenario("software_rendering")
def software_rendering(env, checks):
    # The engine's own switch stands in for a display that cannot share GPU buffers: both
    # leave it drawing in software.
    start(env, environment={"WEBKIT_DISABLE_COMPOSITING_MODE": "1"})
    env.site.wait_for(lambda r: r["kind"] == "start", 10, "the start page's report")
    notices = [line for line in stderr_lines(env) if SOFTWARE_RENDERING_NOTICE in line]
    checks.that(len(notices) == 1, "drawing in software is said once on stderr", stderr_lines(env)[:10])
    finish(env, checks)


STARTUP_STEPS = ["process start", "instance elected", "GUI module loaded", "GTK ready", "window asked for",
                 "web context and profile ready", "web view made", "first navigation asked for",
                 "web process starting", "navigation module said hello", "navigation started",
                 "navigation committed", "page loaded"]


@scenario("startup_trace")
def startup_trace(env, checks):
    before = time.monotonic()
    start(env, environment={"QUILLMAP_TRACE_STARTUP": "1"})
    env.site.wait_for(lambda r: r["kind"] == "start", 10, "the start page's report")
    time.sleep(0.5)
    steps = [line.split(" ", 2) for line in stderr_lines(env) if line.startswith("trace ")]
    names = [step[2] for step in steps]
    checks.equal([name for name in names if name in STARTUP_STEPS], STARTUP_STEPS,
                 "each step of start-up is written once, in the order it is reached")
    times = [float(step[1]) for step in steps]
    checks.that(times == sorted(times) and times and before <= times[0] and times[-1] <= time.monotonic(),
                "on the monotonic clock this harness reads too", times)
    # Later navigations are not start-up.
    env.start_program("quillmap://open/after-start", name="second")
    time.sleep(1)
    checks.equal(len([line for line in stderr_lines(env) if line.startswith("trace ")]), len(steps),
                 "nothing more is traced after start-up")
    finish(env, checks)


@scenario("keys")
def keys(env, checks):
    start(env)
    window = env.wait_window(5)
    geometry = env.display.geometry(window)
    display = env.display
    # A click in the page gives it the keyboard, as a user's would.
    display.click(geometry["x"] + 100, geometry["y"] + 100)

    def after(kind, action, what, timeout=5, accept=lambda r: True):
        since = time.monotonic()
        action()
        try:
            return env.site.wait_for(lambda r: r["kind"] == kind and r["_time"] > since and accept(r), timeout, what)
        except AssertionError:
            return None

    ready = env.site.wait_for(lambda r: r["kind"] == "keys-ready", 10, "the page")
    for name, key, modifiers in (("Ctrl+R", "r", ("ctrl",)), ("F5", "F5", ()), ("Ctrl+Shift+R", "r", ("ctrl", "shift")),
                                 ("Ctrl+F5", "F5", ("ctrl",))):
        loaded = after("keys-loaded", lambda k=key, m=modifiers: display.press(k, m), f"a reload by {name}")
        checks.that(loaded is not None, f"{name} reloads the page")
        ready = env.site.wait_for(lambda r: r["kind"] == "keys-ready" and r["token"] == loaded["token"], 10,
                                  "the page") if loaded else ready

    width = ready and env.site.reports_of("keys-loaded")[-1]["width"]
    wider = after("keys-width", lambda: display.press("equal", ("ctrl",)), "zoom in")
    checks.that(wider is not None and wider["width"] < width, "Ctrl+plus zooms in (fewer CSS pixels across)",
                wider)
    reset = after("keys-width", lambda: display.press("0", ("ctrl",)), "zoom reset")
    checks.that(reset is not None and reset["width"] == width, "Ctrl+0 resets the zoom", reset)
    out = after("keys-width", lambda: display.press("minus", ("ctrl",)), "zoom out")
    checks.that(out is not None and out["width"] > width, "Ctrl+minus zooms out", out)
    display.press("0", ("ctrl",))
    time.sleep(0.5)
    wheel = after("keys-width",
                  lambda: display.wheel(geometry["x"] + 200, geometry["y"] + 200, True, ("ctrl",)), "Ctrl+wheel")
    checks.that(wheel is not None and wheel["width"] < width, "Ctrl+wheel zooms", wheel)
    display.press("0", ("ctrl",))

    found = after("keys-selection", lambda: (display.press("f", ("ctrl",)), time.sleep(1),
                                              display.type_text("needle"), time.sleep(1), display.press("Return")),
                  "find in page", accept=lambda r: r["text"].lower() == "needle")
    env.screenshot("find.png")
    checks.that(found is not None, "Ctrl+F opens the find bar and Enter finds the text", found)
    display.press("Escape")
    time.sleep(0.5)

    printing = []
    display.press("p", ("ctrl",))
    try:
        harness.wait_until(lambda: display.windows_named("Print"), 10, "the print dialog")
        printing = display.windows_named("Print")
        checks.that(True, "Ctrl+P opens the print dialog")
    except AssertionError:
        checks.that(False, "Ctrl+P opens the print dialog")
    if printing:
        display.press("Escape")
        try:
            harness.wait_until(lambda: not display.windows_named("Print"), 10, "the print dialog to close")
        except AssertionError:
            pass

    env.site.flags.add("keep")
    loaded = after("keys-loaded", lambda: display.press("F5"), "a reload")
    env.site.wait_for(lambda r: r["kind"] == "keys-ready" and r["keep"], 10, "the page that keeps Ctrl+R")
    since = time.monotonic()
    display.click(geometry["x"] + 100, geometry["y"] + 100)
    display.press("r", ("ctrl",))
    time.sleep(2)
    checks.that(any(r["_time"] > since for r in env.site.reports_of("kept")), "the page sees Ctrl+R")
    checks.equal([r for r in env.site.reports_of("keys-loaded") if r["_time"] > since], [],
                 "a key the page handles stays the page's")

    went = after("arrived", lambda: env.site.flags.add("go"), "the next page")
    checks.that(went is not None, "the page moves on")
    back = after("keys-loaded", lambda: display.press("Left", ("alt",)), "going back")
    checks.that(back is not None, "Alt+Left goes back")
    forward = after("arrived", lambda: display.press("Right", ("alt",)), "going forward")
    checks.that(forward is not None, "Alt+Right goes forward")

    finish(env, checks)


@scenario("permissions")
def permissions(env, checks):
    start(env)
    state = env.site.wait_for(lambda r: r["kind"] == "permission-state", 10, "the page")
    checks.equal(state["state"], "default", "nothing is decided for a new profile")
    on_load = env.site.wait_for(lambda r: r["kind"] == "asked-on-load", 10, "the request made on load")
    checks.equal((on_load["answer"], on_load["state"]), ("default", "default"),
                 "a request without a click is told nothing is decided, and nothing is remembered")
    frame = env.site.wait_for(lambda r: r["kind"] == "frame-permissions", 15, "the third-party frame's requests")
    checks.equal(frame["notifications"], "denied", "a third-party frame is denied notifications")
    checks.that(frame["location"].startswith("denied"), "and its location", frame["location"])
    window = env.wait_window(5)
    geometry = env.display.geometry(window)
    env.screenshot("before-asking.png")
    asked_at = time.monotonic()
    env.display.click(geometry["x"] + 200, geometry["y"] + 400)
    time.sleep(1.5)
    env.screenshot("prompt.png")
    # The bar's Allow button: the last, at the right end of the bar across the window's top.
    env.display.click(geometry["x"] + geometry["width"] - 60, geometry["y"] + 24)
    try:
        answer = env.site.wait_for(lambda r: r["kind"] == "permission-answer" and r["_time"] > asked_at, 10,
                                   "the answer")
        checks.equal(answer["answer"], "granted", "the product site's request is answered by a click on Allow")
    except AssertionError as error:
        checks.that(False, "the product site's request is answered by a click on Allow", error)
    try:
        harness.wait_until(lambda: [c for c in env.notification_calls() if c.get("method") == "Notify"], 10,
                           "the notification")
        shown = [c for c in env.notification_calls() if c.get("method") == "Notify"][0]
        checks.equal((shown["summary"], shown["body"]), ("Map shared", "Anna shared a map with you"),
                     "the notification reaches the desktop's notification service")
        checks.equal(shown["icon"], "co.quillmapapp.desktop", "with the program's icon")
        # Minimised, as a window often is when a notification comes.
        env.display.hide(window)
        env.display.focus_root()
        harness.wait_until(lambda: not env.display.is_viewable(window), 5, "the window to be minimised")
        env.click_notification()
        clicked = env.site.wait_for(lambda r: r["kind"] == "notification-clicked", 10, "the click to reach the page")
        checks.that(True, "clicking it reaches the page")
        # Restored and asked to take the focus, as a later launch does (without a window
        # manager only a window being mapped is given the focus by the server).
        try:
            harness.wait_until(lambda: env.display.is_viewable(window), 3, "the window to come back")
            checks.that(True, "and brings the window forward")
        except AssertionError:
            checks.that(False, "and brings the window forward")
    except AssertionError as error:
        checks.that(False, "the notification reaches the service and its click the page", error)
    finish(env, checks)

    started = time.monotonic()
    start(env)
    state = env.site.wait_for(lambda r: r["kind"] == "permission-state" and r["_time"] > started, 10, "the page")
    checks.equal(state["state"], "granted", "the answer is remembered after a restart")
    finish(env, checks)


@scenario("activation_token")
def activation_token(env, checks):
    start_listening(env)
    window = env.wait_window(5)
    env.display.hide(window)
    harness.wait_until(lambda: not env.display.is_viewable(window), 5, "the window to be minimised")
    second = env.start_program("quillmap://open/doc-3", name="second",
                               environment={"DESKTOP_STARTUP_ID": "e2e-launcher-4242_TIME4242"})
    exits_with_zero(checks, second, "a launch with an activation token hands over")
    try:
        harness.wait_until(lambda: env.display.is_viewable(window), 10, "the window to come back")
        harness.wait_until(lambda: env.display.user_time(window) == 4242, 5, "the window to take the token's time")
        checks.that(True, "the window comes forward with the launch's activation token")
    except AssertionError:
        checks.that(False, "the window comes forward with the launch's activation token",
                    env.display.user_time(window))
    checks.that(wait_taken(env, "quillmap://open/doc-3"), "and the link is taken")
    finish(env, checks)


@scenario("hostile_frames")
def hostile_frames(env, checks):
    loaded = start(env)
    deep = env.site.wait_for(lambda r: r["kind"] == "deep-body", 20, "the frame's deep page call")
    checks.equal(deep["deep"], {"ok": False, "value": "page call nested too deeply"},
                 "a page call nested 200,000 deep from a cross-origin frame is refused with a reason")
    checks.that(page_stayed(env, loaded["token"], deep["_time"]), "the program survives it and the page stays")

    window = env.wait_window(5)
    origin = env.display.origin(window)
    for how in ("blob", "data"):
        clicked_at = time.monotonic()
        env.display.click(origin[0] + 200, origin[1] + 140)
        try:
            env.site.wait_for(lambda r, h=how: r["kind"] == "frame-click" and r["how"] == h, 5, f"the {how} click")
        except AssertionError as error:
            checks.that(False, f"{how}: the frame saw the click", error)
            continue
        checks.that(page_stayed(env, loaded["token"], clicked_at),
                    f"{how}: a third-party frame cannot replace the product page with a {how}: page")
    clicked_at = time.monotonic()
    env.display.click(origin[0] + 200, origin[1] + 140)
    try:
        back = env.site.wait_for(lambda r: r["kind"] == "loaded" and r["_host"] == PRODUCT_HOST
                                 and r["_time"] > clicked_at, 10, "the product page after about:blank")
        checks.that(page_stayed(env, back["token"], time.monotonic()),
                    "about:blank opened by a third-party frame is left for the product page")
    except AssertionError as error:
        checks.that(False, "about:blank opened by a third-party frame is left for the product page", error)
    checks.equal(env.site.reports_of("replaced"), [], "no page of the frame's ever ran as the window's page")
    entries = settle_handler(env, 1, timeout=3)
    checks.equal(entries, [], "mailto: in subframes (a src, a frame's own script) opens nothing")
    finish(env, checks)


@scenario("redirect_traps")
def redirect_traps(env, checks):
    """A redirect to where the window may not go (data:, about:blank), whoever started it,
    leaves the window on the product page, and the redirecting address is asked for once,
    not again and again. (The engine reports such a failure only after it left the page, so
    the page before is shown again rather than kept.)"""
    start(env)
    window = env.wait_window(5)
    origin = env.display.origin(window)

    def product_page_back(since, what):
        try:
            back = env.site.wait_for(lambda r: r["kind"] == "loaded" and r["_host"] == PRODUCT_HOST
                                     and r["_time"] > since, 10, "the product page")
            time.sleep(2)
            return checks.that(page_stayed(env, back["token"], time.monotonic()), what)
        except AssertionError as error:
            return checks.that(False, what, error)

    clicked_at = 0
    for trap in ("data", "about"):
        env.site.wait_for(lambda r, since=clicked_at: r["kind"] == "trap-ready" and r["_time"] > since, 10,
                          "the frame")
        clicked_at = time.monotonic()
        env.display.click(origin[0] + 200, origin[1] + 140)
        try:
            env.site.wait_for(lambda r, t=trap: r["kind"] == "frame-click" and r["how"] == t
                              and r["_time"] > clicked_at, 5, f"the {trap} click")
        except AssertionError as error:
            checks.that(False, f"{trap}: the frame saw the click", error)
            continue
        product_page_back(clicked_at, f"{trap}: a redirect to {trap}: from an allowed host leaves the window on "
                          "the product page")
        requested = env.site.requests_matching(lambda r, t=trap: r["path"].startswith(f"/redirect?trap={t}&"))
        checks.equal(len(requested), 1, f"{trap}: the redirecting address was requested once")

    asked_at = time.monotonic()
    env.site.flags.add("own-redirect")
    product_page_back(asked_at, "the product's own redirect to a data: page leaves the window on the product page")
    own = env.site.requests_matching(lambda r: r["path"].startswith("/redirect?to=data") and r["time"] > asked_at)
    checks.equal(len(own), 1, "and was requested once")
    checks.equal(env.site.reports_of("replaced"), [], "no redirected page ran in the window")
    finish(env, checks)


@scenario("framed_product")
def framed_product(env, checks):
    """The product framed by another site's page, which the window shows, gets no page API:
    the link launched meanwhile waits for the product's own page."""
    start(env)
    ready = env.site.wait_for(lambda r: r["kind"] == "framed-ready", 15, "the framed product")
    checks.equal(ready["top"], False, "the product is a frame of the other site's page")
    checks.rejected(ready["listened"], acl("event.listen"), "the framed product may not listen")
    link = "quillmap://open/framed-7"
    sent_at = time.monotonic()
    exits_with_zero(checks, env.start_program(link, name="second"), "a later launch hands its link over")
    try:
        env.site.wait_for(lambda r: r["kind"] == "framed-take" and r["_time"] > sent_at + 1.5, 10,
                          "the framed product's calls after the link came")
    except AssertionError as error:
        checks.that(False, "the framed product kept calling", error)
    takes = [r["taken"] for r in env.site.reports_of("framed-take")]
    checks.that(takes and all(t == {"ok": False, "error": acl("take_deep_links")} for t in takes),
                "every take_deep_links of the framed product is refused", takes[-3:])
    env.site.flags.add("go-home")
    back = env.site.wait_for(lambda r: r["kind"] == "product-visit" and r["visit"] == 2, 15, "the product page again")
    checks.resolved(back["taken"], [link], "the link waited for the product's own page")
    finish(env, checks)


@scenario("delegated_permissions")
def delegated_permissions(env, checks):
    """A third-party frame the product delegated permissions to is refused without a bar, and
    nothing is remembered for it; the product's own bar takes no click in its first moment."""
    start(env)
    env.site.wait_for(lambda r: r["kind"] == "delegated-ready", 15, "the delegated frame")
    window = env.wait_window(5)
    geometry = env.display.geometry(window)
    memory = os.path.join(env.env["XDG_DATA_HOME"], INSTALLED_IDENTIFIER, "permissions.json")

    def remembered():
        try:
            with open(memory, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    env.display.click(geometry["x"] + 200, geometry["y"] + 140)
    try:
        frame = env.site.wait_for(lambda r: r["kind"] == "delegated", 15, "the frame's requests")
        checks.equal((frame["location"], frame["innerLocation"], frame["notifications"]),
                     ("error 1", "error 1", "denied"),
                     "the frame is denied the location (itself and through its own frame) and notifications")
        checks.that(frame["camera"] in ("NotAllowedError", "no mediaDevices"), "and the camera", frame["camera"])
    except AssertionError as error:
        checks.that(False, "the frame's requests are answered", error)
    checks.equal(env.site.reports_of("resized"), [], "no bar appeared for the frame")
    checks.equal(remembered(), {}, "nothing is remembered for the frame's requests")

    # The product asks; a click that lands on Allow as the bar appears is not an answer.
    allow = (geometry["x"] + geometry["width"] - 60, geometry["y"] + 24)
    asked_at = time.monotonic()
    env.display.click(geometry["x"] + 200, geometry["y"] + 500)
    try:
        shown = env.site.wait_for(lambda r: r["kind"] == "resized" and r["_time"] > asked_at, 10, "the bar")
        env.display.click(*allow)
        time.sleep(0.5)
        checks.equal([r for r in env.site.reports_of("resized") if r["_time"] > shown["_time"]], [],
                     "a click in the bar's first moment does not answer it")
        checks.equal(remembered(), {}, "and nothing is remembered")
        time.sleep(0.8)
        answered_at = time.monotonic()
        env.display.click(*allow)
        env.site.wait_for(lambda r: r["kind"] == "resized" and r["_time"] > answered_at, 10, "the bar to go")
        harness.wait_until(lambda: remembered(), 5, "the answer to be written")
        checks.equal(remembered(), {PRODUCT_ORIGIN: {"geolocation": True}},
                     "a click a moment later answers it, for the product")
    except AssertionError as error:
        checks.that(False, "the product's own request gets the bar", error)
    finish(env, checks)


@scenario("print_gate")
def print_gate(env, checks):
    """A third-party frame's print() opens nothing; the product's own hidden frame prints,
    and a print() right after the person dismissed the dialog is ignored."""
    start(env)
    display = env.display
    env.site.wait_for(lambda r: r["kind"] == "frame-print", 10, "the frame's print()")
    time.sleep(2)
    checks.that(len(env.site.reports_of("frame-print")) >= 3, "the frame kept calling print()")
    checks.equal(display.windows_named("Print"), [], "no print dialog for the third-party frame")

    env.site.flags.add("print")
    try:
        harness.wait_until(lambda: display.windows_named("Print"), 10, "the print dialog")
        checks.that(True, "a frame of the product's origin opens the print dialog")
    except AssertionError:
        checks.that(False, "a frame of the product's origin opens the print dialog")
        return finish(env, checks)
    time.sleep(0.5)
    display.press("Escape")
    harness.wait_until(lambda: not display.windows_named("Print"), 10, "the print dialog to close")
    closed_at = time.monotonic()
    try:
        env.site.wait_for(lambda r: r["kind"] == "printing" and r["_time"] > closed_at, 5, "the next print()")
        time.sleep(0.8)
        checks.equal(display.windows_named("Print"), [], "a print() right after the dismissal is ignored")
        harness.wait_until(lambda: display.windows_named("Print"), 10, "the dialog again")
        checks.that(True, "a print() later opens the dialog again")
    except AssertionError as error:
        checks.that(False, "the product's print() after a dismissal", error)
    env.site.flags.discard("print")
    time.sleep(0.3)
    for _ in range(3):
        if not display.windows_named("Print"):
            break
        display.press("Escape")
        time.sleep(1)
    finish(env, checks)


@scenario("drive_by_downloads")
def drive_by_downloads(env, checks):
    """Downloads started by a third-party frame are refused: nothing saved, nothing revealed;
    the product's own downloads are saved, and reveals do not flood the file manager."""
    start(env)
    window = env.wait_window(5)
    origin = env.display.origin(window)
    env.site.wait_for(lambda r: r["kind"] == "drive-by-ready", 15, "the frame's downloads")
    clicked_at = time.monotonic()
    env.display.click(origin[0] + 200, origin[1] + 140)
    env.site.wait_for(lambda r: r["kind"] == "frame-click" and r["_time"] > clicked_at, 5, "the click")
    time.sleep(3)
    checks.equal(env.downloads_tree(), [], "nothing the frame started is saved")
    checks.equal(env.file_manager_calls(), [], "and nothing is revealed")
    served = env.site.requests_matching(lambda r: r["path"].startswith("/files/drive-by.sh"))
    checks.that(len(served) >= 3, "the frame's downloads did start", [r["path"] for r in served])

    env.site.flags.add("own")
    env.site.wait_for(lambda r: r["kind"] == "own-done", 20, "the product's downloads")
    long_name = "own-long-" + "g" * 227 + ".txt"
    expected = sorted(["own-fetched.txt", "own-frame.txt", "own-link.txt", long_name])
    try:
        harness.wait_until(lambda: env.downloads_tree() == expected, 10, "the product's files")
    except AssertionError:
        pass
    checks.equal(env.downloads_tree(), expected, "the product's downloads are saved, a 300-character name shortened "
                 "with its extension kept")
    calls = env.file_manager_calls()
    checks.that(1 <= len(calls) <= 2, "four downloads in two seconds are not all revealed", len(calls))
    finish(env, checks)


@scenario("event_isolation")
def event_isolation(env, checks):
    start(env)
    listening = env.site.wait_for(lambda r: r["kind"] == "listening", 15, "the product page to listen")
    checks.equal((listening["one"], listening["two"]), (True, True), "the product page listens for both events")
    ready = env.site.wait_for(lambda r: r["kind"] == "thief-ready", 15, "the third-party page")
    results = ready["results"]
    checks.equal(ready["origin"], "https://demo.firebaseapp.com", "the third-party page is the window's page")
    checks.equal((results["frozen"], results["deepLinkFrozen"]), (True, True), "the bridge and its parts are frozen")
    checks.equal(results["replaced"], False, "the bridge's dispatcher cannot be replaced")
    checks.equal(results["redefined"], False, "the bridge cannot be redefined")
    checks.rejected(results["listen"], acl("event.listen"), "the third-party page may not listen")

    link = "quillmap://open/secret-7?token=abc"
    sent_at = time.monotonic()
    second = env.start_program(link, name="second")
    exits_with_zero(checks, second, "the later launch hands the link over")
    time.sleep(2.5)
    seen = [r["seen"] for r in env.site.reports_of("thief-seen") if r["_time"] > sent_at]
    checks.that(bool(seen), "the third-party page kept reporting what it saw")
    checks.that(not any("secret-7" in text for text in seen), "the link never reached the third-party page",
                seen[-1] if seen else None)
    checks.equal(env.site.reports_of("product-event"), [], "no listener of the left page was called")

    env.site.flags.add("go-home")
    back = env.site.wait_for(lambda r: r["kind"] == "product-visit" and r["visit"] == 2, 15,
                             "the product page again")
    checks.resolved(back["taken"], [link], "the link waited for the product page")
    finish(env, checks)


@scenario("missing_extension")
def missing_extension(env, checks):
    # The program as built, without the module that judges navigations in the web process.
    copy = copy_program(env, "without-module")
    process = subprocess.run([os.path.join(copy, "quillmap")], env=env.env, cwd=env.home, capture_output=True,
                             text=True, timeout=30)
    checks.equal(process.returncode, 101, "the program does not start without its navigation module")
    checks.that("web-process module is missing" in process.stderr and "web-extensions" in process.stderr,
                "it says so on stderr", process.stderr)
    checks.equal(env.display.windows_named("Quillmap", viewable_only=False), [], "no window was shown")
    checks.equal(env.site.requests, [], "nothing was loaded")

    # A module that is there but does not load: the web process never says that it
    # judges navigations, so nothing but the start address loads in the window.
    copy = copy_program(env, "broken-module")
    os.makedirs(os.path.join(copy, "web-extensions"))
    with open(os.path.join(copy, "web-extensions", "libfw-navigation.so"), "wb") as f:
        f.write(b"not a module\n")
    env.binary = os.path.join(copy, "quillmap")
    loaded = start(env)
    done = env.site.wait_for(lambda r: r["kind"] == "attempts-done", 15, "the page's navigation attempts")
    checks.that(page_stayed(env, loaded["token"], done["_time"]), "the start page stays")
    checks.equal(env.site.reports_of("arrived"), [], "neither an allowed nor another host loaded in the window")
    checks.equal(settle_handler(env, 1, timeout=2), [], "nothing was handed to the system")
    with open(os.path.join(env.out_dir, "program.stderr"), encoding="utf-8", errors="replace") as f:
        checks.that("module has not started" in f.read(), "the program says why on stderr")
    finish(env, checks)


def copy_program(env, name, with_module=False):
    """A copy of the program as built, in a folder of its own; the navigation module is
    copied only when asked for."""
    program_dir = os.path.dirname(os.path.realpath(env.binary))
    copy = os.path.join(env.work, name)
    os.makedirs(copy)
    for file in ("quillmap", "libquillmap-gui.so"):
        shutil.copy2(os.path.join(program_dir, file), copy)
    if with_module:
        shutil.copytree(os.path.join(program_dir, "web-extensions"), os.path.join(copy, "web-extensions"))
    return copy


@scenario("module_gone")
def module_gone(env, checks):
    """The navigation module is removed while the program runs (an update, a broken install):
    the web process started after a crash has no judge, and its page's navigations are held
    as for a missing module instead of leaving unjudged."""
    copy = copy_program(env, "module-gone", with_module=True)
    env.binary = os.path.join(copy, "quillmap")
    start(env)
    os.remove(os.path.join(copy, "web-extensions", "libfw-navigation.so"))
    killed_at = time.monotonic()
    for pid in env.web_processes():
        os.kill(pid, signal.SIGKILL)
    try:
        again = env.site.wait_for(lambda r: r["kind"] == "loaded" and r["_time"] > killed_at, 15, "the reload")
    except AssertionError as error:
        checks.that(False, "the page is loaded again in a new web process", error)
        return finish(env, checks)
    env.site.flags.add("try")
    try:
        done = env.site.wait_for(lambda r: r["kind"] == "attempts-done", 15, "the page's navigation attempts")
        checks.that(page_stayed(env, again["token"], done["_time"]), "the page stays")
    except AssertionError as error:
        checks.that(False, "the page stays to finish its navigation attempts", error)
    checks.equal(env.site.reports_of("arrived"), [], "neither an allowed nor another host loaded in the window")
    leaked = env.site.requests_matching(lambda r: r["host"] != PRODUCT_HOST)
    checks.equal(leaked, [], "no request reached another host")
    checks.equal(settle_handler(env, 1, timeout=2), [], "nothing was handed to the system")
    with open(os.path.join(env.out_dir, "program.stderr"), encoding="utf-8", errors="replace") as f:
        checks.that("module has not started" in f.read(), "the program says why on stderr")
    finish(env, checks)


# --- the engine contract ----------------------------------------------------------------

CONTRACT = os.path.join(HERE, "..", "framework", "testing", "engine_contract.json")
CONTRACT_ENGINE = "webkitgtk"


class RowChecks:
    """The scenario's checks, each message prefixed by the contract row it is for."""

    def __init__(self, checks, row):
        self.checks, self.row = checks, row

    def that(self, condition, message, detail=None):
        return self.checks.that(condition, f"{self.row}: {message}", detail)

    def equal(self, actual, expected, message):
        return self.checks.equal(actual, expected, f"{self.row}: {message}")

    def __getattr__(self, name):
        return getattr(self.checks, name)


def contract_session(env, checks=None):
    """The program on the contract's page, started unless it runs (or anew, given the
    checks to close the running one with); the page's report."""
    if env.program is not None and env.program.poll() is None:
        if checks is None:
            return None
        finish(env, checks.checks)
    env.site.scenario = "engine_contract"
    return start(env)


def row_navigation(command, expect, target=None):
    """A main-frame navigation the page makes: it loads (`stay`), goes to the system
    (`handoff`) or nowhere (`cancel`)."""
    def play(env, checks):
        loaded = contract_session(env) or env.site.reports_of("loaded")[-1]
        sent_at = time.monotonic()
        before = env.handler_entries()
        env.site.command(command)
        if expect == "stay":
            try:
                arrived = env.site.wait_for(lambda r: r["kind"] == "arrived" and r["case"] == target
                                            and r["_time"] > sent_at, 10, "the page to arrive")
                checks.equal((arrived["top"], arrived["origin"]), (True, "https://accounts.google.com"),
                             "the navigation loads in the window")
                env.site.wait_for(lambda r: r["kind"] == "loaded" and r["_host"] == PRODUCT_HOST
                                  and r["_time"] > arrived["_time"], 10, "the way back")
            except AssertionError as error:
                checks.that(False, "the navigation loads in the window", error)
            return
        time.sleep(1.5)
        checks.that(page_stayed(env, loaded["token"], time.monotonic()), "the page stays")
        entries = settle_handler(env, len(before) + (expect == "handoff"), timeout=3)[len(before):]
        checks.equal(entries, [target] if expect == "handoff" else [], "handed to the system" if expect == "handoff"
                     else "handed to nobody")
        checks.equal(env.site.requests_matching(lambda r: r["path"].startswith("/t/c-") and r["time"] > sent_at), [],
                     "no request reached a server")
    return play


def row_commit_refused(env, checks):
    contract_session(env)
    sent_at = time.monotonic()
    env.site.command("location.href = 'about:blank';")
    try:
        env.site.wait_for(lambda r: r["kind"] == "loaded" and r["_host"] == PRODUCT_HOST and r["_time"] > sent_at, 10,
                          "the page before")
        checks.that(True, "about:blank after the first page is left for the page before")
    except AssertionError as error:
        checks.that(False, "about:blank after the first page is left for the page before", error)


def row_new_window(env, checks):
    contract_session(env)
    env.site.command("document.addEventListener('click', () => { QM.report('opening', "
                     "{ got: String(window.open('https://evil.example/t/c-popup')) }); }, { once: true });"
                     "QM.report('open-armed');")
    env.site.wait_for(lambda r: r["kind"] == "open-armed", 10, "the page")
    window = env.wait_window(5)
    geometry = env.display.geometry(window)
    env.display.click(geometry["x"] + 300, geometry["y"] + 300)
    try:
        opening = env.site.wait_for(lambda r: r["kind"] == "opening", 10, "the click")
        checks.equal(opening["got"], "null", "window.open gets no window")
    except AssertionError as error:
        checks.that(False, "the page asked for a window", error)
    time.sleep(1)
    checks.equal(len(env.display.windows_named("Quillmap")), 1, "and no window opens")
    checks.equal(env.site.requests_matching(lambda r: r["path"] == "/t/c-popup"), [], "nothing is loaded for it")


def row_download_saved(env, checks):
    contract_session(env)
    before = len(env.file_manager_calls())
    env.site.command("const a = document.createElement('a'); a.href = '/files/report.pdf'; document.body.append(a);"
                     "a.click();")
    saved = os.path.join(env.downloads, "report.pdf")
    try:
        harness.wait_until(lambda: len(env.file_manager_calls()) > before, 20, "the reveal")
        checks.equal(content(saved), digest(standin_site.REPORT_PDF), "the download is saved")
        calls = env.file_manager_calls()[before:]
        checks.equal([harness.file_uri_path(u) for u in calls[0]["uris"]], [saved], "and shown in its folder")
    except AssertionError as error:
        checks.that(False, "the download is saved and shown", error)


def row_download_refused(env, checks):
    contract_session(env)
    before = env.downloads_tree()
    sent_at = time.monotonic()
    env.site.command("const f = document.createElement('iframe'); f.src = 'https://evil.example/drive-by-frame';"
                     "document.body.append(f);")
    try:
        env.site.wait_for(lambda r: r["kind"] == "drive-by-ready" and r["_time"] > sent_at, 15, "the frame's downloads")
        time.sleep(2)
        checks.equal(env.downloads_tree(), before, "nothing the third-party frame started is saved")
    except AssertionError as error:
        checks.that(False, "the third-party frame started its downloads", error)


def row_page_call(env, checks):
    """On WebView2 a child frame's messages go to that frame's own object, which the
    program does not listen on: the frame's page API refuses at once (NOT_IN_FRAME)."""
    contract_session(env)
    sent_at = time.monotonic()
    env.site.command("QM.report('page-call', { taken: await QM.call('take_deep_links') });"
                     "const f = document.createElement('iframe'); f.src = 'https://evil.example/contract-call-frame';"
                     "document.body.append(f);")
    try:
        own = env.site.wait_for(lambda r: r["kind"] == "page-call" and r["_time"] > sent_at, 10, "the page's call")
        checks.equal(own["taken"], {"ok": True, "value": []}, "a call from the product site is answered")
        frame = env.site.wait_for(lambda r: r["kind"] == "frame-call" and r["_time"] > sent_at, 10, "the frame's call")
        checks.equal(frame["taken"], {"ok": False, "error": NOT_IN_FRAME if env.wine else acl("take_deep_links")},
                     "the same call from a frame of another origin is refused")
    except AssertionError as error:
        checks.that(False, "the calls are answered", error)
    if env.wine:
        received = [r for r in env.wine.runtime_records() if r.get("event") == "WebMessageReceived"]
        checks.that(received and all(r.get("source", "").startswith(f"https://{PRODUCT_HOST}/") for r in received),
                    "every page message the program got came from the product site's top document",
                    [r.get("source") for r in received])


def row_network_back(env, checks):
    contract_session(env)
    env.site.stop()
    sent_at = time.monotonic()
    env.site.command("location.href = '/t/c-back';")
    time.sleep(2)
    env.restart_site()
    try:
        harness.wait_until(lambda: env.site.requests_matching(lambda r: r["path"] == "/t/c-back"
                                                              and r["time"] > sent_at), 20, "the address again")
        checks.that(True, "once the network is back, the address that failed is loaded again")
    except AssertionError as error:
        checks.that(False, "once the network is back, the address that failed is loaded again", error)


def program_said(env, line, page):
    """The program told of a failure: on Linux the line the GTK binding prints on stderr;
    under Wine, whose binding prints none, the page it showed in the window, as the
    runtime served it."""
    if env.wine:
        return any(page.encode() in bytes.fromhex(r["body_hex"]) for r in env.wine.runtime_records()
                   if r.get("event") == "WebResourceRequested" and "body_hex" in r)
    with open(os.path.join(env.out_dir, "program.stderr"), encoding="utf-8", errors="replace") as f:
        return line in f.read()


def row_insecure(env, checks):
    contract_session(env)
    env.restart_site(*env.untrusted_certificate())
    # A host of the window's that no connection was made to yet: the next is made anew.
    env.site.command("location.href = 'https://www.paypal.com/t/c-insecure';")
    try:
        harness.wait_until(lambda: program_said(env, "https://www.paypal.com/t/c-insecure is not trusted",
                                                "This connection is not secure"), 15,
                           "the program to refuse the certificate")
        checks.that(True, "an untrusted certificate is refused and said so")
    except AssertionError as error:
        checks.that(False, "an untrusted certificate is refused and said so", error)
    checks.equal(env.site.requests_matching(lambda r: r["path"] == "/t/c-insecure"), [],
                 "no request was sent over the untrusted connection")
    env.screenshot("contract-insecure.png")
    env.restart_site()


def row_crash(env, checks):
    loaded = contract_session(env, checks)

    def kill_web_processes():
        killed_at = time.monotonic()
        for pid in env.web_processes():
            os.kill(pid, signal.SIGKILL)
        return killed_at

    killed_at = kill_web_processes()
    try:
        again = env.site.wait_for(lambda r: r["kind"] == "loaded" and r["_time"] > killed_at, 15, "the reload")
        checks.that(again["token"] != loaded["token"], "a killed content process: the page is loaded again")
    except AssertionError as error:
        checks.that(False, "a killed content process: the page is loaded again", error)
    time.sleep(1)
    killed_at = kill_web_processes()
    time.sleep(4)
    checks.equal([r for r in env.site.reports_of("loaded") if r["_time"] > killed_at], [],
                 "killed again within a minute: not loaded again")
    checks.that(program_said(env, "showing a notice", "This page stopped working"), "the notice is shown instead")


def row_with_scenario(name):
    """A row that a scenario of its own plays in full, on its own start page."""
    def play(env, checks):
        if env.program is not None and env.program.poll() is None:
            finish(env, checks.checks)
        env.site.scenario = name
        function, _ = SCENARIOS[name]
        function(env, checks)
        env.site.scenario = "engine_contract"
    return play


CONTRACT_DRIVERS = {
    "navigation-kept": row_navigation("location.href = 'https://accounts.google.com/t/c-kept';", "stay", "c-kept"),
    "navigation-handed-out": row_navigation("location.href = 'https://example.org/t/c-out';", "handoff",
                                            "https://example.org/t/c-out"),
    "navigation-cancelled": row_navigation("location.href = 'tel:+15551234567';", "cancel"),
    "commit-refused": row_commit_refused,
    "new-window-refused": row_new_window,
    "download-saved": row_download_saved,
    "download-refused": row_download_refused,
    "page-call-by-origin": row_page_call,
    "offline-page": row_with_scenario("offline_start"),
    "network-back": row_network_back,
    "insecure-connection": row_insecure,
    "content-process-crash": row_crash,
    "permission-product-only": row_with_scenario("delegated_permissions"),
    "window-closed": lambda env, checks: None,  # every program of the run is closed by finish()
}


@scenario("engine_contract")
def engine_contract(env, checks):
    """The engine contract's rows on WebKitGTK; a row it cannot play says why."""
    play_contract(env, checks, CONTRACT_ENGINE, CONTRACT_DRIVERS)


def play_contract(env, checks, engine, drivers):
    """The contract's rows marked tested for `engine`, each by its driver; the others say why."""
    with open(CONTRACT, encoding="utf-8") as f:
        table = json.load(f)
    rows = {row["id"] for row in table["rows"]}
    checks.equal(sorted(set(drivers) - rows), [], "every driver plays a row of the table")
    only = os.environ.get("QM_CONTRACT_ROWS")  # by hand: a comma-separated choice of rows
    for row in table["rows"]:
        if only and row["id"] not in only.split(","):
            continue
        status = row[engine]
        driver = drivers.get(row["id"])
        if status != "tested":
            checks.that(status.startswith("cannot: ") and driver is None, f"{row['id']}: not played here ({status})")
            continue
        if not checks.that(driver is not None, f"{row['id']}: a row marked tested has a driver"):
            continue
        print(f"  -- {row['id']}: {row['what']}", flush=True)
        driver(env, RowChecks(checks, row["id"]))
        if env.wine and env.wine.pids()[0] is not None:
            env.screenshot(f"contract-{row['id']}.png")
    if env.program is not None and env.program.poll() is None:
        finish(env, checks)


# --- the page API's test pages, one table for every engine -------------------------------

# A frame's calls on WebView2: the engine takes a child frame's messages on that frame's own
# object, which the program does not listen on, so the frame's page API refuses at once.
NOT_IN_FRAME = "the page API is not available in this frame"


def page_api_table(env, checks, engine):
    """The page API's test pages as this engine runs them: (case, what the page found,
    what it must find). Every case is the same on every engine except where a binding
    gives a frame no way to the program (NOT_IN_FRAME), which the table says."""
    webview2 = engine.startswith("webview2")

    def refused(command, in_frame):
        return {"ok": False, "error": NOT_IN_FRAME if in_frame and webview2 else acl(command)}

    table = []
    env.site.scenario = "start_page"
    start(env, timeout=60)
    report = env.site.wait_for(lambda r: r["kind"] == "start", 10, "the start page's report")
    table += [
        ("start page: seo-static hidden", report["display"], "none"),
        ("start page: seo-static hidden before the page's first script", (report.get("early") or {}).get("display"),
         "none"),
        ("start page: another class shown", report["control"], "block"),
        ("start page: the page API and its parts", report["kinds"],
         {key: "function" for key in report["kinds"]} | {"deepLink": "object", "opener": "object"}),
        ("start page: every part is there", sorted(report["kinds"]), sorted([
            "invoke", "listen", "startDragging", "toggleMaximize", "deepLink", "deepLink.getCurrent",
            "deepLink.register", "deepLink.unregister", "deepLink.isRegistered", "deepLink.onOpenUrl", "opener",
            "opener.openUrl", "opener.openPath", "opener.revealItemInDir"])),
    ]
    finish(env, checks)

    env.site.scenario = "acl_refusals"
    handed_before = len(env.handler_entries())
    start(env, timeout=60)
    own = env.site.wait_for(lambda r: r["kind"] == "own", 15, "the product page's own call")
    table.append(("product page: take_deep_links", own["own"], {"ok": True, "value": []}))
    probes = [(f"frame of {origin}", env.site.wait_for(
        lambda r, o=origin: r["kind"] == "probe" and r["origin"] == o, 15, f"the frame from {origin}"), True)
        for origin in ("https://www.paypal.com", "https://iframe.example")]
    probes.append(("accounts.google.com as the window's page", env.site.wait_for(
        lambda r: r["kind"] == "probe" and r["top"], 20, "the third-party page"), False))
    for where, probe, in_frame in probes:
        results = probe["results"]
        table += [
            (f"{where}: the page API is there", results["bridge"], "object"),
            (f"{where}: take_deep_links", results["take"], refused("take_deep_links", in_frame)),
            (f"{where}: open_external", results["open"], refused("open_external", in_frame)),
            (f"{where}: listen", results["listen"], refused("event.listen", in_frame)),
            (f"{where}: deepLink.getCurrent", results["get_current"], refused("deep_link.get_current", in_frame)),
        ]
    sandboxed = env.site.wait_for(lambda r: r["kind"] == "sandboxed", 15, "the sandboxed frame")["results"]
    taken = sandboxed.get("take") if isinstance(sandboxed, dict) else sandboxed
    if engine == "webview2-chromium" and taken == "NO BRIDGE":
        # Chromium gives a sandboxed srcdoc frame a process of its own and may run its
        # document before the runtime can attach to it and add the scripts: the frame then
        # has no page API at all, which refuses it as surely.
        taken = refused("take_deep_links", True)
    table.append(("sandboxed frame: take_deep_links", taken, refused("take_deep_links", True)))
    table.append(("nothing handed to the system", settle_handler(env, handed_before + 1, timeout=3)[handed_before:],
                  []))
    finish(env, checks)

    env.site.scenario = "event_isolation"
    start(env, timeout=60)
    listening = env.site.wait_for(lambda r: r["kind"] == "listening", 15, "the product page to listen")
    ready = env.site.wait_for(lambda r: r["kind"] == "thief-ready", 15, "the third-party page")
    results = ready["results"]
    table += [
        ("product page: listens for both events", (listening["one"], listening["two"]), (True, True)),
        ("third-party page: the bridge and its parts are frozen", (results["frozen"], results["deepLinkFrozen"]),
         (True, True)),
        ("third-party page: the dispatcher cannot be replaced", results["replaced"], False),
        ("third-party page: the bridge cannot be redefined", results["redefined"], False),
        ("third-party page: listen", results["listen"], refused("event.listen", False)),
    ]
    finish(env, checks)
    for case, found, expected in table:
        checks.equal(found, expected, f"page API on {engine}: {case}")


@scenario("page_api_table")
def page_api_table_webkitgtk(env, checks):
    """The page API's test pages on WebKitGTK, by the table the Windows program's run on
    Chromium shares (windows_chromium)."""
    page_api_table(env, checks, CONTRACT_ENGINE)


# --- the Windows program on Debian's Chromium -------------------------------------------

CHROMIUM_ENGINE = "webview2-chromium"


def row_new_window_chromium(env, checks):
    """Chromium has made the new window by the time it tells of it: the runtime fails its
    first request and closes it, and the page's window.open gets no open window."""
    contract_session(env)
    sent_at = time.monotonic()
    env.site.command("const w = window.open('https://evil.example/t/c-popup'); await QM.sleep(1500);"
                     "QM.report('opening', { got: w === null ? 'null' : (w.closed ? 'closed' : 'open') });")
    try:
        opening = env.site.wait_for(lambda r: r["kind"] == "opening" and r["_time"] > sent_at, 10, "the page")
        checks.that(opening["got"] in ("null", "closed"), "window.open leaves no window open", opening["got"])
    except AssertionError as error:
        checks.that(False, "the page asked for a window", error)
    asked = [r for r in env.wine.runtime_records() if r.get("event") == "NewWindowRequested"]
    checks.equal([(r["uri"], r["handled"]) for r in asked], [("https://evil.example/t/c-popup", True)],
                 "the program is asked and refuses")
    checks.equal(env.site.requests_matching(lambda r: r["path"] == "/t/c-popup"), [], "nothing is loaded for it")


def row_download_saved_windows(env, checks):
    contract_session(env)
    taken = os.path.join(env.downloads, "report.pdf")
    with open(taken, "wb") as f:
        f.write(b"a file the user already has")
    env.site.command("const a = document.createElement('a'); a.href = '/files/report.pdf'; document.body.append(a);"
                     "a.click();")
    saved = os.path.join(env.downloads, "report (2).pdf")
    try:
        harness.wait_until(lambda: os.path.exists(saved), 20, "the download")
        time.sleep(0.5)
        checks.equal(content(saved), digest(standin_site.REPORT_PDF), "the download is saved under the numbered name")
        checks.equal(content(taken), digest(b"a file the user already has"), "the file already there is kept")
    except AssertionError as error:
        checks.that(False, "the download is saved under the numbered name", (error, env.downloads_tree()))


def row_offline_windows(env, checks):
    """The product host's name cannot be resolved: the local origin's packaged page."""
    if env.program is not None and env.program.poll() is None:
        finish(env, checks.checks)
    env.site.scenario = "engine_contract"
    env.unresolvable(PRODUCT_HOST)
    try:
        env.start_program()
        env.wait_window(30)
        with open(os.path.join(HERE, "..", "offline", "index.html"), "rb") as f:
            packaged = f.read()
        def served():
            return [bytes.fromhex(r["body_hex"]) for r in env.wine.runtime_records()
                    if r.get("event") == "WebResourceRequested" and r.get("status") == 200 and "body_hex" in r]
        try:
            pages = harness.wait_until(served, 30, "the program's own page")
            checks.equal(digest(pages[0]), digest(packaged), "the packaged offline page, byte for byte")
        except AssertionError as error:
            checks.that(False, "the packaged offline page is served", error)
        failed = [r for r in env.wine.runtime_records() if r.get("event") == "NavigationCompleted"]
        # Chromium names a failed lookup with no route out "disconnected" (11), with one
        # "not resolved" (13); both are the want of a network.
        checks.that(any(r["status"] in (11, 13) for r in failed), "after Chromium failed to resolve the site's name",
                    [r["status"] for r in failed])
        time.sleep(1)
        checks.that(env.screenshot("contract-offline.png") is not None, "a screenshot of the offline page")
    finally:
        env.resolvable(PRODUCT_HOST)
    finish(env, checks.checks)


def row_browser_exit(env, checks):
    loaded = contract_session(env, checks)
    browser, _ = env.wine.pids()
    killed_at = time.monotonic()
    os.kill(browser, signal.SIGKILL)
    try:
        again = env.site.wait_for(lambda r: r["kind"] == "loaded" and r["_time"] > killed_at, 30, "the new engine")
        checks.that(again["token"] != loaded["token"] and env.program.poll() is None,
                    "the browser ended: the window stays and a new engine shows the page again")
    except AssertionError as error:
        checks.that(False, "the browser ended: a new engine shows the page again", error)


CHROMIUM_DRIVERS = {
    **{row: CONTRACT_DRIVERS[row] for row in (
        "navigation-kept", "navigation-handed-out", "commit-refused", "page-call-by-origin",
        "insecure-connection", "content-process-crash", "window-closed")},
    "new-window-refused": row_new_window_chromium,
    "download-saved": row_download_saved_windows,
    "offline-page": row_offline_windows,
    "browser-process-exit": row_browser_exit,
}


@scenario("windows_chromium", needs_wine=True, budget=360)
def windows_chromium(env, checks):
    """The Windows program under Wine on Debian's Chromium: its document scripts run by V8,
    the engine contract's rows Chromium can answer, and a later launch's link."""
    start(env, timeout=60)
    report = env.site.wait_for(lambda r: r["kind"] == "start", 10, "the start page's report")
    checks.equal(report["display"], "none", "an element of class seo-static is not displayed")
    checks.equal((report.get("early") or {}).get("display"), "none",
                 "seo-static is already hidden when the page's first inline script runs")
    checks.equal(report["bridge"], "object", "window.nativeBridge is present")
    checks.that(env.screenshot("chromium-start.png") is not None, "a screenshot of the page")
    finish(env, checks)
    play_contract(env, checks, CHROMIUM_ENGINE, CHROMIUM_DRIVERS)

    page_api_table(env, checks, CHROMIUM_ENGINE)

    env.site.scenario = "single_instance"
    start_listening(env)
    second = env.start_program("quillmap://open/doc-2", name="second")
    try:
        checks.equal(second.wait(30), 0, "a second launch hands over and exits with 0")
    except subprocess.TimeoutExpired:
        checks.that(False, "a second launch hands over and exits with 0", "still running after 30 s")
    try:
        event = env.site.wait_for(lambda r: r["kind"] == "deep-link-event", 15, "the deep-link event")
        checks.resolved(event["taken"], ["quillmap://open/doc-2"], "the page takes the later launch's link")
    except AssertionError as error:
        checks.that(False, "the running instance's page gets the deep-link event", error)
    env.screenshot("chromium-later-launch.png")
    finish(env, checks)


@scenario("harness_selftest")
def harness_selftest(env, checks):
    """The private world itself, without the program: names, TLS, handler, file manager, display."""
    import ssl
    import urllib.request
    context = ssl.create_default_context(cafile=harness.CA_BUNDLE)
    for host in (PRODUCT_HOST, "accounts.google.com", "evil.example"):
        with urllib.request.urlopen(f"https://{host}/t/selftest", context=context, timeout=10) as response:
            checks.equal(response.status, 200, f"https://{host}/ answers through the test CA")
    for uri in ("https://example.org/selftest", "mailto:someone@example.org"):
        subprocess.run(["gio", "open", uri], env=env.env, capture_output=True, timeout=20)
    checks.equal(settle_handler(env, 2), ["https://example.org/selftest", "mailto:someone@example.org"],
                 "GIO hands URLs to the recording handler")
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1",
                    "--object-path", "/org/freedesktop/FileManager1",
                    "--method", "org.freedesktop.FileManager1.ShowItems", "['file:///tmp/x']", "''"],
                   env=env.env, capture_output=True, timeout=20)
    calls = env.file_manager_calls()
    checks.equal([(c["method"], c["uris"]) for c in calls], [("ShowItems", ["file:///tmp/x"])],
                 "the stand-in file manager records ShowItems")
    checks.that(env.display.windows_named("nothing") == [], "the display answers")


# --- helpers ---------------------------------------------------------------------------

def iter_wait(probe, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = probe()
        if found:
            yield from found
            return
        time.sleep(0.1)


def content(path):
    """A file's size and digest, which compare like its bytes and print briefly."""
    try:
        with open(path, "rb") as f:
            return digest(f.read())
    except OSError as error:
        return f"unreadable: {error.strerror}"


def digest(data):
    return f"{len(data)} bytes, sha256 {hashlib.sha256(data).hexdigest()[:16]}"


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise AssertionError(f"unexpected screenshot format {fields}")
    return {"width": int(fields[1]), "height": int(fields[2]), "pixels": data[pos + 1:]}


def crop(image, origin, rect):
    left, top = origin[0] + round(rect["x"]), origin[1] + round(rect["y"])
    width, height = round(rect["width"]), round(rect["height"])
    rows = []
    for y in range(top, top + height):
        start_at = (y * image["width"] + left) * 3
        line = image["pixels"][start_at:start_at + width * 3]
        rows.append([tuple(line[i:i + 3]) for i in range(0, len(line), 3)])
    return {"width": width, "height": height, "rows": rows}


def max_channel_difference(one, other):
    if (one["width"], one["height"]) != (other["width"], other["height"]):
        return 255
    return max((abs(a - b) for row_a, row_b in zip(one["rows"], other["rows"])
                for pa, pb in zip(row_a, row_b) for a, b in zip(pa, pb)), default=0)


def save_crop(env, cropped, name):
    path = os.path.join(env.out_dir, f"frame-{name}.ppm")
    with open(path, "wb") as f:
        f.write(f"P6\n{cropped['width']} {cropped['height']}\n255\n".encode())
        for row in cropped["rows"]:
            f.write(bytes(v for pixel in row for v in pixel))
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary")
    parser.add_argument("--scenario")
    parser.add_argument("--out")
    parser.add_argument("--root", help="run the program inside this root, where --binary is installed")
    parser.add_argument("--wine", metavar="RUNTIME", help="run --binary, the Windows program, under Wine on this "
                        "test runtime's module")
    parser.add_argument("--list", action="store_true", help="the scenarios that run without --root or --wine")
    args = parser.parse_args()
    if args.list:
        print("\n".join(name for name in SCENARIOS if name not in ROOT_SCENARIOS | WINE_SCENARIOS))
        return 0
    if args.scenario not in SCENARIOS:
        print(f"unknown scenario {args.scenario!r}; known: {', '.join(SCENARIOS)}", file=sys.stderr)
        return 2
    function, extra = SCENARIOS[args.scenario]
    with open(os.path.join(HERE, "..", "offline", "index.html"), "rb") as f:
        offline = f.read()
    config = {"name": args.scenario, "offline_page": offline, **extra}

    def out_of_time(*_):
        raise TimeoutError(f"the scenario ran out of its {extra.get('budget', SCENARIO_BUDGET_S)} s")

    signal.signal(signal.SIGALRM, out_of_time)
    signal.alarm(extra.get("budget", SCENARIO_BUDGET_S))
    checks = Checks()
    began = time.monotonic()
    print(f"e2e scenario {args.scenario}: {args.binary}")
    env = harness.Environment(args.binary, args.out, config, root=args.root, wine_runtime=args.wine)
    try:
        with env:
            try:
                function(env, checks)
            except (AssertionError, TimeoutError, RuntimeError, OSError) as error:
                checks.failures.append(f"stopped: {error}")
                print(f"  FAIL  stopped: {error}")
                traceback.print_exc(limit=4)
            shot = os.path.join(args.out, "failure.png")
            if checks.failures and not os.path.exists(shot):
                env.screenshot("failure.png")
            if os.path.exists(shot):
                print(f"  screenshot: {shot}")
    except (RuntimeError, OSError, subprocess.SubprocessError, TimeoutError) as error:
        checks.failures.append(f"environment: {error}")
        print(f"  FAIL  environment: {error}")
    finally:
        signal.alarm(0)
    for name in ("program.stderr", "second.stderr"):
        path = os.path.join(args.out, name)
        if checks.failures and os.path.exists(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                tail = f.readlines()[-30:]
            if tail:
                print(f"--- last lines of {name}:\n" + "".join(tail))
    print(f"  ({time.monotonic() - began:.1f} s)")
    passed = checks.count - len([f for f in checks.failures if not f.startswith(("stopped", "environment"))])
    print(f"{args.scenario}: {passed} passed, {len(checks.failures)} failed")
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
