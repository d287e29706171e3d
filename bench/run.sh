#!/usr/bin/env bash
# Times carvex-cli against the standard tools on a 512 MiB and a 2 GiB file
# of random bytes, in interleaved rounds, and prints medians, pair-by-pair
# ratios (with their min-max) and peak resident memory. Each operation runs
# twice: as it runs by default, writing or checking the set's checksum file,
# against sha256sum of the source alone and against one pass of the crypto
# library's own hash tool (openssl dgst -sha256, the fastest SHA-256 code of
# the processor: the floor of any verified copy); and without checksums
# against split, cat and cp. verify is set against the same hash pass. A
# last section splits and splices 5,120 pieces of 10 KB against split and
# cat, for what each piece costs.
#
#   bash bench/run.sh              # 5 rounds per size
#   ROUNDS=9 BENCH_DIR=/big/disk bash bench/run.sh
#
# Data go to BENCH_DIR (default: build-release/bench-data in this tree), which
# must be on a real disk: a RAM disk would time memory copies only. Everything
# it writes there is removed at the end. It fails only if an output differs
# from its source.
set -euo pipefail
shopt -s nullglob  # a set of one piece has no numbered pieces
cd "$(dirname "$0")/.."

ROUNDS=${ROUNDS:-5}  # SIZES="label:bytes ..." replaces the two sizes (SIZES= none); SMALL=0 leaves out small pieces
BUILD=build-release
DATA=${BENCH_DIR:-$BUILD/bench-data}
PIECE=104857600  # the 100MB entry of the size list

bash scripts/setup.sh
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD" --target carvex-cli
CLI=$(pwd)/$BUILD/cli/carvex-cli
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is needed (apt-get install time)" >&2; exit 1; }

mkdir -p "$DATA"
DATA=$(cd "$DATA" && pwd)
fstype=$(df --output=fstype "$DATA" | tail -1 | tr -d ' ')
case "$fstype" in
  tmpfs|ramfs) echo "bench: $DATA is on $fstype; set BENCH_DIR to a folder on a disk" >&2; exit 1 ;;
esac
echo "data folder: $DATA ($fstype, $(df -h --output=avail "$DATA" | tail -1 | tr -d ' ') free)"

WORK=$(mktemp -d "$DATA/run-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
RESULTS=$WORK/results
: >"$RESULTS"

# measure LABEL SIZE ROUND OUTFILE COMMAND...: wall time, processor time
# (user + system) and peak RSS of COMMAND, its standard output sent to
# OUTFILE. The processor time leaves out the waits for writeback that the
# kernel imposes on whoever writes at the time; on a virtual machine it still
# takes in the host backing page-cache memory on first touch.
#
# Every command starts from the same memory: earlier writes flushed, then a
# file the size of the source written and removed unflushed. On a virtual
# machine that hands freed memory back to its host, memory freed a moment ago
# is quick to take again and memory freed seconds ago is slow; without this
# the first command after a set was written paid for the memory that set took
# (1.0-1.6 s against 0.35-0.40 s for a 2 GiB join, whichever ran first).
measure() {
  local label=$1 size=$2 round=$3 out=$4
  shift 4
  sync
  cat "$PRIME_FROM" >"$WORK/prime"
  rm -f "$WORK/prime"
  local t0 t1
  t0=$(date +%s%N)
  if ! /usr/bin/time -f "%U %S %M" -o "$WORK/usage" "$@" >"$out" 2>"$WORK/stderr"; then
    cat "$WORK/stderr" >&2
    echo "bench: '$*' failed" >&2
    exit 1
  fi
  t1=$(date +%s%N)
  local user sys rss
  read -r user sys rss < <(tail -1 "$WORK/usage")
  echo "$size|$label|$round|$(( (t1 - t0) / 1000 ))|$user|$sys|$rss" >>"$RESULTS"
}

same() {
  cmp -s "$1" "$2" || { echo "bench: $2 differs from $1" >&2; exit 1; }
}

# pair ROUND A... -- B...: runs the two measured commands, one after the
# other, in an order that alternates from round to round.
pair() {
  local r=$1
  shift
  local a=() b=()
  while [ "$1" != -- ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  if [ $((r % 2)) = 1 ]; then "${a[@]}"; "${b[@]}"; else "${b[@]}"; "${a[@]}"; fi
}

# Every timed command starts from the same files on disk and in memory: the
# source, the set it reads if any, nothing else. Each removes what it wrote
# (after checking it) before the next runs, so none pays for memory or disk
# blocks that an earlier one left taken.
split_cv() { measure "carvex split" "$1" "$2" /dev/null "$CLI" split "$3" --size 100MB --dest "$4/c.000"; rm -f "$4"/c.*; }
split_nc() { measure "carvex split --no-checksum" "$1" "$2" /dev/null "$CLI" split "$3" --size 100MB --no-checksum --dest "$4/c.000"; rm -f "$4"/c.*; }
sha_ref() { measure "sha256sum" "$1" "$2" /dev/null sha256sum "$3"; }
ssl_ref() { measure "openssl dgst -sha256" "$1" "$2" /dev/null openssl dgst -sha256 "$3"; }
verify_cv() { measure "carvex verify" "$1" "$2" /dev/null "$CLI" verify "$4/c.000"; }
# The same set with its recovery files put aside: the pieces' digests alone,
# without the check of the recovery blocks that tells what they can rebuild.
verify_sums() {
  mkdir -p "$4/aside"; mv "$4"/c*.par2 "$4/aside/"
  measure "carvex verify, no recovery files" "$1" "$2" /dev/null "$CLI" verify "$4/c.000"
  mv "$4"/aside/* "$4/"
}
split_gnu() { measure "$5" "$1" "$2" /dev/null split -b "$PIECE" --numeric-suffixes=1 -a 3 "$3" "$4/g."; rm -f "$4"/g.*; }
sfx_cv() { measure "carvex sfx" "$1" "$2" /dev/null "$CLI" sfx "$3" --size 100MB --dest "$4/x.exe"; rm -f "$4"/x.*; }
sfx_nc() { measure "carvex sfx --no-checksum" "$1" "$2" /dev/null "$CLI" sfx "$3" --size 100MB --no-checksum --dest "$4/x.exe"; rm -f "$4"/x.*; }
splice_cv() { measure "carvex splice" "$1" "$2" /dev/null "$CLI" splice "$4/c.000" --dest "$4/out"; same "$3" "$4/out"; rm -f "$4/out"; }
splice_nv() { measure "carvex splice --no-verify" "$1" "$2" /dev/null "$CLI" splice "$4/c.000" --no-verify --dest "$4/out"; same "$3" "$4/out"; rm -f "$4/out"; }
cat_plain() { measure "cat" "$1" "$2" "$4/out" cat "$4"/g.[0-9][0-9][0-9]; same "$3" "$4/out"; rm -f "$4/out"; }
extract_cv() { measure "carvex extract" "$1" "$2" /dev/null "$CLI" extract "$4/x.exe" --dest "$4/out"; same "$3" "$4/out"; rm -f "$4/out"; }
extract_nv() { measure "carvex extract --no-verify" "$1" "$2" /dev/null "$CLI" extract "$4/x.exe" --no-verify --dest "$4/out"; same "$3" "$4/out"; rm -f "$4/out"; }
# The self-extracting set's pieces, image and trailer included: the same
# bytes as the extract reads.
cat_sfx() { measure "cat (sfx pair)" "$1" "$2" "$4/out" cat "$4/x.exe" "$4"/x.[0-9][0-9][0-9]; rm -f "$4/out"; }
# Recovery files: writing two blocks beside the set; a join that rebuilds a
# lost piece on its way; repair of two lost pieces (checked against copies of
# them); and memory with the largest pieces and four blocks.
split_rc() { measure "carvex split --recovery 2" "$1" "$2" /dev/null "$CLI" split "$3" --size 100MB --recovery 2 --dest "$4/c.000"; rm -f "$4"/c.*; }
splice_rb() {
  mv "$4/c.001" "$4/keep.001"
  measure "carvex splice, 1 rebuilt" "$1" "$2" /dev/null "$CLI" splice "$4/c.000" --dest "$4/out"
  same "$3" "$4/out"; rm -f "$4/out"; mv "$4/keep.001" "$4/c.001"
}
repair_r2() {
  mv "$4/c.001" "$4/keep.001"; mv "$4/c.002" "$4/keep.002"
  measure "carvex repair, 2 pieces" "$1" "$2" /dev/null "$CLI" repair "$4/c.000"
  same "$4/keep.001" "$4/c.001"; same "$4/keep.002" "$4/c.002"; rm -f "$4"/keep.*
}
split_r4_650() { measure "carvex split 650MB --recovery 4" "$1" "$2" /dev/null "$CLI" split "$3" --size 650MB --recovery 4 --dest "$4/b.000"; rm -f "$4"/b.*; }
cp_ref() { measure "cp" "$1" "$2" /dev/null cp "$3" "$4/out"; same "$3" "$4/out"; rm -f "$4/out"; }

round() {
  local size=$1 r=$2 src=$3 d=$WORK/r
  mkdir -p "$d"
  local args=("$size" "$r" "$src" "$d")

  # With checksums (the default) against hashing the source alone; without
  # them against the standard tools, as before.
  pair "$r" split_cv "${args[@]}" -- sha_ref "${args[@]}"
  pair "$r" split_nc "${args[@]}" -- split_gnu "${args[@]}" "GNU split"

  pair "$r" split_rc "${args[@]}" -- split_cv "${args[@]}"
  split_r4_650 "${args[@]}"

  # The sets the joins read, written untimed, with their checksum file and
  # recovery files (which a whole set's join leaves alone).
  "$CLI" split "$src" --size 100MB --recovery 2 --dest "$d/c.000" 2>/dev/null
  split -b "$PIECE" --numeric-suffixes=1 -a 3 "$src" "$d/g."
  pair "$r" splice_cv "${args[@]}" -- sha_ref "${args[@]}"
  pair "$r" splice_nv "${args[@]}" -- cat_plain "${args[@]}"
  pair "$r" verify_cv "${args[@]}" -- ssl_ref "${args[@]}"
  pair "$r" verify_sums "${args[@]}" -- ssl_ref "${args[@]}"
  pair "$r" splice_rb "${args[@]}" -- splice_cv "${args[@]}"
  pair "$r" repair_r2 "${args[@]}" -- splice_cv "${args[@]}"
  rm -f "$d"/c.* "$d"/g.*

  pair "$r" sfx_cv "${args[@]}" -- sha_ref "${args[@]}"
  pair "$r" sfx_nc "${args[@]}" -- split_gnu "${args[@]}" "GNU split (sfx pair)"

  "$CLI" sfx "$src" --size 100MB --dest "$d/x.exe" 2>/dev/null
  pair "$r" extract_cv "${args[@]}" -- sha_ref "${args[@]}"
  pair "$r" extract_nv "${args[@]}" -- cat_sfx "${args[@]}"
  rm -f "$d"/x.*

  cp_ref "${args[@]}"
}

# 5,120 pieces of 10 KB (50 MiB): the cost of each piece, beside the copy.
small_split_cv() { measure "carvex split 10KB" "$1" "$2" /dev/null "$CLI" split "$3" --size 10KB --dest "$4/c.000"; rm -f "$4"/c.* "$4"/c[0-9][0-9][0-9][0-9]; }
small_split_nc() { measure "carvex split 10KB --no-checksum" "$1" "$2" /dev/null "$CLI" split "$3" --size 10KB --no-checksum --dest "$4/c.000"; rm -f "$4"/c.* "$4"/c[0-9][0-9][0-9][0-9]; }
small_split_gnu() { measure "GNU split" "$1" "$2" /dev/null split -b 10240 --numeric-suffixes=1 -a 4 "$3" "$4/g."; rm -f "$4"/g.*; }
small_splice_cv() { measure "carvex splice 10KB" "$1" "$2" /dev/null "$CLI" splice "$4/c.000" --dest "$4/out"; same "$3" "$4/out"; rm -f "$4/out"; }
small_splice_nv() { measure "carvex splice 10KB --no-verify" "$1" "$2" /dev/null "$CLI" splice "$4/c.000" --no-verify --dest "$4/out"; same "$3" "$4/out"; rm -f "$4/out"; }
small_cat() { measure "cat" "$1" "$2" "$4/out" cat "$4"/g.[0-9][0-9][0-9][0-9]; same "$3" "$4/out"; rm -f "$4/out"; }

small_round() {
  local size=$1 r=$2 src=$3 d=$WORK/r
  mkdir -p "$d"
  local args=("$size" "$r" "$src" "$d")
  pair "$r" small_split_nc "${args[@]}" -- small_split_gnu "${args[@]}"
  pair "$r" small_split_cv "${args[@]}" -- small_split_gnu "${args[@]}"
  "$CLI" split "$src" --size 10KB --dest "$d/c.000" 2>/dev/null
  split -b 10240 --numeric-suffixes=1 -a 4 "$src" "$d/g."
  pair "$r" small_splice_nv "${args[@]}" -- small_cat "${args[@]}"
  pair "$r" small_splice_cv "${args[@]}" -- small_cat "${args[@]}"
  rm -f "$d"/c.* "$d"/c[0-9][0-9][0-9][0-9] "$d"/g.*
}

for entry in ${SIZES-512MiB:536870912 2GiB:2147483648}; do
  size=${entry%%:*}
  bytes=${entry#*:}
  src=$WORK/source-$size
  echo "creating $size of random bytes..."
  head -c "$bytes" /dev/urandom >"$src"
  PRIME_FROM=$src
  for r in $(seq 1 "$ROUNDS"); do
    echo "  $size round $r/$ROUNDS"
    round "$size" "$r" "$src"
  done
  rm -f "$src"
done

if [ "${SMALL:-1}" != 0 ]; then
  size="5120x10KB"
  src=$WORK/source-small
  head -c $((5120 * 10240 - 100)) /dev/urandom >"$src"
  PRIME_FROM=$src
  for r in $(seq 1 "$ROUNDS"); do
    echo "  $size round $r/$ROUNDS"
    small_round "$size" "$r" "$src"
  done
  rm -f "$src"
fi

echo
echo "carvex-cli against the standard tools, $ROUNDS interleaved rounds per size"
echo "(wall and cpu = user + system, in seconds, and peak RSS in MiB: median [min-max];"
echo " ratios of wall times, taken round by round: median [min-max]; the hashing"
echo " commands also against openssl dgst -sha256 of the source in the same round)"
awk -F'|' -v pairs="carvex split=sha256sum;carvex splice=sha256sum;carvex sfx=sha256sum;carvex extract=sha256sum;carvex verify=openssl dgst -sha256;carvex verify, no recovery files=openssl dgst -sha256;carvex split --no-checksum=GNU split;carvex splice --no-verify=cat;carvex sfx --no-checksum=GNU split (sfx pair);carvex extract --no-verify=cat (sfx pair);carvex split 10KB=GNU split;carvex split 10KB --no-checksum=GNU split;carvex splice 10KB=cat;carvex splice 10KB --no-verify=cat;carvex split --recovery 2=carvex split;carvex splice, 1 rebuilt=carvex splice;carvex repair, 2 pieces=carvex splice" -v hashing="carvex split;carvex splice;carvex sfx;carvex extract;carvex verify;carvex verify, no recovery files;sha256sum" '
  function sortv(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
  }
  function median(a, n) { sortv(a, n); return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
  # Summary of the values v[1..n] as "median [min-max]" with format f.
  function summary(v, n, f,   m) { m = median(v, n); return sprintf(f " [" f "-" f "]", m, v[1], v[n]) }
  # Ratio of op a to op b in each round of size s.
  function ratios(s, a, b,   n, r) {
    n = 0
    for (r = 1; r <= rounds[s]; r++) if ((s, a, r) in t && (s, b, r) in t) rr[++n] = t[s, a, r] / t[s, b, r]
    return n ? summary(rr, n, "%.2f") : "-"
  }
  {
    s = $1; label = $2; r = $3
    t[s, label, r] = $4 / 1e6; c[s, label, r] = $5 + $6; m[s, label, r] = $7 / 1024
    if (r > rounds[s]) rounds[s] = r
    if (!((s, label) in seen)) { seen[s, label] = 1; order[s, ++nops[s]] = label }
    if (!(s in sseen)) { sseen[s] = 1; sizes[++nsizes] = s }
  }
  END {
    np = split(pairs, pl, ";")
    for (k = 1; k <= np; k++) { split(pl[k], ab, "="); ref[ab[1]] = ab[2] }
    nh = split(hashing, hl, ";")
    for (k = 1; k <= nh; k++) hashes[hl[k]] = 1
    for (si = 1; si <= nsizes; si++) {
      s = sizes[si]
      printf "\n%s\n%-32s %-18s %-18s %-15s %-44s %-18s %-18s\n", s, "command", "wall s", "cpu s", "peak RSS MiB", "ratio to its pair", "ratio to cp", "ratio to openssl"
      for (k = 1; k <= nops[s]; k++) {
        op = order[s, k]
        n = 0; for (r = 1; r <= rounds[s]; r++) if ((s, op, r) in t) tv[++n] = t[s, op, r]
        ts = summary(tv, n, "%.2f")
        n = 0; for (r = 1; r <= rounds[s]; r++) if ((s, op, r) in c) cv[++n] = c[s, op, r]
        cs = summary(cv, n, "%.2f")
        n = 0; for (r = 1; r <= rounds[s]; r++) if ((s, op, r) in m) mv[++n] = m[s, op, r]
        ms = summary(mv, n, "%.1f")
        pr = (op in ref) ? ratios(s, op, ref[op]) " vs " ref[op] : ""
        cr = op != "cp" ? ratios(s, op, "cp") : ""
        hr = (op in hashes) ? ratios(s, op, "openssl dgst -sha256") : ""
        printf "%-32s %-18s %-18s %-15s %-44s %-18s %-18s\n", op, ts, cs, ms, pr, cr, hr
      }
    }
  }' "$RESULTS"
