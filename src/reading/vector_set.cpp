/*
 * Turns parsed JSON into checked vector sets, throwing acvp_error with a pointer to the fault.
 * find_vector_sets locates the sets in a file; read_vector_set then checks one's algorithm, has
 * the matching prompt_kind read its groups and tests, and looks for repeated ids. Hex is
 * overwritten by its bytes in the document's own text, so the document must outlive the result and
 * each set can be read just once. A test keeps only which members held its values, and
 * acvp_group::values rebuilds the spans from that.
 */
#include "reading/vector_set.h"

#include "reading/prompt_kind.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <set>
#include <stdexcept>
#include <tuple>

#include "textutil/canonical_line.h"
#include "textutil/value_output.h"

namespace {

constexpr const char* hex_digits = "0123456789abcdefABCDEF";

// Picks the sets out of an array; elements without both keys are passed over, not refused.
bool is_vector_set(const json_value& j) {
    return j.IsObject() && j.HasMember("vsId") && j.HasMember("testGroups");
}

// The kind is found by algorithm alone, then its one mode and one revision are required. Its
// address ends up in acvp_vector_set::kind, so the kind must outlive the set.
const prompt_kind& check_algorithm(const json_value& vs) {
    // The algorithm first: a vector set of another algorithm may have no mode or revision at all.
    const std::string_view algorithm = string_field(vs, "algorithm", "");
    const prompt_kind* kind = kind_of_algorithm(algorithm);
    if (kind == nullptr) {
        throw acvp_error("/algorithm", "unsupported algorithm " + quoted(algorithm) + " (" +
                                           known_algorithms() + ")");
    }
    if (const std::string_view mode = string_field(vs, "mode", ""); mode != kind->mode) {
        throw acvp_error("/mode", "unsupported mode " + quoted(mode) + " of " +
                                      std::string(algorithm) + " (" + kind->mode + ")");
    }
    if (const std::string_view revision = string_field(vs, "revision", "");
        revision != kind->revision) {
        throw acvp_error("/revision", "unsupported revision " + quoted(revision) + " of " +
                                          std::string(algorithm) + " (" + kind->revision + ")");
    }
    return *kind;
}

// Where each value stands among the test's members, found once by the place of its bytes.
void remember_members(const json_value& t, const test_values& values, acvp_test& test) {
    for (std::size_t i = 0; i < max_test_values; ++i) {
        // An empty value keeps member 0, which values() turns back into an empty span.
        if (values[i].len == 0) {
            continue;
        }
        const auto* bytes = reinterpret_cast<const char*>(values[i].data);
        for (auto m = t.MemberBegin(); m != t.MemberEnd(); ++m) {
            // This compares addresses, not text: hex_field returns a span that starts at the
            // member's own string, so two members with equal contents are still told apart.
            if (m->value.IsString() && m->value.GetString() == bytes) {
                const auto index = static_cast<std::size_t>(m - t.MemberBegin());
                // Places are stored plus one in a byte, as 0 means none: index 254 becomes 255,
                // the highest that fits, and index 255 is refused rather than wrapping to 0.
                if (index + 1 > UINT8_MAX) {
                    throw acvp_error("", "more than " + std::to_string(UINT8_MAX - 1) +
                                             " members, more than a test holds");
                }
                test.members[i] = static_cast<std::uint8_t>(index + 1);
                break;
            }
        }
    }
}

acvp_group read_group(const json_value& g, const prompt_kind& kind) {
    acvp_group group;
    group.tg_id = integer_field(g, "tgId", "");
    if (const std::string_view type = string_field(g, "testType", ""); type != "AFT") {
        throw acvp_error("/testType", "unsupported testType " + quoted(type) + " (AFT)");
    }
    // The group's own keys must be read before its tests, because kind.read_test is handed the
    // group; the TLS 1.3 kind, for one, needs its running mode there.
    kind.read_group(g, group);
    const json_value& tests = array_field(g, "tests", "");
    group.tests_json = &tests;
    // Sized once up front, so each test is filled in its place and the reference to it stays
    // valid.
    group.tests.resize(tests.Size());
    for (std::size_t j = 0; j < tests.Size(); ++j) {
        in_element("tests", j, [&] {
            const json_value& t = object_at(tests, j);
            acvp_test& test = group.tests[j];
            test.tc_id = integer_field(t, "tcId", "");
            // These spans last only for this test; what survives is the member places taken from
            // them.
            test_values values;
            kind.read_test(t, group, values);
            remember_members(t, values, test);
        });
    }
    return group;
}

// The first id met a second time, as the fault of its second place.
struct id_place {
    std::int64_t id;
    std::size_t group;
    std::size_t test;
    // Sorting by id first brings equal ids together, and within one id the places stand in file
    // order.
    bool operator<(const id_place& o) const {
        return std::tie(id, group, test) < std::tie(o.id, o.group, o.test);
    }
};

// Whether some id of `ids` is there twice; the ids are sorted on the way. The few bytes an id
// takes, for a set of many tests: where one is found, the places are looked for apart.
bool has_twice(std::vector<std::int64_t>& ids) {
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) != ids.end();
}

// A tgId must be unique in the set, and a tcId across all of its groups, not just within its own.
void check_unique_ids(const acvp_vector_set& set) {
    std::vector<std::int64_t> tg;
    std::vector<std::int64_t> tc;
    for (const acvp_group& group : set.groups) {
        tg.push_back(group.tg_id);
        for (const acvp_test& test : group.tests) {
            tc.push_back(test.tc_id);
        }
    }
    // Sets without duplicates end here, having gathered bare ids only. The larger list of places
    // is built just to word the error.
    if (!has_twice(tg) && !has_twice(tc)) {
        return;
    }
    std::vector<id_place> tg_places;
    std::vector<id_place> tc_places;
    for (std::size_t i = 0; i < set.groups.size(); ++i) {
        // A group has no test place; the constant 0 leaves the order to the group index.
        tg_places.push_back({set.groups[i].tg_id, i, 0});
        for (std::size_t j = 0; j < set.groups[i].tests.size(); ++j) {
            tc_places.push_back({set.groups[i].tests[j].tc_id, i, j});
        }
    }
    // Finds the repeat that comes first in the file, not the one with the lowest id. For tcIds 7,
    // 5, 5, 7 in one group, the sorted neighbours give repeats at tests 2 and 3, and test 2 is
    // returned. Null means no repeat.
    const auto second_of_a_pair = [](std::vector<id_place>& places) -> const id_place* {
        std::sort(places.begin(), places.end());
        const id_place* found = nullptr;
        for (std::size_t k = 1; k < places.size(); ++k) {
            if (places[k].id == places[k - 1].id &&
                (found == nullptr ||
                 std::tie(places[k].group, places[k].test) < std::tie(found->group, found->test))) {
                found = &places[k];
            }
        }
        return found;
    };
    // Group ids are reported first, even where a repeated tcId stands earlier in the file.
    if (const id_place* d = second_of_a_pair(tg_places)) {
        throw acvp_error("/testGroups/" + std::to_string(d->group) + "/tgId",
                         "duplicate tgId " + std::to_string(d->id));
    }
    if (const id_place* d = second_of_a_pair(tc_places)) {
        throw acvp_error("/testGroups/" + std::to_string(d->group) + "/tests/" +
                             std::to_string(d->test) + "/tcId",
                         "duplicate tcId " + std::to_string(d->id));
    }
}

} // namespace

// This is also the stride of `answers`: with output_lens of 48 and 104 it is 152, so test 2 starts
// at byte 304. The std::size_t start value keeps the sum from being made in int.
std::size_t acvp_group::answer_len() const {
    return std::accumulate(output_lens.begin(), output_lens.end(), std::size_t{0});
}

byte_span hex_field(const json_value& object, const char* key) {
    const std::string_view digits = string_field(object, key, "");
    if (digits.size() % 2 != 0) {
        // Odd lengths are refused either way; the digits only choose the message. "abc" is not a
        // whole number of bytes, "abx" is not hex.
        throw acvp_error(place("", key), digits.find_first_not_of(hex_digits) != std::string::npos
                                             ? "not hex"
                                             : "not a whole number of bytes");
    }
    // The string lies in the document's own text, read in place: its first half takes its bytes.
    auto* bytes = reinterpret_cast<unsigned char*>(const_cast<char*>(digits.data()));
    // Byte i lands at offset i, while its digits lie at 2i and 2i + 1, so decoding forward
    // overwrites only digits already read.
    if (!decode_hex_digits(digits.data(), digits.size(), bytes)) {
        throw acvp_error(place("", key), "not hex");
    }
    // The JSON string keeps its old length, the count of digits: "0a1b" still has length 4 and now
    // starts with 2 bytes.
    return {bytes, digits.size() / 2};
}

byte_span nonempty_hex_field(const json_value& object, const char* key) {
    const byte_span b = hex_field(object, key);
    if (b.len == 0) {
        throw acvp_error(place("", key), "empty");
    }
    return b;
}

// Needs an index below tests.size() and a document still alive with its members in the same order,
// since the places are plain offsets.
test_values acvp_group::values(std::size_t index) const {
    test_values out;
    const json_value& t = (*tests_json)[static_cast<rapidjson::SizeType>(index)];
    const acvp_test& test = tests[index];
    for (std::size_t i = 0; i < max_test_values; ++i) {
        if (test.members[i] != 0) {
            // Takes off the one that remember_members added.
            const json_value& v = (t.MemberBegin() + (test.members[i] - 1))->value;
            // The string's length still counts hex digits, hence the half.
            out.values[i] = {reinterpret_cast<const unsigned char*>(v.GetString()),
                             v.GetStringLength() / 2};
        }
    }
    return out;
}

std::size_t bits_field(const json_value& object, const char* key, bool may_be_zero) {
    const std::int64_t bits = integer_field(object, key, "");
    // The sign needs its own test, as -8 % 8 is 0 and the cast below would make a huge length of
    // it. 384 gives 48, 100 is refused, and 0 passes only with may_be_zero.
    if (bits < 0 || (bits == 0 && !may_be_zero) || bits % 8 != 0) {
        throw acvp_error(place("", key), may_be_zero ? "not a whole number of bytes"
                                                     : "not a positive multiple of 8");
    }
    return static_cast<std::size_t>(bits / 8);
}

// The match is exact, letter case included. Callers use the index in tables parallel to `names`,
// so the order of the names matters.
std::size_t choice_field(const json_value& object, const char* key,
                         std::span<const char* const> names) {
    const std::string_view value = string_field(object, key, "");
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (value == names[i]) {
            return i;
        }
    }
    throw acvp_error(place("", key), std::string("unsupported ") + key + " " + quoted(value) +
                                         " (" + listed(names) + ")");
}

std::vector<located_set> find_vector_sets(const json_value& file) {
    std::vector<located_set> sets;
    if (file.IsObject()) {
        // The results are dropped: these calls are there to refuse an object that lacks either
        // key.
        field(file, "vsId", "");
        field(file, "testGroups", "");
        sets.push_back({"", 0, &file});
    } else if (file.IsArray()) {
        for (std::size_t i = 0; i < file.Size(); ++i) {
            const json_value& e = file[static_cast<rapidjson::SizeType>(i)];
            if (is_vector_set(e)) {
                std::string at(1, '/');
                at += std::to_string(i);
                // The place counts every element, also those passed over: a set after one other
                // object is "/1" with index 1.
                sets.push_back({std::move(at), i, &e});
            }
        }
        if (sets.empty()) {
            throw acvp_error("", "an array without a vector set (an object with vsId and "
                                 "testGroups)");
        }
    } else {
        throw acvp_error("", "neither a vector set nor an array holding vector sets");
    }
    std::set<std::int64_t> ids;
    for (const located_set& s : sets) {
        // A vsId may come once in a file; the later set is the one blamed. The set's pointer is
        // passed along because nothing here adds it afterwards.
        if (!ids.insert(integer_field(*s.object, "vsId", s.pointer)).second) {
            throw acvp_error(s.pointer + "/vsId", "duplicate vsId");
        }
    }
    return sets;
}

acvp_vector_set read_vector_set(json_document& doc, const located_set& set) {
    const json_value& vs = *set.object;
    // Sets are told apart by the address of their object. Decoding a second time would take bytes
    // for digits.
    if (std::find(doc.decoded.begin(), doc.decoded.end(), &vs) != doc.decoded.end()) {
        throw std::logic_error("a vector set is read once: its hex is decoded in place");
    }
    // Noted before any reading, so a read that fails halfway, with some hex already decoded,
    // counts too.
    doc.decoded.push_back(&vs);
    acvp_vector_set out;
    try {
        out.vs_id = integer_field(vs, "vsId", "");
        out.kind = &check_algorithm(vs);
        // Without the key is_sample stays empty, which differs from false.
        if (const json_value* sample = member(vs, "isSample")) {
            if (!sample->IsBool()) {
                throw acvp_error("/isSample", "not a boolean");
            }
            out.is_sample = sample->GetBool();
        }
        const json_value& groups = array_field(vs, "testGroups", "");
        out.groups.reserve(groups.Size());
        for (std::size_t i = 0; i < groups.Size(); ++i) {
            out.groups.push_back(in_element(
                "testGroups", i, [&] { return read_group(object_at(groups, i), *out.kind); }));
        }
        // Waits until every group is read, because the ids are compared across groups.
        check_unique_ids(out);
    } catch (acvp_error& e) {
        // Pointers thrown inside are relative to the set; its own place goes in front, so
        // "/testGroups/0/tgId" in the set at "/1" becomes "/1/testGroups/0/tgId". The catch is by
        // reference, so the bare throw passes on the changed error.
        e.pointer.insert(0, set.pointer);
        throw;
    }
    return out;
}

std::string test_name(std::int64_t vs_id, std::int64_t tg_id, std::int64_t tc_id) {
    return "vsId " + std::to_string(vs_id) + " tgId " + std::to_string(tg_id) + " tcId " +
           std::to_string(tc_id);
}
