# A Debian system (12 "bookworm" or 13 "trixie", ct_suite) booted with
# systemd as its init, in a container of the package test's own
# (systemd-nspawn), to install and run the package in as an administrator's
# machine would. Sourced by tests/package/package_test.sh.
#
# The root is made once with mmdebstrap from Debian's archive and cached
# outside the source tree (ct_make_root), keyed by suite and package list;
# each run boots a copy of it (ct_boot). The container shares the host's
# network, so that the web servers the test starts inside and its own
# Firebird server are reached on the host's loopback; the web servers' own
# services are masked in the root, so that nothing listens beyond loopback,
# and Firebird's is not enabled: the test starts it on a port of its own. It
# registers nowhere (--register=no --keep-unit: the host need not run
# systemd) and is driven from outside with nsenter (ct_run).

# ct_use_suite SUITE: what the root holds besides a minimal Debian: systemd,
# the package's dependencies, the suite's own Firebird server and the web
# servers the package's snippets are for.
ct_use_suite() {
  ct_suite=$1
  case $ct_suite in
    bookworm) ct_fb_version=3.0 ct_packages=libssl3,nginx-light ;;
    trixie) ct_fb_version=4.0 ct_packages=libssl3t64,nginx ;;
    *) ct_say "package test: no such suite '$ct_suite' (bookworm or trixie)"; return 1 ;;
  esac
  ct_packages=systemd,systemd-sysv,dbus,procps,adduser,libfbclient2,$ct_packages,lighttpd,apache2
  ct_packages+=,firebird$ct_fb_version-server,firebird$ct_fb_version-utils
}
ct_masked="nginx.service apache2.service apache-htcacheclean.service lighttpd.service lighttpd-maint.timer"
# Without the name localhost, which its configuration binds to, Firebird 4.0's
# service does not start; minimal roots have no /etc/hosts.
ct_hosts='127.0.0.1 localhost\n::1 localhost ip6-localhost ip6-loopback\n'
ct_suite=""
ct_fb_version=""
ct_packages=""
ct_leader=""
ct_nspawn=""
ct_dir=""

ct_say() { printf '%s\n' "$*" >&2; }

# ct_make_root CACHE_BASE LOG NAME PACKAGES [MMDEBSTRAP-OPTION...]: the path
# of a cached root of ct_suite with PACKAGES (made now when missing), under a
# name made of NAME and a key of everything that makes it: another suite,
# package list or option makes another root.
ct_make_root() {
  local base=$1 log=$2 name=$3 packages=$4 key dir
  shift 4
  key=$(printf '%s\n' "$ct_suite" "$packages" "$@" | sha256sum | cut -c1-16)
  dir=$base/$name-$key
  if [ ! -e "$dir/.nemvo-complete" ]; then
    ct_say "== Making a $ct_suite root: $name (cached in $dir; log $log)"
    rm -rf "$dir" "$dir.tmp"
    mkdir -p "$base"
    if ! mmdebstrap --variant=minbase --include="$packages" "$@" "$ct_suite" "$dir.tmp" > "$log" 2>&1; then
      tail -n 20 "$log" >&2
      rm -rf "$dir.tmp"
      ct_say "package test: mmdebstrap could not make the root (Debian's archive reachable? see $log)"
      return 1
    fi
    touch "$dir.tmp/.nemvo-complete"
    mv "$dir.tmp" "$dir"
  fi
  echo "$dir"
}

# ct_make_system_root CACHE_BASE LOG: the root the container boots.
# Services of the packages installed are never started while it is made
# (mmdebstrap's policy), and never at its boot: the web servers' default
# sites would listen on every address, Firebird's on the port of the host's.
ct_make_system_root() {
  ct_make_root "$1" "$2" "$ct_suite" "$ct_packages" \
    --customize-hook="chroot \"\$1\" systemctl mask $ct_masked" \
    --customize-hook="chroot \"\$1\" systemctl disable firebird$ct_fb_version.service" \
    --customize-hook="printf '$ct_hosts' > \"\$1/etc/hosts\""
}

# ct_build CACHE_BASE LOG SOURCE-DIR COMMAND...: runs COMMAND in SOURCE-DIR
# inside a root of ct_suite with what building the package needs (its
# Build-Depends, and lintian), whose own files are left unchanged; what it
# writes beside SOURCE-DIR (the packages) stays.
ct_build_packages=build-essential,fakeroot,debhelper,cmake,lld,firebird-dev,libssl-dev,librsvg2-bin,lintian
ct_build() {
  local base=$1 log=$2 src=$3 root
  shift 3
  root=$(ct_make_root "$base" "$log" "$ct_suite-build" "$ct_build_packages") || return 1
  local out
  out=$(cd "$src/.." && pwd)
  systemd-nspawn -q -D "$root" --register=no --keep-unit --volatile=overlay --bind="$out" --chdir="$src" \
    --setenv=NEMVO_PUBLIC_WEB_SERVER="${NEMVO_PUBLIC_WEB_SERVER:-}" -- "$@" 8>&-
}

# ct_boot CACHED DIR LOG NSPAWN-OPTION...: boots a copy of CACHED in DIR
# (with, for example, --bind=PATH); sets ct_leader (its init's process id on
# the host). Fails, naming what is missing, when it cannot.
ct_boot() {
  local cached=$1 dir=$2 log=$3 p i
  shift 3
  rm -rf "$dir"
  cp -a --reflink=auto "$cached" "$dir" || { ct_say "package test: cannot copy the root"; return 1; }
  ct_dir=$(cd "$dir" && pwd)
  setsid systemd-nspawn -D "$ct_dir" --register=no --keep-unit -b --console=passive \
    --machine="nemvopkg$$" "$@" > "$log" 2>&1 8>&- &
  ct_nspawn=$!
  for i in $(seq 100); do
    # nspawn's child is the container's init (its root reads "/" from
    # here: it has a mount namespace of its own).
    ct_leader=$(pgrep -P "$ct_nspawn" -x systemd | head -n1)
    [ -n "$ct_leader" ] && break
    kill -0 "$ct_nspawn" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$ct_leader" ]; then
    cat "$log" >&2
    ct_say "package test: the container did not boot (systemd-nspawn from systemd-container, cgroup v2 and root are needed)"
    return 1
  fi
  local state
  # Until its manager is up, systemctl cannot reach it at all.
  for i in $(seq 300); do
    state=$(timeout 90 nsenter -t "$ct_leader" -a systemctl is-system-running --wait 2>&1)
    [[ $state == *"Failed to connect to"* ]] || break
    sleep 0.2
  done
  case $state in
    running) return 0 ;;
    *)
      ct_say "package test: the container's system is '$state' after its boot; failed units:"
      ct_run systemctl --failed --no-pager >&2
      return 1
      ;;
  esac
}

# Runs a command in the booted container (its mounts, processes, host name;
# the network is the host's).
ct_run() { nsenter -t "$ct_leader" -a -- "$@"; }

# Powers the container off, and kills what is left of it if it does not end.
ct_stop() {
  [ -n "$ct_nspawn" ] || return 0
  if [ -n "$ct_leader" ]; then ct_run systemctl poweroff --no-block >/dev/null 2>&1 || kill -TERM "$ct_nspawn" 2>/dev/null; fi
  local i
  for i in $(seq 200); do kill -0 "$ct_nspawn" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$ct_nspawn" 2>/dev/null; then
    # The init's end ends every process of its pid namespace.
    [ -z "$ct_leader" ] || kill -9 "$ct_leader" 2>/dev/null
    for i in $(seq 50); do kill -0 "$ct_nspawn" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$ct_nspawn" 2>/dev/null
  fi
  wait "$ct_nspawn" 2>/dev/null
  ct_nspawn=""
  ct_leader=""
}
