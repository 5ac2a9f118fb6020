// The table of vector-set kinds that the tool answers: a new kind is one entry here and one file,
// beside its reader.
#include <array>
#include <stdexcept>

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

std::span<const acvp_kind* const> all_kinds() {
    return kinds;
}

const acvp_kind& answering(const prompt_kind& kind) {
    for (const acvp_kind* k : kinds) {
        if (k->prompt == &kind) {
            return *k;
        }
    }
    throw std::logic_error(std::string("no answering side for ") + kind.algorithm);
}
