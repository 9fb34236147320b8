#!/usr/bin/env bash
# Shows what a build costs, from Ninja's log: the slowest translation units, compile seconds per
# target, and the totals. Usage: scripts/build-profile.sh [build dir] [number of units to list]
#
# Each output counts with its latest recorded duration, so after an incremental build the totals
# still describe a whole build. Durations are wall seconds per step: cache hits cost almost
# nothing, so measure with a cold, uncached build (CCACHE_DISABLE=1) before comparing figures.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
top=${2:-10}
log=$build_dir/.ninja_log
if [ ! -f "$log" ]; then
  echo "no $log: build first (scripts/build.sh)" >&2
  exit 1
fi

awk -v top="$top" '
  BEGIN { FS = "\t" }
  /^#/ { next }
  {
    start = $1 / 1000; end = $2 / 1000; out = $4
    # A new Ninja run restarts its clock; the entries after the last restart are the last run.
    if (NR > 1 && end < last_end) { run_first = 0; run_last = 0; run_steps = 0 }
    last_end = end
    if (run_steps == 0 || start < run_first) run_first = start
    if (end > run_last) run_last = end
    run_steps++
    dur[out] = end - start
  }
  END {
    for (out in dur) {
      d = dur[out]
      if (out ~ /\.(gch|pch)$/) { kind = "pch" }
      else if (out ~ /\.o$/) { kind = "compile" }
      else if (out ~ /\.(so|a)$/ || out !~ /\./) { kind = "link" }
      else { kind = "other" }
      total[kind] += d; count[kind]++
      if (kind == "compile" || kind == "pch") {
        # CMakeFiles/<target>.dir/... names the target the unit belongs to.
        target = out
        sub(/^.*CMakeFiles\//, "", target); sub(/\.dir\/.*$/, "", target)
        per_target[target] += d; units[target]++
        is_test = (target ~ /(_test|_test_helpers)$/)
        if (is_test) test_total += d
        n++; name[n] = out; cost[n] = d
      }
    }
    # Slowest units first (insertion sort is fine for a few thousand units).
    for (i = 2; i <= n; i++) {
      k = cost[i]; s = name[i]; j = i - 1
      while (j >= 1 && cost[j] < k) { cost[j + 1] = cost[j]; name[j + 1] = name[j]; j-- }
      cost[j + 1] = k; name[j + 1] = s
    }
    printf "Slowest %d of %d compile steps (seconds):\n", (top < n ? top : n), n
    for (i = 1; i <= top && i <= n; i++) {
      s = name[i]; sub(/^.*CMakeFiles\//, "", s); sub(/\.dir\//, ": ", s)
      printf "  %7.1f  %s\n", cost[i], s
    }
    m = 0
    for (t in per_target) { m++; tn[m] = t; tc[m] = per_target[t] }
    for (i = 2; i <= m; i++) {
      k = tc[i]; s = tn[i]; j = i - 1
      while (j >= 1 && tc[j] < k) { tc[j + 1] = tc[j]; tn[j + 1] = tn[j]; j-- }
      tc[j + 1] = k; tn[j + 1] = s
    }
    printf "\nCompile seconds per target (top %d of %d):\n", (top < m ? top : m), m
    for (i = 1; i <= top && i <= m; i++) printf "  %7.1f  %4d units  %s\n", tc[i], units[tn[i]], tn[i]
    all = total["compile"] + total["pch"]
    printf "\nCompile seconds: %.1f in %d units", total["compile"], count["compile"]
    if (count["pch"]) printf " + %.1f in %d precompiled headers", total["pch"], count["pch"]
    printf "\n"
    if (all > 0) printf "Test share of compile seconds: %.0f%%\n", 100 * test_total / all
    printf "Link seconds: %.1f in %d steps; other steps: %.1f\n", total["link"], count["link"], total["other"]
    printf "Last Ninja run: %d steps, %.1f s wall\n", run_steps, run_last - run_first
  }
' "$log"
