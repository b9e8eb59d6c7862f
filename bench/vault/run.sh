#!/usr/bin/env bash
# Times opening and saving a vault file and the snapshot key derivation beside Debian's `age` and
# `argon2` tools, on the same inputs with the same work factors, in one run. Prints tables of alternated runs
# and the peak memory of one save.
# Usage: bench/vault/run.sh [path to kovra_vault_bench_tool]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tool=$(realpath "${1:-build/bench/vault/kovra_vault_bench_tool}")
runs=${2:-10}
compare="$here/compare.py $runs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

key=kovra-bench-snapshot-key-0123456  # 32 bytes: the raw snapshot key doubles as age's passphrase
salt=kovra-bench-salt-0123456789abcde  # 32 bytes, as the salt file holds
head -c 4096 /dev/urandom >"$work/plain"
typed="$here/type_passphrase.py $key"  # age reads passphrases from the terminal; both sides run under it

# The pairs run twice: with huge pages as the machine offers them (age's Go runtime asks for them,
# and so does our scrypt), and with huge pages switched off for both sides.
"$tool" save 19 "$key" "$work/v19.hold" "$work/plain"
tail -c +8 "$work/v19.hold" >"$work/v19.age"
for pages in "as offered" off; do
  wrap=""
  [ "$pages" = off ] && wrap="$here/no_huge_pages.py"
  echo "## save: seal a vault file at work factor 18, the only one age -p writes (huge pages $pages)"
  $compare "kovra save" "$wrap $typed $tool save 18 $key $work/v18.hold $work/plain" \
    "age -p" "rm -f $work/a18.age && $wrap $typed age -p -o $work/a18.age $work/plain"
  echo "## open: read a work factor 19 vault file; age reads the same bytes after the 7-byte header (huge pages $pages)"
  $compare "kovra open" "$wrap $typed $tool open $key $work/v19.hold" \
    "age -d" "$wrap $typed age -d -o /dev/null $work/v19.age"
done

echo "## key derivation: Argon2id, 19456 KiB, 2 passes, 1 lane, 32 bytes"
test "$("$tool" derive password "$salt")" = "$(printf password | argon2 "$salt" -id -k 19456 -t 2 -p 1 -l 32 -r)"
$compare "kovra derive" "$tool derive password $salt" \
  "argon2" "printf password | argon2 $salt -id -k 19456 -t 2 -p 1 -l 32 -r"

echo "## peak memory of one save at work factor 19 (KiB)"
/usr/bin/time -f "%M" "$tool" save 19 "$key" "$work/peak.hold" "$work/plain" 2>&1
