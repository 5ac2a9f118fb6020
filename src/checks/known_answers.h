// Every known-answer set of a folder, run against the FIPS module that is loaded.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "crypto/fips_mode.h"
#include "output/junit_report.h"
#include "output/published_folder.h"
#include "textutil/pass_count.h"

// A set to check, half a set (`fault` says what is wrong with it), or a folder that cannot be
// read (`fault` is the reason, reported on standard error).
struct known_set {
    bool acvp = false;
    std::string name{};              // its place below the folder
    std::filesystem::path request{}; // prompt.json or NAME.req
    std::filesystem::path answers{}; // expectedResults.json or NAME.rsp
    std::string fault{};
    bool unreadable = false;
    // In memory: the texts themselves, which the paths then only name.
    const std::string* request_text = nullptr;
    const std::string* answers_text = nullptr;
    bool leftover = false; // a staging folder of the tool's that an interrupted run left
    // Where its verdict goes below the verdicts' folder; empty: at `name`, a plain relative path
    // (which the check's lines show escaped).
    std::string verdict_place{};
};

// What a check writes beside its lines, asked for on the command line, and what it gathers for
// them set by set: the same tests, passed or failed for the same faults, as the lines.
struct check_reports {
    const char* verdicts = nullptr; // a new folder: each vector set's validation.json at its place
    const char* junit = nullptr;    // a JUnit XML report
    std::vector<tree_folder> verdict_files;
    std::vector<junit_suite> suites;
    junit_properties properties; // the module, and the seed and domain where the run drew
    bool wanted() const { return verdicts != nullptr || junit != nullptr; }
};

// Checks one set and prints its line, the tests that differ below it; returns the tests that
// passed and failed (one failure for a set that fails with nothing to count) and those answered
// outside the module, which are neither and are named in `unchecked`. With `reports`, gathers the
// set's verdict and its test suite.
pass_count check_set(const fips_run& run, const known_set& s, std::vector<std::string>& unchecked,
                     check_reports* reports = nullptr);

// "not checked: WHAT", a line for each, just above a check's summary.
void print_unchecked(const std::vector<std::string>& unchecked);

// Refuses reports that would land on a file the run reads (`inputs`, through links too) or on each
// other, and a verdicts' folder that is neither new nor empty; says why. Checked before anything is
// derived.
bool reports_have_a_place(const check_reports& r, const std::vector<std::filesystem::path>& inputs);

// Writes what the reports gathered, all of them or none: the verdicts' folder and the JUnit report,
// each whole. False after saying what failed.
bool write_reports(const check_reports& r);

// Runs every set in `dir` (null: the sets installed with the tool) through the same code as a
// real run, writing no file but the reports asked for: a line per set with its tests and how
// many passed, the lines of the tests that differ below it, then "N passed, M failed". Returns 0
// when every test passed, 1 otherwise (also for a folder without sets, a set that cannot be
// read, or a report that cannot be written).
int run_known_answers(const fips_run& run, const char* dir, check_reports reports = {});
