#!/usr/bin/env bash
# Builds the vault reader fuzz target with clang (libFuzzer, ASan, UBSan) and runs it for a bounded time.
# seeds/: a vault file sealed under the target's key (work factor 1), an encoded state and its compressed form.
# Usage: run_vault_reader_fuzz.sh <clang++> <source dir> <work dir> [seconds]
set -euo pipefail
clangxx=$1 src=$2 work=$3 seconds=${4:-20}
mkdir -p "$work"
"$clangxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src/src" $(pkg-config --cflags libsodium libcrypto) \
  "$src"/src/vault/{secret_memory,block_compression,vault_state,state_codec,scrypt,age_format,snapshot_file}.cpp \
  "$src"/src/file_io/{replace_file,system_error}.cpp \
  "$src/tests/fuzz/vault_reader_fuzz.cpp" \
  $(pkg-config --libs libsodium libcrypto) -o "$work/vault_reader_fuzz"
corpus="$work/corpus"
rm -rf "$corpus" && mkdir -p "$corpus" && cp "$src"/tests/fuzz/seeds/* "$corpus"/
# A reader that trusted a length or count would try to allocate far beyond these limits.
"$work/vault_reader_fuzz" -max_total_time="$seconds" -max_len=8192 -malloc_limit_mb=64 -rss_limit_mb=1024 \
  -timeout=10 -print_final_stats=1 "$corpus"
