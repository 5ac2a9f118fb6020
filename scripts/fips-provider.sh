#!/usr/bin/env bash
# Makes an OpenSSL 3 FIPS provider available and writes the environment that selects it.
#
#   scripts/fips-provider.sh ENV_FILE [LINE]
#
# LINE is the provider's release line: 3.0 (the default: the installed library's own version
# first, from the distribution's source) or 3.5 (the newest 3.5.x source that downloads from
# Debian's trixie suite; OpenSSL's own libraries and headers of that version are kept beside it,
# for a build of the tool against them). ENV_FILE receives the lines "OPENSSL_CONF=..." and
# "OPENSSL_MODULES=...", or, for 3.0, nothing when the system's own FIPS provider works. Each
# line is built once and cached apart under $TLS_KDF_FIPS_CACHE (default
# ~/.cache/tls-kdf-vectors), outside the work tree, so that later runs take seconds.
set -euo pipefail

env_file=${1:?usage: fips-provider.sh ENV_FILE [3.0|3.5]}
line=${2:-3.0}
case $env_file in /*) ;; *) env_file=$PWD/$env_file ;; esac
cache=${TLS_KDF_FIPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tls-kdf-vectors}
case $line in
  3.0) prov=$cache/fips aptdir=$cache/apt ;;
  3.5) prov=$cache/fips-3.5 aptdir=$cache/apt-3.5 ;;
  *) printf 'fips-provider: error: no release line %s (3.0 or 3.5)\n' "$line" >&2; exit 2 ;;
esac
say() { printf 'fips-provider: %s\n' "$*" >&2; }
die() { say "error: $*"; exit 1; }

write_env() {
  mkdir -p "$(dirname "$env_file")"
  if [ -n "$1" ]; then printf 'OPENSSL_CONF=%s\nOPENSSL_MODULES=%s\n' "$1" "$2"; fi >"$env_file"
}

works() { # conf modules: does the library load the fips provider with these settings?
  OPENSSL_CONF=$1 OPENSSL_MODULES=$2 openssl list -providers -provider fips >/dev/null 2>&1
}

command -v openssl >/dev/null || die "the openssl command is missing (apt-get install openssl)"

# The system's own provider, as a shell without this environment finds it: a caller's
# OPENSSL_CONF or OPENSSL_MODULES (an earlier env file exported, say) must not pass for it.
if [ "$line" = 3.0 ] && [ -z "${TLS_KDF_FORCE_BUILT_FIPS:-}" ] &&
  env -u OPENSSL_CONF -u OPENSSL_MODULES openssl list -providers -provider fips >/dev/null 2>&1; then
  say "using the system's FIPS provider"
  write_env "" ""
  exit 0
fi

if [ -f "$prov/fips.so" ] && [ -f "$prov/openssl-fips.cnf" ] &&
  { [ "$line" = 3.0 ] || [ -d "$prov/openssl/lib" ]; } && works "$prov/openssl-fips.cnf" "$prov"; then
  say "using the cached FIPS provider in $prov"
  write_env "$prov/openssl-fips.cnf" "$prov"
  exit 0
fi

say "no FIPS provider of OpenSSL $line found: building one from Debian's OpenSSL source (about a minute)"
command -v apt-get >/dev/null || die "no apt-get: install a FIPS provider for OpenSSL 3 by hand (see README)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# apt with a configuration of its own, kept in the cache: the system's package sources as
# source entries, its own lists and downloads. Nothing under /etc is written and no root is
# needed; the downloads are verified with the system's keyrings as usual.
rm -rf "$aptdir"
mkdir -p "$aptdir/sources.list.d" "$aptdir/lists/partial" "$aptdir/cache/archives/partial"
if [ "$line" = 3.5 ]; then
  # A source entry of its own for the suite that carries 3.5, verified with the system's keyring.
  cat >"$aptdir/sources.list.d/trixie.sources" <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
fi
shopt -s nullglob
for f in /etc/apt/sources.list.d/*.sources; do
  [ "$line" = 3.0 ] || break
  # Earlier versions of this script wrote source entries of their own there; they repeat these.
  case $f in */tls-kdf-vectors-src.sources) continue ;; esac
  sed -e 's/^Types:.*$/Types: deb-src/' "$f" >"$aptdir/sources.list.d/$(basename "$f")"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ "$line" = 3.0 ] || break
  case $f in */tls-kdf-vectors-src.list) continue ;; esac
  if [ -f "$f" ]; then sed -n 's/^deb[[:space:]]/deb-src /p' "$f"; fi
done >"$aptdir/sources.list.d/from-lists.list"
[ -s "$aptdir/sources.list.d/from-lists.list" ] || rm -f "$aptdir/sources.list.d/from-lists.list"
shopt -u nullglob
[ -n "$(ls -A "$aptdir/sources.list.d")" ] || die "no apt sources found to derive source entries from"
apt_opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$aptdir/sources.list.d"
  -o "Dir::State::Lists=$aptdir/lists" -o "Dir::Cache=$aptdir/cache")
# As root, apt would hand downloads to its _apt user, who cannot write into this cache.
[ "$(id -u)" -ne 0 ] || apt_opts+=(-o "APT::Sandbox::User=root")
say "reading the distribution's source package lists (into $aptdir)"
apt-get "${apt_opts[@]}" update -q >"$work/apt.log" 2>&1 ||
  { tail -n 20 "$work/apt.log" >&2; die "apt-get update of the source lists failed"; }

cd "$work"

# For 3.0 the source of the installed libcrypto's version first; else the newest that downloads
# (the newest .dsc or debian tarball is sometimes missing).
installed=$(dpkg-query -W -f='${Version}' libssl3 2>/dev/null || true)
[ "$line" = 3.0 ] || installed=""
pattern="^${line//./\\.}\\."
offered=$(apt-cache "${apt_opts[@]}" showsrc openssl 2>/dev/null | sed -n 's/^Version: //p' |
  grep "$pattern" | sort -rVu)
[ -n "$offered" ] || die "apt offers no OpenSSL $line source package"
versions=$( { printf '%s\n' "$offered" | grep -Fx -- "$installed" || true; printf '%s\n' "$offered"; } | awk '!seen[$0]++')
got=""
for v in $versions; do
  say "downloading OpenSSL source $v"
  if apt-get "${apt_opts[@]}" source --download-only -q "openssl=$v" >>"$work/apt.log" 2>&1; then
    got=$v
    break
  fi
  rm -f ./openssl_*
done
[ -n "$got" ] || die "could not download any OpenSSL $line source package"
orig=$(ls openssl_"$line".*.orig.tar.gz 2>/dev/null | head -n 1)
[ -n "$orig" ] || die "the source download holds no openssl_$line.*.orig.tar.gz"
tar xzf "$orig"
src=$(find . -maxdepth 1 -type d -name "openssl-$line.*" | head -n 1)
[ -n "$src" ] || die "unexpected layout in $orig"

cd "$src"
jobs=$(nproc 2>/dev/null || echo 2)
say "configuring"
./Configure enable-fips no-tests >"$work/build.log" 2>&1 || die "Configure failed (log: $work/build.log)"
say "building the provider"
# 3.5's libraries are wanted too, for a build of the tool against them.
first=build_generated
[ "$line" = 3.0 ] || first=build_libs
{ make -j"$jobs" "$first" && make -j"$jobs" providers/fips.so; } >>"$work/build.log" 2>&1 ||
  { tail -n 30 "$work/build.log" >&2; die "building providers/fips.so failed"; }

mkdir -p "$prov.new"
cp providers/fips.so "$prov.new/fips.so"
if [ "$line" != 3.0 ]; then
  # OpenSSL's own libraries and headers, as a prefix that CMake's OPENSSL_ROOT_DIR takes.
  mkdir -p "$prov.new/openssl/lib" "$prov.new/openssl/include"
  cp -P libcrypto.so* libssl.so* "$prov.new/openssl/lib/"
  cp -r include/openssl "$prov.new/openssl/include/"
fi
openssl fipsinstall -module "$prov.new/fips.so" -out "$prov.new/fipsmodule.cnf" -provider_name fips \
  >/dev/null 2>&1 || die "openssl fipsinstall failed"
cat >"$prov.new/openssl-fips.cnf" <<CNF
config_diagnostics = 1
openssl_conf = openssl_init

.include $prov/fipsmodule.cnf

[openssl_init]
providers = provider_sect

[provider_sect]
fips = fips_sect
base = base_sect

[base_sect]
activate = 1
CNF
rm -rf "$prov"
mkdir -p "$cache"
mv "$prov.new" "$prov"
works "$prov/openssl-fips.cnf" "$prov" || die "the built provider does not load"
say "built the FIPS provider from OpenSSL $got into $prov"
write_env "$prov/openssl-fips.cnf" "$prov"
