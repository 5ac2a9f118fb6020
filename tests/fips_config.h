// The built FIPS provider's configuration that the tests run under, and variants of it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>

// The module configuration (fipsmodule.cnf) that the active OPENSSL_CONF includes; empty when
// the system's own FIPS provider is in use, whose configuration is not ours to alter.
inline std::string included_module_config() {
    const char* conf = std::getenv("OPENSSL_CONF");
    if (conf == nullptr || std::getenv("OPENSSL_MODULES") == nullptr) {
        return "";
    }
    std::ifstream active(conf);
    std::string module_conf;
    for (std::string line; std::getline(active, line);) {
        if (line.starts_with(".include ")) {
            module_conf = line.substr(9);
        }
    }
    return module_conf;
}

// A configuration that includes `module_conf` and activates the fips provider and `others`.
inline std::string provider_config(const std::string& module_conf,
                                   std::initializer_list<const char*> others = {}) {
    std::string conf = "openssl_conf = openssl_init\n.include " + module_conf +
                       "\n[openssl_init]\nproviders = provider_sect\n"
                       "[provider_sect]\nfips = fips_sect\n";
    std::string sections;
    for (const char* name : others) {
        // Appended piece by piece: GCC 12 warns falsely on "[" + std::string(name) when optimising.
        conf.append(name).append(" = ").append(name).append("_sect\n");
        sections.append("[").append(name).append("_sect]\nactivate = 1\n");
    }
    return conf + sections;
}
