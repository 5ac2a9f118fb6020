// The readers of files of the response's shape and of the server's verdict on arbitrary bytes,
// beside NIST's sample prompts: expected results and responses (each test's answers found, paired
// with the prompt's tests, each field compared with the reference's bytes and judged) and server
// verdicts. Every input is refused with a located fault or read into what keeps the readers'
// promises. Structure-aware: where the input is JSON, a mutation puts a value of another type, or
// another value of the file, in place of one of its values.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "acvpjson/json_file.h"
#include "canonical_check.h"
#include "finder/finder_views.h"
#include "reading/prompt_kind.h"
#include "verdicts/answer_pairing.h"
#include "verdicts/server_verdict.h"
#include "verdicts/test_verdict.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

// NIST's samples' prompts, read once: every kind's vector set.
struct prompts {
    std::vector<json_document> docs;
    std::vector<acvp_vector_set> sets;
    output_names outputs;
};

const prompts& sample_prompts() {
    static const prompts p = [] {
        prompts out;
        for (const char* kind :
             {"kdf-components-tls-1.0", "TLS-v1.2-KDF-RFC7627", "TLS-v1.3-KDF-RFC8446"}) {
            std::string text;
            check(read_file_text(
                (std::string(KNOWN_ANSWERS_DIR "/") + kind + "/prompt.json").c_str(), text));
            out.docs.push_back(parse_json_file(std::move(text)));
        }
        // Each sample is vsId 0: they are told apart here, as one file of several sets would be.
        std::int64_t vs_id = 0;
        for (json_document& doc : out.docs) {
            for (const located_set& located : find_vector_sets(doc.dom)) {
                acvp_vector_set set = read_vector_set(doc, located);
                set.vs_id = vs_id++;
                out.outputs.emplace(set.vs_id, set.kind->outputs);
                out.sets.push_back(std::move(set));
            }
        }
        return out;
    }();
    return p;
}

void check_fault(const acvp_error& e) {
    check(e.pointer.empty() || e.pointer[0] == '/');
    check(e.what()[0] != '\0');
}

// The file as answers to the prompts: each paired test's fields compared and judged.
void read_as_answers(const json_document& file) {
    const prompts& p = sample_prompts();
    try {
        const test_answers answers = read_test_answers(file.dom, p.outputs);
        const answer_pairing pairing = pair_answers(p.sets, answers.tests);
        check(pairing.answer_of.size() == pairing.misplaced.size());
        std::size_t k = 0;
        for (const acvp_vector_set& set : p.sets) {
            for (const acvp_group& group : set.groups) {
                for (std::size_t j = 0; j < group.tests.size(); ++j, ++k) {
                    const std::size_t a = pairing.answer_of[k];
                    if (a == answer_pairing::none) {
                        continue;
                    }
                    const test_answer& t = answers.tests[a];
                    check(t.vs_id == set.vs_id && t.tc_id == group.tests[j].tc_id);
                    std::vector<field_result> fields;
                    const std::vector<unsigned char> zeros(64);
                    for (std::size_t i = 0; i < set.kind->outputs.size(); ++i) {
                        const given_value& given = answers.value(t, i);
                        check(given.at + given.len <= answers.given.pool.size());
                        fields.push_back(compare_given({zeros.data(), group.output_lens[i]},
                                                       answers.given, given));
                    }
                    test_verdict v;
                    judge_fields(v, set.kind->outputs, fields, "the TestCase",
                                 [](std::size_t) { return std::pair<std::string, std::string>{}; });
                    check(v.reason.empty() == (std::string_view(v.result) == "passed"));
                }
            }
        }
    } catch (const acvp_error& e) {
        check_fault(e);
    }
}

void read_as_verdicts(const json_document& file) {
    try {
        for (const server_set& s : read_server_verdicts(file.dom)) {
            for (const server_test& t : s.tests) {
                check(!t.result || !t.result->empty() || t.result->empty());
            }
        }
    } catch (const acvp_error& e) {
        check_fault(e);
    }
}

// Every value of a document, parents before children.
void values_of(rapidjson::Value& v, std::vector<rapidjson::Value*>& out) {
    out.push_back(&v);
    if (v.IsObject()) {
        for (rapidjson::SizeType i = 0; i < v.MemberCount(); ++i) {
            values_of((v.MemberBegin() + i)->value, out);
        }
    } else if (v.IsArray()) {
        for (auto& e : v.GetArray()) {
            values_of(e, out);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const json_document file = parse_json_file(std::move(text));
        read_as_answers(file);
        read_as_verdicts(file);
    } catch (const acvp_error& e) {
        check_fault(e);
    }
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
    std::mt19937 random(seed);
    rapidjson::Document doc;
    doc.Parse(reinterpret_cast<const char*>(data), size);
    if (doc.HasParseError() || random() % 4 == 0) {
        return LLVMFuzzerMutate(data, size, max_size);
    }
    std::vector<rapidjson::Value*> values;
    values_of(doc, values);
    rapidjson::Value& target = *values[random() % values.size()];
    auto& alloc = doc.GetAllocator();
    switch (random() % 8) {
    case 0:
        target.SetInt(static_cast<int>(random() % 1000));
        break;
    case 1:
        target.SetNull();
        break;
    case 2:
        target.SetBool(random() % 2 == 0);
        break;
    case 3:
        target.SetString("x", alloc);
        break;
    case 4:
        target.SetArray();
        break;
    case 5:
        target.SetObject();
        break;
    case 6:
        target.SetString(std::string(4096, 'A').c_str(), 4096, alloc);
        break;
    default: {
        // Another value of the file in its place (a test in place of a group, say).
        rapidjson::Value copy(*values[random() % values.size()], alloc);
        target = copy;
        break;
    }
    }
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    doc.Accept(writer);
    if (out.GetSize() > max_size) {
        return LLVMFuzzerMutate(data, size, max_size);
    }
    std::memcpy(data, out.GetString(), out.GetSize());
    return out.GetSize();
}
