#!/bin/sh
# Runs one end-to-end scenario against the program binary, in private network and mount
# namespaces (as root: unshare --mount --net; as a normal user: with --map-root-user).
#
#   run_scenario.sh [--root ROOT | --wine RUNTIME] BINARY SCENARIO [OUTPUT_DIR]
#
# OUTPUT_DIR (default: ./e2e-output/SCENARIO) receives the logs, the private HOME and,
# on failure, a screenshot of the virtual screen. Scenarios: see test_e2e.py --list.
# With --root, the program runs inside ROOT, a directory holding an installed system,
# and BINARY is its path there (packaging/linux/tests/deb_install_test.py). With --wine,
# BINARY is the Windows program, run under Wine on the test runtime module RUNTIME
# (e2e/wine_world.py).
set -eu

root=""
wine=""
if [ "${1-}" = "--root" ] && [ $# -ge 2 ]; then
  root=$(realpath "$2")
  shift 2
elif [ "${1-}" = "--wine" ] && [ $# -ge 2 ]; then
  wine=$(realpath "$2")
  shift 2
fi
if [ $# -lt 2 ]; then
  echo "usage: $0 [--root ROOT | --wine RUNTIME] BINARY SCENARIO [OUTPUT_DIR]" >&2
  exit 2
fi
if [ -n "$root" ]; then
  binary=$1
else
  binary=$(realpath "$1")
fi
scenario=$2
out=${3:-"$PWD/e2e-output/$scenario"}
here=$(dirname "$(realpath "$0")")

# Debian's interpreter: the stand-in file manager needs its python3-gi, and the rest uses
# only the standard library.
python=/usr/bin/python3
for tool in "$python" unshare ip mount openssl Xvfb dbus-daemon import gio xdg-open; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "e2e: missing $tool (see scripts/install-deps)" >&2
    exit 1
  fi
done
if [ ! -x "$root$binary" ]; then
  echo "e2e: no program at $root$binary" >&2
  exit 1
fi
# The stand-in site serves the build's product host: CTest passes it on; by hand it is read
# from the header generated beside the program.
if [ -z "${QM_PRODUCT_HOST-}" ] && [ -z "$root" ]; then
  # (The Windows program is built one folder further down, in app/windows.)
  for generated in "$(dirname "$binary")/generated" "$(dirname "$binary")/../generated"; do
    [ -n "${QM_PRODUCT_HOST-}" ] ||
      QM_PRODUCT_HOST=$(sed -n 's/.* product_host = "\(.*\)";$/\1/p' "$generated/product_site.hpp" 2>/dev/null || true)
  done
fi
if [ -z "${QM_PRODUCT_HOST-}" ]; then
  echo "e2e: the product host is unknown: set QM_PRODUCT_HOST to the build's" >&2
  exit 1
fi
export QM_PRODUCT_HOST

rm -rf "$out"
mkdir -p "$out"

if [ "$(id -u)" -eq 0 ]; then
  namespaces="--mount --net"
else
  namespaces="--map-root-user --mount --net"
fi

# The harness checks that it really is in namespaces of its own before it touches /etc.
QM_E2E_OUTER_MNT_NS=$(readlink /proc/self/ns/mnt)
export QM_E2E_OUTER_MNT_NS
# shellcheck disable=SC2086
exec unshare $namespaces --propagation private -- \
  "$python" -B "$here/test_e2e.py" --binary "$binary" --scenario "$scenario" --out "$out" ${root:+--root "$root"} \
  ${wine:+--wine "$wine"}
