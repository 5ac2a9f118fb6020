/*
 * Turns the results of a set's tests into lines that say which tests fail, how their fields are
 * wrong and at which lengths. failure_lines returns nothing when no test failed; otherwise it
 * passes one output vector through where_lines (unless every test failed), how_lines and map_lines
 * in turn. The search for a rule builds only conditions that hold for every failing test, so the
 * passing tests alone decide whether a rule separates the two. conditions_of and how_lines need at
 * least one failing test, which failure_lines ensures.
 */
#include "finder/failure_finder.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string_view>
#include <type_traits>

namespace {

// The pieces, one after another.
std::string joined(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (const std::string_view p : pieces) {
        // The pieces are views: a temporary such as std::to_string(n) in the caller's list lives
        // until the end of that full expression, which is long enough.
        out += p;
    }
    return out;
}

// A condition over a parameter, and the tests it holds for.
struct condition {
    std::string text;
    // One entry per test, at the test's own index in the vector of tests; separates reads it by
    // that index.
    std::vector<bool> holds;
};

// The parameters of the set in the order they first come, named ones first.
struct parameters {
    std::vector<std::string> named;
    std::vector<std::string> numbers;
};

// The linear search keeps the order of first appearance, which is also the order in which rules
// are tried and printed.
template <class Pairs> void add_names(const Pairs& pairs, std::vector<std::string>& names) {
    for (const auto& [name, value] : pairs) {
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
    }
}

parameters parameters_of(const std::vector<finder_test>& tests) {
    parameters p;
    for (const finder_test& t : tests) {
        add_names(t.named, p.named);
        add_names(t.numbers, p.numbers);
    }
    return p;
}

// A test without the parameter gives an empty text, which is then compared and counted like any
// other value.
std::string named_value(const finder_test& t, const std::string& param) {
    for (const auto& [name, value] : t.named) {
        if (name == param) {
            return value;
        }
    }
    return {};
}

// A number the test lacks is 0: an input it does not have has no bytes.
std::int64_t number_value(const finder_test& t, const std::string& param) {
    for (const auto& [name, value] : t.numbers) {
        if (name == param) {
            return value;
        }
    }
    return 0;
}

// Each condition that holds for every failing test, in the parameters' order: a named value's
// failing values; a number above the tightest bound below its failing values, and below the
// tightest bound above them.
std::vector<condition> conditions_of(const std::vector<finder_test>& tests, const parameters& p) {
    // At least one test must have failed, or the bounds dereferenced below would be empty.
    std::vector<condition> out;
    for (const std::string& param : p.named) {
        std::vector<std::string> failing;
        for (const finder_test& t : tests) {
            const std::string v = named_value(t, param);
            if (t.failed && std::find(failing.begin(), failing.end(), v) == failing.end()) {
                failing.push_back(v);
            }
        }
        condition c{param + " =", {}};
        for (std::size_t i = 0; i < failing.size(); ++i) {
            c.text += (i == 0 ? " " : ", ") + failing[i];
        }
        // A second pass, since the failing values are known only after the first. A passing test
        // that shares one of them holds too, and that is what stops the condition from separating.
        for (const finder_test& t : tests) {
            const std::string v = named_value(t, param);
            c.holds.push_back(std::find(failing.begin(), failing.end(), v) != failing.end());
        }
        out.push_back(std::move(c));
    }
    for (const std::string& param : p.numbers) {
        std::optional<std::int64_t> low_fail;
        std::optional<std::int64_t> high_fail;
        for (const finder_test& t : tests) {
            if (t.failed) {
                const std::int64_t v = number_value(t, param);
                // value_or(v) lets the first failing test set both ends, so no sentinel value is
                // needed.
                low_fail = std::min(low_fail.value_or(v), v);
                high_fail = std::max(high_fail.value_or(v), v);
            }
        }
        // With failing values 64 and 100 and passing ones 16, 32 and 200, below becomes 32 and
        // above 200, giving "> 32" and "< 200". A passing value of 80 would move neither bound,
        // but both conditions would hold for it.
        std::optional<std::int64_t> below; // the largest value under the failing ones
        std::optional<std::int64_t> above; // the smallest value over them
        for (const finder_test& t : tests) {
            const std::int64_t v = number_value(t, param);
            if (v < *low_fail) {
                below = std::max(below.value_or(v), v);
            }
            if (v > *high_fail) {
                above = std::min(above.value_or(v), v);
            }
        }
        for (const auto& [bound, more] : {std::pair{below, true}, {above, false}}) {
            // No test lies on this side of the failing values, so there is nothing to bound them
            // by. A number that is the same in every test yields no condition at all.
            if (!bound) {
                continue;
            }
            condition c{param + (more ? " > " : " < ") + std::to_string(*bound), {}};
            for (const finder_test& t : tests) {
                const std::int64_t v = number_value(t, param);
                c.holds.push_back(more ? v > *bound : v < *bound);
            }
            out.push_back(std::move(c));
        }
    }
    return out;
}

// Whether the rule of these conditions holds for no passing test.
bool separates(const std::vector<finder_test>& tests,
               std::initializer_list<const condition*> rule) {
    // Failing tests are skipped because conditions_of makes every condition true for them; one
    // passing test that meets the whole rule is enough to reject it.
    for (std::size_t i = 0; i < tests.size(); ++i) {
        if (!tests[i].failed && std::all_of(rule.begin(), rule.end(),
                                            [&](const condition* c) { return c->holds[i]; })) {
            return false;
        }
    }
    return true;
}

// "where: RULE (also: OTHER; ...)", or the counts by parameter where no rule of one or two
// conditions separates the failing tests.
void where_lines(const std::string& lead, const std::vector<finder_test>& tests,
                 std::vector<std::string>& out) {
    const parameters p = parameters_of(tests);
    const std::vector<condition> conditions = conditions_of(tests, p);
    std::vector<std::string> rules;
    for (const condition& c : conditions) {
        if (separates(tests, {&c})) {
            rules.push_back(c.text);
        }
    }
    // Pairs are tried only when no single condition separates. The outer loop stops once a first
    // condition has given a rule, but its inner loop runs to the end, so all the pairs listed
    // share that first condition. Both halves may bound the same number, as in "> 32 and < 200".
    for (std::size_t a = 0; rules.empty() && a < conditions.size(); ++a) {
        for (std::size_t b = a + 1; b < conditions.size(); ++b) {
            if (separates(tests, {&conditions[a], &conditions[b]})) {
                rules.push_back(conditions[a].text + " and " + conditions[b].text);
            }
        }
    }
    if (!rules.empty()) {
        std::string line = lead + "where: " + rules.front();
        for (std::size_t i = 1; i < rules.size(); ++i) {
            line += (i == 1 ? " (also: " : "; ") + rules[i];
        }
        out.push_back(line + (rules.size() > 1 ? ")" : ""));
        return;
    }
    out.push_back(lead + "where: no rule of one or two conditions");
    // Generic over the value's type, text or integer. Each value is followed by failed/total: "A
    // 3/4, B 0/4" means three of the four tests with A failed and none with B.
    const auto by = [&](const std::string& param, auto value_of, auto values) {
        std::string line = lead + "by " + param + ":";
        for (std::size_t i = 0; i < values.size(); ++i) {
            int failed = 0;
            int total = 0;
            for (const finder_test& t : tests) {
                if (value_of(t) == values[i]) {
                    ++total;
                    failed += t.failed ? 1 : 0;
                }
            }
            std::string shown;
            // Decided at compile time, as std::to_string does not accept a string.
            if constexpr (std::is_same_v<std::decay_t<decltype(values[i])>, std::string>) {
                shown = values[i];
            } else {
                shown = std::to_string(values[i]);
            }
            line += (i == 0 ? " " : ", ") + shown + " " + std::to_string(failed) + "/" +
                    std::to_string(total);
        }
        out.push_back(line);
    };
    for (const std::string& param : p.named) {
        std::vector<std::string> values;
        for (const finder_test& t : tests) {
            if (const std::string v = named_value(t, param);
                std::find(values.begin(), values.end(), v) == values.end()) {
                values.push_back(v);
            }
        }
        by(
            param, [&](const finder_test& t) { return named_value(t, param); }, values);
    }
    for (const std::string& param : p.numbers) {
        std::vector<std::int64_t> values;
        values.reserve(tests.size());
        for (const finder_test& t : tests) {
            values.push_back(number_value(t, param));
        }
        // Sorted first because std::unique drops only neighbouring duplicates; the counts then
        // also read in ascending order.
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        by(
            param, [&](const finder_test& t) { return number_value(t, param); }, values);
    }
}

bool wrong(const field_result& f) {
    // An offset of 0 is a real answer, the very first byte, so the test is whether first_wrong
    // holds a value and not what the value is.
    return f.missing || f.first_wrong.has_value();
}

// What every failing test shares of each field, and of a schedule its first wrong secret.
void how_lines(const std::string& lead, const std::vector<finder_test>& tests,
               std::vector<std::string>& out) {
    // The first failing test supplies the field names and the schedule flag; the fields of the
    // other tests are matched to its own by index.
    const finder_test* first = nullptr;
    for (const finder_test& t : tests) {
        if (t.failed) {
            first = &t;
            break;
        }
    }
    for (std::size_t i = 0; i < first->fields.size(); ++i) {
        const std::string& name = first->fields[i].name;
        const auto field_of = [&](const finder_test& t) -> const field_result* {
            return i < t.fields.size() ? &t.fields[i] : nullptr;
        };
        // Passing tests are asked as well, and a test with too few fields counts against the
        // claim.
        if (std::all_of(tests.begin(), tests.end(), [&](const finder_test& t) {
                const field_result* f = field_of(t);
                return f != nullptr && !wrong(*f);
            })) {
            // A schedule's right secrets are said by its line below.
            if (!first->schedule) {
                out.push_back(joined({lead, "how: ", name, " right in every test"}));
            }
            continue;
        }
        bool all_missing = true;
        std::optional<std::size_t> shared;
        bool same = true;
        for (const finder_test& t : tests) {
            const field_result* f = field_of(t);
            if (!t.failed) {
                continue;
            }
            // One failing test with this field right, or without it, means the failures share
            // nothing here, so no line is written for it.
            if (f == nullptr || !wrong(*f)) {
                all_missing = same = false;
                break;
            }
            all_missing = all_missing && f->missing;
            // Offsets 16 and 16 stay shared; 16 and 0, or a missing field among wrong ones, do
            // not. The dereference holds because a wrong field that is not missing has an offset.
            if (f->missing || (shared && *shared != *f->first_wrong)) {
                same = false;
            } else {
                shared = f->first_wrong;
            }
        }
        if (all_missing) {
            out.push_back(joined({lead, "how: ", name, " missing in every failing test"}));
        } else if (same && shared) {
            // The offset of the first wrong byte is also the number of right bytes before it: 16
            // reads as "right for its first 16 bytes".
            const std::string how =
                *shared == 0 ? std::string(" wrong from its first byte")
                             : joined({" right for its first ", std::to_string(*shared), " bytes"});
            out.push_back(joined({lead, "how: ", name, how, " in every failing test"}));
        }
    }
    if (!first->schedule) {
        return;
    }
    // The first secret of the schedule that is wrong, where every failing test has the same one
    // and every later one wrong too.
    std::optional<std::size_t> from;
    for (const finder_test& t : tests) {
        if (!t.failed) {
            continue;
        }
        // With fields right, right, wrong, wrong, at is 2. A failing test with no wrong field
        // gives the count of its fields, and the bounds check after the loop then drops the line.
        const auto it = std::find_if(t.fields.begin(), t.fields.end(), wrong);
        const auto at = static_cast<std::size_t>(it - t.fields.begin());
        // A right secret after a wrong one, or a different starting place in another failing test,
        // makes the statement false, so nothing is said.
        if ((from && *from != at) || !std::all_of(it, t.fields.end(), wrong)) {
            return;
        }
        from = at;
    }
    if (from && *from < first->fields.size()) {
        std::string secret = first->fields[*from].name;
        // The cast comes first because std::tolower is undefined for a negative char.
        secret[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(secret[0])));
        out.push_back(lead + "how: every secret from " + secret + " on wrong" +
                      (*from > 0 ? ", the earlier ones right" : ""));
    }
}

// A row a hash (and mode), a character a length that any test of the set has.
void map_lines(const std::string& lead, const std::vector<finder_test>& tests,
               std::vector<std::string>& out) {
    std::vector<std::int64_t> points;
    std::vector<std::string> rows;
    for (const finder_test& t : tests) {
        points.push_back(t.point);
        if (std::find(rows.begin(), rows.end(), t.row) == rows.end()) {
            rows.push_back(t.row);
        }
    }
    std::sort(points.begin(), points.end());
    // One column for each distinct length, so neighbouring marks are not evenly spaced in length.
    points.erase(std::unique(points.begin(), points.end()), points.end());
    for (const std::string& row : rows) {
        // A blank that remains means this row has no test of that length.
        std::string marks(points.size(), ' ');
        for (const finder_test& t : tests) {
            if (t.row != row) {
                continue;
            }
            // The search finds the exact column, as every test's point was put into points above.
            const auto at = static_cast<std::size_t>(
                std::lower_bound(points.begin(), points.end(), t.point) - points.begin());
            const char mark = t.failed ? 'x' : '.';
            // x is failed, . is passed and + is both at one length; once a +, it stays one, since
            // it equals neither a blank nor a new mark.
            marks[at] = marks[at] == ' ' || marks[at] == mark ? mark : '+';
        }
        out.push_back(joined({lead, "map ", row, ": ", std::to_string(points.front()), " ", marks,
                              " ", std::to_string(points.back())}));
    }
}

} // namespace

std::string field_line(const field_result& f) {
    if (f.missing) {
        return f.name + " missing in the response";
    }
    // Meant for a field that is wrong: one without a wrong byte would also be told as wrong from
    // its first.
    if (f.first_wrong.value_or(0) == 0) {
        return f.name + " wrong from its first byte";
    }
    return f.name + " right for its first " + std::to_string(*f.first_wrong) + " of " +
           std::to_string(f.len) + " bytes";
}

std::vector<std::string> failure_lines(const std::string& name,
                                       const std::vector<finder_test>& tests) {
    std::vector<std::string> out;
    // Also true for an empty set, so the steps below can rely on a failing test.
    if (std::none_of(tests.begin(), tests.end(), [](const finder_test& t) { return t.failed; })) {
        return out;
    }
    const std::string lead = name + ": ";
    // Without a passing test every condition would separate, and the rules would say nothing.
    if (std::all_of(tests.begin(), tests.end(), [](const finder_test& t) { return t.failed; })) {
        out.push_back(lead + "where: every test");
    } else {
        where_lines(lead, tests, out);
    }
    how_lines(lead, tests, out);
    map_lines(lead, tests, out);
    return out;
}
