/*
 * Turns a registration into vector sets, and the loaded module's capabilities into a registration.
 * For the former, the text is parsed and flattened into capability objects paired with their JSON
 * Pointers; each is matched to a kind, whose generate fills the prompt and expected groups from
 * one shared set_draw. Faults below that level carry pointers relative to the capability, and the
 * loop in generate_vector_sets puts the capability's own place in front. Since the draw runs on
 * from set to set, the order of the capabilities and the number of values drawn are part of what a
 * seed reproduces.
 */
#include "acvp/generation.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include "acvp/vector_set_kind.h"
#include "textutil/memory_stream.h"

namespace {

// Both bounds are inclusive and in bits: 64 to 128 bytes.
constexpr std::size_t min_key_block_bits = 512;
constexpr std::size_t max_key_block_bits = 1024;

// The text is handed back as a string of its own, since the stream ends with the function.
std::string text_of(const ordered_json& j) {
    memory_stream text;
    put_json(j, text.get());
    return std::string(text.text());
}

// Joined by hyphens: TLS-v1.2, KDF and RFC7627 give TLS-v1.2-KDF-RFC7627. The name depends on the
// kind alone, so two sets of one kind would share a folder name.
std::string folder_name(const acvp_kind& kind) {
    return std::string(kind.algorithm) + "-" + kind.mode + "-" + kind.revision;
}

// "N bits", N as the file writes it.
std::string bits_text(const ordered_json& v) {
    // Dumping the JSON value, not a converted integer, keeps a number beyond the signed range as
    // the file gives it.
    const std::string n = v.dump();
    return n + (n == "1" ? " bit" : " bits");
}

// A number of bits of a domain, at `at`: an integer of whole bytes, neither negative nor beyond
// 64 bits; `what` leads its message ("an increment of").
std::int64_t domain_bits(const ordered_json& v, const std::string& at, const std::string& what) {
    // True for signed and unsigned integers alike; 512.0 is a floating-point number to the library
    // and is refused here.
    if (!v.is_number_integer()) {
        throw acvp_error(at, "not an integer");
    }
    const char* fault = nullptr;
    // This test has to come first: read as a signed integer, 2^63 would turn negative and be
    // reported as such. The later branches then read a value that fits.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX) {
        fault = "too large";
    } else if (v.get<std::int64_t>() < 0) {
        fault = "negative";
    } else if (v.get<std::int64_t>() % 8 != 0) {
        // 12 leaves 4 over and is refused. 0 passes, so a caller that cannot take it has to refuse
        // it itself, as key_block_lengths does for an increment.
        fault = "not a whole number of bytes";
    }
    if (fault != nullptr) {
        // With the lead "an increment of ", 12 reads "an increment of 12 bits is not a whole
        // number of bytes".
        throw acvp_error(at, what + bits_text(v) + " is " + fault);
    }
    return v.get<std::int64_t>();
}

// A key block length of a domain, at `at`: whole bytes, 512 to 1024 bits.
std::size_t length_bits(const ordered_json& v, const std::string& at) {
    // The lead is empty, so the message opens with the number. The range check that follows also
    // rules out 0, and after it the cast to an unsigned size loses nothing.
    const std::int64_t bits = domain_bits(v, at, "");
    if (bits < static_cast<std::int64_t>(min_key_block_bits) ||
        bits > static_cast<std::int64_t>(max_key_block_bits)) {
        throw acvp_error(at, std::to_string(bits) + " bits is outside " +
                                 std::to_string(min_key_block_bits) + " to " +
                                 std::to_string(max_key_block_bits));
    }
    return static_cast<std::size_t>(bits);
}

// A range's bound: lower case as NIST's samples write it, or capitalised as some clients do.
const ordered_json& bound(const ordered_json& range, const char* lower, const char* upper,
                          std::string& at) {
    // The lower-case key wins if a range has both. `at` takes the spelling that was found, so that
    // a later fault in the value points at a key that is in the file; a missing bound is reported
    // under its lower-case name.
    for (const char* k : {lower, upper}) {
        if (const auto it = range.find(k); it != range.end()) {
            at = std::string("/") + k;
            return *it;
        }
    }
    throw acvp_error(std::string("/") + lower, "missing");
}

// The protocol array's algorithms, an object's, one capability object or an array of them,
// each with its place.
std::vector<std::pair<std::string, const ordered_json*>> capabilities(const ordered_json& file) {
    // The capabilities an object holds in algorithms; it is no capability itself, and both at
    // once are refused.
    const auto algorithms = [](const ordered_json& holder, const std::string& at) {
        if (holder.contains("algorithm")) {
            throw acvp_error(at + "/algorithm", "beside algorithms: a capability or a holder of "
                                                "capabilities, not both");
        }
        const ordered_json& list = array_field(holder, "algorithms", at);
        std::vector<std::pair<std::string, const ordered_json*>> found;
        for (std::size_t i = 0; i < list.size(); ++i) {
            // The pointers lead into the parsed file, which must outlive the list. The elements
            // are not checked to be objects here; generate_vector_sets does that.
            found.emplace_back(at + "/algorithms/" + std::to_string(i), &list[i]);
        }
        return found;
    };
    // A single capability has the empty pointer, which in JSON Pointer means the whole document.
    if (file.is_object()) {
        return file.contains("algorithms")
                   ? algorithms(file, "")
                   : std::vector<std::pair<std::string, const ordered_json*>>{{"", &file}};
    }
    if (!file.is_array()) {
        throw acvp_error("", "not a registration (an array or an object)");
    }
    // Every element is read: capabilities and holders of them in any mix, the acvVersion object
    // passed over, anything else refused at its place.
    std::vector<std::pair<std::string, const ordered_json*>> found;
    for (std::size_t i = 0; i < file.size(); ++i) {
        std::string at = "/";
        at += std::to_string(i);
        const ordered_json& e = file[i];
        if (e.is_object() && e.contains("algorithms")) {
            for (auto& held : algorithms(e, at)) {
                found.push_back(std::move(held));
            }
        } else if (e.is_object() && e.contains("algorithm")) {
            found.emplace_back(at, &e);
        } else if (!(e.is_object() && e.size() == 1 && e.contains("acvVersion"))) {
            // An acvVersion object is passed over only when that is its sole member; with a
            // further member beside it, it ends up here.
            throw acvp_error(at, "neither a capability (an object with algorithm) nor an object "
                                 "holding algorithms");
        }
    }
    return found;
}

// The kind of a capability object, its mode and revision checked; null for another algorithm.
const acvp_kind* kind_of(const ordered_json& capability) {
    // The algorithm is looked up before mode and revision are read, so an object of another
    // algorithm is never faulted for values that this tool does not know.
    const std::string& algorithm = string_field(capability, "algorithm", "");
    const acvp_kind* kind = kind_of_algorithm(algorithm);
    if (kind == nullptr) {
        return nullptr;
    }
    for (const auto& [key, value] : {std::pair{"mode", kind->mode}, {"revision", kind->revision}}) {
        if (const std::string& got = string_field(capability, key, ""); got != value) {
            throw acvp_error(std::string("/") + key, "unsupported " + std::string(key) + " " +
                                                         quoted(got) + " of " + algorithm + " (" +
                                                         value + ")");
        }
    }
    return kind;
}

} // namespace

// Takes one engine step per byte and keeps the top eight bits of its 64. A call for n bytes moves
// the engine on by n steps, so a changed length or an added call alters what is drawn after it for
// the same seed.
byte_string set_draw::bytes(std::size_t n) {
    byte_string b(n);
    for (unsigned char& c : b) {
        c = static_cast<unsigned char>(engine() >> 56);
    }
    return b;
}

// Both ends are included: 2 and 5 give a remainder by 4, 0 to 3, and so 2 to 5. `lo` must not
// exceed `hi`. The plain remainder gives the same value under any standard library, which
// std::uniform_int_distribution does not promise.
std::size_t set_draw::between(std::size_t lo, std::size_t hi) {
    return lo + static_cast<std::size_t>(engine() % (hi - lo + 1));
}

// Returns positions in `names`, in the order of the capability's list: with names a, b, c, the
// list c, a gives 2, 0. The result is never empty and holds no position twice; an empty list, a
// name not in `names` or a repeated one throws.
std::vector<std::size_t> chosen_names(const ordered_json& capability, const char* key,
                                      std::span<const char* const> names) {
    const ordered_json& list = array_field(capability, key, "");
    if (list.empty()) {
        throw acvp_error(std::string("/") + key, "empty");
    }
    std::vector<std::size_t> picked;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string at = std::string("/") + key + "/" + std::to_string(i);
        if (!list[i].is_string()) {
            throw acvp_error(at, "not a string");
        }
        const std::string& name = list[i].get_ref<const std::string&>();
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

// Picks the lengths to test, in bits, ascending and without repeats. An absent domain gives
// `fallback` unchecked, while one that is present but empty is a fault. A range contributes its
// two ends and a point between them, a bare number itself.
std::vector<std::size_t> key_block_lengths(const ordered_json& capability, std::size_t fallback) {
    const auto it = capability.find("keyBlockLength");
    if (it == capability.end()) {
        return {fallback};
    }
    if (!it->is_array() || it->empty()) {
        throw acvp_error("/keyBlockLength", "not a domain (an array of ranges or lengths)");
    }
    std::set<std::size_t> lengths;
    for (std::size_t i = 0; i < it->size(); ++i) {
        // Faults thrown inside are placed relative to the element, so the empty pointer there
        // means the range itself.
        in_element("keyBlockLength", i, [&] {
            const ordered_json& range = (*it)[i];
            if (range.is_number_integer()) {
                lengths.insert(length_bits(range, ""));
                return;
            }
            if (!range.is_object()) {
                throw acvp_error("", "not a range or a length");
            }
            std::string at;
            // `at` is passed by reference, so length_bits sees the place that bound has written,
            // in whichever order the arguments are evaluated.
            const std::size_t lo = length_bits(bound(range, "min", "Min", at), at);
            const std::size_t hi = length_bits(bound(range, "max", "Max", at), at);
            const ordered_json& increment = bound(range, "increment", "Increment", at);
            const std::int64_t step = domain_bits(increment, at, "an increment of ");
            // Checked before the subtraction below, which is unsigned and would wrap round to a
            // huge number.
            if (lo > hi) {
                throw acvp_error("",
                                 "min " + std::to_string(lo) + " above max " + std::to_string(hi));
            }
            // domain_bits lets 0 through, and the remainder and the division below would divide by
            // it.
            if (step == 0) {
                throw acvp_error(at, "an increment of 0");
            }
            // The domain claims min, min + increment, ...: a max off that grid is not among them.
            if ((hi - lo) % static_cast<std::size_t>(step) != 0) {
                throw acvp_error("", "max " + std::to_string(hi) + " is not min " +
                                         std::to_string(lo) + " plus a whole number of " +
                                         "increments of " + std::to_string(step));
            }
            // The middle of the grid, rounded down to a whole step: 512 to 1024 by 8 has 64 steps,
            // half of them is 32, and 512 + 32 * 8 is 768. With one step or none it equals `lo`,
            // and the set drops the repeat.
            const auto between = lo + (hi - lo) / static_cast<std::size_t>(step) / 2 *
                                          static_cast<std::size_t>(step);
            lengths.insert({lo, between, hi});
        });
    }
    return {lengths.begin(), lengths.end()};
}

std::optional<std::string> module_registration(const fips_run& run,
                                               std::vector<std::string>& notes) {
    ordered_json algorithms = ordered_json::array();
    for (const acvp_kind* kind : all_kinds()) {
        // A kind returns null when it has nothing to register, having had the chance to say why in
        // `notes`.
        if (ordered_json c = kind->capability(run, notes); !c.is_null()) {
            algorithms.push_back(std::move(c));
        }
    }
    if (algorithms.empty()) {
        return std::nullopt;
    }
    // The outer braces hold two objects, not name and value pairs, so the library makes an array
    // of them; the inner ones become objects.
    const ordered_json registration = {{{"acvVersion", "1.0"}},
                                       {{"isSample", false}, {"algorithms", algorithms}}};
    return text_of(registration);
}

generated_sets generate_vector_sets(const std::string& registration, std::uint64_t seed,
                                    std::vector<std::string>& notes) {
    // Has to stay alive through the loop, whose capabilities point into it.
    const ordered_json file = parse_vector_set_file(registration);
    generated_sets out;
    set_draw draw(seed);
    // Raised only once a kind has generated its groups, so the sets count 1, 2, 3 without gaps for
    // objects passed over.
    std::int64_t vs_id = 0;
    std::set<const acvp_kind*> met;
    for (const auto& [at, capability] : capabilities(file)) {
        try {
            if (!capability->is_object()) {
                throw acvp_error("", "not an object");
            }
            const acvp_kind* kind = kind_of(*capability);
            if (kind == nullptr) {
                notes.push_back(shown_pointer(at) + ": " +
                                printable(string_field(*capability, "algorithm", "")) +
                                " passed over: not a TLS KDF");
                continue;
            }
            // A kind is taken once per registration; its folder name could not tell two sets
            // apart.
            if (!met.insert(kind).second) {
                throw acvp_error("/algorithm",
                                 "a second capability of " + std::string(kind->algorithm));
            }
            generated_groups groups;
            // Group and test numbers start again at 1 in each set, while the engine carries on
            // from where the set before left it.
            draw.next_tg_id = draw.next_tc_id = 1;
            kind->generate(*capability, draw, groups);
            for (const std::string& note : groups.notes) {
                notes.push_back(shown_pointer(at) + ": " + note);
            }
            ++vs_id;
            // Copied into both files, so that prompt and expected results agree on vsId and names.
            // The ordered JSON keeps testGroups after these fields.
            const ordered_json head = {{"vsId", vs_id},
                                       {"algorithm", kind->algorithm},
                                       {"mode", kind->mode},
                                       {"revision", kind->revision},
                                       {"isSample", false}};
            ordered_json prompt = head;
            prompt["testGroups"] = std::move(groups.prompt);
            ordered_json expected = head;
            expected["testGroups"] = std::move(groups.expected);
            const ordered_json version = {{"acvVersion", "1.0"}};
            out.folders.push_back(
                {folder_name(*kind),
                 {{"prompt.json", text_of(ordered_json::array({version, prompt}))},
                  {"expectedResults.json", text_of(ordered_json::array({version, expected}))}}});
            out.request_cases.insert(out.request_cases.end(), groups.request_cases.begin(),
                                     groups.request_cases.end());
        } catch (acvp_error& e) {
            // The place "/1/algorithms/0" before "/mode" gives "/1/algorithms/0/mode". The
            // exception is caught by reference and rethrown bare, so the caller gets this same
            // object with the longer pointer.
            e.pointer.insert(0, at);
            throw;
        }
    }
    // Reached, for instance, by a registration of other algorithms only; `notes` names them by
    // then.
    if (out.folders.empty()) {
        throw acvp_error("", "no TLS KDF in it (" + known_algorithms() + ")");
    }
    return out;
}
