#!/usr/bin/env bash
# Makes an OpenSSL 3 FIPS provider available and writes the environment that selects it.
#
#   scripts/fips-provider.sh ENV_FILE
#
# ENV_FILE receives the lines "OPENSSL_CONF=..." and "OPENSSL_MODULES=...", or nothing when the
# system's own FIPS provider works. The provider is built once from the distribution's OpenSSL
# source and cached under $TLS_KDF_FIPS_CACHE (default ~/.cache/tls-kdf-vectors), outside the
# work tree, so that later runs take seconds.
set -euo pipefail

env_file=${1:?usage: fips-provider.sh ENV_FILE}
case $env_file in /*) ;; *) env_file=$PWD/$env_file ;; esac
cache=${TLS_KDF_FIPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tls-kdf-vectors}
prov=$cache/fips
say() { printf 'fips-provider: %s\n' "$*" >&2; }
die() { say "error: $*"; exit 1; }
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

write_env() {
  mkdir -p "$(dirname "$env_file")"
  if [ -n "$1" ]; then printf 'OPENSSL_CONF=%s\nOPENSSL_MODULES=%s\n' "$1" "$2"; fi >"$env_file"
}

works() { # conf modules: does the library load the fips provider with these settings?
  OPENSSL_CONF=$1 OPENSSL_MODULES=$2 openssl list -providers -provider fips >/dev/null 2>&1
}

command -v openssl >/dev/null || die "the openssl command is missing (apt-get install openssl)"

if [ -z "${TLS_KDF_FORCE_BUILT_FIPS:-}" ] && openssl list -providers -provider fips >/dev/null 2>&1; then
  say "using the system's FIPS provider"
  write_env "" ""
  exit 0
fi

if [ -f "$prov/fips.so" ] && [ -f "$prov/openssl-fips.cnf" ] && works "$prov/openssl-fips.cnf" "$prov"; then
  say "using the cached FIPS provider in $prov"
  write_env "$prov/openssl-fips.cnf" "$prov"
  exit 0
fi

say "no FIPS provider found: building one from the distribution's OpenSSL source (about a minute)"
command -v apt-get >/dev/null || die "no apt-get: install a FIPS provider for OpenSSL 3 by hand (see README)"

has_deb_src() {
  grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/
}
if ! has_deb_src; then
  say "enabling apt source entries (/etc/apt/sources.list.d/tls-kdf-vectors-src.*)"
  tmp_src=$(mktemp)
  shopt -s nullglob
  for f in /etc/apt/sources.list.d/*.sources; do
    sed -e 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb-src/' "$f" >>"$tmp_src"
    printf '\n' >>"$tmp_src"
  done
  if [ -s "$tmp_src" ]; then
    as_root install -m 0644 "$tmp_src" /etc/apt/sources.list.d/tls-kdf-vectors-src.sources
  else
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      sed -n 's/^deb[[:space:]]/deb-src /p' >"$tmp_src"
    [ -s "$tmp_src" ] || die "no apt sources found to derive source entries from"
    as_root install -m 0644 "$tmp_src" /etc/apt/sources.list.d/tls-kdf-vectors-src.list
  fi
  rm -f "$tmp_src"
  as_root apt-get update -q >/dev/null || die "apt-get update failed"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The newest version's .dsc is sometimes missing from the security suite: try every 3.0.x offered.
versions=$(apt-cache showsrc openssl 2>/dev/null | sed -n 's/^Version: //p' | grep '^3\.0\.' | sort -rVu)
[ -n "$versions" ] || die "apt offers no OpenSSL 3.0 source package"
got=""
for v in $versions; do
  say "downloading OpenSSL source $v"
  if apt-get source --download-only -q "openssl=$v" >/dev/null 2>&1; then got=$v; break; fi
  rm -f ./*
done
[ -n "$got" ] || die "could not download any OpenSSL 3.0 source package"
orig=$(ls openssl_3.0.*.orig.tar.gz 2>/dev/null | head -n 1)
[ -n "$orig" ] || die "the source download holds no openssl_3.0.*.orig.tar.gz"
tar xzf "$orig"
src=$(find . -maxdepth 1 -type d -name 'openssl-3.0.*' | head -n 1)
[ -n "$src" ] || die "unexpected layout in $orig"

cd "$src"
jobs=$(nproc 2>/dev/null || echo 2)
say "configuring"
./Configure enable-fips no-tests >"$work/build.log" 2>&1 || die "Configure failed (log: $work/build.log)"
say "building the provider"
{ make -j"$jobs" build_generated && make -j"$jobs" providers/fips.so; } >>"$work/build.log" 2>&1 ||
  { tail -n 30 "$work/build.log" >&2; die "building providers/fips.so failed"; }

mkdir -p "$prov.new"
cp providers/fips.so "$prov.new/fips.so"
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
