#!/usr/bin/env bash
# The house's rules, from the includes alone: what answers with the module and what generates
# with the reference live apart, and the two front ends never include each other.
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
for f in "$src"/*/*; do
    if grep -q '#include "crypto/' "$f" && grep -q '#include "reference/' "$f"; then
        echo "includes both crypto/ and reference/: $f"
        status=1
    fi
done
refuse generation crypto "generation includes the module"
refuse generation acvp "generation includes the answering side"
refuse acvp reference "answering includes the reference"
refuse acvp generation "answering includes generation"
refuse acvp vectors "the JSON front end includes the request-file front end"
refuse vectors acvp "the request-file front end includes the JSON front end"
for room in acvpjson crypto reference textutil output; do
    for above in driver acvp vectors generation; do
        refuse "$room" "$above" "$room includes $above, a room above it"
    done
done
refuse reference crypto "the reference includes the module"
refuse crypto reference "the module's calls include the reference"
exit $status
