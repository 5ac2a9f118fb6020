// --audit against whichever provider line the environment selects (make test-modules runs these
// under each), and against the shim's lying module: every finding the audit says is one that the
// test's own probe of the module shows, so that a fixed release passes.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fips_config.h"
#include "tool_runner.h"

namespace {

// The audit's lines: each probe's outcome by "SERVICE, PATH", and its findings likewise.
struct audit_lines {
    std::map<std::string, std::string> outcomes;
    std::map<std::string, std::string> findings;
    std::string summary;
};

audit_lines lines_of(const std::string& out) {
    audit_lines a;
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        at = end + 1;
        if (line.starts_with("finding: ")) {
            const std::size_t colon = line.find(": ", 9);
            a.findings[line.substr(9, colon - 9)] = line.substr(colon + 2);
        } else if (const std::size_t paren = line.find(" (");
                   paren != std::string::npos && line.find("), ") != std::string::npos) {
            const std::size_t close = line.find("), ");
            const std::size_t colon = line.find(": ", close);
            a.outcomes[line.substr(0, paren) + ", " + line.substr(close + 3, colon - close - 3)] =
                line.substr(colon + 2);
        } else if (line.ends_with(" findings")) {
            a.summary = line;
        }
    }
    return a;
}

const char* const sha1 = "TLS 1.2 PRF on SHA-1";
const char* const ems = "TLS 1.2 extended master secret, SHA2-256";

TEST(Module, AuditOfTheProvidersLine) {
    const scratch_dir dir;
    const tool_run r = run_tool(dir.path(), {"--audit", "--junit", "j.xml"});
    const audit_lines a = lines_of(r.out);
    ASSERT_FALSE(a.outcomes.empty()) << r.out << r.err;
    EXPECT_EQ(a.summary, std::to_string(a.outcomes.size()) + " probes, " +
                             std::to_string(a.findings.size()) + " findings");
    EXPECT_EQ(r.status, a.findings.empty() ? 0 : 1);
    EXPECT_TRUE(dir.exists("j.xml"));
    // Every value the module derived is the reference's.
    for (const auto& [probe, outcome] : a.outcomes) {
        EXPECT_EQ(outcome.find("other than the reference's"), std::string::npos) << probe;
    }
    // What the module says of an approved derivation, the extended master secret on SHA-256.
    const indicator_probe p = probe_indicator("extended master secret");
    if (p.fresh < 0) {
        // No indicator (OpenSSL 3.0's provider): said once; each service it serves that is not
        // approved is a finding, and the approved ones are not.
        EXPECT_TRUE(r.module.ends_with(", no approved-service indicator")) << r.module;
        EXPECT_NE(r.out.find("the module gives no approved-service indicator"), std::string::npos);
        EXPECT_EQ(a.outcomes.at(std::string(sha1) + ", fresh"), "derived, no indicator");
        EXPECT_NE(a.findings.at(std::string(sha1) + ", fresh").find("with no indicator"),
                  std::string::npos);
        EXPECT_EQ(a.findings.count(std::string(ems) + ", fresh"), 0U);
        EXPECT_EQ(r.status, 1);
        return;
    }
    EXPECT_EQ(a.outcomes.at(std::string(ems) + ", fresh"), "derived, indicator 1");
    // The reset defect is found exactly where the module shows it.
    EXPECT_EQ(a.findings.count(std::string(ems) + ", reset"), p.reset == 0 ? 1U : 0U) << r.out;
    if (p.reset == 0) {
        EXPECT_NE(a.findings.at(std::string(ems) + ", reset").find("indicator 0"),
                  std::string::npos);
    }
    // A service that is not approved is refused or marked on a fresh context.
    const std::string fresh_sha1 = a.outcomes.at(std::string(sha1) + ", fresh");
    EXPECT_TRUE(fresh_sha1 == "derived, indicator 0" || fresh_sha1.starts_with("refused"))
        << fresh_sha1;
}

// The project's provider with every setting it reports on: what it does not approve is refused
// on a fresh context, and a reset that loses a check is found.
TEST(Module, AuditWithEverySettingOn) {
    const std::string module_conf = included_module_config();
    const char* modules = std::getenv("OPENSSL_MODULES");
    if (module_conf.empty() || modules == nullptr) {
        GTEST_SKIP() << "the system's own FIPS provider is in use; its configuration is not ours";
    }
    const scratch_dir dir;
    const tool_run plain = run_tool(dir.path(), {"--registration"});
    if (plain.module.find("tls1-prf-ems-check") == std::string::npos) {
        GTEST_SKIP() << "this provider reports none of the TLS KDFs' settings";
    }
    std::string section = "[fips_sect]\nmodule = " + std::string(modules) + "/fips.so\n";
    for (const char* s : {"tls1-prf-ems-check", "tls1-prf-digest-check", "tls1-prf-key-check",
                          "tls13-kdf-digest-check", "tls13-kdf-key-check"}) {
        section += std::string(s) + " = 1\n";
    }
    std::string text = read_file(module_conf);
    text.replace(text.find("[fips_sect]\n"), 12, section);
    dir.write("all.cnf", "openssl_conf = openssl_init\n[openssl_init]\nproviders = "
                         "provider_sect\n[provider_sect]\nfips = fips_sect\n" +
                             text);
    const tool_run r =
        run_tool(dir.path(), {"--audit"}, {{"OPENSSL_CONF", (dir.path() / "all.cnf").string()}});
    const audit_lines a = lines_of(r.out);
    const std::string plain_ms = "TLS 1.2 master secret without the extended master secret, ";
    EXPECT_TRUE(a.outcomes.at(plain_ms + "fresh").starts_with("refused")) << r.out;
    EXPECT_TRUE(a.outcomes.at(std::string(sha1) + ", fresh").starts_with("refused"));
    // Reset keeps the check, or loses it, which is then found.
    if (a.outcomes.at(plain_ms + "reset").starts_with("derived")) {
        EXPECT_NE(a.findings.at(plain_ms + "reset").find("the module's check is lost on reset"),
                  std::string::npos);
        EXPECT_EQ(r.status, 1);
    }
}

// The shim's faults no real module shows yet: an indicator that says 1 whatever it derived, and
// a check lost on a duplicated context.
TEST(Module, AuditFindsWhatTheShimMakesWrong) {
    if (tool_is_instrumented()) {
        GTEST_SKIP() << "a checker's own preloading stands in the way of the shim's";
    }
    const scratch_dir dir;
    const tool_run lying =
        run_tool(dir.path(), {"--audit"},
                 {{"LD_PRELOAD", FAULTY_MODULE_PATH}, {"TLS_KDF_FAULT_INDICATOR", "1"}});
    EXPECT_EQ(lying.status, 1);
    const audit_lines l = lines_of(lying.out);
    EXPECT_NE(l.findings.at(std::string(sha1) + ", fresh").find("marked as approved (indicator 1)"),
              std::string::npos)
        << lying.out;
    const tool_run lost = run_tool(dir.path(), {"--audit"},
                                   {{"LD_PRELOAD", FAULTY_MODULE_PATH},
                                    {"TLS_KDF_FAULT_EMS", "1"},
                                    {"TLS_KDF_FAULT_DUP_LOSES_CHECK", "1"}});
    EXPECT_EQ(lost.status, 1);
    const audit_lines d = lines_of(lost.out);
    const std::string plain_ms = "TLS 1.2 master secret without the extended master secret, ";
    EXPECT_TRUE(d.outcomes.at(plain_ms + "fresh").starts_with("refused")) << lost.out;
    EXPECT_NE(d.findings.at(plain_ms + "duplicate").find("the module's check is lost on duplicate"),
              std::string::npos)
        << lost.out;
}

// A module that marks a hash not approved (the shim's, SHA-384's derivations indicated 0): the
// registration leaves it out saying why, and a check fails each of its tests, counted on the
// set's line.
TEST(Module, MarkedServicesLeaveTheRegistrationAndFailTheirChecks) {
    if (tool_is_instrumented()) {
        GTEST_SKIP() << "a checker's own preloading stands in the way of the shim's";
    }
    const std::vector<env_change> marking = {{"LD_PRELOAD", FAULTY_MODULE_PATH},
                                             {"TLS_KDF_FAULT_MARK", "SHA384,SHA2-384"}};
    const scratch_dir dir;
    const tool_run reg = run_tool(dir.path(), {"--registration"}, marking);
    ASSERT_EQ(reg.status, 0) << reg.err;
    EXPECT_EQ(reg.out.find("SHA2-384"), std::string::npos) << reg.out;
    EXPECT_NE(reg.err.find("TLS-v1.2/KDF/RFC7627: hashAlg SHA2-384 left out: the module marks its "
                           "TLS PRF not approved (its approved-service indicator says 0)\n"),
              std::string::npos)
        << reg.err;
    dir.write("reg.json", R"({"algorithm": "TLS-v1.2", "mode": "KDF", "revision": "RFC7627",
                             "hashAlg": ["SHA2-256", "SHA2-384"], "isSample": true,
                             "keyBlockLength": [{"min": 512, "max": 512, "increment": 8}]})");
    const tool_run self = run_tool(
        dir.path(), {"--self-check", "reg.json", "--seed", "1", "--domain", "nist"}, marking);
    EXPECT_EQ(self.status, 1);
    EXPECT_NE(self.out.find("TLS-v1.2/KDF/RFC7627 (TLS-v1.2-KDF-RFC7627): 40 tests, 20 passed, 20 "
                            "failed (20 indicated not approved)\n"),
              std::string::npos)
        << self.out;
    EXPECT_NE(self.out.find(": indicated not approved (the module's approved-service indicator "
                            "says 0)\n"),
              std::string::npos);
}

} // namespace
