#!/bin/bash
# Runs the libFuzzer targets of fuzz/: builds them (fuzz preset), then runs
# TARGET, or all of them side by side, for SECONDS each, from the seed corpus
# in the tree. What a run adds to a corpus is kept outside the tree, so a
# later run goes on from there; findings stop the script with status 1.
#
#   scripts/fuzz.sh [TARGET|all] [SECONDS]      (defaults: all, 600)
#
# FUZZ_WORK   grown corpora, logs and findings (default ~/.cache/plomtalvo/fuzz)
# FUZZ_JOBS   targets run at once (default: the number of cores)
# FUZZ_BUILD  0 to use the build folder as it is
# FUZZ_BUILD_DIR  where the targets are (default build-fuzz, the preset's)
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:-all}
seconds=${2:-600}
work=${FUZZ_WORK:-${XDG_CACHE_HOME:-$HOME/.cache}/plomtalvo/fuzz}
jobs=${FUZZ_JOBS:-$(nproc)}
build=${FUZZ_BUILD_DIR:-build-fuzz}

# target      dictionaries (fuzz/dict)   max_len: the largest input tried
table="
bnk           bnk                        16384
sbi           sbi                        256
wad           wad                        16384
timbre-text   timbre-text                8192
midi          smf                        8192
ims           ims                        8192
hex           hex                        4096
key-script    key-script                 1024
player-bank   bnk                        16384
talvo-song    ims,bnk                    16384
vgm           vgm                        16384
plom-text     johab                      8192
plom-fonts    -                          24576
"
# plom-fonts: ENG.FNT (4096) and HAN.FNT (11520) whole, PLOM.CFG and the
# start of the other two fonts.

targets=$(awk 'NF { print $1 }' <<<"$table")
if [ "$target" != all ] && ! grep -qx -- "$target" <<<"$targets"; then
  echo "fuzz.sh: no target '$target'; the targets: $(echo $targets)" >&2
  exit 2
fi
[ "$target" = all ] || targets=$target

if [ "${FUZZ_BUILD:-1}" != 0 ]; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j"$(nproc)" >/dev/null
fi

mkdir -p "$work"
run_one() {
  local t=$1 dicts max_len dict_args=()
  read -r _ dicts max_len < <(awk -v t="$t" '$1 == t' <<<"$table")
  mkdir -p "$work/corpus/$t" "$work/findings/$t"
  if [ "$dicts" != - ]; then
    local dict="$work/$t.dict"
    : >"$dict"
    for d in ${dicts//,/ }; do cat "fuzz/dict/$d.dict" >>"$dict"; done
    dict_args=(-dict="$dict")
  fi
  local seeds=("fuzz/corpus/$t")
  # Seeds that the build makes (from the built fonts).
  [ -d "$build/fuzz/seeds/$t" ] && seeds+=("$build/fuzz/seeds/$t")
  # A wall-time timeout catches a loop that stops the machine's clock too;
  # the emulated targets bound the machine time themselves.
  "$build/fuzz/fuzz-$t" -max_total_time="$seconds" -timeout=25 -max_len="$max_len" \
    "${dict_args[@]}" -print_final_stats=1 -artifact_prefix="$work/findings/$t/" \
    "$work/corpus/$t" "${seeds[@]}" >"$work/$t.log" 2>&1
}

declare -A pids
failed=()
for t in $targets; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$t" &
  pids[$t]=$!
done
for t in $targets; do
  if ! wait "${pids[$t]}"; then failed+=("$t"); fi
done

printf '%-12s %12s %8s %8s %10s\n' target executions exec/s cov ft
for t in $targets; do
  log="$work/$t.log"
  # A run that stopped at a finding may have printed no figures.
  runs=$(awk '/stat::number_of_executed_units/ { print $2 }' "$log")
  rate=$(awk '/stat::average_exec_per_sec/ { print $2 }' "$log")
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | cut -d' ' -f2 || true)
  ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -1 | cut -d' ' -f2 || true)
  printf '%-12s %12s %8s %8s %10s\n' "$t" "${runs:--}" "${rate:--}" "${cov:--}" "${ft:--}"
done

if [ ${#failed[@]} -ne 0 ]; then
  for t in "${failed[@]}"; do
    echo "=== fuzz-$t found something (log $work/$t.log, inputs in $work/findings/$t/):"
    grep -E -A40 '==[0-9]+==|ERROR|SUMMARY|deadly signal|timeout|hang' "$work/$t.log" | head -60 || true
  done
  exit 1
fi
