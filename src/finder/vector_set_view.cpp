/*
 * Turns compared outputs into the finder's terms. compare_field and compare_hex place the first
 * difference between expected and given bytes, and the two finder_view overloads pair those
 * results with a test's parameters and lengths, one for a vector set and one for a request file.
 * The functions keep no state between calls; the caller decides `failed` and passes the field
 * results in.
 */
#include "finder/vector_set_view.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "acvpjson/acvp_names.h"
#include "reading/prompt_kind.h"
#include "reading/request_lines.h"
#include "textutil/canonical_line.h"

field_result compare_field(const std::string& name, byte_span expected, const byte_span* provided) {
    field_result r{name, expected.len};
    if (provided == nullptr) {
        r.missing = true;
        return r;
    }
    const std::size_t common = std::min(expected.len, provided->len);
    // The walk stops at the shorter length, so neither span is read past its end. With 48 bytes
    // expected and 32 given that agree, `at` is 32, the lengths differ and first_wrong becomes 32.
    const auto at = static_cast<std::size_t>(
        std::mismatch(expected.data, expected.data + common, provided->data).first - expected.data);
    if (at < common || provided->len != expected.len) {
        r.first_wrong = at;
    }
    return r;
}

field_result compare_hex(const std::string& name, byte_span expected, const json_value* provided) {
    if (provided == nullptr || !provided->IsString()) {
        return compare_field(name, expected, nullptr);
    }
    const std::string_view hex = text_of(*provided);
    byte_string bytes(hex.size() / 2);
    // The odd length is tested before decoding because the buffer holds size / 2 bytes, rounded
    // down. Empty hex passes on as zero bytes, which compare_field finds wrong at 0 unless nothing
    // was expected.
    if (hex.size() % 2 != 0 || !decode_hex_digits(hex.data(), hex.size(), bytes.data())) {
        field_result r{name, expected.len};
        r.first_wrong = 0;
        return r;
    }
    const byte_span got{bytes.data(), bytes.size()};
    return compare_field(name, expected, &got);
}

finder_test finder_view(const acvp_vector_set& set, const acvp_group& group, std::size_t index,
                        std::vector<field_result> fields, bool failed) {
    const prompt_kind& kind = *set.kind;
    finder_test t;
    t.named = kind.named_parameters(group);
    const bool tls13 = std::string_view(kind.algorithm) == tls13_key_schedule_name.algorithm;
    if (!tls13) {
        // This entry has to stay the first in `numbers`: outside TLS 1.3 the map's point is taken
        // from the front.
        t.numbers.emplace_back("keyBlockLength",
                               static_cast<std::int64_t>(group.output_lens[1] * 8));
    }
    const test_values v = group.values(index);
    std::size_t longest = 0;
    // value_keys may be filled in part, so the first null ends it; v[i] is the value that goes
    // with key i.
    for (std::size_t i = 0; i < kind.value_keys.size() && kind.value_keys[i] != nullptr; ++i) {
        t.numbers.emplace_back(std::string(kind.value_keys[i]) + " length",
                               static_cast<std::int64_t>(v[i].len));
        longest = std::max(longest, v[i].len);
    }
    t.numbers.emplace_back("longest input", static_cast<std::int64_t>(longest));
    t.fields = std::move(fields);
    t.failed = failed;
    // A row a hash, and for TLS 1.3 a hash and mode; a point a key block or value length.
    for (const auto& [param, value] : t.named) {
        if (param == "hashAlg" || param == "hmacAlg" || param == "runningMode") {
            t.row += (t.row.empty() ? "" : " ") + value;
        }
    }
    t.point = tls13 ? static_cast<std::int64_t>(longest) : t.numbers.front().second;
    t.schedule = tls13;
    return t;
}

std::string version_text(const case_key& key) {
    return key.tls_version == 10 ? "TLS 1.0/1.1" : "TLS 1.2, SHA-" + std::to_string(key.sha_bits);
}

finder_test finder_view(const case_answer& c, std::vector<field_result> fields, bool failed) {
    finder_test t;
    t.named = {{"version", version_text(c.key)}};
    t.numbers.emplace_back("key block length", c.key.key_block_bits);
    std::size_t longest = 0;
    for (std::size_t i = 0; i < c.inputs.size(); ++i) {
        const std::string_view key = input_keys[i];
        // The key is cut at its first space; without one, find gives npos and the whole key is
        // kept.
        t.numbers.emplace_back(std::string(key.substr(0, key.find(' '))) + " length",
                               static_cast<std::int64_t>(c.inputs[i].size()));
        longest = std::max(longest, c.inputs[i].size());
    }
    t.numbers.emplace_back("longest input", static_cast<std::int64_t>(longest));
    t.fields = std::move(fields);
    t.failed = failed;
    t.row = t.named.front().second;
    t.point = c.key.key_block_bits;
    return t;
}

std::string set_name(const acvp_vector_set& set) {
    return kind_text(*set.kind) + " (vsId " + std::to_string(set.vs_id) + ")";
}

std::string server_name(const char* output) {
    std::string name = output;
    // toupper is undefined for a negative char, hence the step through unsigned char.
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}
