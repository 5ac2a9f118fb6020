#include "finder/failure_finder.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <optional>
#include <unordered_map>

namespace {

// A map row is at most this many characters; more lengths than that share characters.
constexpr std::size_t max_map_width = 960;
// A rule's alternatives and a condition's values listed before the rest are counted.
constexpr std::size_t max_listed = 12;
// Leading bytes that may agree by chance beyond the fewest right (a byte agrees once in 256).
constexpr std::uint32_t chance_bytes = 3;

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

// Items joined by `sep`, those past `most` (or past `room` characters) counted: "and 3996 more".
std::string capped(const std::vector<std::string>& items, std::size_t most, std::size_t room,
                   std::string_view sep = ", ") {
    std::string out;
    std::size_t shown = 0;
    for (; shown < items.size() && shown < most; ++shown) {
        if (shown > 0 && out.size() + sep.size() + items[shown].size() > room) {
            break;
        }
        out += shown > 0 ? sep : "";
        out += items[shown];
    }
    if (shown < items.size()) {
        out +=
            joined({shown > 0 ? sep : "", "and ", std::to_string(items.size() - shown), " more"});
    }
    return out;
}

// Failing tests a line leaves out, by what they are: " (10 missing, 2 refused left out)".
struct left_out {
    std::array<int, 8> by_outcome{};
    int total = 0;
    void add(test_outcome o) {
        ++by_outcome[static_cast<std::size_t>(o)];
        ++total;
    }
    std::string text(const char* what = "left out") const {
        if (total == 0) {
            return "";
        }
        std::string out = " (";
        bool first = true;
        for (std::size_t o = 0; o < by_outcome.size(); ++o) {
            if (by_outcome[o] > 0) {
                out += joined({first ? "" : ", ", std::to_string(by_outcome[o]), " ",
                               outcome_name(static_cast<test_outcome>(o))});
                first = false;
            }
        }
        return joined({out, " ", what, ")"});
    }
};

// A condition over a parameter, and whether it holds for each placed test.
struct condition {
    std::string text;
    std::vector<bool> holds; // by the place of the test among the placed ones
};

// The placed tests, and whether each failed.
struct placed_tests {
    std::vector<const finder_test*> tests;
    std::vector<bool> failed;
};

placed_tests placed_of(const finder_set& set) {
    placed_tests p;
    for (const finder_test& t : set.tests) {
        if (t.placed) {
            p.tests.push_back(&t);
            p.failed.push_back(t.failed());
        }
    }
    return p;
}

// Each condition that holds for every failing test, in the parameters' order: a named value's
// failing values; a number above the tightest bound below its failing values, and below the
// tightest bound above them. One pass over the tests a parameter.
std::vector<condition> conditions_of(const finder_set& set, const placed_tests& p) {
    std::vector<condition> out;
    const std::size_t n = p.tests.size();
    for (std::size_t k = 0; k < set.named.size(); ++k) {
        // A value is failing where a group of it has a failing test.
        std::vector<bool> group_fails(set.groups.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (p.failed[i]) {
                group_fails[p.tests[i]->group] = true;
            }
        }
        std::vector<std::string> failing;
        std::unordered_map<std::string_view, bool> is_failing;
        for (std::size_t g = 0; g < set.groups.size(); ++g) {
            const std::string& v = set.groups[g].values[k];
            if (group_fails[g] && is_failing.emplace(v, true).second) {
                failing.push_back(v);
            }
        }
        condition c{joined({set.named[k], " = ", capped(failing, max_listed, max_line / 4)}), {}};
        c.holds.reserve(n);
        for (const finder_test* t : p.tests) {
            c.holds.push_back(is_failing.contains(set.groups[t->group].values[k]));
        }
        out.push_back(std::move(c));
    }
    for (std::size_t k = 0; k < set.numbers.size(); ++k) {
        std::optional<std::int64_t> low;
        std::optional<std::int64_t> high;
        for (std::size_t i = 0; i < n; ++i) {
            if (p.failed[i]) {
                const std::int64_t v = p.tests[i]->numbers[k];
                low = std::min(low.value_or(v), v);
                high = std::max(high.value_or(v), v);
            }
        }
        std::optional<std::int64_t> below; // the largest value under the failing ones
        std::optional<std::int64_t> above; // the smallest value over them
        for (const finder_test* t : p.tests) {
            const std::int64_t v = t->numbers[k];
            if (v < *low) {
                below = std::max(below.value_or(v), v);
            }
            if (v > *high) {
                above = std::min(above.value_or(v), v);
            }
        }
        for (const auto& [bound, more] : {std::pair{below, true}, {above, false}}) {
            if (!bound) {
                continue;
            }
            condition c{joined({set.numbers[k], more ? " > " : " < ", std::to_string(*bound)}), {}};
            c.holds.reserve(n);
            for (const finder_test* t : p.tests) {
                const std::int64_t v = t->numbers[k];
                c.holds.push_back(more ? v > *bound : v < *bound);
            }
            out.push_back(std::move(c));
        }
    }
    return out;
}

// Whether the rule of these conditions holds for no passing test.
bool separates(const placed_tests& p, std::initializer_list<const condition*> rule) {
    for (std::size_t i = 0; i < p.tests.size(); ++i) {
        if (!p.failed[i] && std::all_of(rule.begin(), rule.end(),
                                        [&](const condition* c) { return c->holds[i]; })) {
            return false;
        }
    }
    return true;
}

// "by PARAM: V F/T, ...": each value's failing and total tests, counted in one pass; nothing for
// a parameter that holds one value in the set.
void by_lines(const std::string& lead, const finder_set& set, const placed_tests& p,
              std::vector<std::string>& out) {
    const auto put = [&](const std::string& param, const std::vector<std::string>& values,
                         const std::vector<std::pair<int, int>>& counts) {
        if (values.size() < 2) {
            return;
        }
        std::vector<std::string> items;
        items.reserve(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            items.push_back(joined({values[i], " ", std::to_string(counts[i].first), "/",
                                    std::to_string(counts[i].second)}));
        }
        const std::string head = joined({lead, "by ", param, ": "});
        out.push_back(head + capped(items, items.size(), max_line - head.size() - 20));
    };
    for (std::size_t k = 0; k < set.named.size(); ++k) {
        std::vector<std::string> values;
        std::vector<std::pair<int, int>> counts;
        std::unordered_map<std::string_view, std::size_t> index;
        for (std::size_t i = 0; i < p.tests.size(); ++i) {
            const std::string& v = set.groups[p.tests[i]->group].values[k];
            const auto [it, added] = index.emplace(v, values.size());
            if (added) {
                values.push_back(v);
                counts.emplace_back(0, 0);
            }
            counts[it->second].first += p.failed[i] ? 1 : 0;
            ++counts[it->second].second;
        }
        put(set.named[k], values, counts);
    }
    for (std::size_t k = 0; k < set.numbers.size(); ++k) {
        std::map<std::int64_t, std::pair<int, int>> by_value;
        for (std::size_t i = 0; i < p.tests.size(); ++i) {
            auto& c = by_value[p.tests[i]->numbers[k]];
            c.first += p.failed[i] ? 1 : 0;
            ++c.second;
        }
        std::vector<std::string> values;
        std::vector<std::pair<int, int>> counts;
        for (const auto& [v, c] : by_value) {
            values.push_back(std::to_string(v));
            counts.push_back(c);
        }
        put(set.numbers[k], values, counts);
    }
}

// "where: RULE (also: OTHER; ...)", or the counts by parameter where no rule of one or two
// conditions separates the failing tests; failing tests of no place are said, not placed.
void where_lines(const std::string& lead, const finder_set& set, std::vector<std::string>& out) {
    const placed_tests p = placed_of(set);
    left_out unplaced;
    for (const finder_test& t : set.tests) {
        if (!t.placed && t.failed()) {
            unplaced.add(t.what);
        }
    }
    const std::string apart = unplaced.total == 0
                                  ? ""
                                  : joined({" (", std::to_string(unplaced.total), " failing ",
                                            unplaced.total == 1 ? "test" : "tests", " not in ",
                                            set.outside, " left out)"});
    const bool any_failing = std::find(p.failed.begin(), p.failed.end(), true) != p.failed.end();
    if (!any_failing) {
        out.push_back(lead + "where: in no test of " + set.outside + apart);
        return;
    }
    if (std::find(p.failed.begin(), p.failed.end(), false) == p.failed.end()) {
        out.push_back(lead + "where: every test" + apart);
        return;
    }
    const std::vector<condition> conditions = conditions_of(set, p);
    std::vector<std::string> rules;
    for (const condition& c : conditions) {
        if (separates(p, {&c})) {
            rules.push_back(c.text);
        }
    }
    for (std::size_t a = 0; rules.empty() && a < conditions.size(); ++a) {
        for (std::size_t b = a + 1; b < conditions.size(); ++b) {
            if (separates(p, {&conditions[a], &conditions[b]})) {
                rules.push_back(conditions[a].text + " and " + conditions[b].text);
            }
        }
    }
    if (rules.empty()) {
        out.push_back(lead + "where: no rule of one or two conditions" + apart);
        by_lines(lead, set, p, out);
        return;
    }
    std::string line = lead + "where: " + rules.front();
    if (rules.size() > 1) {
        const std::vector<std::string> others(rules.begin() + 1, rules.end());
        line += " (also: " + capped(others, max_listed, max_line - line.size() - 40, "; ") + ")";
    }
    out.push_back(line + apart);
}

// The fewest leading bytes right that every one of `rights` shares, where a few have up to
// chance_bytes more right by chance: at most one in 16 of them, and at least one. None where
// the counts are not so.
struct shared_right {
    std::uint32_t bytes = 0;
    std::size_t by_chance = 0; // how many have more right
};
std::optional<shared_right> shared_of(const std::vector<std::uint32_t>& rights) {
    const auto range = std::minmax_element(rights.begin(), rights.end());
    const std::uint32_t low = *range.first;
    if (*range.second > low + chance_bytes) {
        return std::nullopt;
    }
    const auto more = static_cast<std::size_t>(
        std::count_if(rights.begin(), rights.end(), [&](std::uint32_t r) { return r > low; }));
    if (more > std::max<std::size_t>(1, rights.size() / 16)) {
        return std::nullopt;
    }
    return shared_right{low, more};
}

// What every failing test shares of each field, and of a schedule its first wrong secret.
void how_lines(const std::string& lead, const finder_set& set, std::vector<std::string>& out) {
    for (std::size_t i = 0; i < set.fields.size(); ++i) {
        const std::string& name = set.fields[i];
        bool bad_anywhere = false; // wrong or missing in some test
        bool compared = false;     // right or wrong in some test
        left_out skipped;          // failing tests whose field was not compared
        int considered = 0;
        int right = 0;
        int missing = 0;
        int other_length = 0;
        std::optional<std::uint32_t> one_length; // the length of every other-length value
        bool lengths_agree = true;
        std::vector<std::uint32_t> rights;
        for (const finder_test& t : set.tests) {
            const field_result& f = t.fields[i];
            bad_anywhere =
                bad_anywhere || f.state == field_state::wrong || f.state == field_state::missing;
            compared = compared || f.state == field_state::right || f.state == field_state::wrong;
            if (!t.failed()) {
                continue;
            }
            if (f.state == field_state::not_compared) {
                skipped.add(t.what);
                continue;
            }
            ++considered;
            if (f.state == field_state::right) {
                ++right;
            } else if (f.state == field_state::missing) {
                ++missing;
            } else if (f.wrong_at_length()) {
                rights.push_back(f.first_wrong);
            } else {
                ++other_length;
                lengths_agree = lengths_agree && f.fault == value_fault::none &&
                                one_length.value_or(f.given_len) == f.given_len;
                one_length = f.given_len;
            }
        }
        const std::string head = joined({lead, "how: ", name});
        const std::string apart = skipped.text();
        if (!bad_anywhere) {
            // A schedule's right secrets are said by its line below.
            if (!set.schedule && compared) {
                out.push_back(joined({head, " right in every test", apart}));
            }
            continue;
        }
        if (considered == 0 || right > 0) {
            continue;
        }
        if (missing == considered) {
            out.push_back(joined({head, " missing in every failing test", apart}));
        } else if (missing == 0 && other_length == 0) {
            if (const std::optional<shared_right> s = shared_of(rights)) {
                const std::string how =
                    s->bytes == 0 ? std::string(" wrong from its first byte")
                    : s->bytes == 1
                        ? std::string(" right for its first byte")
                        : joined({" right for its first ", std::to_string(s->bytes), " bytes"});
                const std::string chance =
                    s->by_chance == 0 ? ""
                                      : joined({" (", std::to_string(s->by_chance),
                                                " of them agree on 1 to 3 more bytes by chance)"});
                out.push_back(joined({head, how, " in every failing test", apart, chance}));
            }
        } else if (missing == 0 && other_length == considered && lengths_agree) {
            field_result f;
            f.state = field_state::wrong;
            f.len = set.tests.front().fields[i].len;
            f.given_len = *one_length;
            // The expected length is the same in every failing test only when the set says so.
            const bool same_len = std::all_of(set.tests.begin(), set.tests.end(), [&](auto& t) {
                return !t.failed() || t.fields[i].state == field_state::not_compared ||
                       t.fields[i].len == f.len;
            });
            if (same_len) {
                out.push_back(
                    joined({head, " ", field_words(f, ""), " in every failing test", apart}));
            }
        }
    }
    if (!set.schedule) {
        return;
    }
    // The first secret of the schedule that is wrong, where every failing test whose secrets were
    // all compared has the same one and every later one wrong too.
    std::optional<std::size_t> from;
    left_out skipped;
    const std::size_t n = set.fields.size();
    for (const finder_test& t : set.tests) {
        if (!t.failed()) {
            continue;
        }
        const auto begin = t.fields.begin();
        const auto end = begin + static_cast<std::ptrdiff_t>(n);
        if (std::any_of(begin, end, [](const field_result& f) {
                return f.state != field_state::right && f.state != field_state::wrong;
            })) {
            skipped.add(t.what);
            continue;
        }
        const auto wrong = [](const field_result& f) { return f.state == field_state::wrong; };
        const auto it = std::find_if(begin, end, wrong);
        const auto at = static_cast<std::size_t>(it - begin);
        if ((from && *from != at) || !std::all_of(it, end, wrong)) {
            return;
        }
        from = at;
    }
    if (from && *from < n) {
        out.push_back(lead + "how: every secret from " + set.fields[*from] + " on wrong" +
                      (*from > 0 ? ", the earlier ones right" : "") + skipped.text());
    }
}

// A row a hash (and mode), a character a length that a placed test of the set has (or a run of
// neighbouring lengths, where there are more than a row holds).
void map_lines(const std::string& lead, const finder_set& set, std::vector<std::string>& out) {
    std::vector<std::int64_t> points;
    for (const finder_test& t : set.tests) {
        if (t.placed) {
            points.push_back(t.point);
        }
    }
    if (points.empty()) {
        return;
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    const std::size_t width = std::min(points.size(), max_map_width);
    const auto column = [&](std::int64_t point) {
        const auto at = static_cast<std::size_t>(
            std::lower_bound(points.begin(), points.end(), point) - points.begin());
        return at * width / points.size();
    };
    std::vector<std::string> rows;
    std::unordered_map<std::string_view, std::size_t> row_of;
    std::vector<std::size_t> group_row(set.groups.size());
    for (std::size_t g = 0; g < set.groups.size(); ++g) {
        const auto [it, added] = row_of.emplace(set.groups[g].row, rows.size());
        if (added) {
            rows.push_back(set.groups[g].row);
        }
        group_row[g] = it->second;
    }
    std::vector<std::string> marks(rows.size(), std::string(width, ' '));
    std::vector<bool> used(rows.size());
    for (const finder_test& t : set.tests) {
        if (!t.placed) {
            continue;
        }
        const std::size_t r = group_row[t.group];
        used[r] = true;
        char& m = marks[r][column(t.point)];
        const char mark = t.failed() ? 'x' : '.';
        m = m == ' ' || m == mark ? mark : '+';
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (used[r]) {
            out.push_back(joined({lead, "map ", rows[r], ": ", std::to_string(points.front()), " ",
                                  marks[r], " ", std::to_string(points.back())}));
        }
    }
}

} // namespace

const char* outcome_name(test_outcome o) {
    switch (o) {
    case test_outcome::passed:
        return "passed";
    case test_outcome::wrong:
        return "wrong";
    case test_outcome::missing:
        return "missing";
    case test_outcome::refused:
        return "refused";
    case test_outcome::misplaced:
        return "misplaced";
    case test_outcome::not_tried:
        return "not tried";
    case test_outcome::no_expected:
        return "without expected results";
    case test_outcome::not_approved:
        return "indicated not approved";
    }
    return "";
}

std::string field_words(const field_result& f, std::string_view missing_in) {
    if (f.state == field_state::missing) {
        return joined({"missing in ", missing_in});
    }
    if (f.state != field_state::wrong) {
        return "";
    }
    if (f.fault == value_fault::not_hex) {
        return "not hex";
    }
    if (f.fault == value_fault::odd_digits) {
        return "an odd number of hex digits";
    }
    if (f.given_len != f.len) {
        const auto bytes = [](std::uint32_t n) {
            return std::to_string(n) + (n == 1 ? " byte" : " bytes");
        };
        return f.given_len == 0
                   ? joined({"empty, ", bytes(f.len), " expected"})
                   : joined({bytes(f.given_len), ", ", std::to_string(f.len), " expected"});
    }
    if (f.first_wrong == 0) {
        return "wrong from its first byte";
    }
    return joined({"right for its first ", std::to_string(f.first_wrong), " of ",
                   std::to_string(f.len), " bytes"});
}

std::string field_line(std::string_view name, const field_result& f, std::string_view missing_in) {
    return joined({name, " ", field_words(f, missing_in)});
}

std::vector<std::string> failure_lines(const std::string& name, const finder_set& set) {
    std::vector<std::string> out;
    // Failures of no place are said with those that have one; alone, there is nothing to place.
    if (std::none_of(set.tests.begin(), set.tests.end(),
                     [](const finder_test& t) { return t.failed() && t.placed; })) {
        return out;
    }
    const std::string lead = name + ": ";
    where_lines(lead, set, out);
    how_lines(lead, set, out);
    map_lines(lead, set, out);
    return out;
}
