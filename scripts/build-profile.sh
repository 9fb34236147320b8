#!/usr/bin/env bash
# Shows what a build costs, from Ninja's log: the slowest translation units, compile seconds per
# target, link seconds of test programs and of the rest, the totals, and how busy the last Ninja
# run kept its jobs (the wall seconds during which fewer steps ran than at its busiest, and the
# tail at its end). Usage: scripts/build-profile.sh [build dir] [number of units to list]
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
    if (NR > 1 && end < last_end) { run_first = 0; run_last = 0; run_steps = 0; split("", seen) }
    last_end = end
    if (run_steps == 0 || start < run_first) run_first = start
    if (end > run_last) run_last = end
    # A step with several outputs has one line per output, with the same times and hash.
    step = $1 "/" $2 "/" $5
    if (!(step in seen)) {
      seen[step] = 1; run_steps++
      step_start[run_steps] = start; step_end[run_steps] = end; step_out[run_steps] = out
    }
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
      if (kind == "link") {
        if (out ~ /_test$/) { test_link += d; test_links++ }
        else if (out ~ /\.a$/) { archive += d; archives++ }
      }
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
    printf "Link seconds: %.1f in %d steps (test programs %.1f in %d, static archives %.1f in %d); other steps: %.1f\n", \
      total["link"], count["link"], test_link, test_links, archive, archives, total["other"]
    printf "Last Ninja run: %d steps, %.1f s wall\n", run_steps, run_last - run_first

    # How many steps ran at each moment of the last run: a sweep over its starts and ends.
    ne = 0
    for (i = 1; i <= run_steps; i++) {
      ne++; ev_t[ne] = step_start[i]; ev_d[ne] = 1
      ne++; ev_t[ne] = step_end[i]; ev_d[ne] = -1
    }
    for (i = 2; i <= ne; i++) {
      k = ev_t[i]; kd = ev_d[i]; j = i - 1
      while (j >= 1 && (ev_t[j] > k || (ev_t[j] == k && ev_d[j] > kd))) { ev_t[j + 1] = ev_t[j]; ev_d[j + 1] = ev_d[j]; j-- }
      ev_t[j + 1] = k; ev_d[j + 1] = kd
    }
    running = 0; jobs = 0
    for (i = 1; i <= ne; i++) {
      if (i > 1) at[running] += ev_t[i] - ev_t[i - 1]
      running += ev_d[i]
      if (running > jobs) jobs = running
    }
    # The tail: from the last moment the run was as busy as it got to its end.
    running = 0; last_full = run_first
    for (i = 1; i <= ne; i++) {
      running += ev_d[i]
      if (running >= jobs) last_full = ev_t[i]
    }
    if (run_steps > 0 && jobs > 1) {
      short = 0
      for (r = 0; r < jobs; r++) short += at[r]
      printf "Steps running at once: at most %d; fewer for %.1f s of the wall time (", jobs, short
      sep = ""
      for (r = jobs - 1; r >= 0; r--) { printf "%s%d: %.1f s", sep, r, at[r]; sep = ", " }
      printf "), of which the tail after the last moment with %d is %.1f s\n", jobs, run_last - last_full
      # The steps of the tail, last ones first.
      printf "Steps ending in the tail (latest first):\n"
      shown = 0
      for (i = 1; i <= run_steps; i++) order[i] = i
      for (i = 2; i <= run_steps; i++) {
        k = order[i]; j = i - 1
        while (j >= 1 && step_end[order[j]] < step_end[k]) { order[j + 1] = order[j]; j-- }
        order[j + 1] = k
      }
      for (i = 1; i <= run_steps && shown < top; i++) {
        k = order[i]
        if (step_end[k] <= last_full) break
        s = step_out[k]; sub(/^.*CMakeFiles\//, "", s); sub(/\.dir\//, ": ", s)
        printf "  %7.1f s from %7.1f to %7.1f  %s\n", step_end[k] - step_start[k], step_start[k] - run_first, step_end[k] - run_first, s
        shown++
      }
    }
  }
' "$log"
