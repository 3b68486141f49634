#!/usr/bin/env bash
# Load and faults through the real web server and the real database server.
#
#   bench/site_load.sh [REQUESTS] [CLIENTS]      (defaults: 2000 requests, 8 clients)
#
# Phase 1: REQUESTS requests through lighttpd, CLIENTS at a time: mostly right
# logins, a few wrong ones (spread over names and time, so that the server's
# failed-login throttle stays out of the way; the script reports whether it
# struck), and malformed requests (bad %-escapes, overlong user names and
# passwords, empty bodies, other paths). Every answer must be well-formed and
# carry exactly the body its request calls for, none may be lost, and
# afterwards no CGI process is left and the database's attachment count is
# back where it started.
# Phase 2: right logins while the Firebird server is stopped in the middle:
# every answer is the main page or the message page with the database's error
# text, none hangs; after a restart logins work again.
#
# Builds nemvoweb in build/site-load (configured for this run), or uses
# NEMVO_LOAD_PROGRAM with the configuration file it was built to read,
# NEMVO_LOAD_CONFIG (a file this script may overwrite). Phase 2 runs only when
# this script started the Firebird server itself (it will not stop a server
# that others use). Stops and removes everything it started.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
requests=${1:-2000}
clients=${2:-8}
export NEMVO_FB_PORT=${NEMVO_FB_PORT:-3050}
fb=$root/scripts/firebird.sh
build=$root/build/site-load
run=$build/run
db_path=$("$fb" data-dir)/nemvo-load/load.fdb
load_user=nemvo_load
load_password='L0ad=test&go'

say() { printf '%s\n' "$*" >&2; }
die() { say "site_load: $*"; exit 1; }
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

port=${NEMVO_LOAD_PORT:-18600}
while port_open "$port"; do port=$((port + 1)); done
public="http://127.0.0.1:$port"

if [ -n "${NEMVO_LOAD_PROGRAM:-}" ]; then
  program=$NEMVO_LOAD_PROGRAM
  config=${NEMVO_LOAD_CONFIG:?NEMVO_LOAD_CONFIG: the configuration file $NEMVO_LOAD_PROGRAM reads}
  public=${NEMVO_LOAD_PUBLIC:-http://localhost}
else
  config=$run/Nemvo.Config
  say "== Building nemvoweb in $build"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DNEMVO_BUILD_TESTS=OFF \
    -DNEMVO_CONFIG_PATH="$config" -DNEMVO_PUBLIC_WEB_SERVER="$public" >/dev/null
  cmake --build "$build" --target nemvoweb -j2 >/dev/null
  program=$build/src/main/nemvoweb
fi

# --- Servers ---------------------------------------------------------------------

fb_started=0
site_started=0
cleanup() {
  trap - EXIT INT TERM
  [ $site_started -eq 0 ] || "$root/scripts/site-server.sh" stop "$run" || true
  if port_open "$NEMVO_FB_PORT"; then
    "$fb" drop-user "$load_user" >/dev/null 2>&1 || true
    "$fb" drop-db "$db_path" || true
  fi
  [ $fb_started -eq 0 ] || "$fb" stop || true
  rm -rf "${work:-}"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if ! port_open "$NEMVO_FB_PORT"; then
  export NEMVO_FB_LEASE=site-load NEMVO_FB_LEASE_PID=$$
  fb_started=1
fi
"$fb" start
"$fb" create-db "$db_path" 3
"$fb" create-user "$load_user" "$load_password"
dbsuporte=$("$fb" url "$db_path")

rm -rf "$run"
mkdir -p "$run/htdocs" "$run/cgi-bin" "$run/templates" "$(dirname "$config")"
cp site/htdocs/index.html "$run/htdocs/"
scripts/site-images.sh "$run/htdocs/nemvoweb_images"
cp site/templates/main.html "$run/templates/main.html"
ln -s "$program" "$run/cgi-bin/nemvoweb"
printf '[Nemvo.FrameWork]\nDBSuporte=%s\nMainHTML=%s\n' "$dbsuporte" "$run/templates/main.html" > "$config"
chmod -R a+rX "$run" "$config"
site_started=1
scripts/site-server.sh start "$run" "$port" "$config" "$run/templates/main.html"
main_url="http://127.0.0.1:$port/cgi-bin/nemvoweb/main"

# --- Expected answers ------------------------------------------------------------

work=$(mktemp -d)
chmod 755 "$work"
export NEMVO_SITE_RUN=$run NEMVO_SITE_CONFIG=$config NEMVO_SITE_TEMPLATE=$run/templates/main.html
export NEMVO_SITE_PUBLIC=$public NEMVO_TEST_USER=$load_user NEMVO_TEST_PASSWORD=$load_password
export NEMVO_TEST_DB=$dbsuporte NEMVO_TEST_DB_PATH=$db_path NEMVO_FIREBIRD_SCRIPT=$fb
echo "$port" > "$run/port"
(
  dest=$work   # the library keeps its own scratch directory in $work
  # shellcheck source=../tests/site/site_lib.sh
  source tests/site/site_lib.sh
  expected_main_page > "$dest/main.page"
  expected_message_page "$rejected_text" > "$dest/rejected.page"
  message_head > "$dest/message.head"
  message_tail > "$dest/message.tail"
)
export work main_url load_user load_password

# send ID KIND: sends one request of that kind, keeps its head and body in
# $work/rID.head and .body and appends "ID KIND HTTP-STATUS SECONDS" to
# $work/sent. Judging the answers waits until the load is over, so that it
# takes no processor time from the servers while they are measured.
send() {
  local id=$1 kind=$2 url=$main_url out
  local -a args
  case $kind in
    right|fault) args=(--data-urlencode "u=$load_user" --data-urlencode "p=$load_password") ;;
    wrongpw)    args=(--data-urlencode "u=$load_user" --data-urlencode "p=wrong-$id") ;;
    wronguser)  args=(--data-urlencode "u=nemvo_nobody_$(( id / 100 % 10 ))" --data-urlencode "p=x") ;;
    badescape)  args=(--data "u=%zz&p=x") ;;
    cutescape)  args=(--data "u=x&p=abc%4") ;;
    longuser)   args=(--data "u=$(printf 'u%.0s' {1..40})&p=x") ;;
    longpw)     args=(--data "u=$load_user&p=$(printf 'p%.0s' {1..300})") ;;
    emptybody)  args=(--data "") ;;
    otherpath)  args=(--data "u=$load_user&p=x"); url=${main_url%/main}/other ;;
  esac
  out=$(curl -s --max-time 60 -o "$work/r$id.body" -D "$work/r$id.head" -w '%{http_code} %{time_total}' \
    "${args[@]}" "$url") || out="000 60"
  printf '%s %s %s\n' "$id" "$kind" "$out" >> "$work/sent"
}
export -f send

# judge: reads the lines of $work/sent and writes to $work/results
# "ID KIND VERDICT HTTP-STATUS SECONDS [MESSAGE]", VERDICT being ok, bad or,
# for a login while the database server is down, dberror.
judge() {
  local id kind code secs body head line verdict msg size len ctype
  local hs ts
  hs=$(stat -c %s "$work/message.head"); ts=$(stat -c %s "$work/message.tail")
  while read -r id kind code secs; do
    body=$work/r$id.body head=$work/r$id.head
    verdict=bad msg="" len="" ctype=""
    size=$(stat -c %s "$body" 2>/dev/null || echo 0)
    while IFS= read -r line; do
      line=${line%$'\r'}
      case ${line,,} in
        content-length:*) len=${line#*: } ;;
        content-type:*) ctype=${line#*: } ;;
      esac
    done < <(cat "$head" 2>/dev/null)
    if [ "$kind" = otherpath ]; then
      [ "$code" = 500 ] && verdict=ok
    elif [ "$code" = 200 ] && [ "$ctype" = text/html ] && [ "$len" = "$size" ]; then
      if cmp -s "$body" "$work/main.page"; then
        msg="(main page)"
      elif [ "$size" -ge $((hs + ts)) ] && cmp -s -n "$hs" "$body" "$work/message.head" &&
           cmp -s -i "$((size - ts)):0" "$body" "$work/message.tail"; then
        msg=$(tail -c +$((hs + 1)) "$body" | head -c $((size - hs - ts)) | tr '\r\n' '  ' | iconv -f ISO-8859-1 -t UTF-8)
        [ -n "$msg" ] || msg="(empty message)"
      else
        msg="(not a page of the site)"
      fi
      case $kind in
        right|fault) [ "$msg" = "(main page)" ] && verdict=ok ;;
        wrongpw|wronguser) cmp -s "$body" "$work/rejected.page" && verdict=ok ;;
        badescape) [[ $msg == "Invalid URL encoded character"* ]] && verdict=ok ;;
        cutescape) [[ $msg == "Error decoding URL style"* ]] && verdict=ok ;;
        longuser|longpw|emptybody)
          [[ $msg != "("* ]] && verdict=ok ;;
      esac
      # With the database server stopped: the database's own error text.
      if [ "$kind" = fault ] && [ $verdict = bad ] && [[ $msg != "("* && $msg != "Usuário/Senha inválidos" ]]; then
        verdict=dberror
      fi
    fi
    rm -f "$body" "$head"
    printf '%s %s %s %s %s %s\n' "$id" "$kind" "$verdict" "$code" "$secs" "$msg"
  done < "$work/sent" > "$work/results"
}

# The request mix, spread evenly: wrong logins 1 in 100 (ten names, each
# failing twice, far apart), a wrong password for the real user 1 in 250,
# malformed requests 1 in 10 (an empty body, which reaches the database with
# an empty user name, 1 in 500).
mix() {
  local i
  local -a malformed=(badescape cutescape longuser longpw otherpath)
  for ((i = 0; i < requests; i++)); do
    if ((i % 500 == 499)); then echo "$i emptybody"
    elif ((i % 250 == 125)); then echo "$i wrongpw"
    elif ((i % 100 == 50)); then echo "$i wronguser"
    elif ((i % 10 == 3)); then echo "$i ${malformed[i / 10 % 5]}"
    else echo "$i right"
    fi
  done
}

cgi_children() { pgrep -P "$(cat "$run/lighttpd.pid")" || true; }
stats() {  # KIND... : count, median, 95th percentile and maximum time
  awk -v kinds=" $* " 'index(kinds, " " $2 " ") { print $5 }' "$work/results" | sort -n |
    awk '{ t[NR] = $1 } END { if (NR) printf "%5d   %6.3f  %6.3f  %6.3f\n", NR, t[int((NR + 1) / 2)], t[int(NR * 0.95 + 0.999)], t[NR]; else print "    0" }'
}

# --- Phase 1 -------------------------------------------------------------------------

attachments_before=$("$fb" attachments "$db_path")
say "== Phase 1: $requests requests, $clients clients (attachments before: $attachments_before)"
: > "$work/sent"
start=$(date +%s.%N)
mix | xargs -P "$clients" -L 1 bash -c 'send "$@"' _
elapsed=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
judge

answered=$(wc -l < "$work/results")
bad=$(awk '$3 != "ok"' "$work/results" | wc -l)
sleep 0.5
left_cgi=$(cgi_children | wc -l)
for _ in $(seq 50); do
  attachments_after=$("$fb" attachments "$db_path")
  [ "$attachments_after" -le "$attachments_before" ] && break
  sleep 0.1
done
throttled=$(awk '($2 == "wrongpw" || $2 == "wronguser" || $2 == "emptybody") && $5 >= 7' "$work/results" | wc -l)

printf '\nPhase 1: %d requests in %.1f s (%.1f requests/s), %d clients\n' "$answered" "$elapsed" \
  "$(awk -v n="$answered" -v t="$elapsed" 'BEGIN { print n / t }')" "$clients"
echo   "  kind              count  median     p95     max  (seconds)"
for k in right "wrongpw wronguser" "badescape cutescape" "longuser longpw" emptybody otherpath; do
  printf '  %-16s %s' "$k" "$(stats $k)"; echo
done
echo "  answers lost: $((requests - answered)); wrong answers: $bad"
echo "  CGI processes left: $left_cgi; attachments: $attachments_before before, $attachments_after after"
echo "  failed logins answered after 7 s or more (the server's throttle): $throttled"
awk '$3 != "ok"' "$work/results" | head -n 10 | sed 's/^/  BAD: /'
phase1_ok=1
[ "$answered" -eq "$requests" ] && [ "$bad" -eq 0 ] && [ "$left_cgi" -eq 0 ] &&
  [ "$attachments_after" -le "$attachments_before" ] || phase1_ok=0

# --- Phase 2 -------------------------------------------------------------------------

phase2_ok=1
if [ $fb_started -eq 0 ]; then
  echo
  echo "Phase 2 skipped: the Firebird server was already running (started by someone else)."
else
  say "== Phase 2: the database server stopped in the middle of 400 right logins"
  : > "$work/sent"
  seq 0 399 | sed 's/$/ fault/' | xargs -P "$clients" -L 1 bash -c 'send "$@"' _ &
  load=$!
  while [ "$(wc -l < "$work/sent")" -lt 100 ] && kill -0 "$load" 2>/dev/null; do sleep 0.05; done
  stop_start=$(date +%s.%N)
  "$fb" stop
  stop_secs=$(awk -v a="$stop_start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  # Another test run may have taken hold of the server meanwhile; then it stays.
  port_open "$NEMVO_FB_PORT" && held=1 || held=0
  wait "$load"
  judge
  answered=$(wc -l < "$work/results")
  ok=$(awk '$3 == "ok"' "$work/results" | wc -l)
  dberror=$(awk '$3 == "dberror"' "$work/results" | wc -l)
  slowest=$(awk '{ print $5 }' "$work/results" | sort -n | tail -n1)
  echo
  echo "Phase 2: 400 right logins, the server stopped after about 100 (stopping took $stop_secs s)"
  echo "  main page: $ok; message page with the database's error: $dberror; other: $((answered - ok - dberror)); lost: $((400 - answered))"
  echo "  slowest answer: $slowest s"
  echo "  database error texts seen:"
  awk '$3 == "dberror" { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' "$work/results" | sort | uniq -c | sed 's/^/    /'
  awk '$3 == "bad"' "$work/results" | head -n 10 | sed 's/^/  BAD: /'
  left_cgi=$(cgi_children | wc -l)
  echo "  CGI processes left: $left_cgi"
  if [ $held -eq 1 ]; then
    echo "  the server kept running: another test run holds it; phase 2 is not conclusive"
    phase2_ok=0
  fi
  [ "$answered" -eq 400 ] && [ $((ok + dberror)) -eq 400 ] && [ "$dberror" -gt 0 ] && [ "$left_cgi" -eq 0 ] &&
    awk -v s="$slowest" 'BEGIN { exit !(s < 30) }' || phase2_ok=0

  "$fb" start
  : > "$work/sent"
  seq 0 19 | sed 's/$/ right/' | xargs -P "$clients" -L 1 bash -c 'send "$@"' _
  judge
  after=$(awk '$3 == "ok"' "$work/results" | wc -l)
  sleep 0.5
  attachments_after=$("$fb" attachments "$db_path")
  echo "  after the restart: $after of 20 right logins reach the main page; attachments: $attachments_after"
  [ "$after" -eq 20 ] && [ "$attachments_after" -le "$attachments_before" ] || phase2_ok=0
fi

echo
if [ $phase1_ok -eq 1 ] && [ $phase2_ok -eq 1 ]; then echo "site_load: PASS"; else echo "site_load: FAIL"; exit 1; fi
