#include "acvp/registration.h"

#include "acvp/vector_set_kind.h"

std::optional<std::string> module_registration(const fips_run& run,
                                               std::vector<std::string>& notes) {
    ordered_json algorithms = ordered_json::array();
    for (const acvp_kind* kind : all_kinds()) {
        if (ordered_json c = kind->capability(run, notes); !c.is_null()) {
            algorithms.push_back(std::move(c));
        }
    }
    if (algorithms.empty()) {
        return std::nullopt;
    }
    const ordered_json registration = {{{"acvVersion", "1.0"}},
                                       {{"isSample", false}, {"algorithms", algorithms}}};
    return json_text_of(registration);
}
