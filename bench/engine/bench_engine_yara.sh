#!/bin/bash
# The engine against Debian's YARA over the same corpus with equivalent rules (dialers.yar beside
# this script): one thread each, then all threads each (the machine's processors), the median of
# three rounds each after one that warms the file cache; prints both throughput ratios
# (engine / YARA; goal: at least 1.00 each).
#   bench_engine_yara.sh <bench_engine_yara.exe> <build folder>
# The corpus: every program and library of the Wine prefix's system folders (real PE files),
# copied twice into a folder of the prefix's drive C:, which both read, YARA from Linux and the
# engine under Wine. DW_BENCH_CORPUS_COPIES changes the number of copies.
set -euo pipefail
exe="$1"
here="$(cd "$(dirname "$0")" && pwd)"
rules="$here/dialers.yar"
rounds=3
threads="$(nproc)"

sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
if ! command -v yara >/dev/null 2>&1; then
  echo "bench_engine_yara: installing yara"
  sudo_if_needed apt-get update -qq
  sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends yara
fi

drive_c="$WINEPREFIX/drive_c"
corpus="$drive_c/dw_bench_corpus"
rm -rf "$corpus"
mkdir -p "$corpus"
trap 'rm -rf "$corpus"' EXIT
for copy in $(seq 1 "${DW_BENCH_CORPUS_COPIES:-2}"); do
  for system in system32 syswow64; do
    [ -d "$drive_c/windows/$system" ] || continue
    mkdir -p "$corpus/$copy/$system"
    find "$drive_c/windows/$system" -maxdepth 1 -type f \( -iname '*.dll' -o -iname '*.exe' \) \
      -exec cp -t "$corpus/$copy/$system" {} +
  done
done
bytes="$(du -sb "$corpus" | cut -f1)"
files="$(find "$corpus" -type f | wc -l)"
mb="$(awk -v b="$bytes" 'BEGIN { print b / 1048576 }')"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# YARA: the median of the rounds' wall-clock times, after a warming round.
yara_seconds() {  # <threads>
  yara -r -p "$1" "$rules" "$corpus" >/dev/null 2>&1 || true
  for _ in $(seq 1 "$rounds"); do
    start="$(date +%s.%N)"
    yara -r -p "$1" "$rules" "$corpus" >/dev/null 2>&1 || true
    awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.6f\n", b - a }'
  done | sort -n | sed -n "$(( (rounds + 1) / 2 ))p"
}
yara_found="$(yara -r -p "$threads" "$rules" "$corpus" 2>/dev/null | awk '{print $2}' | sort -u | wc -l)"

engine_run() {  # <threads>: "<seconds> <detections> <bytes>"
  (cd "$(dirname "$exe")" && wine "$exe" "C:\\dw_bench_corpus" "$1" "$rounds" | tr -d '\r')
}

yara_one="$(yara_seconds 1)"
read -r engine_one engine_found _ <<<"$(engine_run 1)"
yara_all="$(yara_seconds "$threads")"
read -r engine_all _ _ <<<"$(engine_run 0)"

printf 'engine ScanDirectory against yara %s over %d programs and libraries, %.0f MB (median of %d)\n' \
  "$(yara --version)" "$files" "$mb" "$rounds"
printf '  files with a finding: engine %s, yara %s (equivalent rules: %s)\n' "$engine_found" "$yara_found" \
  "$(basename "$rules")"
printf '  baseline: yara, 1 thread          %8.3f s  %8.1f MB/s\n' "$yara_one" "$(ratio "$mb" "$yara_one")"
printf '  measured: engine, 1 thread        %8.3f s  %8.1f MB/s\n' "$engine_one" "$(ratio "$mb" "$engine_one")"
printf '  baseline: yara, %2d threads        %8.3f s  %8.1f MB/s\n' "$threads" "$yara_all" "$(ratio "$mb" "$yara_all")"
printf '  measured: engine, %2d workers      %8.3f s  %8.1f MB/s\n' "$threads" "$engine_all" "$(ratio "$mb" "$engine_all")"
printf '  ratio: engine / yara throughput, 1 thread = %.2f (goal: at least 1.00)\n' "$(ratio "$yara_one" "$engine_one")"
printf '  ratio: engine / yara throughput, all threads = %.2f (goal: at least 1.00)\n' "$(ratio "$yara_all" "$engine_all")"
