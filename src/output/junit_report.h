// A JUnit XML report of a check, as CI systems read it: a test suite per set, a test case per
// test, a failure's message its reason.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct junit_case {
    std::string name;
    std::string failure;      // empty: the test passed
    std::string skipped = {}; // why it was not judged; empty: it was
};

struct junit_suite {
    std::string name;
    std::vector<junit_case> cases;
};

// What made the run, for a report that is kept alone: the module, and the seed and domain where
// the run drew.
using junit_properties = std::vector<std::pair<std::string, std::string>>;

// The report's text: <testsuites> holding a <testsuite> per suite with its counts and the
// properties, and a <testcase> per case with a <failure message="..."/> where it failed or a
// <skipped message="..."/> where it was not judged.
std::string junit_text(const std::vector<junit_suite>& suites,
                       const junit_properties& properties = {});
