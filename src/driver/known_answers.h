// Every known-answer set of a folder, run against the FIPS module that is loaded.
#pragma once

#include <filesystem>
#include <string>

#include "crypto/fips_mode.h"
#include "textutil/pass_count.h"

// A set to check, half a set (`fault` says what is wrong with it), or a folder that cannot be
// read (`fault` is the reason, reported on standard error).
struct known_set {
    bool acvp = false;
    std::string name;              // its place below the folder
    std::filesystem::path request; // prompt.json or NAME.req
    std::filesystem::path answers; // expectedResults.json or NAME.rsp
    std::string fault;
    bool unreadable = false;
    // In memory: the texts themselves, which the paths then only name.
    const std::string* request_text = nullptr;
    const std::string* answers_text = nullptr;
};

// Checks one set and prints its line, the tests that differ below it; returns the tests that
// passed and failed (one failure for a set that fails with nothing to count).
pass_count check_set(const fips_run& run, const known_set& s);

// Runs every set in `dir` (null: the sets installed with the tool) through the same code as a
// real run, writing no file: a line per set with its tests and how many passed, the lines of
// the tests that differ below it, then "N passed, M failed". Returns 0 when every test passed,
// 1 otherwise (also for a folder without sets, or a set that cannot be read).
int run_known_answers(const fips_run& run, const char* dir);
