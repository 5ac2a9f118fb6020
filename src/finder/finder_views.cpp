/*
 * Turns the tests of a vector set, or the cases of a request file, into the rows that
 * failure_lines reads. finder_set_of or request_finder_set comes first and fixes the names and
 * order of the numbers; add_test, add_unplaced and add_case then append one test a call, filling
 * its arrays by position. A change to that order must therefore be made both where the names are
 * listed and where the values are stored. The compare functions stand apart from the set and give
 * field results in the form add_test and add_case take.
 */
#include "finder/finder_views.h"

#include <algorithm>
#include <string_view>

#include "reading/prompt_kind.h"
#include "reading/request_lines.h"

field_result compare_bytes(byte_span expected, byte_span given) {
    field_result r;
    r.len = static_cast<std::uint32_t>(expected.len);
    r.given_len = static_cast<std::uint32_t>(given.len);
    const std::size_t common = std::min(expected.len, given.len);
    const auto at = static_cast<std::size_t>(
        std::mismatch(expected.data, expected.data + common, given.data).first - expected.data);
    // Where the shared bytes all match, the lengths decide: 48 bytes expected and 49 given stop at
    // 48, so the field is wrong with first_wrong 48.
    r.state = at < common || given.len != expected.len ? field_state::wrong : field_state::right;
    r.first_wrong = static_cast<std::uint32_t>(at);
    return r;
}

field_result right_field(std::size_t len) {
    field_result r;
    r.state = field_state::right;
    // compare_bytes runs to the end of equal values, so first_wrong is the length here too.
    r.len = r.given_len = r.first_wrong = static_cast<std::uint32_t>(len);
    return r;
}

namespace {

// A value that could not be read as bytes: wrong, for that reason.
field_result unreadable(std::size_t len, const given_value& g) {
    field_result r;
    r.state = field_state::wrong;
    r.fault =
        g.what == given_value::form::odd_digits ? value_fault::odd_digits : value_fault::not_hex;
    // given_len stays 0; the fault keeps wrong_at_length false even when len is 0 as well.
    r.len = static_cast<std::uint32_t>(len);
    return r;
}

} // namespace

field_result compare_given(byte_span expected, const given_values& values, const given_value& g) {
    if (g.what == given_value::form::absent) {
        field_result r;
        r.state = field_state::missing;
        r.len = static_cast<std::uint32_t>(expected.len);
        return r;
    }
    if (g.what != given_value::form::hex) {
        return unreadable(expected.len, g);
    }
    return compare_bytes(expected, values.bytes(g));
}

field_result compare_to_given(const given_values& values, const given_value& expected,
                              byte_span given) {
    if (expected.what == given_value::form::absent) {
        field_result r;
        r.state = field_state::missing;
        r.given_len = static_cast<std::uint32_t>(given.len);
        return r;
    }
    if (expected.what != given_value::form::hex) {
        // The expected value is the unreadable one, so it has no byte count to give and len is 0.
        return unreadable(0, expected);
    }
    return compare_bytes(values.bytes(expected), given);
}

namespace {

// The group's named values and the map row they make, as the kind names them.
finder_group group_of(const prompt_kind& kind, const acvp_group& group) {
    finder_group g;
    for (const auto& named : kind.named_parameters(group)) {
        const std::string& param = named.first;
        const std::string& value = named.second;
        g.values.push_back(value);
        if (std::find_if(kind.row_parameters.begin(), kind.row_parameters.end(),
                         [&](const char* r) { return param == r; }) != kind.row_parameters.end()) {
            // Values join in the order of named_parameters, not of row_parameters: "A" then "B"
            // gives "A B".
            g.row += (g.row.empty() ? "" : " ") + value;
        }
    }
    return g;
}

void put_fields(finder_test& t, std::span<const field_result> fields) {
    // Results beyond finder_max_fields are dropped, and fields without a result stay not_compared.
    std::copy_n(fields.begin(), std::min(fields.size(), t.fields.size()), t.fields.begin());
}

} // namespace

finder_set finder_set_of(const acvp_vector_set& set) {
    const prompt_kind& kind = *set.kind;
    finder_set f;
    f.schedule = kind.schedule;
    f.fields.assign(kind.outputs.begin(), kind.outputs.end());
    if (kind.group_length_name != nullptr) {
        f.numbers.emplace_back(kind.group_length_name);
    }
    for (const char* key : kind.value_keys) {
        // A null key is skipped here but ends the loop in add_test, so names and lengths line up
        // only while nulls come last.
        if (key != nullptr) {
            f.numbers.push_back(std::string(key) + " length");
        }
    }
    f.numbers.emplace_back("longest input");
    for (const acvp_group& group : set.groups) {
        f.groups.push_back(group_of(kind, group));
    }
    // The first group's names stand for every group, whose values are matched to them by position;
    // a set without groups leaves named empty.
    if (!set.groups.empty()) {
        for (const auto& [param, value] : kind.named_parameters(set.groups.front())) {
            f.named.push_back(param);
        }
    }
    return f;
}

void add_test(finder_set& f, const acvp_vector_set& set, std::size_t g, std::size_t index,
              test_outcome what, std::span<const field_result> fields) {
    const prompt_kind& kind = *set.kind;
    const acvp_group& group = set.groups[g];
    finder_test t;
    t.group = static_cast<std::uint32_t>(g);
    t.what = what;
    std::size_t n = 0;
    if (kind.group_length_name != nullptr) {
        t.numbers[n++] = kind.group_length(group);
    }
    const test_values v = group.values(index);
    std::size_t longest = 0;
    for (std::size_t i = 0; i < kind.value_keys.size() && kind.value_keys[i] != nullptr; ++i) {
        t.numbers[n++] = static_cast<std::int64_t>(v[i].len);
        longest = std::max(longest, v[i].len);
    }
    // n is now the slot after the last length: with no group length and inputs of 48 and 32 bytes,
    // numbers holds 48, 32, 48 and the point is 48.
    t.numbers[n] = static_cast<std::int64_t>(longest);
    t.point = kind.group_length_name != nullptr ? t.numbers[0] : t.numbers[n];
    put_fields(t, fields);
    f.tests.push_back(t);
}

void add_unplaced(finder_set& f, test_outcome what) {
    finder_test t;
    t.what = what;
    // The group and numbers keep their zero defaults, which mean nothing for this test; placed is
    // what tells it from a real test of group 0.
    t.placed = false;
    f.tests.push_back(t);
}

std::string version_text(const case_key& key) {
    // add_case finds groups by this text, so two keys that read alike here share a group.
    return key.tls_version == 10 ? "TLS 1.0/1.1" : "TLS 1.2, SHA-" + std::to_string(key.sha_bits);
}

finder_set request_finder_set() {
    finder_set f;
    f.named = {"version"};
    f.numbers = {"key block length"};
    for (const std::string_view key : input_keys) {
        // A key without a space is kept whole, since find then gives npos.
        f.numbers.push_back(std::string(key.substr(0, key.find(' '))) + " length");
    }
    f.numbers.emplace_back("longest input");
    f.fields = {"master_secret", "key_block"};
    f.outside = "the request";
    return f;
}

void add_case(finder_set& f, const case_answer& c, test_outcome what,
              std::span<const field_result> fields) {
    const std::string version = version_text(c.key);
    const auto g = std::find_if(f.groups.begin(), f.groups.end(),
                                [&](const finder_group& group) { return group.row == version; });
    finder_test t;
    // Taken before push_back, which may invalidate g. For a new version g is the end, so with two
    // groups the index is 2, just where the new group lands.
    t.group = static_cast<std::uint32_t>(g - f.groups.begin());
    if (g == f.groups.end()) {
        f.groups.push_back({{version}, version});
    }
    t.what = what;
    t.numbers[0] = c.key.key_block_bits;
    std::size_t longest = 0;
    for (std::size_t i = 0; i < c.inputs.size(); ++i) {
        t.numbers[i + 1] = static_cast<std::int64_t>(c.inputs[i].size());
        longest = std::max(longest, c.inputs[i].size());
    }
    t.numbers[c.inputs.size() + 1] = static_cast<std::int64_t>(longest);
    t.point = c.key.key_block_bits;
    put_fields(t, fields);
    f.tests.push_back(t);
}
