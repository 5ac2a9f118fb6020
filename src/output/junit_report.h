// A JUnit XML report of a check, as CI systems read it: a test suite per set, a test case per
// test, a failure's message its reason.
#pragma once

#include <string>
#include <vector>

struct junit_case {
    std::string name;
    std::string failure; // empty: the test passed
};

struct junit_suite {
    std::string name;
    std::vector<junit_case> cases;
};

// The report's text: <testsuites> holding a <testsuite> per suite with its counts, and a
// <testcase> per case with a <failure message="..."/> where it failed.
std::string junit_text(const std::vector<junit_suite>& suites);
