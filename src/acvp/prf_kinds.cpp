// The two vector sets of the TLS PRF: kdf-components/tls/1.0 (TLS 1.0 to 1.2) and
// TLS-v1.2/KDF/RFC7627 (the extended master secret). Both answer a master secret and a key block.
#include <algorithm>
#include <array>
#include <string_view>

#include "acvp/vector_set_kind.h"
#include "acvpjson/acvp_names.h"
#include "crypto/probes.h"
#include "crypto/tls_prf.h"
#include "reading/prf_prompts.h"

namespace {

// The same text goes into each kind's `derivation` and into the report of a refused test, so both
// messages name the derivation alike.
constexpr char prf_derivation[] = "TLS PRF";

// A view of the label's characters without a terminating NUL; nothing is copied, so the text must
// outlive the span. The callers here pass string literals, which do.
byte_span span_of(std::string_view label) {
    return {reinterpret_cast<const unsigned char*>(label.data()), label.size()};
}

// The master secret's call and then the key block's, into `out`.
bool derive(const fips_run& run, const acvp_group& group, prf_call master_call, unsigned char* out,
            const test_values& test, const test_place& at) {
    // The call is taken by value so that the indicator's target can be set here; neither caller
    // fills it in.
    master_call.said = at.said;
    // The key block's secret is the master secret just derived, read back from the start of `out`,
    // so this call may only run after the other has succeeded. Its seed takes the server's random
    // before the client's, the reverse of the plain master secret's order. `out` must have room
    // for master_secret_len + output_lens[1] bytes.
    const prf_call key_block_call{
        master_call.digest,
        {out, master_secret_len},
        {span_of("key expansion"), test[server_random], test[client_random]},
        out + master_secret_len,
        group.output_lens[1],
        at.said};
    // Runs the calls in order and stops at the first refusal: the key block is never derived from
    // a master secret that was not written. The pointer keeps which call failed, so that the
    // report describes that one.
    const prf_call* failed = !tls_prf(run.prf, master_call)      ? &master_call
                             : !tls_prf(run.prf, key_block_call) ? &key_block_call
                                                                 : nullptr;
    if (failed != nullptr) {
        report_refused(at, prf_derivation);
        report_prf_failure(run.prf, *failed, at.log);
        return false;
    }
    return true;
}

bool answer_components_test(const fips_run& run, const acvp_group& group, const test_values& test,
                            unsigned char* out, const test_place& at) {
    // The master secret is seeded with the hello randoms, client first; the key block in `derive`
    // uses the test's other pair, server_random and client_random.
    const prf_call master_call{
        prf_of(group),
        test[pre_master_secret],
        {span_of("master secret"), test[client_hello_random], test[server_hello_random]},
        out,
        master_secret_len};
    return derive(run, group, master_call, out, test, at);
}

bool answer_extended_test(const fips_run& run, const acvp_group& group, const test_values& test,
                          unsigned char* out, const test_place& at) {
    // The session hash takes the place of both randoms, so the third seed part stays empty. The
    // randoms still enter through the key block.
    const prf_call master_call{prf_of(group),
                               test[pre_master_secret],
                               {span_of("extended master secret"), test[session_hash], {}},
                               out,
                               master_secret_len};
    return derive(run, group, master_call, out, test, at);
}

// The SHA-2 hashAlg values whose PRF the module serves, by their index in sha2_names; the others
// are named in `notes`.
std::vector<std::size_t> served_sha2(const fips_run& run, const char* kind,
                                     std::vector<std::string>& notes) {
    // Indexes are kept rather than names because one index picks both the PRF in sha2_prfs and the
    // name in sha2_names; the two tables must stay in the same order.
    std::vector<std::size_t> served;
    for (std::size_t i = 0; i < sha2_names.size(); ++i) {
        if (const probed p = probe_tls_prf(run, sha2_prfs[i]); p == probed::served) {
            served.push_back(i);
        } else {
            notes.push_back(std::string(kind) + ": hashAlg " + sha2_names[i] +
                            " left out: " + left_out_because(p, "TLS PRF"));
        }
    }
    return served;
}

// The capability's head, its name, and then what the kind adds.
json_value capability_of(const kind_name& name, const json_build& b) {
    json_value c(rapidjson::kObjectType);
    b.add(c, "algorithm", name.algorithm);
    b.add(c, "mode", name.mode);
    b.add(c, "revision", name.revision);
    return c;
}

void add_sha2(json_value& c, const std::vector<std::size_t>& hashes, const json_build& b) {
    // `list` refers to the array inside `c`. Adding another member to `c` can move its members, so
    // the array is filled before anything else is added.
    json_value& list = b.add(c, "hashAlg", json_value(rapidjson::kArrayType));
    for (const std::size_t i : hashes) {
        b.push(list, sha2_names[i]);
    }
}

void add_key_block_domain(json_value& c, const json_build& b) {
    json_value& domain = b.add(c, "keyBlockLength", json_value(rapidjson::kArrayType));
    json_value& range = b.push(domain, json_value(rapidjson::kObjectType));
    // These are bits, while a group's output_lens are bytes: 512 to 1024 in steps of 8 is every
    // whole-byte length from 64 to 128 bytes.
    b.add(range, "min", 512);
    b.add(range, "max", 1024);
    b.add(range, "increment", 8);
}

json_value components_capability(const fips_run& run, std::vector<std::string>& notes,
                                 json_allocator& alloc) {
    const json_build b{alloc};
    // Collected before any JSON is built, so that a module serving no version gets null rather
    // than a capability with an empty list.
    std::vector<const char*> versions;
    if (fips_serves_tls_prf(run, prf_digest::md5_sha1)) {
        versions.push_back(tls_version_names[0]);
    } else {
        notes.push_back("kdf-components: tlsVersion v1.0/1.1 left out: the FIPS provider does "
                        "not serve the TLS 1.0/1.1 PRF (MD5 and SHA-1); the request files' TLS "
                        "1.0/1.1 groups are answered outside the module");
    }
    std::vector<std::size_t> hashes = served_sha2(run, "kdf-components", notes);
    // A module with the EMS check serves the TLS 1.2 PRF, but not its plain master secret; one
    // without it may mark that not approved.
    const ems_stance stance =
        hashes.empty() ? ems_stance::none : without_ems(run.prf, sha2_prfs[hashes[0]]);
    if (stance == ems_stance::refused) {
        // Named by the provider's own setting where it reports one.
        const char* check = module_setting(run, "tls1-prf-ems-check") == 1 ? "tls1-prf-ems-check 1"
                            : module_setting(run, "ems_check") == 1        ? "ems_check 1"
                                                                           : "an EMS check";
        notes.push_back(std::string("kdf-components: tlsVersion v1.2 left out: the module refuses "
                                    "the TLS 1.2 master secret without the extended master "
                                    "secret (") +
                        check + "); the extended master secret is TLS-v1.2/KDF/RFC7627's");
        // An empty `hashes` is what drops TLS 1.2 below: both its version and the hashAlg list
        // depend on it. If the module serves the MD5 and SHA-1 PRF but refuses here, the
        // capability lists tls_version_names[0] alone and has no hashAlg.
        hashes.clear();
    } else if (stance == ems_stance::marked) {
        notes.emplace_back("kdf-components: tlsVersion v1.2 left out: the module marks the TLS 1.2 "
                           "master secret without the extended master secret not approved (its "
                           "approved-service indicator says 0); the extended master secret is "
                           "TLS-v1.2/KDF/RFC7627's");
        hashes.clear();
    }
    if (!hashes.empty()) {
        versions.push_back(tls_version_names[1]);
    }
    if (versions.empty()) {
        // A default-constructed value is JSON null, which tells the caller that nothing of this
        // kind is registered.
        return {};
    }
    json_value c = capability_of(tls_components_name, b);
    json_value& listed_versions = b.add(c, "tlsVersion", json_value(rapidjson::kArrayType));
    for (const char* v : versions) {
        b.push(listed_versions, v);
    }
    if (!hashes.empty()) {
        add_sha2(c, hashes, b);
    }
    add_key_block_domain(c, b);
    return c;
}

json_value extended_capability(const fips_run& run, std::vector<std::string>& notes,
                               json_allocator& alloc) {
    const json_build b{alloc};
    // The hashes alone decide here: this kind has no tlsVersion list, and its master secret is the
    // extended one, so the stance on plain master secrets is not asked.
    const std::vector<std::size_t> hashes = served_sha2(run, "TLS-v1.2/KDF/RFC7627", notes);
    if (hashes.empty()) {
        return {};
    }
    json_value c = capability_of(extended_master_secret_name, b);
    add_sha2(c, hashes, b);
    add_key_block_domain(c, b);
    return c;
}

// TLS 1.0/1.1's PRF, where the module lacks MD5, is answered by a context of its own.
bool prf_answered_outside(const fips_run& run, const acvp_group& group) {
    return answered_outside(run.prf, prf_of(group));
}

} // namespace

extern const prompt_kind tls_components_prompt;
extern const prompt_kind extended_master_secret_prompt;

// A const at namespace scope has internal linkage by default; `extern` on the definition lets the
// table in kinds.cpp refer to it. The prompt's address also serves as the key by which `answering`
// finds this entry.
extern const acvp_kind tls_components_kind = {
    &tls_components_prompt, prf_derivation,       answer_components_test,
    components_capability,  prf_answered_outside,
};

// Shares the derivation's name and the outside rule with the kind above; the prompt, the master
// secret's seed and the capability differ.
extern const acvp_kind extended_master_secret_kind = {
    &extended_master_secret_prompt, prf_derivation, answer_extended_test, extended_capability,
    prf_answered_outside,
};
