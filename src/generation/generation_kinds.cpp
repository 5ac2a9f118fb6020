// The table of kinds that are generated: a new kind is one entry here and one file.
#include <array>
#include <stdexcept>
#include <string_view>

#include "generation/generation_kind.h"

extern const generation_kind tls_components_generation;
extern const generation_kind extended_master_secret_generation;
extern const generation_kind tls13_key_schedule_generation;

namespace {

const std::array<const generation_kind*, 3> kinds = {
    &tls_components_generation,
    &extended_master_secret_generation,
    &tls13_key_schedule_generation,
};

} // namespace

std::span<const generation_kind* const> generation_kinds() {
    return kinds;
}

const generation_kind& generating(std::string_view algorithm) {
    for (const generation_kind* kind : kinds) {
        if (algorithm == kind->name.algorithm) {
            return *kind;
        }
    }
    throw std::logic_error("no kind generates this algorithm's vector sets");
}
