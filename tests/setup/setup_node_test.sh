#!/usr/bin/env bash
# scripts/setup on a machine whose only node is older than the interface's tools need (Debian 12's is
# 18) must install the pinned Node.js, run npm ci with it and leave the build finding the same one; on
# a machine with a recent node it keeps that one. Each case runs a copy of scripts/ in a temporary
# tree, so the real tree's .tools and node_modules are never touched.
set -euo pipefail
source_root="$1"
real_node="$(readlink -f "$(command -v node)")"
npm_cli="$(readlink -f "$(command -v npm)")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
expect_equal() { [ "$2" = "$3" ] || fail "$1: expected '$3', got '$2'"; }

# The machine's programs without any Node.js: every entry of the PATH, the first of a name winning,
# minus node and its tools, and minus apt-get and sudo (the bin folders below refuse them).
mkdir "$work/system"
IFS=: read -ra path_dirs <<<"$PATH"
shopt -s nullglob
for ((i = ${#path_dirs[@]} - 1; i >= 0; i--)); do
  entries=("${path_dirs[i]}"/*)
  if ((${#entries[@]})); then ln -sf "${entries[@]}" "$work/system/"; fi
done
shopt -u nullglob
rm -f "$work/system/"{node,nodejs,npm,npx,corepack,apt-get,sudo}

# A tree holding scripts/, cmake/Node.cmake and two small packages where setup runs npm ci; each
# package's install script notes the node running it and the node npm itself runs under.
make_tree() {
  local tree="$1" package
  mkdir -p "$tree/cmake"
  cp -r "$source_root/scripts" "$tree/"
  cp "$source_root/cmake/Node.cmake" "$tree/cmake/"
  cat >"$tree/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(probe NONE)
include(cmake/Node.cmake)
execute_process(COMMAND ${KOVRA_WITH_NODE} node --version OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE)
file(WRITE ${CMAKE_BINARY_DIR}/node.txt "${KOVRA_NODE}\n${version}")
CMAKE
  for package in frontend tests/e2e; do
    mkdir -p "$tree/$package/dep"
    echo '{"name": "dep", "version": "1.0.0"}' >"$tree/$package/dep/package.json"
    cat >"$tree/$package/package.json" <<'JSON'
{"name": "probe", "version": "1.0.0", "private": true, "dependencies": {"dep": "file:dep"},
 "scripts": {"install": "node -e \"require('fs').writeFileSync('ran-with.txt', [process.version, process.execPath, process.env.npm_node_execpath].join('\\n'))\""}}
JSON
    cat >"$tree/$package/package-lock.json" <<'JSON'
{"name": "probe", "version": "1.0.0", "lockfileVersion": 3, "requires": true,
 "packages": {"": {"name": "probe", "version": "1.0.0", "hasInstallScript": true, "dependencies": {"dep": "file:dep"}},
              "dep": {"version": "1.0.0"}, "node_modules/dep": {"resolved": "dep", "link": true}}}
JSON
  done
}

# A bin folder first on the PATH: its node (old: a stub naming v18.19.0; recent: the machine's own), an
# npm that, like Debian's, runs npm-cli.js under the first node on the PATH, and apt-get and sudo that
# refuse.
make_bin() {
  local bin="$1" kind="$2" npm_node refused
  mkdir -p "$bin"
  if [ "$kind" = old ]; then
    printf '#!/bin/sh\necho v18.19.0\n' >"$bin/node"
    npm_node="$real_node" # the stub cannot run npm: a real node does, in place of the old one
  else
    ln -s "$real_node" "$bin/node"
    npm_node="$bin/node"
  fi
  {
    echo '#!/bin/sh'
    echo 'node="$(command -v node)"'
    printf '[ "$node" = %q ] && node=%q\n' "$bin/node" "$npm_node"
    printf 'exec "$node" %q "$@"\n' "$npm_cli"
  } >"$bin/npm"
  for refused in apt-get sudo; do
    printf '#!/bin/sh\necho "%s called: a Debian package is missing; run scripts/setup first" >&2\nexit 1\n' \
      "$refused" >"$bin/$refused"
  done
  chmod +x "$bin/node" "$bin/npm" "$bin/apt-get" "$bin/sudo"
}

# Runs setup in the tree under the given PATH, then checks that scripts/node-bin-dir, both npm ci runs
# and the build's configure step all name <expected dir>/node, of the expected version.
setup_and_check() {
  local tree="$1" path="$2" expected_dir="$3" expected_version="$4" package dir executable
  PATH="$path" "$tree/scripts/setup" || fail "scripts/setup failed"
  dir="$(PATH="$path" "$tree/scripts/node-bin-dir")"
  expect_equal "node-bin-dir" "$dir" "$expected_dir"
  expect_equal "version of the chosen node" "$("$dir/node" --version)" "$expected_version"
  executable="$(readlink -f "$dir/node")"
  for package in frontend tests/e2e; do
    [ -f "$tree/$package/ran-with.txt" ] || fail "npm ci in $package ran no install script with a real node"
    expect_equal "npm ci in $package" "$(cat "$tree/$package/ran-with.txt")" \
      "$(printf '%s\n%s\n%s' "$expected_version" "$executable" "$executable")"
  done
  PATH="$path" cmake -S "$tree" -B "$tree/build" >/dev/null || fail "configuring with cmake/Node.cmake failed"
  expect_equal "the build's node" "$(cat "$tree/build/node.txt")" "$(printf '%s\n%s' "$dir/node" "$expected_version")"
}

echo "== the only node is 18: setup installs the pinned one"
make_tree "$work/old"
make_bin "$work/old-bin" old
source "$work/old/scripts/lib/node.sh"
printf '%s\n%s\n' "$NODE_NEEDED" "$NODE_PINNED" | sort -V -C || fail "the pinned $NODE_PINNED is older than $NODE_NEEDED"
pinned_dir="$(node_pinned_bin_dir)"
[[ "$pinned_dir" == "$work/old/.tools/"* ]] || fail "the pinned node's folder $pinned_dir is outside the tree's .tools"
setup_and_check "$work/old" "$work/old-bin:$work/system" "$pinned_dir" "v$NODE_PINNED"

echo "== setup again: the installed node is kept"
installed="$(stat -c %i "$pinned_dir/node")"
PATH="$work/old-bin:$work/system" "$work/old/scripts/setup" || fail "scripts/setup failed the second time"
expect_equal "inode of the pinned node after a second setup" "$(stat -c %i "$pinned_dir/node")" "$installed"

echo "== a recent node on the machine: setup keeps it"
make_tree "$work/recent"
make_bin "$work/recent-bin" recent
setup_and_check "$work/recent" "$work/recent-bin:$work/system" "$work/recent-bin" "$("$real_node" --version)"
[ ! -e "$work/recent/.tools" ] || fail "setup installed a node although the machine's is recent"
echo "PASS"
