# Sourced by benchmark scripts: commands timed as whole processes (bench/timed_run: wall-clock, processor
# time of all threads, peak memory), the runs of all commands interleaved, on 1 core (taskset -c 0),
# 2 cores (taskset -c 0-1) and all cores, with medians, ranges and the ratios of pairs.
#   whole_init BUILD_DIR            before anything else; RUNS (default 7) and CORES (default "1 2 all")
#   whole_tool KEY LABEL CMD...     a command to time
#   whole_before KEY CMD...         run untimed before each timed run of KEY (a fresh database, say)
#   whole_measure                   all runs; prints the load average before and after
#   whole_table "KEY_A/KEY_B" ...   per core count: each command's median wall-clock [range] and median
#                                   processor time, then each pair's ratios (wall, processor)
# A command that fails is reported as failed and the runs go on.

whole_init() {
  whole_timer=$(realpath "$1/bench/timed_run")
  whole_runs=${RUNS:-7}
  whole_cores=${CORES:-1 2 all}
  whole_dir=$(mktemp -d)
  whole_keys=()
  declare -gA whole_label whole_cmd whole_pre
}

whole_tool() {
  local key=$1 label=$2
  shift 2
  whole_keys+=("$key")
  whole_label[$key]=$label
  whole_cmd[$key]=$(printf '%q ' "$@")
}

whole_before() {
  local key=$1
  shift
  whole_pre[$key]=$(printf '%q ' "$@")
}

whole_pin() {
  case $1 in
    1) echo "taskset -c 0" ;;
    2) echo "taskset -c 0-1" ;;
    *) echo "" ;;
  esac
}

whole_measure() {
  echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  local cores run key pin
  for cores in $whole_cores; do
    pin=$(whole_pin "$cores")
    for ((run = 0; run < whole_runs; run++)); do
      for key in "${whole_keys[@]}"; do
        if [ -n "${whole_pre[$key]:-}" ]; then
          eval "${whole_pre[$key]}" >/dev/null 2>&1 || true
        fi
        if eval "$whole_timer -o $whole_dir/time $pin ${whole_cmd[$key]}" >"$whole_dir/out.$key" 2>&1; then
          awk '{printf "%.4f %.4f %s\n", $1, $2 + $3, $4}' "$whole_dir/time" >>"$whole_dir/r.$cores.$key"
        else
          echo fail >>"$whole_dir/r.$cores.$key"
        fi
      done
    done
  done
  echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
}

# "wall lo hi cpu peakKiB" of one command on one core count, or "fail".
whole_summary() {
  local file=$whole_dir/r.$1.$2
  if [ ! -s "$file" ] || grep -q fail "$file"; then
    echo fail
    return
  fi
  awk '{w[NR]=$1; c[NR]=$2; if ($3 > p) p = $3}
       function median(a, n,   i, j, t) {
         for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j-1] > a[j]; j--) { t = a[j]; a[j] = a[j-1]; a[j-1] = t }
         return n % 2 ? a[(n+1)/2] : (a[n/2] + a[n/2+1]) / 2 }
       END { n = NR; m = median(w, n); lo = w[1]; hi = w[n]; printf "%.4f %.4f %.4f %.4f %d\n", m, lo, hi, median(c, n), p }' "$file"
}

whole_table() {
  local cores key pair a b sa sb
  for cores in $whole_cores; do
    printf '\n-- %s core(s), %d runs each (median wall [range], median processor, peak)\n' "$cores" "$whole_runs"
    for key in "${whole_keys[@]}"; do
      read -r w lo hi c p <<<"$(whole_summary "$cores" "$key")"
      if [ "$w" = fail ]; then
        printf '%-52s failed\n' "${whole_label[$key]}"
      else
        printf '%-52s wall %8.4f s [%.4f-%.4f]  cpu %8.4f s  %6d KiB\n' "${whole_label[$key]}" "$w" "$lo" "$hi" "$c" "$p"
      fi
    done
    for pair in "$@"; do
      a=${pair%/*}
      b=${pair#*/}
      sa=$(whole_summary "$cores" "$a")
      sb=$(whole_summary "$cores" "$b")
      if [[ $sa == fail || $sb == fail ]]; then
        continue
      fi
      read -r wa _ _ ca _ <<<"$sa"
      read -r wb _ _ cb _ <<<"$sb"
      awk -v l="${whole_label[$a]} / ${whole_label[$b]}" -v wa="$wa" -v wb="$wb" -v ca="$ca" -v cb="$cb" \
        'BEGIN{printf "  ratio %-64s wall %.2f  cpu %.2f\n", l, wa / wb, (cb > 0 ? ca / cb : 0)}'
    done
  done
}

whole_output() {
  cat "$whole_dir/out.$1"
}

whole_done() {
  rm -rf "$whole_dir"
}
