#include "crypto/fips_mode.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include <dlfcn.h>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/ssl.h>

#include "crypto/probes.h"

namespace {

// The provider's status: 1 while it runs, 0 in its error state; -1 when it does not say.
int status_of(OSSL_PROVIDER* provider) {
    int status = -1;
    std::array<OSSL_PARAM, 2> params = {
        OSSL_PARAM_construct_int(OSSL_PROV_PARAM_STATUS, &status),
        OSSL_PARAM_construct_end(),
    };
    if (OSSL_PROVIDER_get_params(provider, params.data()) != 1 ||
        OSSL_PARAM_modified(params.data()) == 0) {
        return -1;
    }
    return status;
}

// Whether the module provides the KDF at all, whatever its properties.
bool module_provides(const fips_run& run, const char* kdf) {
    struct search {
        const fips_run* run;
        const char* name;
        bool found;
    } s{&run, kdf, false};
    EVP_KDF_do_all_provided(
        nullptr,
        [](EVP_KDF* k, void* arg) {
            auto* s = static_cast<search*>(arg);
            s->found = s->found || (from_module(*s->run, EVP_KDF_get0_provider(k)) &&
                                    EVP_KDF_is_a(k, s->name) == 1);
        },
        &s);
    return s.found;
}

// Whether fips=yes alone, without the run's property query, fetches the module's KDF. Leaves
// fips=yes alone as the default properties: the run fails anyway.
bool served_without_query(const fips_run& run, const char* kdf) {
    if (EVP_set_default_properties(nullptr, "fips=yes") != 1) {
        return false;
    }
    const kdf_ptr k(EVP_KDF_fetch(nullptr, kdf, nullptr));
    return k && from_module(run, EVP_KDF_get0_provider(k.get()));
}

// Why a KDF fetched with fips=yes is not the module's (`fetched` is null, or another's): the
// property query left nothing of the module's, or it serves it without fips=yes, or not at all.
fips_start why_not_served(const fips_run& run, const char* kdf, const EVP_KDF* fetched,
                          const module_choice& choice) {
    fips_start why{module_provides(run, kdf) ? start_fault::not_fips : start_fault::no_tls_kdf,
                   fetched != nullptr ? OSSL_PROVIDER_get0_name(EVP_KDF_get0_provider(fetched))
                                      : ""};
    if (why.fault == start_fault::not_fips && fetched == nullptr && !choice.propquery.empty() &&
        served_without_query(run, kdf)) {
        why.fault = start_fault::query_left_nothing;
    }
    ERR_clear_error();
    return why;
}

// Whether a clause of the property query asks about fips other than fips=yes (fips=no,
// fips!=yes, -fips, ?fips=no): every fetch of the module carries fips=yes, which would override
// it without a word. The library has no public reader of queries; clauses are comma-separated
// NAME[=|!=VALUE], with a leading - (absent) or ? (optional), names without regard to case.
bool contradicts_fips(const std::string& query) {
    std::size_t at = 0;
    while (at <= query.size()) {
        const std::size_t end = std::min(query.find(',', at), query.size());
        std::string clause;
        for (std::size_t i = at; i < end; ++i) {
            if (query[i] != ' ' && query[i] != '\t') {
                clause += static_cast<char>(std::tolower(static_cast<unsigned char>(query[i])));
            }
        }
        at = end + 1;
        if (clause.starts_with("?")) {
            clause.erase(0, 1);
        }
        const bool about_fips =
            clause == "-fips" || (clause.starts_with("fips") &&
                                  (clause.size() == 4 || clause[4] == '=' || clause[4] == '!'));
        if (about_fips && clause != "fips" && clause != "fips=yes" && clause != "fips=\"yes\"") {
            return true;
        }
    }
    return false;
}

// The file the provider's code was loaded from, or "" where the library cannot tell it.
std::string module_file(const OSSL_PROVIDER* provider) {
    const OSSL_DISPATCH* d = OSSL_PROVIDER_get0_dispatch(provider);
    Dl_info info{};
    if (d == nullptr || d->function == nullptr ||
        dladdr(reinterpret_cast<void*>(d->function), &info) == 0 || info.dli_fname == nullptr) {
        return "";
    }
    return info.dli_fname;
}

} // namespace

bool from_module(const fips_run& run, const OSSL_PROVIDER* provider) {
    return provider != nullptr && provider == run.fips.get();
}

fips_start start_fips_run(fips_run& run, const module_choice& choice) {
    run.module = choice.name;
    if (!choice.path.empty() &&
        OSSL_PROVIDER_set_default_search_path(nullptr, choice.path.c_str()) != 1) {
        return {start_fault::refused, ""};
    }
    if (contradicts_fips(choice.propquery)) {
        return {start_fault::query_contradicts, ""};
    }
    if (!choice.propquery.empty() &&
        EVP_set_default_properties(nullptr, choice.propquery.c_str()) != 1) {
        return {start_fault::refused, ""};
    }
    run.fips.reset(OSSL_PROVIDER_load(nullptr, choice.name.c_str()));
    if (!run.fips) {
        return {start_fault::not_loaded, ""};
    }
    if (status_of(run.fips.get()) == 0) {
        return {start_fault::error_state, ""};
    }
    if (EVP_default_properties_enable_fips(nullptr, 1) != 1 ||
        EVP_default_properties_is_fips_enabled(nullptr) != 1) {
        return {start_fault::refused, ""};
    }
    OPENSSL_init_ssl(0, nullptr);
    // A configuration that also activates other providers must not slip one in: the SHA-2 PRFs,
    // the TLS 1.3 schedule and its digests come from the module with fips=yes, or not at all.
    const bool prf = fetch_tls_prf(run.prf);
    if (!run.prf.fips || !from_module(run, EVP_KDF_get0_provider(run.prf.fips.get()))) {
        return why_not_served(run, OSSL_KDF_NAME_TLS1_PRF, run.prf.fips.get(), choice);
    }
    if (!prf) {
        return {start_fault::refused, ""};
    }
    run.prf.md5_sha1_in_module = fips_serves_tls_prf(run, prf_digest::md5_sha1);
    const bool tls13 = fetch_tls13_kdf(run.tls13);
    if (!tls13 || !from_module(run, EVP_KDF_get0_provider(run.tls13.kdf.get()))) {
        return why_not_served(run, OSSL_KDF_NAME_TLS1_3_KDF, run.tls13.kdf.get(), choice);
    }
    for (md_ptr& md : run.tls13.digests) {
        if (md && !from_module(run, EVP_MD_get0_provider(md.get()))) {
            md.reset(); // fails the first test that needs it, as a digest the module lacks
        }
    }
    return {};
}

std::string module_fingerprint(const fips_run& run) {
    const char* name = nullptr;
    const char* version = nullptr;
    const char* build = nullptr;
    std::array<OSSL_PARAM, 4> about = {
        OSSL_PARAM_construct_utf8_ptr(OSSL_PROV_PARAM_NAME, const_cast<char**>(&name), 0),
        OSSL_PARAM_construct_utf8_ptr(OSSL_PROV_PARAM_VERSION, const_cast<char**>(&version), 0),
        OSSL_PARAM_construct_utf8_ptr(OSSL_PROV_PARAM_BUILDINFO, const_cast<char**>(&build), 0),
        OSSL_PARAM_construct_end(),
    };
    OSSL_PROVIDER_get_params(run.fips.get(), about.data());
    const int status = status_of(run.fips.get());
    std::string line = "module: " + run.module + ": " + (name != nullptr ? name : "(no name)") +
                       " " + (version != nullptr ? version : "(no version)") + " (" +
                       (build != nullptr ? build : "no build information") + "), " +
                       (status == 1   ? "active"
                        : status == 0 ? "in its error state"
                                      : "status not reported");
    if (const std::string file = module_file(run.fips.get()); !file.empty()) {
        line += ", file " + file;
    }
    // The settings of FIPS providers that change what the TLS KDFs accept, as far as this one
    // reports them, in the order it lists them.
    for (const OSSL_PARAM* p = OSSL_PROVIDER_gettable_params(run.fips.get());
         p != nullptr && p->key != nullptr; ++p) {
        const bool known = std::any_of(module_settings.begin(), module_settings.end(),
                                       [&](const char* s) { return std::strcmp(p->key, s) == 0; });
        if (const int value = known ? module_setting(run, p->key) : -1; value >= 0) {
            line += ", " + std::string(p->key) + " " + std::to_string(value);
        }
    }
    ERR_clear_error();
    return line;
}

int module_setting(const fips_run& run, const char* name) {
    for (const OSSL_PARAM* p = OSSL_PROVIDER_gettable_params(run.fips.get());
         p != nullptr && p->key != nullptr; ++p) {
        if (std::strcmp(p->key, name) != 0 || p->data_type != OSSL_PARAM_INTEGER) {
            continue;
        }
        int value = 0;
        std::array<OSSL_PARAM, 2> one = {OSSL_PARAM_construct_int(name, &value),
                                         OSSL_PARAM_construct_end()};
        const bool got = OSSL_PROVIDER_get_params(run.fips.get(), one.data()) == 1 &&
                         OSSL_PARAM_modified(one.data()) != 0;
        ERR_clear_error();
        return got ? value : -1;
    }
    return -1;
}
