#!/usr/bin/env bash
# Runs the fuzz targets of the fuzz preset for a bounded time, all at once, each from its seeds in
# tests/fuzz_corpus/ and from what earlier runs found (build/fuzz/corpus/, not in the repository).
#   fuzz/run.sh SECONDS [TARGET...]      every target of fuzz/targets.txt when none is named
# FUZZ_WORKERS=N gives each target N processes (libFuzzer's fork mode). A crash, leak or failed
# check leaves its input in build/fuzz/artifacts/<folder>/ and makes the exit status 1; keep it
# as a reproducer by copying it into the target's folder under tests/fuzz_corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz/run.sh SECONDS [TARGET...]}
shift
wanted=("$@")
build=build/fuzz
workers=${FUZZ_WORKERS:-1}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

pids=()
names=()
while read -r target folder max_len; do
  [[ -z "$target" || "$target" == \#* ]] && continue
  if [ ${#wanted[@]} -gt 0 ] && [[ ! " ${wanted[*]} " == *" $target "* ]]; then continue; fi
  binary="$build/fuzz/$target"
  [ -x "$binary" ] || { echo "missing $binary (cmake --build --preset fuzz)" >&2; exit 2; }
  found="$build/corpus/$folder"
  artifacts="$build/artifacts/$folder"
  mkdir -p "$found" "$artifacts" "$build/logs"
  args=(-max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=4096
        -print_final_stats=1 -artifact_prefix="$artifacts/")
  [ "$workers" -gt 1 ] && args+=(-fork="$workers" -ignore_crashes=0)
  "$binary" "${args[@]}" "$found" "tests/fuzz_corpus/$folder" >"$build/logs/$target.log" 2>&1 &
  pids+=($!)
  names+=("$target")
done < fuzz/targets.txt

status=0
for i in "${!pids[@]}"; do
  log="$build/logs/${names[$i]}.log"
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
    [ -n "$runs" ] || runs=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#')
    echo "fuzz ${names[$i]}: ${runs:-?} inputs, nothing found"
  else
    status=1
    echo "fuzz ${names[$i]}: FAILED, see $log" >&2
    grep -m 5 -E 'ERROR|runtime error|check failed|Test unit written' "$log" >&2 || true
  fi
done
exit $status
