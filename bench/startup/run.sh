#!/usr/bin/env bash
# Measures the desktop program's start-up (process start to its page on screen)
# next to a bare web view, alternately, inside a lab node under Xvfb. Prints the
# figures and last `ratio: quillet/bare X.XX`. Needs root.
#
#   bench/startup/run.sh [RUNS] [--pages] [--driver]
#
# --pages adds the bare web view showing the program's own pages, which splits
# the ratio into the pages' part and the program's (see startup.py).
#
# Builds what it measures first: the release build (scripts/build.sh) and the
# bare web view. QUILLET_BUILD names another build folder to measure instead,
# used as it is.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -z "${QUILLET_BUILD:-}" ]; then
  scripts/build.sh release >/dev/null
  QUILLET_BUILD=$PWD/build/release
fi
bare=$QUILLET_BUILD/bench/startup/bare_view
mkdir -p "$(dirname "$bare")"
if [ ! -x "$bare" ] || [ bench/startup/bare_view.c -nt "$bare" ]; then
  # shellcheck disable=SC2046  # pkg-config's flags are separate words
  cc -O2 -Wall -Wextra -o "$bare" bench/startup/bare_view.c \
    $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
fi
runs=5
extra=()
for arg in "$@"; do
  case $arg in
    --driver|--pages) extra+=("$arg") ;;
    *) runs=$arg ;;
  esac
done
exec /usr/bin/python3 bench/startup/startup.py "$QUILLET_BUILD/src/app/quillet" "$bare" "$runs" "${extra[@]}"
