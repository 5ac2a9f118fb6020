// The table of vector-set kinds that the tool answers: a new kind is one entry here and one file.
#include <array>
#include <string>

#include "acvp/vector_set_kind.h"

extern const acvp_kind tls_components_kind;
extern const acvp_kind extended_master_secret_kind;
extern const acvp_kind tls13_key_schedule_kind;

namespace {

const std::array<const acvp_kind*, 3> kinds = {
    &tls_components_kind,
    &extended_master_secret_kind,
    &tls13_key_schedule_kind,
};

} // namespace

const acvp_kind* kind_of_algorithm(std::string_view algorithm) {
    for (const acvp_kind* kind : kinds) {
        if (algorithm == kind->algorithm) {
            return kind;
        }
    }
    return nullptr;
}

std::span<const acvp_kind* const> all_kinds() {
    return kinds;
}

std::string known_algorithms() {
    std::array<const char*, kinds.size()> names{};
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        names[i] = kinds[i]->algorithm;
    }
    return listed(names);
}
