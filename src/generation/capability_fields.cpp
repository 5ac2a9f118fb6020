/*
 * Reads the choices a capability offers and refuses what cannot be generated. chosen_names turns a
 * list of names into indexes of the supported ones, and key_block_lengths expands a domain of
 * ranges and single lengths into sorted, distinct bit counts. Lengths pass through domain_bits for
 * the checks on any number of bits and then length_bits for the limits, while an increment takes
 * the first alone. Faults are thrown as acvp_error with a place relative to the object being read.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <utility>

#include "generation/generation_kind.h"

namespace {

constexpr std::size_t min_key_block_bits = 512;
constexpr std::size_t max_key_block_bits = 1024;

// "N bits", N as the file writes it.
std::string bits_text(const json_value& v) {
    // The caller has already made sure that v is an integer; the unsigned branch serves values
    // above the signed 64-bit range.
    const std::string n =
        v.IsInt64() ? std::to_string(v.GetInt64()) : std::to_string(v.GetUint64());
    return n + (n == "1" ? " bit" : " bits");
}

// A number of bits of a domain, at `at`: an integer of whole bytes, neither negative nor beyond
// 64 bits; `what` leads its message ("an increment of").
std::int64_t domain_bits(const json_value& v, const std::string& at, const std::string& what) {
    if (!v.IsInt64() && !v.IsUint64()) {
        throw acvp_error(at, "not an integer");
    }
    const char* fault = nullptr;
    // An integer that is not Int64 lies above 2^63 - 1, and this has to be ruled out before
    // GetInt64 is called. Zero passes all three tests, so a caller that cannot use it must refuse
    // it itself.
    if (!v.IsInt64()) {
        fault = "too large";
    } else if (v.GetInt64() < 0) {
        fault = "negative";
    } else if (v.GetInt64() % 8 != 0) {
        fault = "not a whole number of bytes";
    }
    if (fault != nullptr) {
        throw acvp_error(at, what + bits_text(v) + " is " + fault);
    }
    return v.GetInt64();
}

// A key block length of a domain, at `at`: whole bytes, 512 to 1024 bits.
std::size_t length_bits(const json_value& v, const std::string& at) {
    // Whole bytes are checked before the limits: 500 is refused as not a whole number of bytes,
    // 504 as outside 512 to 1024.
    const std::int64_t bits = domain_bits(v, at, "");
    if (bits < static_cast<std::int64_t>(min_key_block_bits) ||
        bits > static_cast<std::int64_t>(max_key_block_bits)) {
        throw acvp_error(at, std::to_string(bits) + " bits is outside " +
                                 std::to_string(min_key_block_bits) + " to " +
                                 std::to_string(max_key_block_bits));
    }
    return static_cast<std::size_t>(bits);
}

// A range's keys: each bound lower case as NIST's samples write it, or capitalised as some
// clients do.
constexpr std::array<std::pair<const char*, const char*>, 3> range_keys = {
    {{"min", "Min"}, {"max", "Max"}, {"increment", "Increment"}}};

// A range holds each bound once and nothing else: a key it does not know ("step") would leave
// the domain other than the lab meant.
void check_range_keys(const json_value& range) {
    for (const auto& item : range.GetObject()) {
        const std::string_view key = text_of(item.name);
        const bool known = std::any_of(range_keys.begin(), range_keys.end(), [&](const auto& k) {
            return key == k.first || key == k.second;
        });
        if (!known) {
            throw acvp_error("/" + std::string(key), "not a key of a range (min, max, increment)");
        }
    }
    // bound takes the lower case spelling first, so with both min and Min present the second would
    // be ignored without a word.
    for (const auto& [lower, upper] : range_keys) {
        if (range.HasMember(lower) && range.HasMember(upper)) {
            throw acvp_error(std::string("/") + upper,
                             std::string("beside ") + lower + ": each bound once");
        }
    }
}

// A range's bound, in either spelling.
const json_value& bound(const json_value& range, const char* lower, const char* upper,
                        std::string& at) {
    // `at` is set to the spelling found, so that a later message points at the key as the file has
    // it; it is left alone when the bound is missing.
    for (const char* k : {lower, upper}) {
        if (const json_value* v = member(range, k)) {
            at = std::string("/") + k;
            return *v;
        }
    }
    throw acvp_error(std::string("/") + lower, "missing");
}

} // namespace

std::vector<std::size_t> chosen_names(const json_value& capability, const char* key,
                                      std::span<const char* const> names) {
    const json_value& list = array_field(capability, key, "");
    if (list.Empty()) {
        throw acvp_error(std::string("/") + key, "empty");
    }
    // Holds positions in `names`, in the order the capability lists them. With names A, B, C, the
    // list C, A gives 2, 0.
    std::vector<std::size_t> picked;
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        const std::string at = std::string("/") + key + "/" + std::to_string(i);
        if (!list[i].IsString()) {
            throw acvp_error(at, "not a string");
        }
        const std::string_view name = text_of(list[i]);
        const auto it = std::find(names.begin(), names.end(), name);
        if (it == names.end()) {
            throw acvp_error(at, "unsupported " + std::string(key) + " " + quoted(name) + " (" +
                                     listed(names) + ")");
        }
        const auto index = static_cast<std::size_t>(it - names.begin());
        if (std::find(picked.begin(), picked.end(), index) != picked.end()) {
            throw acvp_error(at, quoted(name) + " given twice");
        }
        picked.push_back(index);
    }
    return picked;
}

std::vector<std::size_t> key_block_lengths(const json_value& capability, std::size_t fallback) {
    const json_value* domain = member(capability, "keyBlockLength");
    // The fallback is returned as it is, without the checks a length from the file goes through.
    if (domain == nullptr) {
        return {fallback};
    }
    if (!domain->IsArray() || domain->Empty()) {
        throw acvp_error("/keyBlockLength", "not a domain (an array of ranges or lengths)");
    }
    // The set merges overlaps and sorts: a range 512 to 1024 by 256 beside a single 768 gives 512,
    // 768, 1024.
    std::set<std::size_t> lengths;
    for (rapidjson::SizeType i = 0; i < domain->Size(); ++i) {
        in_element("keyBlockLength", i, [&] {
            const json_value& range = (*domain)[i];
            if (range.IsInt64() || range.IsUint64()) {
                lengths.insert(length_bits(range, ""));
                // Leaves the lambda for this element; the loop goes on with the next.
                return;
            }
            if (!range.IsObject()) {
                throw acvp_error("", "not a range or a length");
            }
            check_range_keys(range);
            std::string at;
            // length_bits takes `at` by reference and reads it after bound has written it, so the
            // place is right whichever argument is evaluated first.
            const std::size_t lo = length_bits(bound(range, "min", "Min", at), at);
            const std::size_t hi = length_bits(bound(range, "max", "Max", at), at);
            const json_value& increment = bound(range, "increment", "Increment", at);
            const std::int64_t step = domain_bits(increment, at, "an increment of ");
            if (lo > hi) {
                throw acvp_error("",
                                 "min " + std::to_string(lo) + " above max " + std::to_string(hi));
            }
            // Must come before the remainder below, which would divide by zero, and before the
            // loop, which would not end.
            if (step == 0) {
                throw acvp_error(at, "an increment of 0");
            }
            // The domain claims min, min + increment, ...: a max off that grid is not among them.
            if ((hi - lo) % static_cast<std::size_t>(step) != 0) {
                // From 512 to 1024 by 128 the remainder is 0 and the loop gives 512, 640, 768,
                // 896, 1024; by 200 it is 112 and the range is refused. Where min equals max, any
                // increment above 0 passes.
                throw acvp_error("", "max " + std::to_string(hi) + " is not min " +
                                         std::to_string(lo) + " plus a whole number of " +
                                         "increments of " + std::to_string(step));
            }
            for (std::size_t bits = lo; bits <= hi; bits += static_cast<std::size_t>(step)) {
                lengths.insert(bits);
            }
        });
    }
    return {lengths.begin(), lengths.end()};
}
