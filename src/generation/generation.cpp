/*
 * Turns a registration into folders of vector sets, a prompt and its expected results for each TLS
 * KDF found. read_registration loads the text and reports errors; generate_vector_sets finds the
 * capabilities, matches each to a generation kind and lets the kind draw its groups through
 * vector_set_of. One set_draw seeded once serves the whole registration, so what a capability
 * receives depends on those drawn before it. draw_request_cases works from a generator of its own,
 * and record_text writes down the seed, domain and registration.
 */
#include "generation/generation.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>

#include <strings.h>

#include "acvpjson/json_file.h"
#include "acvpjson/json_writer.h"
#include "generation/generation_kind.h"

namespace {

// A capability object of a registration, with its place and the isSample of the object holding
// it in algorithms (false for one that stands alone).
struct found_capability {
    std::string at;
    // Points into the parsed document, which has to outlive this record; generate_vector_sets
    // keeps it in scope for its whole loop.
    const json_value* object;
    bool holder_sample;
};

// The object's isSample, read at `at`; none when it has none.
std::optional<bool> sample_field(const json_value& object, const std::string& at) {
    // An absent field is told apart from false, so that a capability's own false can override a
    // true on its holder.
    const json_value* v = member(object, "isSample");
    if (v == nullptr) {
        return std::nullopt;
    }
    if (!v->IsBool()) {
        throw acvp_error(at + "/isSample", "not a boolean");
    }
    return v->GetBool();
}

// The protocol array's algorithms, an object's, one capability object or an array of them,
// each with its place.
std::vector<found_capability> capabilities(const json_value& file) {
    // The capabilities an object holds in algorithms; it is no capability itself, and both at
    // once are refused.
    const auto algorithms = [](const json_value& holder, const std::string& at) {
        if (holder.HasMember("algorithm")) {
            throw acvp_error(at + "/algorithm", "beside algorithms: a capability or a holder of "
                                                "capabilities, not both");
        }
        const json_value& list = array_field(holder, "algorithms", at);
        const bool sample = sample_field(holder, at).value_or(false);
        std::vector<found_capability> found;
        for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
            // The place joins the holder's and the index: the third capability held by the second
            // element is at /1/algorithms/2. The holder's isSample travels along, since the
            // capability itself has no way back to it.
            found.push_back({at + "/algorithms/" + std::to_string(i), &list[i], sample});
        }
        return found;
    };
    if (file.IsObject()) {
        // A lone object without algorithms is taken as a capability without further checks here;
        // its place is the empty pointer, the root.
        return file.HasMember("algorithms") ? algorithms(file, "")
                                            : std::vector<found_capability>{{"", &file, false}};
    }
    if (!file.IsArray()) {
        throw acvp_error("", "not a registration (an array or an object)");
    }
    // Every element is read: capabilities and holders of them in any mix, the acvVersion object
    // passed over, anything else refused at its place.
    std::vector<found_capability> found;
    for (rapidjson::SizeType i = 0; i < file.Size(); ++i) {
        std::string at = "/";
        at += std::to_string(i);
        const json_value& e = file[i];
        // algorithms is looked for before algorithm, so an object with both reaches the lambda and
        // is refused there instead of being taken as a capability.
        if (e.IsObject() && e.HasMember("algorithms")) {
            for (found_capability& held : algorithms(e, at)) {
                found.push_back(std::move(held));
            }
        } else if (e.IsObject() && e.HasMember("algorithm")) {
            // An acvVersion object is passed over only if that is its single member; with anything
            // beside it, the element is refused.
            found.push_back({at, &e, false});
        } else if (!(e.IsObject() && e.MemberCount() == 1 && e.HasMember("acvVersion"))) {
            throw acvp_error(at, "neither a capability (an object with algorithm) nor an object "
                                 "holding algorithms");
        }
    }
    return found;
}

// The kind of a capability object, its mode and revision checked; null for another algorithm.
const generation_kind* kind_of(const json_value& capability) {
    const std::string_view algorithm = string_field(capability, "algorithm", "");
    const auto kinds = generation_kinds();
    const auto it = std::find_if(kinds.begin(), kinds.end(),
                                 [&](const auto* k) { return algorithm == k->name.algorithm; });
    if (it == kinds.end()) {
        return nullptr;
    }
    const kind_name& name = (*it)->name;
    // A known algorithm with another mode or revision is an error, not null: null makes the caller
    // note the capability and pass over it.
    for (const auto& [key, value] : {std::pair{"mode", name.mode}, {"revision", name.revision}}) {
        if (const std::string_view got = string_field(capability, key, ""); got != value) {
            throw acvp_error(std::string("/") + key,
                             "unsupported " + std::string(key) + " " + quoted(got) + " of " +
                                 std::string(algorithm) + " (" + value + ")");
        }
    }
    return *it;
}

std::string folder_name(const kind_name& name) {
    return std::string(name.algorithm) + "-" + name.mode + "-" + name.revision;
}

// One kind's vector set from its capability, as its folder.
tree_folder vector_set_of(const generation_kind& kind, const found_capability& c,
                          std::int64_t vs_id, draw_domain domain, set_draw& draw,
                          generated_groups& groups) {
    // The capability's own isSample, else its holder's.
    const draw_plan plan{domain, sample_field(*c.object, "").value_or(c.holder_sample)};
    // Group and test ids start again at 1 in each vector set, and new_group counts on from here,
    // so this comes before generate. The random engine is not reset, so a later set does not
    // repeat an earlier one's draws.
    draw.next_tg_id = draw.next_tc_id = 1;
    kind.generate(*c.object, plan, draw, groups);
    // new_group makes its groups through draw.build() too, so the files are put together with the
    // builder that the groups came from.
    const json_build b = draw.build();
    // Each file: the acvVersion object, then the vector set's head and its groups.
    const auto file_of = [&](json_value&& groups) {
        json_value file(rapidjson::kArrayType);
        b.add(b.push(file, json_value(rapidjson::kObjectType)), "acvVersion", "1.0");
        // The reference to the version object is finished with before this push, as growing a
        // RapidJSON array can move its elements. `set` stays good because nothing is pushed to
        // `file` after it.
        json_value& set = b.push(file, json_value(rapidjson::kObjectType));
        b.add(set, "vsId", vs_id);
        b.add(set, "algorithm", kind.name.algorithm);
        b.add(set, "mode", kind.name.mode);
        b.add(set, "revision", kind.name.revision);
        b.add(set, "isSample", json_value(plan.is_sample));
        b.add(set, "testGroups", std::move(groups));
        return json_text_of(file);
    };
    // The two files share the same head and differ in their testGroups. Each array is moved out of
    // `groups`, so afterwards the caller can use its notes and request groups but not these.
    return {folder_name(kind.name),
            {{"prompt.json", file_of(std::move(groups.prompt))},
             {"expectedResults.json", file_of(std::move(groups.expected))}}};
}

} // namespace

const char* domain_name(draw_domain d) {
    return d == draw_domain::nist ? "nist" : "whole";
}

std::optional<draw_domain> domain_named(std::string_view name) {
    for (const draw_domain d : {draw_domain::nist, draw_domain::whole}) {
        // The sizes are compared first because strncasecmp looks at no more than n.size()
        // characters: without that, "wholesale" would match "whole", and a shorter name, which
        // need not end in a null, could be read past its end.
        if (std::string_view n = domain_name(d);
            name.size() == n.size() && strncasecmp(name.data(), n.data(), n.size()) == 0) {
            return d;
        }
    }
    return std::nullopt;
}

byte_string set_draw::bytes(std::size_t n) {
    byte_string b(n);
    for (unsigned char& c : b) {
        // A byte costs one engine output, shifted down by 56 bits. Asking for n bytes moves the
        // engine n steps on, so a change in how much one draw takes changes what the same seed
        // gives afterwards.
        c = static_cast<unsigned char>(engine() >> 56);
    }
    return b;
}

drawn_group set_draw::new_group(std::initializer_list<group_key> head) {
    // One id goes into both halves of the group, which is how a reader pairs a prompt's group with
    // its expected results.
    const std::int64_t tg_id = next_tg_id++;
    const json_build b = build();
    drawn_group g{json_value(rapidjson::kObjectType), json_value(rapidjson::kObjectType)};
    b.add(g.prompt, "tgId", tg_id);
    // The head goes into the prompt alone. A key with null text is written as a number, so a text
    // value must not be null.
    for (const group_key& k : head) {
        if (k.text != nullptr) {
            b.add(g.prompt, k.key, k.text);
        } else {
            b.add(g.prompt, k.key, k.number);
        }
    }
    b.add(g.prompt, "testType", "AFT");
    // Both tests arrays start empty, and the caller adds the tests to them.
    b.add(g.prompt, "tests", json_value(rapidjson::kArrayType));
    b.add(g.expected, "tgId", tg_id);
    b.add(g.expected, "tests", json_value(rapidjson::kArrayType));
    return g;
}

generated_sets generate_vector_sets(const std::string& registration, std::uint64_t seed,
                                    draw_domain domain, std::vector<std::string>& notes) {
    const json_document file = parse_json_file(registration);
    generated_sets out;
    set_draw draw(seed);
    std::int64_t vs_id = 0;
    std::set<const generation_kind*> met;
    for (const found_capability& c : capabilities(file.dom)) {
        try {
            if (!c.object->IsObject()) {
                throw acvp_error("", "not an object");
            }
            const generation_kind* kind = kind_of(*c.object);
            if (kind == nullptr) {
                notes.push_back(shown_pointer(c.at) + ": " +
                                printable(string_field(*c.object, "algorithm", "")) +
                                " passed over: not a TLS KDF");
                continue;
            }
            // A kind may be met once per registration. Its folder is named from the kind alone, so
            // a second capability would give a second folder of the same name.
            if (!met.insert(kind).second) {
                throw acvp_error("/algorithm",
                                 "a second capability of " + std::string(kind->name.algorithm));
            }
            generated_groups groups;
            // vs_id rises here and not for capabilities passed over: if the first of three is
            // another algorithm, the other two get 1 and 2.
            out.folders.push_back(vector_set_of(*kind, c, ++vs_id, domain, draw, groups));
            for (const std::string& note : groups.notes) {
                notes.push_back(shown_pointer(c.at) + ": " + note);
            }
            out.request_groups.insert(out.request_groups.end(), groups.request_groups.begin(),
                                      groups.request_groups.end());
        } catch (acvp_error& e) {
            // Places thrown inside the loop start at the capability. Putting its own place in
            // front turns /mode into /1/algorithms/2/mode; the catch is by reference, so the bare
            // throw passes on the changed error.
            e.pointer.insert(0, c.at);
            throw;
        }
    }
    // Reached when each capability was passed over or there was none. The notes are already with
    // the caller, so they survive the throw and can still be shown.
    if (out.folders.empty()) {
        std::vector<const char*> names;
        for (const generation_kind* k : generation_kinds()) {
            names.push_back(k->name.algorithm);
        }
        throw acvp_error("", "no TLS KDF in it (" + listed(names) + ")");
    }
    return out;
}

std::optional<generated_sets> read_registration(const char* path, std::uint64_t seed,
                                                draw_domain domain) {
    std::string text;
    if (!read_input_text(path, text)) {
        return std::nullopt;
    }
    // The path is replaced after the reading is done, since from here on it serves messages alone;
    // report_notes holds it by reference and sees the new name.
    if (std::strcmp(path, "-") == 0) {
        path = standard_input_name;
    }
    // Declared outside the try so that the catch can still print what was noted before the error.
    std::vector<std::string> notes;
    const auto report_notes = [&] {
        for (const std::string& note : notes) {
            std::fprintf(stderr, "%s: %s\n", path, note.c_str());
        }
    };
    try {
        generated_sets sets = generate_vector_sets(text, seed, domain, notes);
        report_notes();
        // The text is moved out last, once generation no longer needs it, and record_text can then
        // store the registration exactly as it was read.
        sets.registration = std::move(text);
        return sets;
    } catch (const acvp_error& e) {
        report_notes();
        report_json_error(path, e);
        return std::nullopt;
    }
}

std::vector<reference::tls_prf_case> draw_request_cases(const std::vector<request_group>& groups,
                                                        std::uint64_t seed, std::uint32_t stream) {
    // seed_seq keeps 32 bits of each value, so the seed goes in as two halves: 0x0000000100000002
    // gives 2, then 1, then the stream. Passing it whole would drop the upper half. The same seed
    // with another stream seeds the generator differently.
    std::seed_seq seeds{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                        stream};
    set_draw draw(seeds);
    std::vector<reference::tls_prf_case> cases;
    for (const request_group& g : groups) {
        for (int i = 0; i < g.cases; ++i) {
            // The reference is good until the next emplace_back, so the case is completed within
            // this pass. Its hash and key block length are set before draw_prf_case is handed it.
            reference::tls_prf_case& c = cases.emplace_back();
            c.hash = g.hash;
            c.key_block_len = g.key_block_len;
            draw_prf_case(draw, c);
        }
    }
    return cases;
}

// The registration is stored as one JSON string, not as parsed JSON, so its spacing and key order
// are kept.
std::string record_text(std::uint64_t seed, draw_domain domain, const char* tool_version,
                        const std::string& registration) {
    rapidjson::Document record(rapidjson::kObjectType);
    const json_build b{record.GetAllocator()};
    b.add(record, "generatedBy", std::string("tls-kdf-vectors ") + tool_version);
    // As text: readers that hold numbers as doubles would round a seed above 2^53, and a rerun
    // with it would draw another tree.
    b.add(record, "seed", std::to_string(seed));
    b.add(record, "domain", domain_name(domain));
    b.add(record, "registration", registration);
    return json_text_of(record);
}
