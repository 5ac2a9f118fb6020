// Switching the crypto library into FIPS mode with the module under test.
#pragma once

#include <array>
#include <string>

#include "crypto/handles.h"
#include "crypto/tls13_kdf.h"
#include "crypto/tls_prf.h"

// The module under test as the command line names it (-provider, -provider-path, -propquery).
struct module_choice {
    std::string name = "fips"; // the provider as the configuration names it
    std::string path;          // where the library looks for a provider it loads; empty: its own
    std::string propquery;     // the default property query beside fips=yes; empty: none
};

// What a run holds of the crypto library: the module under test and the KDFs fetched once.
struct fips_run {
    std::string module = "fips"; // the module's provider name
    provider_ptr fips;
    tls_prf_set prf;
    tls13_kdf_set tls13;
};

// Why FIPS mode could not be entered with the module.
enum class start_fault {
    none,
    not_loaded,         // no configuration or provider path provides it
    error_state,        // it loaded, and reports that it is in its error state
    no_tls_kdf,         // it serves no TLS KDF at all
    not_fips,           // it serves them, but not with fips=yes
    query_left_nothing, // with fips=yes alone it serves them; the property query leaves none
    query_contradicts,  // the property query asks for what fips=yes excludes (fips=no, -fips)
    refused,            // anything else the library refused; its reasons are on its error queue
};

struct fips_start {
    start_fault fault = start_fault::none;
    std::string served_by; // another provider that serves the TLS KDFs with fips=yes, if any
    explicit operator bool() const { return fault == start_fault::none; }
};

// Loads the module into the default library context (from `choice.path` when given), makes its
// property query and fips=yes the default properties, initialises the SSL layer, and fetches the
// KDFs. It fails unless the SHA-2 PRFs, the TLS 1.3 key schedule and its digests come from that
// provider (the very instance loaded) with fips=yes.
fips_start start_fips_run(fips_run& run, const module_choice& choice = {});

// Whether the provider of an algorithm the run fetched is the module under test, the instance
// that the run loaded.
bool from_module(const fips_run& run, const OSSL_PROVIDER* provider);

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
