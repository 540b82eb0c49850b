#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and the address and undefined-behaviour
# sanitizers (in build-fuzz/, or BUILD_DIR) and runs each for FUZZ_SECONDS
# (default 60) from a scratch copy of its stored inputs, so the repository's
# corpus is left as it is. Any finding -- a crash, a sanitizer report, a broken
# property, a hang of 10 s, 2 GiB of memory -- fails the run; its input is
# copied to fuzz/crashes/TARGET/, to be committed with the fix, where the
# replay test keeps it. A target's fuzz/TARGET.dict, when there is one, gives
# the fuzzer the tokens of its formats.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
build=${BUILD_DIR:-build-fuzz}
targets=(${FUZZ_TARGETS:-core console imageio results scheme_file study})

# Line tables only (-g1): a finding's stack still names files and lines. A
# unity build, as CI's sanitizer builds (.ci/run says why).
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  -DTARVELON_FUZZ=ON -DTARVELON_TESTS=OFF -DTARVELON_BENCH=OFF -DTARVELON_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The targets run side by side, as many at a time as there are cores (each
# fuzzer is one process on one core, so each still gets its seconds of a core).
fuzz_one() {
  local target=$1 work found log dict=() status=0
  work=$(mktemp -d)
  found=$(mktemp -d)
  find "fuzz/corpus/$target" "fuzz/crashes/$target" -type f ! -name '.*' -exec cp {} "$work/" \;
  log="$build/fuzz/$target.log"
  [[ -f fuzz/$target.dict ]] && dict=(-dict="fuzz/$target.dict")
  {
    echo "fuzz: $target for ${seconds} s from $(ls "$work" | wc -l) stored inputs"
    "$build/fuzz/fuzz_$target" "${dict[@]}" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
      -rss_limit_mb=2048 -malloc_limit_mb=1024 -print_final_stats=1 \
      -artifact_prefix="$found/" "$work" >"$log" 2>&1 || status=$?
    grep -E '^(Done|stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb))' "$log" || true
    if ((status != 0)) || [[ -n "$(ls -A "$found")" ]]; then
      tail -n 60 "$log"
      mkdir -p "fuzz/crashes/$target"
      cp "$found"/* "fuzz/crashes/$target/" 2>/dev/null || true
      echo "fuzz: $target found a fault (status $status); its input is in fuzz/crashes/$target/" >&2
      status=1
    fi
  } >"$log.summary" 2>&1
  rm -rf "$work" "$found"
  echo "$status" >"$log.status"
}

at_once=${FUZZ_JOBS:-$(nproc)}
failed=()
for target in "${targets[@]}"; do
  rm -f "$build/fuzz/$target.log.status"
  while (($(jobs -rp | wc -l) >= at_once)); do wait -n || true; done
  fuzz_one "$target" &
done
wait
for target in "${targets[@]}"; do
  cat "$build/fuzz/$target.log.summary"
  [[ $(cat "$build/fuzz/$target.log.status" 2>/dev/null) == 0 ]] || failed+=("$target")
done
((${#failed[@]} == 0)) || { echo "fuzz: findings in ${failed[*]}" >&2; exit 1; }
echo "fuzz: no findings in ${targets[*]}"
