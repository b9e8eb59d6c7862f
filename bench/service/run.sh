#!/usr/bin/env bash
# Saves of a 500-item configuration against kovra-service over loopback, beside their anchors (compare.py).
# Usage: run.sh PATH/TO/kovra-service PATH/TO/kovra_bench_sqlite_replace [PAIRS] [ROUNDS_PER_BATCH]
set -euo pipefail
service=${1:?path to kovra-service}
anchor=${2:?path to kovra_bench_sqlite_replace}
pairs=${3:-20}
rounds=${4:-5}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
port=$((20000 + RANDOM % 20000))
base="http://127.0.0.1:$port"

"$service" --port "$port" --db "$work/service.sqlite3" --access-token-lifetime 86400 >"$work/service.log" 2>&1 &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do curl -s -o /dev/null "$base/auth/login?app=kovra" && break; sleep 0.1; done

field() { grep -o "\"$1\":\"[^\"]*\"" | head -1 | cut -d'"' -f4; }
code=$(curl -s -d 'app=kovra&name=Bench&email=bench@example.com' "$base/auth/login" |
  grep -o 'id="linking-code">[^<]*' | cut -d'>' -f2)
token=$(curl -s -H 'Content-Type: application/json' -d "{\"code\":\"$code\"}" "$base/auth/exchange" | field accessToken)
auth="Authorization: Bearer $token"
org=$(curl -s -H "$auth" -H 'Content-Type: application/json' \
  -d '{"name":"Bench","encryptedOrganizationKey":"k","generalTeamEncryptedKey":"k","generalTeamUserEncryptedKey":"k"}' \
  "$base/organizations" | field id)
team=$(curl -s -H "$auth" "$base/teams?organizationId=$org" | field id)
project=$(curl -s -H "$auth" -H 'Content-Type: application/json' \
  -d "{\"name\":\"Bench\",\"organizationId\":\"$org\",\"teamId\":\"$team\",\"encryptedKey\":\"k\"}" \
  "$base/projects" | field id)

"$here/compare.py" "$base" "$token" "$project" "$work" "$anchor" "$pairs" "$rounds"
