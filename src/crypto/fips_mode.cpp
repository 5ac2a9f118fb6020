#include "crypto/fips_mode.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <unistd.h>

#include <openssl/conf.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/ssl.h>

#include "crypto/error_dump.h"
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
        run.ctx.get(),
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
    if (EVP_set_default_properties(run.ctx.get(), "fips=yes") != 1) {
        return false;
    }
    const kdf_ptr k(EVP_KDF_fetch(run.ctx.get(), kdf, nullptr));
    return k && from_module(run, EVP_KDF_get0_provider(k.get()));
}

// The provider a property definition declares ("provider=fips,fips=yes" declares fips), or "".
std::string declared_provider(std::string_view definition) {
    for (std::size_t at = 0; at <= definition.size();) {
        const std::size_t end = std::min(definition.find(',', at), definition.size());
        const std::string_view clause = definition.substr(at, end - at);
        if (clause.starts_with("provider=")) {
            return std::string(clause.substr(9));
        }
        at = end + 1;
    }
    return "";
}

// What the module's own definition of the KDF declares its provider to be, where a query for
// provider=NAME names another (a FIPS provider declares provider=fips whatever its configured
// name); "" otherwise.
std::string query_misses_provider(const fips_run& run, const char* kdf, const std::string& query) {
    int no_cache = 0;
    const OSSL_ALGORITHM* all =
        OSSL_PROVIDER_query_operation(run.fips.get(), OSSL_OP_KDF, &no_cache);
    std::string missed;
    for (const OSSL_ALGORITHM* a = all; a != nullptr && a->algorithm_names != nullptr; ++a) {
        const std::string_view names = a->algorithm_names;
        if (names.find(kdf) == std::string_view::npos || a->property_definition == nullptr) {
            continue;
        }
        const std::string declared = declared_provider(a->property_definition);
        const std::size_t at = query.find("provider=");
        if (!declared.empty() && at != std::string::npos &&
            query.compare(at + 9, declared.size() + 1, declared + ",") != 0 &&
            query.substr(at + 9) != declared) {
            missed = declared;
            break;
        }
    }
    OSSL_PROVIDER_unquery_operation(run.fips.get(), OSSL_OP_KDF, all);
    return missed;
}

// Why a KDF fetched with fips=yes is not the module's (`fetched` is null): the property query
// left nothing of the module's, or it serves it without fips=yes, or not at all.
fips_start why_not_served(const fips_run& run, const char* kdf, const module_choice& choice,
                          std::vector<std::string> others) {
    fips_start why{module_provides(run, kdf) ? start_fault::not_fips : start_fault::no_tls_kdf,
                   std::move(others)};
    if (why.fault == start_fault::not_fips && !choice.propquery.empty() &&
        served_without_query(run, kdf)) {
        why.fault = start_fault::query_left_nothing;
        // A query for the module's configured name finds nothing where its algorithms declare
        // another, as a FIPS provider's do.
        if (choice.propquery.find("provider=" + choice.name) != std::string::npos) {
            why.declared = query_misses_provider(run, kdf, choice.propquery);
        }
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

namespace {

// The configuration file the library reads: OPENSSL_CONF, else its own default; "" for none.
std::string library_config() {
    if (const char* named = std::getenv("OPENSSL_CONF")) {
        return named;
    }
    char* own = CONF_get1_default_config_file();
    std::string path = own != nullptr ? own : "";
    OPENSSL_free(own);
    return path;
}

// A value as the configuration's reader takes it back, quoted: its escapes and quotes escaped.
bool quote_value(std::string& out, const char* value) {
    out += '"';
    for (const char* c = value; *c != '\0'; ++c) {
        if (*c == '\n' || *c == '\r') {
            return false; // no quoted value holds a line end
        }
        if (*c == '"' || *c == '\\') {
            out += '\\';
        }
        out += *c;
    }
    out += '"';
    return true;
}

// The configuration as the library read it (its includes followed, its values expanded),
// written out again with every provider of its provider list but `name` left out; the left out
// in `others`. Empty where it cannot be written so.
std::string alone_in(const CONF* conf, const std::string& name, std::vector<std::string>& others) {
    const char* init = NCONF_get_string(conf, nullptr, "openssl_conf");
    const char* list = init != nullptr ? NCONF_get_string(conf, init, "providers") : nullptr;
    ERR_clear_error(); // a configuration without them is no fault
    STACK_OF(OPENSSL_CSTRING)* sections = NCONF_get_section_names(conf);
    std::string text;
    bool whole = sections != nullptr;
    for (int i = 0; whole && i < sk_OPENSSL_CSTRING_num(sections); ++i) {
        const char* section = sk_OPENSSL_CSTRING_value(sections, i);
        const STACK_OF(CONF_VALUE)* values = NCONF_get_section(conf, section);
        text += "[ ";
        text += section;
        text += " ]\n";
        for (int j = 0; whole && j < sk_CONF_VALUE_num(values); ++j) {
            const CONF_VALUE* v = sk_CONF_VALUE_value(values, j);
            if (list != nullptr && std::strcmp(section, list) == 0 && name != v->name) {
                others.emplace_back(v->name);
                continue;
            }
            text += v->name;
            text += " = ";
            whole = quote_value(text, v->value);
            text += '\n';
        }
    }
    sk_OPENSSL_CSTRING_free(sections);
    return whole ? text : std::string();
}

// Configures `ctx` from the library's configuration with the module alone in it, as alone_in
// writes it; nothing where there is no configuration (the module is then loaded by name). False,
// with the library's reasons on its error queue, where the configuration cannot be read.
bool configure_alone(OSSL_LIB_CTX* ctx, const std::string& name, std::vector<std::string>& others) {
    const std::string path = library_config();
    if (path.empty() || access(path.c_str(), F_OK) != 0) {
        return true;
    }
    const conf_ptr read(NCONF_new_ex(ctx, nullptr));
    long line = 0;
    if (!read || NCONF_load(read.get(), path.c_str(), &line) <= 0) {
        return false;
    }
    const std::string text = alone_in(read.get(), name, others);
    const conf_ptr alone(NCONF_new_ex(ctx, nullptr));
    const bio_ptr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    if (text.empty() || !alone || !bio || NCONF_load_bio(alone.get(), bio.get(), &line) <= 0) {
        return false;
    }
    // A module that fails to load is the loading's to report, with the library's reasons.
    ERR_set_mark();
    CONF_modules_load(alone.get(), nullptr, 0);
    ERR_pop_to_mark();
    return true;
}

// Whether the module marks its derivations: one approved derivation, the indicator read.
bool gives_indicator(const fips_run& run) {
    static constexpr std::array<unsigned char, 48> secret = {7};
    static constexpr std::string_view label = "extended master secret";
    std::array<unsigned char, 48> out{};
    approval said = approval::approved;
    const prf_call call{
        prf_digest::sha2_256,
        {secret.data(), secret.size()},
        {byte_span{reinterpret_cast<const unsigned char*>(label.data()), label.size()},
         byte_span{secret.data(), 32},
         {}},
        out.data(),
        out.size(),
        &said};
    const bool derived = fips_tls_prf(run.prf, call);
    ERR_clear_error();
    return derived && said != approval::none;
}

} // namespace

fips_start start_fips_run(fips_run& run, const module_choice& choice) {
    run.module = choice.name;
    // The default context answers nothing: loading the configuration into it would load every
    // provider it names, and run their self-tests, for nothing.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    run.ctx.reset(OSSL_LIB_CTX_new());
    if (!run.ctx) {
        return {start_fault::refused};
    }
    if (!choice.path.empty() &&
        OSSL_PROVIDER_set_default_search_path(run.ctx.get(), choice.path.c_str()) != 1) {
        return {start_fault::refused};
    }
    if (contradicts_fips(choice.propquery)) {
        return {start_fault::query_contradicts};
    }
    std::vector<std::string> others;
    if (!configure_alone(run.ctx.get(), choice.name, others)) {
        return {start_fault::refused};
    }
    if (!choice.propquery.empty() &&
        EVP_set_default_properties(run.ctx.get(), choice.propquery.c_str()) != 1) {
        return {start_fault::bad_query};
    }
    run.fips.reset(OSSL_PROVIDER_load(run.ctx.get(), choice.name.c_str()));
    if (!run.fips) {
        return {start_fault::not_loaded, others};
    }
    if (status_of(run.fips.get()) == 0) {
        return {start_fault::error_state};
    }
    if (EVP_default_properties_enable_fips(run.ctx.get(), 1) != 1 ||
        EVP_default_properties_is_fips_enabled(run.ctx.get()) != 1) {
        return {start_fault::refused};
    }
    OPENSSL_init_ssl(0, nullptr);
    // The SHA-2 PRFs, the TLS 1.3 schedule and its digests come from the module with fips=yes,
    // or not at all.
    const bool prf = fetch_tls_prf(run.prf, run.ctx.get());
    if (!run.prf.fips || !from_module(run, EVP_KDF_get0_provider(run.prf.fips.get()))) {
        return why_not_served(run, OSSL_KDF_NAME_TLS1_PRF, choice, others);
    }
    if (!prf) {
        return {start_fault::refused};
    }
    run.prf.md5_sha1_in_module = fips_serves_tls_prf(run, prf_digest::md5_sha1);
    const bool tls13 = fetch_tls13_kdf(run.tls13, run.ctx.get());
    if (!tls13 || !from_module(run, EVP_KDF_get0_provider(run.tls13.kdf.get()))) {
        return why_not_served(run, OSSL_KDF_NAME_TLS1_3_KDF, choice, others);
    }
    for (md_ptr& md : run.tls13.digests) {
        if (md && !from_module(run, EVP_MD_get0_provider(md.get()))) {
            md.reset(); // fails the first test that needs it, as a digest the module lacks
        }
    }
    run.indicator = gives_indicator(run);
    run.prf.indicator = run.tls13.indicator = run.indicator;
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
    return line +
           (run.indicator ? ", approved-service indicator" : ", no approved-service indicator");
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

namespace {

// "; the library's reasons are above (TEXT; TEXT)", or that it gave none.
std::string reasons_said(int lines, const std::vector<std::string>& reasons) {
    if (lines == 0) {
        return ", and the library gave no reason";
    }
    std::string text = " (the library's reasons are above";
    for (std::size_t i = 0; i < reasons.size(); ++i) {
        text += (i == 0 ? ": " : "; ") + reasons[i];
    }
    return text + ")";
}

bool names_self_test(const std::vector<std::string>& reasons) {
    return std::any_of(reasons.begin(), reasons.end(), [](const std::string& r) {
        return r.find("self test") != std::string::npos || r.find("self-test") != std::string::npos;
    });
}

// " (the configuration also names provider a, b: give -provider a to test it)", or "".
std::string others_said(const std::vector<std::string>& others) {
    if (others.empty()) {
        return "";
    }
    std::string text = " (the configuration also names provider";
    for (std::size_t i = 0; i < others.size(); ++i) {
        text += (i == 0 ? " " : ", ") + others[i];
    }
    return text + ": give -provider " + others.front() + " to test it)";
}

} // namespace

void report_start_fault(const fips_start& start, const module_choice& choice) {
    std::vector<std::string> reasons;
    const int lines = dump_error_queue(stderr, &reasons);
    const std::string& name = choice.name;
    std::string why;
    switch (start.fault) {
    case start_fault::not_loaded:
        why = names_self_test(reasons)
                  ? ": provider " + name + " failed its self-test as it loaded" +
                        reasons_said(lines, reasons) + others_said(start.others)
                  : ": no provider named " + name + " could be loaded" +
                        reasons_said(lines, reasons) + others_said(start.others);
        break;
    case start_fault::self_test:
        why = ": provider " + name + " failed its self-test" + reasons_said(lines, reasons);
        break;
    case start_fault::bad_query:
        std::fprintf(stderr,
                     "tls-kdf-vectors: FIPS mode could not be entered: %s is not a property "
                     "query%s\n",
                     choice.propquery.c_str(), reasons_said(lines, reasons).c_str());
        return;
    case start_fault::error_state:
        why = ": provider " + name + " is in its error state";
        break;
    case start_fault::no_tls_kdf:
    case start_fault::not_fips:
        why = ": provider " + name +
              (start.fault == start_fault::no_tls_kdf ? " serves no TLS KDF"
                                                      : " serves the TLS KDFs without fips=yes") +
              (choice.propquery.empty() ? "" : " under the property query " + choice.propquery) +
              others_said(start.others);
        break;
    case start_fault::query_left_nothing:
        // The module is found; the query is the user's to change.
        std::fprintf(stderr,
                     "tls-kdf-vectors: FIPS mode could not be entered: the property query %s "
                     "leaves none of the TLS KDFs of provider %s (it serves them with fips=yes "
                     "alone)%s\n",
                     choice.propquery.c_str(), name.c_str(),
                     start.declared.empty()
                         ? ""
                         : ("; its algorithms declare provider=" + start.declared +
                            ", as a FIPS provider's do whatever name the configuration gives it")
                               .c_str());
        return;
    case start_fault::query_contradicts:
        std::fprintf(stderr,
                     "tls-kdf-vectors: FIPS mode could not be entered: the property query %s "
                     "contradicts fips=yes, which every fetch from the module under test "
                     "carries\n",
                     choice.propquery.c_str());
        return;
    default:
        why = lines > 0 ? reasons_said(lines, reasons).replace(0, 2, ": ")
                        : ", and the library gave no reason";
        break;
    }
    std::fprintf(stderr,
                 "tls-kdf-vectors: FIPS mode could not be entered%s; check that OPENSSL_CONF and "
                 "OPENSSL_MODULES select a FIPS provider (manual, section FIPS MODE; in a source "
                 "tree, export build/fips.env)\n",
                 why.c_str());
}
