// The table of vector-set kinds that the tool reads: a new kind is one entry here and one file.
#include <array>
#include <string>

#include "reading/prompt_kind.h"

// Declared by hand, so the name and type must match the definition in the kind's own file, or the
// link fails.
extern const prompt_kind tls_components_prompt;
extern const prompt_kind extended_master_secret_prompt;
extern const prompt_kind tls13_key_schedule_prompt;

namespace {

// Holds addresses only, which are constant, so the table is ready whatever order the files'
// objects are initialised in.
const std::array<const prompt_kind*, 3> kinds = {
    &tls_components_prompt,
    &extended_master_secret_prompt,
    &tls13_key_schedule_prompt,
};

} // namespace

// Matches on the algorithm alone; mode and revision are not compared, so two kinds with one
// algorithm would always give the first.
const prompt_kind* kind_of_algorithm(std::string_view algorithm) {
    for (const prompt_kind* kind : kinds) {
        if (algorithm == kind->algorithm) {
            return kind;
        }
    }
    return nullptr;
}

std::span<const prompt_kind* const> all_prompt_kinds() {
    return kinds;
}

std::string known_algorithms() {
    // Sized from the table, so a new kind joins the message by itself.
    std::array<const char*, kinds.size()> names{};
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        names[i] = kinds[i]->algorithm;
    }
    return listed(names);
}

std::string kind_text(const prompt_kind& kind) {
    return std::string(kind.algorithm) + "/" + kind.mode + "/" + kind.revision;
}

std::string set_label(const acvp_vector_set& set, const std::string& place, bool several) {
    return kind_text(*set.kind) + " (" + place +
           (several ? ", vsId " + std::to_string(set.vs_id) : "") + ")";
}
