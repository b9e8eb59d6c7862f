#!/usr/bin/env bash
# Rounds of a PUT of a 500-item configuration followed by its GET, against kovra-service over loopback.
# Usage: [CONNECTIONS=1] run.sh PATH/TO/kovra-service [REQUESTS]
set -euo pipefail
service=${1:?path to kovra-service}
requests=${2:-1000}
connections=${CONNECTIONS:-1}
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

# Values shaped like EncryptedValue: base64 of IV, a 32-byte value and the tag.
make_body() {
  local salt=$1 i sep=""
  printf '{"items":['
  for i in $(seq 0 499); do
    printf '%s{"id":"00000000-0000-4000-8000-%012d","name":"VARIABLE_%03d","value":"%s%058d","sensitive":%s,"position":%d,"category":"Group %d"}' \
      "$sep" "$i" "$i" "$salt" "$i" "$([ $((i % 3)) -eq 0 ] && echo true || echo false)" "$i" "$((i % 10))"
    sep=","
  done
  printf ']}'
}
make_body A >"$work/a.json"
make_body B >"$work/b.json"
path="/projects/$project/config"
curl -s -f -o /dev/null -X PUT -H "$auth" -H 'Content-Type: application/json' --data-binary @"$work/a.json" "$base$path"

# Each client makes REQUESTS / 2 rounds of a PUT followed by a GET.
"$here/put_get.py" "$base" "$token" "$path" "$work/a.json" "$work/b.json" $((requests / 2 / connections)) "$connections"
