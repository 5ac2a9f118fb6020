// Switching the crypto library into FIPS mode with the module under test.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "crypto/fips_run.h"

// The module under test as the command line names it (-provider, -provider-path, -propquery).
struct module_choice {
    std::string name = "fips"; // the provider as the configuration names it
    std::string path;          // where the library looks for a provider it loads; empty: its own
    std::string propquery;     // the default property query beside fips=yes; empty: none
};

// Why FIPS mode could not be entered with the module.
enum class start_fault {
    none,
    not_loaded,         // no configuration or provider path provides it
    self_test,          // it failed its self-test as it loaded
    bad_query,          // the property query is no property query
    error_state,        // it loaded, and reports that it is in its error state
    no_tls_kdf,         // it serves no TLS KDF at all
    not_fips,           // it serves them, but not with fips=yes
    query_left_nothing, // with fips=yes alone it serves them; the property query leaves none
    query_contradicts,  // the property query asks for what fips=yes excludes (fips=no, -fips)
    refused,            // anything else the library refused; its reasons are on its error queue
};

struct fips_start {
    start_fault fault = start_fault::none;
    std::vector<std::string> others = {}; // the configuration's other providers, left out of it
    // Where the query names a provider the module's algorithms do not declare: what they declare.
    std::string declared = {};
    explicit operator bool() const { return fault == start_fault::none; }
};

// Makes a library context of the module alone: the configuration the library reads (its includes
// followed) less every other provider of its provider list, the module loaded into it (from
// `choice.path` when given), its property query and fips=yes the default properties; initialises
// the SSL layer and fetches the KDFs from it. It fails unless the SHA-2 PRFs, the TLS 1.3 key
// schedule and its digests come from that provider with fips=yes. The library's reasons are left
// on its error queue. The default context, which the library configures as ever, answers nothing.
fips_start start_fips_run(fips_run& run, const module_choice& choice = {});

// Why FIPS mode could not be entered, on standard error: the library's reasons as it gives them,
// then a line of the tool's that names the fault it found, with the library's words for them.
void report_start_fault(const fips_start& start, const module_choice& choice);

// One line that names the module: its configured name, what it reports of itself (name,
// version, build, status), its file where the library can tell it, and those of its settings that
// change what the TLS KDFs accept.
std::string module_fingerprint(const fips_run& run);

// The settings of FIPS providers that change what the TLS KDFs accept.
inline constexpr std::array<const char*, 9> module_settings = {
    "security-checks",    "tls1-prf-ems-check",     "tls1-prf-digest-check",
    "tls1-prf-key-check", "tls13-kdf-digest-check", "tls13-kdf-key-check",
    "hkdf-digest-check",  "hkdf-key-check",         "ems_check"};

// The value of one of them as the module reports it, or -1 where it reports none.
int module_setting(const fips_run& run, const char* name);
