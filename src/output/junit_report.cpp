/*
 * Builds the report as a pugixml tree in one pass over the suites, then serialises it to a string.
 * Each suite's counts are gathered while its cases are added, written on the suite's element, and
 * summed for the root. Nothing is kept between calls.
 */
#include "output/junit_report.h"

#include <sstream>

#include <pugixml.hpp>

std::string junit_text(const std::vector<junit_suite>& suites, const junit_properties& properties) {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node all = doc.append_child("testsuites");
    long tests = 0;
    long failures = 0;
    long skips = 0;
    for (const junit_suite& s : suites) {
        pugi::xml_node suite = all.append_child("testsuite");
        suite.append_attribute("name") = s.name.c_str();
        // The same properties are repeated in every suite; an empty list leaves the element out.
        if (!properties.empty()) {
            pugi::xml_node props = suite.append_child("properties");
            for (const auto& [name, value] : properties) {
                pugi::xml_node p = props.append_child("property");
                p.append_attribute("name") = name.c_str();
                p.append_attribute("value") = value.c_str();
            }
        }
        long failed = 0;
        long skipped = 0;
        for (const junit_case& c : s.cases) {
            pugi::xml_node tc = suite.append_child("testcase");
            tc.append_attribute("name") = c.name.c_str();
            tc.append_attribute("classname") = s.name.c_str();
            // The skip reason is tested first, so a case with both texts set counts as skipped and
            // its failure text is dropped.
            if (!c.skipped.empty()) {
                tc.append_child("skipped").append_attribute("message") = c.skipped.c_str();
                ++skipped;
            } else if (!c.failure.empty()) {
                tc.append_child("failure").append_attribute("message") = c.failure.c_str();
                ++failed;
            }
        }
        // Attributes are kept apart from children, so counts added after the cases still print in
        // the opening tag. Five cases with one failed and two skipped give tests 5, failures 1,
        // skipped 2; passes are only implied.
        suite.append_attribute("tests") = static_cast<long long>(s.cases.size());
        suite.append_attribute("failures") = static_cast<long long>(failed);
        suite.append_attribute("errors") = 0;
        if (skipped > 0) {
            suite.append_attribute("skipped") = static_cast<long long>(skipped);
        }
        tests += static_cast<long>(s.cases.size());
        failures += failed;
        skips += skipped;
    }
    all.append_attribute("tests") = static_cast<long long>(tests);
    all.append_attribute("failures") = static_cast<long long>(failures);
    all.append_attribute("errors") = 0;
    // As in a suite, the attribute is absent rather than 0 when nothing was skipped.
    if (skips > 0) {
        all.append_attribute("skipped") = static_cast<long long>(skips);
    }
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}
