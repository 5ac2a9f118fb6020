// Every known-answer set of a folder, run against the FIPS module that is loaded.
#pragma once

#include "crypto/fips_mode.h"

// Runs every set in `dir` (null: the sets installed with the tool) through the same code as a
// real run, writing no file: a line per set with its tests and how many passed, the lines of
// the tests that differ below it, then "N passed, M failed". Returns 0 when every test passed,
// 1 otherwise (also for a folder without sets, or a set that cannot be read).
int run_known_answers(const fips_run& run, const char* dir);
