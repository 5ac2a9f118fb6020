/*
 * Asks each kind for its capability and wraps those that are not null in the protocol array,
 * behind its version object.
 */
#include "acvp/registration.h"

#include "acvp/vector_set_kind.h"
#include "acvpjson/json_writer.h"

std::optional<std::string> module_registration(const fips_run& run,
                                               std::vector<std::string>& notes) {
    rapidjson::Document registration(rapidjson::kArrayType);
    // The kinds build with the registration's own allocator, so their values can be moved into it
    // and last as long as it does.
    const json_build b{registration.GetAllocator()};
    json_value algorithms(rapidjson::kArrayType);
    for (const acvp_kind* kind : all_kinds()) {
        if (json_value c = kind->capability(run, notes, b.alloc); !c.IsNull()) {
            b.push(algorithms, std::move(c));
        }
    }
    if (algorithms.Empty()) {
        return std::nullopt;
    }
    b.add(b.push(registration, json_value(rapidjson::kObjectType)), "acvVersion", "1.0");
    json_value& session = b.push(registration, json_value(rapidjson::kObjectType));
    b.add(session, "isSample", json_value(false));
    // RapidJSON moves the value, leaving `algorithms` null from here on.
    b.add(session, "algorithms", std::move(algorithms));
    return json_text_of(registration);
}
