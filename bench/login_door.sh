#!/usr/bin/env bash
# The door against many addresses: right logins of browsers that logged in
# before (device cookies) while password guessers attack from one, ten or a
# thousand addresses, side by side in one run, variants interleaved. nginx in
# front of the program's FastCGI pool (4 workers), the real Firebird server,
# the configuration the package installs (device cookies on), a test
# database, a right user and the sample template.
#
# Right logins: 12 browsers (127.0.0.11..22, one kept connection each, no
# pause), each logged in once before the attack and sending the cookie it
# was given (a cookie jar per connection). Beside them a browser without
# history (127.0.0.30) logs in with the right password every 200 ms: what it
# gets, and what it is told. Attackers pause 80 ms after each answer (at most
# 200 guesses a second from 16 connections):
#
#   base         right logins alone
#   botnet       16 connections rotating through 1,000 addresses
#                (127.1.0.0..127.1.3.231), 3 wrong passwords from each, the
#                right user's name
#   botnet-other the same with a name the database does not know
#   ten          10 addresses (127.0.0.66..75) x 4 connections, the right name
#   one          1 address (127.0.0.66) x 4 connections, the right name
#   botnet-fast  the botnet without its pause: as fast as it can (on a
#                2-processor machine this measures the processor; no goal)
#   cgi-base     right logins alone through Apache and the program as CGI
#   cgi-botnet   the botnet through Apache and CGI
#   office-on    right logins from one address, 8 at a time (like ab -c 8),
#                the default configuration (no device cookies), no attacker
#   office-off   the same with the throttle off (LoginFailures=0)
#
# The variants run in ROUNDS rounds of SECONDS each, their order rotating;
# each starts with a throttle record of its own and after the database
# server's guard has forgotten the previous one's failures (9 s). Figures
# per variant: right logins per second, their latency (median, 95th
# percentile, slowest), right logins answered anything but the main page;
# the browser without history's answers; the attacker's answers per second
# by kind; refused logins per second in the login log (the guesses that
# reached the database server); the Firebird server's processor time. Then
# the goals, and every distinct answer with its count.
#
#   bench/login_door.sh [SECONDS] [ROUNDS]    (defaults: 8 s, 2 rounds: about 7 minutes)
#
# Builds nemvoweb in build/bench-door and the load client
# (bench/login_attack.c). Runs a Firebird server of its own on 127.0.0.1
# (NEMVO_FB_PORT, default 3055: nothing may listen there), nginx, Apache
# and the pool, and stops and removes them all at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-8}
rounds=${2:-2}
workers=4
build=$root/build/bench-door
run=$build/run
config=$run/Nemvo.Config
fb=$root/scripts/firebird.sh
pool=$root/scripts/fastcgi-pool.sh
export NEMVO_FB_PORT=${NEMVO_FB_PORT:-3055}
export NEMVO_FB_STATE_DIR=/tmp/nemvo-firebird-$NEMVO_FB_PORT
export NEMVO_FB_LEASE="bench-door-$$" NEMVO_FB_LEASE_PID=$$
dbpath=/var/lib/firebird/3.0/data/nemvo-door/door.fdb
user=nemvo_door_admin
password=Door-right-1
other_user=nemvo_door_nobody
right_addrs=$(seq -s, -f '127.0.0.%g' 11 22)
fresh_addr=127.0.0.30
office_addr=127.0.0.40
attack1=127.0.0.66
attack10=$(seq -s, -f '127.0.0.%g' 66 75)
botnet=127.1.0.0,1000,3
variants=(base botnet botnet-other ten one botnet-fast cgi-base cgi-botnet office-on office-off)
# shellcheck source=../scripts/web-servers.sh
source scripts/web-servers.sh
# shellcheck source=bench_lib.sh
source bench/bench_lib.sh

say() { printf '%s\n' "$*" >&2; }
[[ $seconds =~ ^[0-9]+$ && $seconds -gt 0 && $rounds =~ ^[0-9]+$ && $rounds -gt 0 ]] ||
  { say "usage: bench/login_door.sh [SECONDS] [ROUNDS]"; exit 2; }
for tool in nginx apache2 curl cc; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] ||
    { say "login_door: $tool is missing: run scripts/install-deps.sh"; exit 1; }
done
if timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$NEMVO_FB_PORT" 2>/dev/null; then
  say "login_door: something listens on 127.0.0.1:$NEMVO_FB_PORT; choose another NEMVO_FB_PORT"
  exit 1
fi

say "== Building in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DNEMVO_BUILD_TESTS=OFF \
  -DNEMVO_CONFIG_PATH="$config" -DNEMVO_PUBLIC_WEB_SERVER=http://127.0.0.1:18493 >/dev/null
cmake --build "$build" --target nemvoweb -j2 >/dev/null
client=$build/login_attack
cc -O2 -Wall -Wextra -std=c11 -pthread -o "$client" bench/login_attack.c

tmp=$(mktemp -d)
fb_started=
cleanup() {
  trap - EXIT INT TERM
  ws_stop nginx "$run/nginx" || true
  ws_stop_site apache "$run" || true
  "$pool" stop "$run/pool" || true
  if [ -n "$fb_started" ]; then
    "$fb" drop-user "$user" >/dev/null 2>&1 || true
    "$fb" drop-db "$dbpath" >/dev/null 2>&1 || true
    rmdir "$(dirname "$dbpath")" 2>/dev/null || true
    "$fb" stop || true
    [ -e "$NEMVO_FB_STATE_DIR/server.pid" ] || rm -rf "$NEMVO_FB_STATE_DIR"
  fi
  rm -rf "$tmp" "$run"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fb_started=1
"$fb" start
"$fb" create-db "$dbpath" 3
"$fb" create-user "$user" "$password"
database=$("$fb" url "$dbpath")
fb_pid=$(cat "$NEMVO_FB_STATE_DIR/server.pid")

ws_stop nginx "$run/nginx"; ws_stop_site apache "$run" 2>/dev/null || true; "$pool" stop "$run/pool"
rm -rf "$run"
mkdir -p "$run/htdocs" "$run/nginx" "$run/state" "$run/cgi-bin"
cp site/htdocs/index.html "$run/htdocs/"
cp site/templates/main.html "$run/main.html"
cp "$build/src/main/nemvoweb" "$run/cgi-bin/nemvoweb"
sed 's/<#[^>]*>//g' "$run/main.html" >"$tmp/main.expected"
ws_is_root && chown "$(ws_user):" "$run/state"
chmod -R a+rX "$run"

# write_config [SETTING...]: the configuration the next requests read.
write_config() {
  printf '%s\n' "[Nemvo.FrameWork]" "DBSuporte=$database" "MainHTML=$run/main.html" "$@" >"$config.new"
  chmod a+r "$config.new"
  mv -f "$config.new" "$config"
}
# The package's configuration: device cookies on (the key shared by the pool
# and the CGI processes, both of the web server's account).
package_config() { write_config "LoginStateFile=$run/state/$1" LoginCookies=1 "LoginCookieKeyFile=$run/state/device-key"; }
package_config check
"$pool" start "$build/src/main/nemvoweb" "$run/pool" "$workers"
ws_localise site/nginx/nemvoweb-fastcgi.conf "$run/site.conf" /run/nemvoweb/nemvoweb.sock "$run/pool/nemvoweb.sock"
printf 'root "%s";\ninclude "%s";\n' "$run/htdocs" "$run/site.conf" >"$run/server.conf"
port=$(ws_free_port)
ws_start nginx "$run/nginx" "$port" "$run/server.conf"
NEMVO_SITE_PUBLIC=http://127.0.0.1:18493 ws_start_site apache "$run"
cgi_port=$(cat "$run/apache/port")

for p in "$port" "$cgi_port"; do
  curl -s --max-time 30 --data "u=$user&p=$password" -o "$tmp/first" "http://127.0.0.1:$p/cgi-bin/nemvoweb/main"
  cmp -s "$tmp/first" "$tmp/main.expected" || { say "login_door: the right login on $p does not answer the main page"; exit 1; }
done
sleep 9

fb_ticks() { awk '{ print $14 + $15 }' "/proc/$fb_pid/stat"; }
hz=$(getconf CLK_TCK)

# run_variant NAME ROUND: one variant's run; its answers in
# $tmp/NAME.ROUND.{right,fresh,attack}, its figures appended to
# $tmp/NAME.stats as "WALL_SECONDS FB_SECONDS LOG_REFUSED".
run_variant() {
  local name=$1 r=$2 p=$port log=$run/nginx/log/error.log attack=() right=(-a "$right_addrs" -c 1 -k) fresh=1
  case $name in
    base) ;;
    botnet) attack=(-R "$botnet" -c 16 -u "$user" -w 80) ;;
    botnet-other) attack=(-R "$botnet" -c 16 -u "$other_user" -w 80) ;;
    ten) attack=(-a "$attack10" -c 4 -u "$user" -w 80) ;;
    one) attack=(-a "$attack1" -c 4 -u "$user" -w 80) ;;
    botnet-fast) attack=(-R "$botnet" -c 16 -u "$user") ;;
    cgi-base) p=$cgi_port ;;
    cgi-botnet) p=$cgi_port attack=(-R "$botnet" -c 16 -u "$user" -w 80) ;;
    office-on | office-off) right=(-a "$office_addr" -c 8) fresh= ;;
  esac
  [ "$p" = "$port" ] || log=$run/apache/log/error.log
  case $name in
    office-on) write_config "LoginStateFile=$run/state/$name.$r" ;;
    office-off) write_config LoginFailures=0 ;;
    *) package_config "$name.$r" ;;
  esac
  local offset t0 c0 start pids=()
  offset=$(stat -c %s "$log")
  : >"$tmp/$name.$r.right"
  : >"$tmp/$name.$r.fresh"
  : >"$tmp/$name.$r.attack"
  # Together, once the browsers with history have logged in.
  start=$(awk -v t="$(date +%s.%N)" 'BEGIN { printf "%.3f", t + 1.5 }')
  "$client" -P "$p" "${right[@]}" -u "$user" -p "$password" -d "$seconds" -m "$tmp/main.expected" -S "$start" \
    >"$tmp/$name.$r.right" &
  pids+=($!)
  if [ -n "$fresh" ]; then
    "$client" -P "$p" -a "$fresh_addr" -c 1 -u "$user" -p "$password" -d "$seconds" -m "$tmp/main.expected" \
      -w 200 -S "$start" >"$tmp/$name.$r.fresh" &
    pids+=($!)
  fi
  if [ ${#attack[@]} -gt 0 ]; then
    "$client" -P "$p" "${attack[@]}" -p "wrong-guess" -d "$seconds" -m "$tmp/main.expected" -S "$start" \
      >"$tmp/$name.$r.attack" &
    pids+=($!)
  fi
  sleep 1.5
  c0=$(fb_ticks)
  t0=$(date +%s.%N)
  wait "${pids[@]}"
  local wall fbs refused
  wall=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }')
  fbs=$(awk -v a="$c0" -v b="$(fb_ticks)" -v hz="$hz" 'BEGIN { printf "%.2f", (b - a) / hz }')
  refused=$(tail -c +$((offset + 1)) "$log" | grep -c 'nemvoweb: login refused' || true)
  echo "$wall $fbs $refused" >>"$tmp/$name.stats"
  say "   $name: ${wall} s, Firebird ${fbs} s CPU, log: $refused refused"
}

n=${#variants[@]}
say "== $rounds rounds of $n variants, $seconds s each"
for r in $(seq 0 $((rounds - 1))); do
  say "-- round $((r + 1))"
  for j in $(seq 0 $((n - 1))); do
    v=${variants[$(((r + j) % n))]}
    # The server's guard forgets a name, and its count of all failures,
    # 8 s after the last failure.
    sleep 9
    run_variant "$v" "$r"
  done
done

# --- Figures ------------------------------------------------------------------------
total=$((seconds * rounds))
cat_role() { cat "$tmp/$1".*."$2"; }
count_kind() { cat_role "$1" "$2" | awk -F'\t' -v k="$3" '$5 == k { n++ } END { print n + 0 }'; }
per_s() { awk -v n="$1" -v s="$total" 'BEGIN { printf "%.1f", n / s }'; }
lat() {
  cat_role "$1" right | awk -F'\t' '{ print "x", $3 }' >"$tmp/lat"
  if [ -s "$tmp/lat" ]; then
    printf '%s %s %s' "$(bench_quantile "$tmp/lat" 0.5 1 0)" "$(bench_quantile "$tmp/lat" 0.95 1 0)" \
      "$(bench_quantile "$tmp/lat" 1 1 0)"
  else
    printf '%s %s %s' - - -
  fi
}
stat_sum() { awk -v c="$2" '{ s += $c } END { printf "%.2f", s }' "$tmp/$1.stats"; }
right_rate() { per_s "$(count_kind "$1" right main)"; }
# Anything but the main page, but for the odd 429 of the harness's nginx
# limit (a burst within one tick of its clock; counted apart).
right_failed() { cat_role "$1" right | awk -F'\t' '$5 != "main" && $5 != "limited" { n++ } END { print n + 0 }'; }
right_limited() { count_kind "$1" right limited; }
fb_cpu() { awk -v c="$(stat_sum "$1" 2)" -v w="$(stat_sum "$1" 1)" 'BEGIN { printf "%.0f%%", 100 * c / w }'; }
fresh_told() {
  cat_role "$1" fresh | awk -F'\t' '{ n[$5]++ } END { for (k in n) printf "%s %d, ", k, n[k] }' | sed 's/, $//'
}

printf '\n%d workers, %d rounds of %d s per variant, variants interleaved; user %s, unknown name %s.\n' \
  "$workers" "$rounds" "$seconds" "$user" "$other_user"
printf 'right: 12 browsers with a device cookie; med/p95/max ms: their latency; failed: anything but the main page\n'
printf '(nginx: the harness limit'"'"'s odd 429, counted apart).\n'
printf 'attacker answers per second: refused (the database), 429 and 503 (the program); reached: refused lines/s in the login log.\n\n'
printf '%-12s %8s %6s %6s %7s %6s %5s | %8s %6s %6s %6s | %7s %8s | %s\n' variant "right/s" med p95 max failed nginx \
  "refused" 429 503 other reached "Firebird" "browser without history (answers by kind)"
for v in "${variants[@]}"; do
  read -r med p95 max <<<"$(lat "$v")"
  other=$(cat_role "$v" attack | awk -F'\t' '$5 != "refused" && $5 != "throttled" && $5 != "deferred" { n++ } END { print n + 0 }')
  printf '%-12s %8s %6s %6s %7s %6s %5s | %8s %6s %6s %6s | %7s %8s | %s\n' "$v" "$(right_rate "$v")" "$med" "$p95" "$max" \
    "$(right_failed "$v")" "$(right_limited "$v")" "$(per_s "$(count_kind "$v" attack refused)")" "$(per_s "$(count_kind "$v" attack throttled)")" \
    "$(per_s "$(count_kind "$v" attack deferred)")" "$other" "$(per_s "$(stat_sum "$v" 3)")" "$(fb_cpu "$v")" \
    "$(fresh_told "$v")"
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 == 0) print "-"; else printf "%.3f", a / b }'; }
ok() { [ "$1" = 1 ] && echo ok || echo MISSED; }
printf '\nGoals (rate relative to the right logins alone; slowest minus theirs)\n'
goal() {
  local v=$1 b=$2 rr dm max bmax
  read -r _ _ max <<<"$(lat "$v")"
  read -r _ _ bmax <<<"$(lat "$b")"
  rr=$(ratio "$(right_rate "$v")" "$(right_rate "$b")")
  dm=$(awk -v a="$max" -v b="$bmax" 'BEGIN { printf "%.0f", a - b }')
  met=$(awk -v r="$rr" -v d="$dm" -v f="$(right_failed "$v")" 'BEGIN { print (r >= 0.90 && d <= 1000 && f == 0) ? 1 : 0 }')
  printf '%-12s rate %s  slowest %+6s ms  failed %s  (>= 0.90, none, <= +1000 ms) %s\n' "$v" "$rr" "$dm" \
    "$(right_failed "$v")" "$(ok "$met")"
}
for v in botnet botnet-other ten one; do goal "$v" base; done
printf '%-12s rate %s  slowest %+6s ms  failed %s  (no goal: the processor)\n' botnet-fast \
  "$(ratio "$(right_rate botnet-fast)" "$(right_rate base)")" \
  "$(awk -v a="$(lat botnet-fast | cut -d' ' -f3)" -v b="$(lat base | cut -d' ' -f3)" 'BEGIN { printf "%.0f", a - b }')" \
  "$(right_failed botnet-fast)"
printf '%-12s rate %s  failed %s  (CGI through Apache; no goal)\n' cgi-botnet \
  "$(ratio "$(right_rate cgi-botnet)" "$(right_rate cgi-base)")" "$(right_failed cgi-botnet)"
office=$(ratio "$(right_rate office-on)" "$(right_rate office-off)")
printf '%-12s throughput %s of the throttle off, answered otherwise %s  (>= 0.95, none) %s\n' office-on "$office" \
  "$(right_failed office-on)" "$(ok "$(awk -v r="$office" -v f="$(right_failed office-on)" 'BEGIN { print (r >= 0.95 && f == 0) ? 1 : 0 }')")"

printf '\nEvery distinct answer (variant, who, kind, status, text: count)\n'
for v in "${variants[@]}"; do
  for role in right fresh attack; do
    cat_role "$v" "$role" | awk -F'\t' -v v="$v" -v w="$role" '{ k = v "\t" w "\t" $5 "\t" $4 "\t" $6; n[k]++ }
      END { for (k in n) print k "\t" n[k] }'
  done
done | sort | awk -F'\t' '{ printf "%-12s %-6s %-9s %3s  %s: %d\n", $1, $2, $3, $4, ($5 == "" ? "(main page)" : $5), $6 }'
