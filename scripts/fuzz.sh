#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# into build-fuzz/ and runs each for the given seconds (30 by default) over a copy of its seeds and
# regression inputs. Fails on the first crash and says where its input is.
#   scripts/fuzz.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKVX_FUZZ=ON \
  -DKVX_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz --target kvx_fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cc; do
    name=$(basename "$f" _fuzz.cc)
    targets+=("$name")
  done
fi

for name in "${targets[@]}"; do
  corpus=fuzz/corpus/$name
  work=build-fuzz/corpus/$name
  artifacts=build-fuzz/crashes/$name
  [ -d "$corpus/seeds" ] || { echo "no such fuzz target: $name" >&2; exit 2; }
  # The committed folders stay as they are: the run grows its own copy.
  mkdir -p "$work" "$artifacts"
  cp "$corpus"/seeds/* "$work"/
  find "$corpus/regressions" -type f ! -name '.*' -exec cp {} "$work"/ \;
  echo "== $name: ${seconds}s"
  if ! "build-fuzz/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" \
      >"build-fuzz/$name.log" 2>&1; then
    log=build-fuzz/$name.log
    tail -n 60 "$log" >&2
    input=$(sed -n 's/.*Test unit written to //p' "$log" | tail -n 1)
    echo "fuzz target $name failed on ${input:-an input in $artifacts/} (log: $log)." >&2
    echo "Keep it as a regression case: copy it into $corpus/regressions/." >&2
    exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units)' "build-fuzz/$name.log" || true
done
