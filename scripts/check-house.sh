#!/usr/bin/env bash
# The house's rules, from the includes alone: what answers with the module and what generates
# with the reference live apart (also through headers), the two front ends never include each
# other, and the checks stand between the driver and both sides.
set -euo pipefail
src="${1:-$(dirname "$0")/../src}"
status=0
# Files of `room` that include a header of `other`.
refuse() {
    local room=$1 other=$2 why=$3
    local found
    found=$(grep -l "#include \"$other/" "$src/$room"/* 2>/dev/null || true)
    if [ -n "$found" ]; then
        echo "$why:" $found
        status=1
    fi
}
# The project headers each file includes, then everything it reaches through them: no file but
# the driver's and the checks' reaches both the module's calls and the reference, directly or
# through headers, and none of them includes both.
declare -A direct
for f in "$src"/*/*; do
    direct[${f#"$src"/}]=$(sed -n 's/^#include "\([a-z_]*\/[a-z_0-9]*\.h\)".*/\1/p' "$f" | tr '\n' ' ')
done
reached() { # file: every project header it reaches
    local -A seen=()
    local todo=(${direct[$1]})
    while [ ${#todo[@]} -gt 0 ]; do
        local h=${todo[0]}
        todo=("${todo[@]:1}")
        [ -n "${seen[$h]:-}" ] && continue
        seen[$h]=1
        todo+=(${direct[$h]:-})
    done
    printf '%s\n' "${!seen[@]}"
}
for f in "${!direct[@]}"; do
    case $f in driver/* | checks/*) continue ;; esac
    headers=$(reached "$f")
    if grep -q '^crypto/' <<<"$headers" && grep -q '^reference/' <<<"$headers"; then
        echo "reaches both crypto/ and reference/, through its headers: $f"
        status=1
    fi
done
for f in "$src"/*/*; do
    if grep -q '^#include "crypto/' "$f" && grep -q '^#include "reference/' "$f"; then
        echo "includes both crypto/ and reference/: ${f#"$src"/}"
        status=1
    fi
done
refuse generation crypto "generation includes the module"
refuse generation acvp "generation includes the answering side"
refuse acvp reference "answering includes the reference"
refuse vectors reference "the request-file front end includes the reference"
refuse vectors generation "the request-file front end includes generation"
refuse acvp generation "answering includes generation"
refuse acvp vectors "the JSON front end includes the request-file front end"
refuse vectors acvp "the request-file front end includes the JSON front end"
for room in tables acvpjson crypto reference textutil output reading finder verdicts; do
    for above in driver checks acvp vectors generation; do
        refuse "$room" "$above" "$room includes $above, a room above it"
    done
done
# Both sides read requests, prompts and answers alike: the readers stand apart from either.
refuse reading crypto "the readers include the module"
refuse reading reference "the readers include the reference"
# The finder reads tests' parameters and results alone, whoever answered them.
refuse finder crypto "the finder includes the module"
refuse finder reference "the finder includes the reference"
refuse finder verdicts "the finder includes the verdicts, a room above it"
refuse verdicts crypto "the verdicts include the module"
refuse verdicts reference "the verdicts include the reference"
for room in acvp vectors generation; do
    refuse "$room" checks "$room includes the checks, a room above it"
done
refuse checks driver "the checks include the driver, a room above them"
refuse reference crypto "the reference includes the module"
refuse crypto reference "the module's calls include the reference"
exit $status
