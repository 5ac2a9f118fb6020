#include "acvp/answers.h"

#include <cstdio>
#include <numeric>

#include "acvp/vector_set_kind.h"

void report_refused(const test_place& at, const char* what) {
    std::fprintf(stderr,
                 "%s: vsId %lld tgId %lld tcId %lld: the library's %s refused the derivation\n",
                 at.file, static_cast<long long>(at.vs_id), static_cast<long long>(at.tg_id),
                 static_cast<long long>(at.tc_id), what);
}

std::optional<ordered_json> answer_vector_set(const fips_run& run, const located_set& request,
                                              const acvp_vector_set& set, const char* req_path) {
    const ordered_json& in = *request.object;
    const acvp_kind& kind = *set.kind;
    ordered_json response = ordered_json::object();
    for (const char* key : {"vsId", "algorithm", "mode", "revision"}) {
        response[key] = in[key];
    }
    if (const auto it = in.find("isSample"); it != in.end()) {
        response["isSample"] = *it;
    }
    ordered_json& groups = response["testGroups"] = ordered_json::array();
    byte_string out;
    for (const acvp_group& group : set.groups) {
        ordered_json& g = groups.emplace_back(ordered_json::object());
        g["tgId"] = group.tg_id;
        ordered_json& tests = g["tests"] = ordered_json::array();
        tests.get_ref<ordered_json::array_t&>().reserve(group.tests.size());
        out.resize(
            std::accumulate(group.output_lens.begin(), group.output_lens.end(), std::size_t{0}));
        for (const acvp_test& test : group.tests) {
            if (!kind.answer_test(run, group, test, out.data(),
                                  {req_path, set.vs_id, group.tg_id, test.tc_id})) {
                return std::nullopt;
            }
            ordered_json& t = tests.emplace_back(ordered_json::object());
            // Room for every key at once: the object would otherwise grow four times per test.
            t.get_ref<ordered_json::object_t&>().reserve(1 + kind.outputs.size());
            t["tcId"] = test.tc_id;
            std::size_t offset = 0;
            for (std::size_t i = 0; i < kind.outputs.size(); ++i) {
                t[kind.outputs[i]] = hex_of(out.data() + offset, group.output_lens[i]);
                offset += group.output_lens[i];
            }
        }
    }
    return response;
}
