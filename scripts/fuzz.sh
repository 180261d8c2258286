#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, in build/fuzz) and runs every one for
# SECONDS each (default 60), seeded from tests/data and fuzz/seeds; the
# corpora grow in build/fuzz/corpus from run to run. A finding (crash,
# uncaught exception, broken invariant, hang over 5 s, leak, more than 2 GB)
# is kept in build/fuzz/findings/<target>/ and makes the script fail; replay
# one with build/fuzz/fuzz/<target> <file>.
#
# Environment:
#   HALVERN_FUZZ_WORKERS  processes per target (default 1); they share the corpus
#   HALVERN_FUZZ_TARGETS  the targets to run (default: all)
#   HALVERN_JOBS          build jobs (default: the number of processors)
#   HALVERN_FUZZ_CXX      the clang compiler (default clang++-14)
#   HALVERN_FUZZ_ASAN     0: build and run without AddressSanitizer (build/fuzz-ub),
#                         for many executions; then replay the corpus with it
#   HALVERN_FUZZ_REPLAY   1: only run the corpus once (no new inputs, SECONDS unused)
#   HALVERN_FUZZ_RUNS     stop each worker after this many executions instead
#                         (SECONDS unused)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=${1:-60}
workers=${HALVERN_FUZZ_WORKERS:-1}
jobs=${HALVERN_JOBS:-$(nproc)}
cxx=${HALVERN_FUZZ_CXX:-clang++-14}
asan=${HALVERN_FUZZ_ASAN:-1}
replay=${HALVERN_FUZZ_REPLAY:-0}
# Corpora, findings and logs are shared by both builds.
work=$root/build/fuzz
build=$work
((asan)) || build=$root/build/fuzz-ub
address=ON
((asan)) || address=OFF
all_targets=(fuzz_point_text fuzz_bln_file fuzz_zvd_file fuzz_dat_file fuzz_options
             fuzz_sample_points fuzz_mapdoc_read fuzz_contours)
read -r -a targets <<< "${HALVERN_FUZZ_TARGETS:-${all_targets[*]}}"

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
echo "=== build: fuzz ($cxx, AddressSanitizer $address)"
cmake -S . -B "$build" "${generator[@]}" "${launcher[@]}" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVERN_FUZZ=ON -DHALVERN_FUZZ_ADDRESS=$address -DHALVERN_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

# The readers write their refusals to standard error; the scratch files go
# to memory when it can.
scratch=$(mktemp -d "$( [[ -w /dev/shm ]] && echo /dev/shm || echo "${TMPDIR:-/tmp}" )/halvern-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Seeds: the files of each format in tests/data (and the sample data), and
# fuzz/seeds/<target> for inputs that are no file. The map document target
# reads its first byte as the choice of format.
seed() {
  local target=$1 dir=$2
  rm -rf "$dir"
  mkdir -p "$dir"
  [[ -d fuzz/seeds/${target#fuzz_} ]] && cp fuzz/seeds/"${target#fuzz_}"/* "$dir"/
  local f n=0
  case $target in
    fuzz_point_text)
      # One seed per distinct line of the text fixtures.
      find tests/data examples -type f \( -name '*.csv' -o -name '*.bln' -o -name '*.zvd' -o -name '*.dat' \) \
        -exec cat {} + | sort -u | awk 'NR <= 200' | while IFS= read -r line; do
          n=$((n + 1)); printf '%s' "$line" > "$dir/line$n"; done ;;
    fuzz_bln_file|fuzz_zvd_file|fuzz_dat_file)
      local ext=${target#fuzz_}; ext=${ext%_file}
      find tests/data examples -type f -iname "*.$ext" -exec cp -t "$dir" {} + ;;
    fuzz_sample_points)
      find tests/data examples -type f -name '*.csv' -exec cp -t "$dir" {} + ;;
    fuzz_mapdoc_read)
      while IFS= read -r f; do
        n=$((n + 1))
        case ${f##*.} in bln) printf '\0' ;; zvd) printf '\1' ;; *) printf '\2' ;; esac > "$dir/doc$n"
        cat "$f" >> "$dir/doc$n"
      done < <(find tests/data examples -type f \( -name '*.bln' -o -name '*.zvd' -o -name '*.dat' \)) ;;
  esac
}

mkdir -p "$work"
summary=$work/summary.txt
printf '%-20s %12s %8s %8s %8s %s\n' target executions cov ft corpus findings > "$summary"
# One target's run: its summary line in $work/summary.<target>; a finding
# adds the target to $work/failed.
fuzz_target() {
  local target=$1
  local corpus findings logs before after new executions cov ft limit args rc=0
  corpus=$work/corpus/$target
  findings=$work/findings/$target
  logs=$work/logs/$target
  mkdir -p "$corpus" "$findings" "$logs"
  rm -f "$logs"/*
  seed "$target" "$work/seeds/$target"
  before=$(find "$findings" -type f | wc -l)
  limit=(-max_total_time="$seconds")
  [[ -n ${HALVERN_FUZZ_RUNS:-} ]] && limit=(-runs="$HALVERN_FUZZ_RUNS")
  ((replay)) && limit=(-runs=0)
  echo "=== fuzz: $target (${limit[*]} x $workers)"
  args=("${limit[@]}" -timeout=5 -rss_limit_mb=2048 -max_len=8192
        -print_final_stats=1 -close_fd_mask=3 -artifact_prefix="$findings/")
  # A small quarantine keeps freed memory in reuse: on virtual machines the
  # page faults of ever-fresh memory otherwise dominate the run.
  export ASAN_OPTIONS=quarantine_size_mb=16:detect_leaks=1
  export UBSAN_OPTIONS=print_stacktrace=1
  if ((workers > 1)); then
    (cd "$logs" && TMPDIR=$scratch "$build/fuzz/$target" "${args[@]}" -jobs="$workers" -workers="$workers" \
       "$corpus" "$work/seeds/$target" > "$logs/main.log" 2>&1) || rc=$?
  else
    TMPDIR=$scratch "$build/fuzz/$target" "${args[@]}" "$corpus" "$work/seeds/$target" \
      > "$logs/fuzz-0.log" 2>&1 || rc=$?
  fi
  after=$(find "$findings" -type f | wc -l)
  new=$((after - before))
  executions=$(cat "$logs"/fuzz-*.log | sed -n 's/^stat::number_of_executed_units: *//p' | awk '{s += $1} END {print s + 0}')
  cov=$(cat "$logs"/fuzz-*.log | sed -n 's/.* cov: \([0-9]*\) ft: \([0-9]*\).*/\1/p' | sort -n | tail -1)
  ft=$(cat "$logs"/fuzz-*.log | sed -n 's/.* cov: \([0-9]*\) ft: \([0-9]*\).*/\2/p' | sort -n | tail -1)
  printf '%-20s %12s %8s %8s %8s %s\n' "$target" "$executions" "${cov:-?}" "${ft:-?}" \
    "$(find "$corpus" -type f | wc -l)" "$new" > "$work/summary.$target"
  if ((rc != 0 || new > 0)); then
    echo "!!! $target: finding (exit $rc), see $findings and $logs"
    grep -h -m3 -E 'ERROR|invariant|deadly|uncaught|Test unit written' "$logs"/*.log || true
    echo "$target" >> "$work/failed"
  fi
}

# Targets run side by side, as many at a time as there are processors for
# their workers.
parallel=$(( jobs / workers ))
((parallel >= 1)) || parallel=1
rm -f "$work/failed" "$work"/summary.fuzz_*
for target in "${targets[@]}"; do
  while (( $(jobs -rp | wc -l) >= parallel )); do wait -n || true; done
  fuzz_target "$target" &
done
wait
for target in "${targets[@]}"; do
  if [[ -f $work/summary.$target ]]; then
    cat "$work/summary.$target" >> "$summary"
  else
    echo "!!! $target: the run ended without a summary"
    echo "$target" >> "$work/failed"
  fi
done
cat "$summary"
[[ ! -s $work/failed ]]
