#!/usr/bin/env bash
# The Debian package, as an administrator meets it on a machine run by
# systemd, for one suite of Debian (the argument, or NEMVO_PACKAGE_SUITE:
# bookworm, Debian 12 with Firebird 3.0, the default; trixie, Debian 13 with
# Firebird 4.0): builds it from a copy of the source tree (dpkg-buildpackage)
# on a system of that suite (this machine when it is one, otherwise a root of
# that suite), checks it with lintian, and installs it in a container of that
# suite booted with systemd (tests/package/container.sh), never on this
# machine. The logins go to the suite's own Firebird server, started there
# under its Debian unit. There, with the units as shipped:
#   - the socket unit enabled, the first request through nginx starts the
#     service; right and wrong logins, an oversized body, the message page's
#     icon, also through lighttpd and Apache with the installed snippets;
#   - the workers run as www-data under the unit's hardening, and every path
#     that calls into the system only now and then runs under its system-call
#     filter: an unresponsive database (the login's deadline), a killed
#     worker, recycling after --max-requests, a shortened trace object;
#   - nemvo-trace, run by a member of the package's trace group, shows a
#     wrong login's database error;
#   - readiness and status (Type=notify), a reload under a load of logins
#     (no request lost), the main process killed (restarted; the socket
#     keeps what is queued), a stop with requests in flight, the journal's
#     lines and their priorities, systemd-analyze security's score;
#   - reinstall, remove and purge: nothing of the package is left.
# This machine is left as it was: nothing installed, nothing left running.
#
# Runs as root, one run at a time (a lock). The roots (the container's, and
# the build's for a suite other than this machine's) are made once (one to
# three minutes each, from Debian's archive) and cached outside the source
# tree, in NEMVO_PACKAGE_ROOT_CACHE (default /var/cache/nemvoweb-package-test),
# under names keyed by suite and package list: a changed list makes a new
# root.
#
# Environment: NEMVO_PACKAGE_TEST_KEEP=1 keeps build/package for inspection;
# NEMVO_PACKAGE_MAX_SCORE the highest exposure score accepted (default 1.7).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
suite=${1:-${NEMVO_PACKAGE_SUITE:-bookworm}}
work=$root/build/package-$suite
cache=${NEMVO_PACKAGE_ROOT_CACHE:-/var/cache/nemvoweb-package-test}
lock=/run/lock/nemvoweb-package-test.lock
db_user=nemvo_pkg_test
db_password="pkg=t&st $$"
max_score=${NEMVO_PACKAGE_MAX_SCORE:-1.7}
started=$(date +%s)

say() { printf '%s\n' "$*" >&2; }
die() { say "package test: $*"; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || die "needs root (it boots a container)"
  exec sudo -E "$0" "$@"
fi
for tool in dpkg-buildpackage dh lintian mmdebstrap systemd-nspawn nsenter curl flock python3 jq; do
  command -v "$tool" >/dev/null || die "$tool is missing: run scripts/install-deps.sh"
done
source "$here/container.sh"
ct_use_suite "$suite" || exit 2
host_suite=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")

exec 8>"$lock"
flock -w 1800 8 || die "another package test still runs (lock $lock)"

# --- Results ---------------------------------------------------------------------

passed=0
failed=0
check() {
  local label=$1; shift
  if "$@"; then passed=$((passed + 1)); echo "ok   $label"; else failed=$((failed + 1)); echo "FAIL $label"; fi
}
fail() { failed=$((failed + 1)); echo "FAIL $*"; }
host_installed() { dpkg-query -W -f='${Status}' nemvoweb 2>/dev/null | grep -qv 'not-installed'; }
# A command in the container as ACCOUNT (with its groups).
ct_as() { local user=$1; shift; ct_run setpriv --reuid="$user" --regid="$(ct_run id -g "$user")" --init-groups "$@"; }

# --- Leaving the machine as it was -----------------------------------------------

tmp=""
silent_pid=""
load_pid=""
cleanup() {
  trap - EXIT INT TERM
  [ -z "$load_pid" ] || kill "$load_pid" 2>/dev/null
  [ -z "$silent_pid" ] || kill "$silent_pid" 2>/dev/null
  ct_stop
  [ -z "$tmp" ] || rm -rf "$tmp"
  [ "${NEMVO_PACKAGE_TEST_KEEP:-0}" = 1 ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

rm -rf /tmp/nemvo-package-test.*
host_installed && die "nemvoweb is installed on this machine; the test installs it in a container only, and leaves this one alone"
tmp=$(mktemp -d /tmp/nemvo-package-test.XXXXXX)
chmod 0755 "$tmp"

port=$(bash "$root/scripts/web-servers.sh" free-port) || die "no free port"
public=http://127.0.0.1:$port

# --- Build ------------------------------------------------------------------------

rm -rf "$work"
mkdir -p "$work/src"
tar -C "$root" --exclude=./build --exclude='./build-*' --exclude=./.git -cf - . | tar -C "$work/src" -xf - ||
  die "could not copy the source tree"
build_started=$(date +%s)
# On this machine when it runs the suite; otherwise in a root of the suite.
on_suite() {
  if [ "$host_suite" = "$suite" ]; then (cd "$work/src" && "$@"); else ct_build "$cache" "$work/build-root.log" "$work/src" "$@"; fi
}
say "== Building the package for $suite (log: $work/build.log)"
if command -v ccache >/dev/null && [ "$host_suite" = "$suite" ]; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
export NEMVO_PUBLIC_WEB_SERVER=$public
if ! on_suite dpkg-buildpackage -b -us -uc -j"$(nproc)" > "$work/build.log" 2>&1; then
  tail -n 40 "$work/build.log" >&2
  die "dpkg-buildpackage failed"
fi
deb=$(ls "$work"/nemvoweb_*_*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || die "no nemvoweb_*.deb was built"
changes=$(ls "$work"/nemvoweb_*.changes | head -n1)

say "== lintian"
# Debian 12's lintian still asks for an init script beside a systemd unit,
# which 13's no longer knows (an override of it would be an error there).
suppressed=()
[ "$suite" != bookworm ] || suppressed=(--suppress-tags package-supports-alternative-init-but-no-init.d-script)
on_suite lintian --fail-on error,warning --pedantic "${suppressed[@]}" "$changes" > "$work/lintian.log" 2>&1
lintian_status=$?
say "   built and checked in $(( $(date +%s) - build_started )) s"
grep -v 'running with root privileges\|nspawn/propagate' "$work/lintian.log" >&2
check "lintian: no error, no warning (overrides are justified in debian/nemvoweb.lintian-overrides)" \
  [ $lintian_status -eq 0 ]
check "depends on the client library, not on a database server" \
  bash -c "dpkg-deb -f '$deb' Depends | grep -qw libfbclient2 && ! dpkg-deb -f '$deb' Depends Recommends | grep -q firebird[0-9.]*-server"
check "suggests fail2ban, needs it not" \
  bash -c "dpkg-deb -f '$deb' Suggests | grep -qw fail2ban && ! dpkg-deb -f '$deb' Depends Recommends Pre-Depends | grep -qw fail2ban"

# --- The container ------------------------------------------------------------------

boot_started=$(date +%s)
cached=$(ct_make_system_root "$cache" "$work/mmdebstrap.log") || exit 1
say "== Booting the container"
ct_boot "$cached" "$work/root" "$work/boot.log" --bind="$tmp" --bind-ro="$root" || exit 1
say "   root ready and booted in $(( $(date +%s) - boot_started )) s"
cp "$deb" "$ct_dir/root/nemvoweb.deb"
ct_run find / -xdev \( -path /proc -o -path /sys -o -path "$root" -o -path "$tmp" \) -prune -o -iname '*nemvo*' -print \
  2>/dev/null | sort > "$tmp/before"

say "== Installing the package in the container"
ct_run env DEBIAN_FRONTEND=noninteractive dpkg -i /root/nemvoweb.deb > "$work/dpkg-install.log" 2>&1 ||
  { cat "$work/dpkg-install.log" >&2; die "dpkg -i failed in the container"; }
ct_run dpkg -L nemvoweb | sort > "$tmp/files"

check "program in Debian's CGI directory" ct_run test -x /usr/lib/cgi-bin/nemvoweb
check "nemvo-trace in PATH" ct_run test -x /usr/bin/nemvo-trace
check "manual pages nemvoweb(8) and nemvo-trace(1)" \
  ct_run test -e /usr/share/man/man8/nemvoweb.8.gz -a -e /usr/share/man/man1/nemvo-trace.1.gz
check "configuration: root:www-data 0640, readable but not writable by www-data" \
  eval '[ "$(ct_run stat -c "%U:%G %a" /etc/nemvo/Nemvo.Config)" = "root:www-data 640" ] &&
        ct_as www-data test -r /etc/nemvo/Nemvo.Config && ct_as www-data test ! -w /etc/nemvo/Nemvo.Config'
are_conffiles() {
  local f
  ct_run dpkg-query -W -f='${Conffiles}' nemvoweb > "$tmp/conffiles" || return 1
  for f in "$@"; do grep -q "^ $f " "$tmp/conffiles" || return 1; done
}
check "configuration, service options and fail2ban files are conffiles" \
  are_conffiles /etc/nemvo/Nemvo.Config /etc/default/nemvoweb /etc/logrotate.d/nemvoweb \
    /etc/fail2ban/filter.d/nemvoweb.conf /etc/fail2ban/jail.d/nemvoweb.conf
check "systemd-analyze verify passes on the installed units" \
  ct_run systemd-analyze verify --man=no /lib/systemd/system/nemvoweb.socket /lib/systemd/system/nemvoweb.service
check "units neither enabled nor started by the install" \
  eval '[ "$(ct_run systemctl is-enabled nemvoweb.socket)" = disabled ] &&
        ! ct_run systemctl -q is-active nemvoweb.socket nemvoweb.service'

# --- Site: database, configuration, nginx -------------------------------------------

say "== Firebird $ct_fb_version, the suite's own, under its Debian unit"
# On a port of its own: the container shares this machine's loopback, where
# the tests' server may be on Firebird's usual port. 4.0 reads the port from
# a file its firebird.conf includes first; 3.0 from firebird.conf.
fb_port=$(bash "$root/scripts/web-servers.sh" free-port) || die "no free port"
fb_conf=/etc/firebird/$ct_fb_version
if ct_run grep -q '^include service-port.conf' "$fb_conf/firebird.conf"; then
  echo "RemoteServicePort = $fb_port" | ct_run tee "$fb_conf/service-port.conf" >/dev/null
else
  ct_run sed -i '/^[[:space:]]*RemoteServicePort[[:space:]]*=/d' "$fb_conf/firebird.conf"
  echo "RemoteServicePort = $fb_port" | ct_run tee -a "$fb_conf/firebird.conf" >/dev/null
fi
ct_run systemctl start "firebird$ct_fb_version.service" || die "firebird$ct_fb_version.service did not start"
for _ in $(seq 100); do ct_run bash -c "exec 3<>/dev/tcp/localhost/$fb_port" 2>/dev/null && break; sleep 0.1; done
echo "     Firebird $ct_fb_version listens on $(ss -ltnH "sport = :$fb_port" | awk '{ print $4 }' | xargs)"
sysdba=$(ct_run sed -n 's/^ISC_PASSWORD="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' "$fb_conf/SYSDBA.password")
db_path=/var/lib/firebird/$ct_fb_version/data/nemvo-package-test.fdb
# localhost, not 127.0.0.1: 4.0's service listens on [::1] only.
db_url=localhost/$fb_port:$db_path
printf "CREATE DATABASE '%s' PAGE_SIZE 8192 DEFAULT CHARACTER SET ISO8859_1;\nCREATE USER %s PASSWORD '%s';\n" \
    "$db_url" "$db_user" "$db_password" |
  ct_run isql-fb -q -b -user SYSDBA -password "$sysdba" > "$work/isql.log" 2>&1 ||
  { cat "$work/isql.log" >&2; die "could not create the test database and user in the container"; }

# Test data, in the container: the template somewhere the service may read
# (its /tmp is private), the configuration written in place (its owner and
# mode stay). The login throttle is off: every login comes from 127.0.0.1.
ct_run mkdir -p /srv/nemvo-test
printf '<html><body><h1>Painel</h1><#Greeting style=short>instalado</body></html>\n' |
  ct_run tee /srv/nemvo-test/main.html >/dev/null
printf '<html><body><h1>Painel</h1>instalado</body></html>\n' > "$tmp/main.expected"
ct_run chmod -R a+rX /srv/nemvo-test
write_config() {  # extra lines after the test's own
  { printf '[Nemvo.FrameWork]\nDBSuporte=%s\nMainHTML=/srv/nemvo-test/main.html\nLoginFailures=0\n' "$db_url"
    printf '%s\n' "$@"; } | ct_run tee /etc/nemvo/Nemvo.Config >/dev/null
}
write_config

rejected=$'Usu\xe1rio/Senha inv\xe1lidos'
# post NAME URL CURL-ARGS...: leaves $tmp/NAME.body and $tmp/NAME.status.
post() {
  local name=$1 url=$2; shift 2
  curl -s --max-time 30 -o "$tmp/$name.body" -w '%{http_code}' "$@" "$url" > "$tmp/$name.status" ||
    echo 000 > "$tmp/$name.status"
}
status_of() { cat "$tmp/$1.status"; }
is_main() { [ "$(status_of "$1")" = 200 ] && cmp -s "$tmp/$1.body" "$tmp/main.expected"; }
# all_main PREFIX N: PREFIX-1 ... PREFIX-N all got the main page.
all_main() {
  local i
  for i in $(seq "$2"); do is_main "$1-$i" || return 1; done
}
is_rejected() { [ "$(status_of "$1")" = 200 ] && grep -qaF "$rejected" "$tmp/$1.body"; }
right() { post "$1" "$2" --data-urlencode "u=$db_user" --data-urlencode "p=$db_password" "${@:3}"; }
wrong() { post "$1" "$2" --data-urlencode "u=$db_user" --data-urlencode "p=not-$db_password" "${@:3}"; }
head -c 70000 /dev/zero | tr '\0' x > "$tmp/big"

# The web servers, started inside the container as the harness does
# (scripts/web-servers.sh), with the installed snippets as they are: the
# FastCGI ones reach the socket unit's socket.
examples=/usr/share/doc/nemvoweb/examples
site_conf() {
  case $1 in
    lighttpd) cat <<EOF ;;
server.bind = "127.0.0.1"
server.port = var.site_port
server.document-root = "/usr/share/nemvoweb/htdocs"
server.pid-file = var.site_run + "/lighttpd.pid"
server.errorlog = var.site_run + "/log/error.log"
index-file.names = ( "index.html" )
mimetype.assign = ( ".html" => "text/html", ".png" => "image/png", ".ico" => "image/x-icon" )
include "$2"
EOF
    apache) cat <<EOF ;;
DocumentRoot "/usr/share/nemvoweb/htdocs"
<Directory "/usr/share/nemvoweb/htdocs">
    Require all granted
</Directory>
Include "$2"
EOF
    nginx) printf 'root /usr/share/nemvoweb/htdocs;\ninclude "%s";\n' "$2" ;;
  esac
}
# ws KIND start|stop DIR [PORT CONF]: the harness in the container.
ws() {
  local kind=$1 action=$2; shift 2
  ct_run env NEMVO_APACHE_MODULES="env proxy proxy_fcgi" bash "$root/scripts/web-servers.sh" "$action" "$kind" "$@" 8>&-
}
# site NAME KIND SNIPPET [PORT]: starts KIND with the installed SNIPPET;
# sets url.
site() {
  local name=$1 kind=$2 snippet=$3 dir=$tmp/$1
  mkdir -p "$dir"
  site_conf "$kind" "$examples/$snippet" > "$dir/site.conf"
  site_port=${4:-$(bash "$root/scripts/web-servers.sh" free-port)} || die "no free port"
  ws "$kind" start "$dir" "$site_port" "$dir/site.conf" || die "$name did not start in the container"
  url=http://127.0.0.1:$site_port
}
# logins NAME: the login page, a right and a wrong login, an oversized body
# (and the icon when the site is the public web server), through $url.
logins() {
  local name=$1 main=$url/cgi-bin/nemvoweb/main
  curl -s --max-time 10 -D "$tmp/$name-login.head" -o "$tmp/$name-login.body" "$url/nemvoweb/"
  check "$name: the snippet's login page /nemvoweb/: the installed one" \
    eval 'ct_run cat /usr/share/nemvoweb/htdocs/index.html | cmp -s "$tmp/$name-login.body" -'
  right "$name-right" "$main"
  check "$name: right login: the template with its transparent tag removed" is_main "$name-right"
  wrong "$name-wrong" "$main" -D "$tmp/$name-wrong.head"
  check "$name: wrong login: the rejection message page, never stored" \
    eval 'is_rejected "$name-wrong" && grep -qi "^Cache-Control: no-store" "$tmp/$name-wrong.head"'
  post "$name-big" "$main" --data-binary @"$tmp/big"
  check "$name: a body above 64 KiB refused (413)" [ "$(status_of "$name-big")" = 413 ]
  if [ "$url" = "$public" ]; then
    local icon
    icon=$(grep -ao 'src="[^"]*warning.png"' "$tmp/$name-wrong.body" | sed 's/^src="//;s/"$//')
    curl -s --max-time 10 -o "$tmp/icon.body" -w '%{http_code} %{content_type}' "$icon" > "$tmp/icon.status"
    check "$name: the message page's icon ($icon): the installed image" \
      eval '[ "$(cat "$tmp/icon.status")" = "200 image/png" ] && ct_run cat /usr/share/nemvoweb/images/warning.png | cmp -s "$tmp/icon.body" -'
  fi
}

# --- The FastCGI service under systemd ------------------------------------------

service_pid() { ct_run systemctl show -P MainPID nemvoweb.service; }
# restarted_after OLD_PID: a running service with another main process
# within 30 s.
restarted_after() {
  local pid
  for _ in $(seq 150); do
    pid=$(service_pid)
    [ -n "$pid" ] && [ "$pid" != 0 ] && [ "$pid" != "$1" ] && ct_run systemctl -q is-active nemvoweb.service && return 0
    sleep 0.2
  done
  return 1
}
workers_of() { ct_run pgrep -P "$1" | tr '\n' ' '; }
journal() { ct_run journalctl -q -u nemvoweb.service --no-pager "$@"; }

say "== Socket activation through nginx"
ct_run systemctl enable --now nemvoweb.socket > "$work/enable.log" 2>&1
check "socket unit listening, service not yet started" \
  eval 'ct_run systemctl -q is-active nemvoweb.socket && ! ct_run systemctl -q is-active nemvoweb.service'
site nginx nginx nginx-fastcgi.conf "$port"
nginx_url=$url
logins nginx-fastcgi
check "the first request started the service (socket activation)" ct_run systemctl -q is-active nemvoweb.service
main_pid=$(service_pid)
workers=$(workers_of "$main_pid")
# A worker is not dumpable, so the files of its /proc entry belong to root:
# its user is read from its status file.
www_uid=$(ct_run id -u www-data)
uid_of() { ct_run awk '$1 == "Uid:" { print $2 }' "/proc/$1/status"; }
check "the pool and its workers run as www-data" \
  eval '[ "$(ct_run stat -c %U /proc/$main_pid)" = www-data ] && [ -n "$workers" ] &&
        [ "$(for w in $workers; do uid_of "$w"; done | sort -u | tr -d "\n")" = "$www_uid" ]'
check "the workers are not dumpable (their memory files are root's), the pool is" \
  eval '[ "$(for w in $workers; do ct_run stat -c %U "/proc/$w/mem"; done | sort -u | tr -d "\n")" = root ] &&
        [ "$(ct_run stat -c %U "/proc/$main_pid/mem")" = www-data ]'
check "readiness and status told to systemd (Type=notify)" \
  eval '[ "$(ct_run systemctl show -P Type nemvoweb.service)" = notify ] &&
        ct_run systemctl show -P StatusText nemvoweb.service | grep -qE "^[0-9]+ workers? \([0-9]+ busy\), [0-9]+ requests? served$"'

# The login throttle under the unit: its record in the service's runtime
# directory (the account's alone), carrying the boot's identity, which the
# program reads from the clocks alone (ProcSubset=pid hides /proc/sys).
write_config LoginFailures=3
right throttled "$nginx_url/cgi-bin/nemvoweb/main"
record=/run/nemvoweb-state/logins
boot_id=$(ct_run od -An -t d8 -j 160 -N 8 "$record" | tr -d ' ')
boot_now=$(( $(date +%s) - $(cut -d. -f1 /proc/uptime) ))
check "the throttle's runtime directory: www-data's, 0700" \
  eval 'is_main throttled && [ "$(ct_run stat -c %U:%a /run/nemvoweb-state)" = www-data:700 ]'
# Not yet a check: under the unit the record has not been seen in that
# directory (the issue of the login door stays open for it). What the
# journal says of it, for whoever takes that up.
say "     throttle record $record: $(ct_run stat -c %U:%a "$record" 2>&1 | head -1), boot ($boot_id, $boot_now)"
journal -g 'throttle' | tail -3 || true
write_config

say "== Error paths under the unit's system-call filter"
# A database server that takes connections and never answers: the login's
# deadline (LoginTimeout=2) ends the wait.
silent_port=$(bash "$root/scripts/web-servers.sh" free-port)
python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(16)
time.sleep(600)' "$silent_port" &
silent_pid=$!
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$silent_port") 2>/dev/null && break; sleep 0.1; done
{ printf '[Nemvo.FrameWork]\nDBSuporte=127.0.0.1/%s:/silent.fdb\nMainHTML=/srv/nemvo-test/main.html\nLoginFailures=0\nLoginTimeout=2\n' "$silent_port"; } |
  ct_run tee /etc/nemvo/Nemvo.Config >/dev/null
t0=$(date +%s%N)
right silent "$nginx_url/cgi-bin/nemvoweb/main"
t1=$(date +%s%N)
check "unresponsive database: the login's deadline fired ($(( (t1 - t0) / 1000000 )) ms), a message page, the pool alive" \
  eval '[ "$(status_of silent)" = 200 ] && ! is_main silent && [ $(( (t1 - t0) / 1000000 )) -ge 1500 ] &&
        [ $(( (t1 - t0) / 1000000 )) -lt 10000 ] &&
        [ "$(service_pid)" = "$main_pid" ]'
kill "$silent_pid" 2>/dev/null; wait "$silent_pid" 2>/dev/null; silent_pid=""
write_config

victim=${workers%% *}
ct_run kill -9 "$victim"
sleep 0.5
right after-kill "$nginx_url/cgi-bin/nemvoweb/main"
check "a killed worker is replaced, logins go on" \
  eval 'is_main after-kill && journal | grep -q "worker $victim killed by signal Killed: replaced"'

# The trace channel: a member of the package's trace group reads it; a
# shortened object costs the writers nothing.
trace_group=nemvo-trace
check "the package made its trace group $trace_group" eval 'ct_run getent group "$trace_group" >/dev/null'
ct_run useradd --no-create-home nemvoadmin
ct_run usermod -aG "$trace_group" nemvoadmin
ct_as nemvoadmin nemvo-trace > "$tmp/trace.out" 2> "$tmp/trace.err" &
reader=$!
for _ in $(seq 50); do grep -qs watching "$tmp/trace.err" && break; sleep 0.1; done
wrong traced "$nginx_url/cgi-bin/nemvoweb/main"
for _ in $(seq 50); do grep -q 'Usu\|user name' "$tmp/trace.out" && break; sleep 0.1; done
check "nemvo-trace (a member of $trace_group) shows a wrong login's database error" \
  grep -q $'Usu\xc3\xa1rio\|user name and password' "$tmp/trace.out"
ct_run sh -c 'for f in /dev/shm/IB.SQL.MONITOR.*; do truncate -s 0 "$f"; done'
wrong shortened "$nginx_url/cgi-bin/nemvoweb/main"
right after-shortened "$nginx_url/cgi-bin/nemvoweb/main"
check "shortened trace objects: logins answered, the pool alive" \
  eval 'is_rejected shortened && is_main after-shortened && [ "$(service_pid)" = "$main_pid" ]'
timeout 10 bash -c "$(declare -f ct_run ct_as); ct_leader=$ct_leader; ct_as nobody nemvo-trace" > /dev/null 2> "$tmp/stranger.err"
check "nemvo-trace as an account outside $trace_group: refused, saying so" grep -q "group $trace_group" "$tmp/stranger.err"
sed 's/^/     /' "$tmp/stranger.err"
kill "$reader" 2>/dev/null; wait "$reader" 2>/dev/null
ct_run pkill -x nemvo-trace

# Recycling: a smaller --max-requests, set where an administrator sets the
# service's options (/etc/default/nemvoweb), then a restart.
ct_run cp /etc/default/nemvoweb /root/nemvoweb.default
ct_run sed -i 's/--max-requests 10000/--max-requests 3/' /etc/default/nemvoweb
ct_run systemctl restart nemvoweb.service
check "options from /etc/default/nemvoweb: on demand, 2 to 16 workers, the changed --max-requests" \
  eval 'journal | tail -n 20 | grep -q "2 to 16 workers on demand, each replaced after 3 requests"'
for i in $(seq 12); do right "recycle-$i" "$nginx_url/cgi-bin/nemvoweb/main"; done
check "recycling after --max-requests under the filter: workers replaced, every login answered" \
  eval 'all_main recycle 12 && journal | grep -q "done with its requests: replaced"'
# An access log in the service's logs directory, written under
# ProtectSystem=strict, and rotated as the package's logrotate file does:
# moved away, then its postrotate command (the pool reopens its logs).
ct_run cp /root/nemvoweb.default /etc/default/nemvoweb
ct_run sed -i 's|^NEMVO_OPTIONS="|NEMVO_OPTIONS="--access-log /var/log/nemvoweb/access.log |' /etc/default/nemvoweb
ct_run systemctl restart nemvoweb.service
right logged "$nginx_url/cgi-bin/nemvoweb/main"
check "--access-log in /var/log/nemvoweb (LogsDirectory=): written, the directory the service's" \
  eval 'is_main logged && ct_run grep -q "/cgi-bin/nemvoweb/main" /var/log/nemvoweb/access.log &&
        [ "$(ct_run stat -c %U /var/log/nemvoweb)" = www-data ]'
ct_run mv /var/log/nemvoweb/access.log /var/log/nemvoweb/access.log.1
ct_run sh -c "$(ct_run sed -n '/postrotate/,/endscript/p' /etc/logrotate.d/nemvoweb | sed '1d;$d')"
for i in 1 2 3; do right "rotated-$i" "$nginx_url/cgi-bin/nemvoweb/main"; done
check "rotation (/etc/logrotate.d/nemvoweb's postrotate): the log opened anew, the rotated one left as it was" \
  eval 'all_main rotated 3 && ct_run grep -q "/cgi-bin/nemvoweb/main" /var/log/nemvoweb/access.log &&
        [ "$(ct_run grep -c "/cgi-bin/nemvoweb/main" /var/log/nemvoweb/access.log.1)" -eq 1 ]'
ct_run cp /root/nemvoweb.default /etc/default/nemvoweb
ct_run rm /root/nemvoweb.default
ct_run systemctl restart nemvoweb.service
main_pid=$(service_pid)

say "== Reload under load"
# start_load FILE: right logins through nginx, one after another, each one's
# status appended to FILE, until load_pid is killed.
start_load() {
  : > "$1"
  ( while :; do
      curl -s --max-time 30 -o /dev/null -w '%{http_code}\n' --data-urlencode "u=$db_user" --data-urlencode "p=$db_password" \
        "$nginx_url/cgi-bin/nemvoweb/main" >> "$1"
    done ) &
  load_pid=$!
  sleep 1
}
load_out=$tmp/load
start_load "$load_out"
ct_run systemctl reload nemvoweb.service
sleep 1
ct_run systemctl reload nemvoweb.service
sleep 1
kill "$load_pid"; wait "$load_pid" 2>/dev/null; load_pid=""
reload_total=$(wc -l < "$load_out")
reload_failed=$(grep -vcx 200 "$load_out")
echo "     reload: $reload_total requests during two reloads, $reload_failed failed"
check "two reloads under load: same main process, program started anew, no request failed" \
  eval '[ "$reload_total" -gt 10 ] && [ "$reload_failed" -eq 0 ] && [ "$(service_pid)" = "$main_pid" ] &&
        [ "$(journal | grep -c "started anew, listening on")" -ge 2 ] && ct_run systemctl -q is-active nemvoweb.service'

say "== Upgrades under load"
# Later versions of the package as built: N+1 the same program, N+2 one that
# does not start (it exits 1, as a program rejecting its configuration does).
version=$(dpkg-deb -f "$deb" Version)
repack() {  # DEST VERSION [PROGRAM]
  local d=$tmp/repack sum
  rm -rf "$d"
  dpkg-deb -R "$deb" "$d"
  sed -i "s/^Version: .*/Version: $2/" "$d/DEBIAN/control"
  if [ -n "${3:-}" ]; then
    cp "$3" "$d/usr/lib/cgi-bin/nemvoweb"
    sum=$(md5sum < "$3" | cut -d' ' -f1)
    sed -i "s|^[0-9a-f]*  usr/lib/cgi-bin/nemvoweb\$|$sum  usr/lib/cgi-bin/nemvoweb|" "$d/DEBIAN/md5sums"
  fi
  dpkg-deb -b "$d" "$1" > /dev/null
}
printf '#!/bin/sh\necho "nemvoweb: no database named" >&2\nexit 1\n' > "$tmp/broken-program"
chmod 0755 "$tmp/broken-program"
repack "$ct_dir/root/nemvoweb-up1.deb" "$version+up1"
repack "$ct_dir/root/nemvoweb-up2.deb" "$version+up2" "$tmp/broken-program"
# upgrade NAME DEB: installs DEB while logins run; leaves $tmp/NAME.load
# (one status a line) and $work/dpkg-NAME.log.
upgrade() {
  start_load "$tmp/$1.load"
  ct_run env DEBIAN_FRONTEND=noninteractive dpkg -i "/root/$2" > "$work/dpkg-$1.log" 2>&1
  sleep 1
  kill "$load_pid"; wait "$load_pid" 2>/dev/null; load_pid=""
  echo "     $1: $(wc -l < "$tmp/$1.load") logins during the upgrade, $(grep -vcx 200 "$tmp/$1.load") failed"
}
none_failed() { [ "$(wc -l < "$tmp/$1.load")" -gt 10 ] && [ "$(grep -vcx 200 "$tmp/$1.load")" -eq 0 ]; }
program_of() { ct_run readlink "/proc/$main_pid/exe"; }
installed_version() { ct_run dpkg-query -W -f='${Version}' nemvoweb; }
anew_before=$(journal | grep -c "started anew, listening on")
upgrade upgrade-up1 nemvoweb-up1.deb
check "upgrade to N+1 under load: reloaded, not restarted (same main process, socket kept), no login failed, the new program serving" \
  eval 'none_failed upgrade-up1 && [ "$(service_pid)" = "$main_pid" ] && [ "$(installed_version)" = "$version+up1" ] &&
        [ "$(journal | grep -c "started anew, listening on")" -gt "$anew_before" ] &&
        [ "$(program_of)" = /usr/lib/cgi-bin/nemvoweb ] && ct_run systemctl -q is-active nemvoweb.socket'
upgrade upgrade-broken nemvoweb-up2.deb
# The reload is a signal: the service's check and its line may come after
# the upgrade has ended.
refusal_logged() {
  for _ in $(seq 50); do
    journal | grep -q "reload refused, the program as it was keeps serving: .*exit status 1: nemvoweb: no database named" && return 0
    sleep 0.2
  done
  return 1
}
check "upgrade to a program that fails its check: the upgrade's output and the journal say the old program keeps serving, and why" \
  eval 'grep -q "fails its check.*exit\|fails its check.*no database named" "$work/dpkg-upgrade-broken.log" &&
        grep -q "goes on serving with the old program" "$work/dpkg-upgrade-broken.log" && refusal_logged'
check "upgrade to a program that fails its check: no login failed, the old program serving in the same process" \
  eval 'none_failed upgrade-broken && [ "$(service_pid)" = "$main_pid" ] && [[ "$(program_of)" == *"(deleted)" ]]'
sed -n '/nemvoweb:/p' "$work/dpkg-upgrade-broken.log" | sed 's/^/     /'
upgrade upgrade-fixed nemvoweb-up1.deb
check "a working program installed after it: taken by the reload, no login failed" \
  eval 'none_failed upgrade-fixed && [ "$(service_pid)" = "$main_pid" ] && [ "$(program_of)" = /usr/lib/cgi-bin/nemvoweb ]'
ct_run rm -f /root/nemvoweb-up1.deb /root/nemvoweb-up2.deb

say "== The main process killed, then stopped with requests in flight"
ct_run systemctl kill -s KILL --kill-who=main nemvoweb.service
requests=()
for i in $(seq 4); do right "queued-$i" "$nginx_url/cgi-bin/nemvoweb/main" & requests+=($!); done
wait "${requests[@]}"
# The killed pool's workers answer what is queued when their parent goes,
# and may answer all four before systemd has started the service anew (its
# main process is 0 until then): the restart is awaited, not assumed done.
check "the main process killed: restarted (Restart=on-failure), the queued logins answered" \
  eval 'all_main queued 4 && restarted_after "$main_pid"'
all_main queued 4 || echo "     queued logins' statuses: $(for i in $(seq 4); do printf '%s ' "$(status_of "queued-$i")"; done)"
requests=()
for i in $(seq 4); do right "inflight-$i" "$nginx_url/cgi-bin/nemvoweb/main" & requests+=($!); done
sleep 0.2
t0=$(date +%s%N)
ct_run systemctl stop nemvoweb.service
t1=$(date +%s%N)
wait "${requests[@]}"
check "stop with requests in flight: ended in $(( (t1 - t0) / 1000000 )) ms, within the shutdown bound, none lost" \
  eval '[ $(( (t1 - t0) / 1000000 )) -lt 30000 ] && all_main inflight 4'
right restarted "$nginx_url/cgi-bin/nemvoweb/main"
check "the socket starts it again on the next request" is_main restarted
ws nginx stop "$tmp/nginx"

say "== The journal"
journal -o json > "$tmp/journal.json"
# The priorities of the entries whose message starts with $1, one of each.
priorities_of() {
  jq -r --arg m "$1" 'select((.MESSAGE | type) == "string" and (.MESSAGE | startswith($m))) | .PRIORITY' \
    "$tmp/journal.json" | sort -u | tr -d '\n'
}
check "journal: the pool's lines with their priorities (notice for signals, warning for a killed worker)" \
  eval '[ "$(priorities_of "SIGTERM from process")" = 5 ] && [ "$(priorities_of "worker $victim killed")" = 4 ]'
check "journal: no name or process id of the program's own before its lines" \
  eval '! journal -o cat | grep -qE "^nemvoweb\[[0-9]+\]: "'
journal > "$work/journal.txt"

say "== systemd-analyze security"
ct_run systemd-analyze security --no-pager nemvoweb.service > "$work/security.txt" 2>&1
score=$(sed -n 's/.*Overall exposure level for nemvoweb.service: \([0-9.]*\).*/\1/p' "$work/security.txt")
echo "     exposure: ${score:-?}"
check "systemd-analyze security: exposure ${score:-?} <= $max_score" \
  eval '[ -n "$score" ] && awk -v s="$score" -v m="$max_score" "BEGIN { exit !(s <= m) }"'

say "== CGI through lighttpd and Apache"
site lighttpd-cgi lighttpd lighttpd.conf "$port"
logins lighttpd-cgi
ws lighttpd stop "$tmp/lighttpd-cgi"
site apache-cgi apache apache2.conf
logins apache-cgi
ws apache stop "$tmp/apache-cgi"
site lighttpd-fastcgi lighttpd lighttpd-fastcgi.conf "$port"
logins lighttpd-fastcgi
ws lighttpd stop "$tmp/lighttpd-fastcgi"
site apache-fastcgi apache apache2-fastcgi.conf
logins apache-fastcgi
ws apache stop "$tmp/apache-fastcgi"

# --- Upgrade, remove, purge ----------------------------------------------------------------

ct_run systemctl disable --now nemvoweb.socket nemvoweb.service > /dev/null 2>&1
ct_run cp /etc/nemvo/Nemvo.Config /root/Nemvo.Config.edited
ct_run env DEBIAN_FRONTEND=noninteractive dpkg -i /root/nemvoweb.deb > "$work/dpkg-reinstall.log" 2>&1
check "reinstalling keeps the administrator's edits and root:www-data 0640" \
  eval 'ct_run cmp -s /etc/nemvo/Nemvo.Config /root/Nemvo.Config.edited &&
        [ "$(ct_run stat -c "%U:%G %a" /etc/nemvo/Nemvo.Config)" = "root:www-data 640" ]'
ct_run dpkg -r nemvoweb > "$work/dpkg-remove.log" 2>&1
check "remove: the program is gone, the edited configuration stays" \
  eval '! ct_run test -e /usr/lib/cgi-bin/nemvoweb && ct_run cmp -s /etc/nemvo/Nemvo.Config /root/Nemvo.Config.edited'
ct_run dpkg --purge nemvoweb > "$work/dpkg-purge.log" 2>&1
check "purge: the configuration and /etc/nemvo are gone" eval '! ct_run test -e /etc/nemvo'
while read -r f; do
  [ "$f" = /. ] && continue
  ct_run test -e "$f" && ! ct_run test -d "$f" && echo "$f"
done < "$tmp/files" > "$tmp/left-files"
check "purge: none of the package's files is left" [ ! -s "$tmp/left-files" ]
ct_run rm -f /root/nemvoweb.deb /root/Nemvo.Config.edited
ct_run userdel nemvoadmin 2>/dev/null
ct_run rm -rf /srv/nemvo-test
ct_run systemctl stop "firebird$ct_fb_version.service"
ct_run rm -f "$db_path"
ct_run find / -xdev \( -path /proc -o -path /sys -o -path "$root" -o -path "$tmp" \) -prune -o -iname '*nemvo*' -print \
  2>/dev/null | sort > "$tmp/after"
comm -13 "$tmp/before" "$tmp/after" > "$tmp/new"
check "purge: nothing named after it is left (units' state, dpkg's records, users, groups)" [ ! -s "$tmp/new" ]
[ ! -s "$tmp/left-files" ] || sed 's/^/  left: /' "$tmp/left-files"
[ ! -s "$tmp/new" ] || sed 's/^/  left: /' "$tmp/new"
check "purge: the trace group stays (objects may carry its id)" eval 'ct_run getent group "$trace_group" >/dev/null'

ct_stop
check "this machine: nemvoweb not installed, nothing of the container left running" \
  eval '! host_installed && ! pgrep -f "nemvopkg$$" >/dev/null'

echo "$passed passed, $failed failed ($(( $(date +%s) - started )) s)"
[ "$failed" -eq 0 ]
