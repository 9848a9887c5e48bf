#!/usr/bin/env bash
# Builds the tool and the instrument simulator, starts the simulator on a
# pseudo-terminal and the tool with that port already chosen. The demo keeps
# its settings in a folder of its own, so your own saved settings stay as
# they are.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo.sh: no display; run it under a virtual X server: xvfb-run -a scripts/demo.sh" >&2
  exit 1
fi

scripts/setup.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target ZTV ztv-sim

demo="$root/build/demo"
mkdir -p "$demo/config/Software" "$demo/runtime"
chmod 700 "$demo/runtime"
port="$demo/ztv-port"

build/sim/ztv-sim --link "$port" --log "$demo/sim.log" --quiet > "$demo/sim.out" &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$port" ] && break; sleep 0.1; done
[ -e "$port" ] || { echo "demo.sh: the simulator did not start (see $demo/sim.out)" >&2; exit 1; }

settings="$demo/config/Software/ZTV.conf"
if [ ! -f "$settings" ]; then
  printf '[TFace]\nCB_ComPort_Text=%s\n' "$port" > "$settings"
fi

echo "demo.sh: simulator on $port (requests logged in $demo/sim.log)"
# The demo's settings and archive of readings are its own: the simulator's
# readings never reach the user's archive.
XDG_CONFIG_HOME="$demo/config" XDG_DATA_HOME="$demo/data" XDG_RUNTIME_DIR="$demo/runtime" \
  build/shell/ZTV
