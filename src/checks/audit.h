// The module's own word audited: each service of the TLS KDFs the tool calls, approved and not,
// derived through the module on a fresh context, on one reset after an approved derivation, on a
// duplicate, and with each per-context check it accepts turned off; what it did against what
// FIPS 140-3 asks of its approved-service indicator and its security checks, every value against
// the reference.
#pragma once

#include "checks/known_answers.h"
#include "crypto/fips_run.h"

// A line a probe and path, a line a finding, then "N probes, M findings"; the JUnit report when
// asked for. Returns 0 with no finding, 1 with any (or when the report cannot be written).
int run_audit(const fips_run& run, check_reports reports = {});
