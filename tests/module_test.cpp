// The module under test chosen by name (-provider, -provider-path, -propquery): the project's
// provider under another name and from a folder of its own, the providers that are refused, the
// line that names the module, and a module with the EMS check.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fips_config.h"
#include "tool_runner.h"

namespace fs = std::filesystem;

namespace {

// The project's own provider, whose configuration the tests may rewrite; empty when the
// system's FIPS provider is in use.
struct own_provider {
    std::string module_conf = included_module_config();
    std::string modules =
        std::getenv("OPENSSL_MODULES") != nullptr ? std::getenv("OPENSSL_MODULES") : "";
    bool usable() const { return !module_conf.empty() && !modules.empty(); }
    // Its configuration section, with `extra` lines put at its head and lines starting with
    // `drop` left out.
    std::string section(const std::string& extra, const std::string& drop = "\x01") const {
        const std::string text = read_file(module_conf);
        std::string out;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            const std::string line = text.substr(at, end - at);
            if (!line.starts_with(drop)) {
                out += line + "\n";
            }
            if (line == "[fips_sect]") {
                out += extra;
            }
            at = end + 1;
        }
        return out;
    }
};

const std::string head = "openssl_conf = openssl_init\n[openssl_init]\nproviders = "
                         "provider_sect\n[provider_sect]\n";
const std::string fingerprint = "module: labfips: OpenSSL FIPS Provider ";

// The project's provider configured as labfips: the same registration, known answers and
// self-check under -provider labfips, and named so; without the option, a message that says
// which provider to give.
TEST(Module, TheProjectsProviderUnderAnotherName) {
    const own_provider own;
    if (!own.usable()) {
        GTEST_SKIP() << "the system's own FIPS provider is in use; its configuration is not ours";
    }
    const scratch_dir dir;
    dir.write("labfips.cnf", head + "labfips = fips_sect\n" +
                                 own.section("module = " + own.modules + "/fips.so\n"));
    const std::vector<env_change> lab = {{"OPENSSL_CONF", (dir.path() / "labfips.cnf").string()}};
    const tool_run as_fips = run_tool(dir.path(), {"--registration"});
    ASSERT_EQ(as_fips.status, 0) << as_fips.err;
    EXPECT_TRUE(as_fips.module.starts_with("module: fips: OpenSSL FIPS Provider "))
        << as_fips.module;

    const tool_run reg = run_tool(dir.path(), {"-provider", "labfips", "--registration"}, lab);
    EXPECT_EQ(reg.status, 0) << reg.err;
    EXPECT_EQ(reg.out, as_fips.out);
    EXPECT_TRUE(reg.module.starts_with(fingerprint)) << reg.module;
    // The module's file, which a lab records: the one the configuration names; then its settings
    // (newer providers report more of them).
    EXPECT_NE(reg.module.find(", active, file " + own.modules + "/fips.so, security-checks 1"),
              std::string::npos)
        << reg.module;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--known-answers", "--PROVIDER", "labfips"},
          std::vector<std::string>{"--self-check", "--seed", "1", "-provider", "labfips"}}) {
        SCOPED_TRACE(args[0]);
        const tool_run r = run_tool(dir.path(), args, lab);
        // A module that marks the TLS 1.2 master secret without EMS fails NIST's sample of it.
        const bool marked = module_marks_master_secret_without_ems() && args[0] != "--self-check";
        EXPECT_EQ(r.status, marked ? 1 : 0) << r.out << r.err;
        EXPECT_EQ(r.out.ends_with(" passed, 0 failed\n"), !marked) << r.out;
        EXPECT_TRUE(r.module.starts_with(fingerprint)) << r.module;
    }
    // A request file's run is not a check: no module line, the same response.
    dir.write("req/a.req", read_file(TEST_DATA_DIR "/../../examples/req/TLS12_SHA256.req"));
    const tool_run one =
        run_tool(dir.path(), {"-provider", "labfips", "-f", "req/a.req", "a.rsp"}, lab);
    EXPECT_EQ(one.status, 0) << one.out;
    EXPECT_EQ(one.module, "");

    const tool_run unnamed = run_tool(dir.path(), {"--known-answers"}, lab);
    EXPECT_EQ(unnamed.status, 1);
    EXPECT_EQ(unnamed.out, "");
    // A query for the configured name finds nothing: the provider's algorithms declare fips.
    const tool_run queried = run_tool(
        dir.path(), {"-provider", "labfips", "-propquery", "provider=labfips", "-d", "x"}, lab);
    EXPECT_EQ(queried.status, 1);
    EXPECT_NE(queried.err.find("the property query provider=labfips leaves none of the TLS KDFs of "
                               "provider labfips (it serves them with fips=yes alone); its "
                               "algorithms declare provider=fips, as a FIPS provider's do whatever "
                               "name the configuration gives it\n"),
              std::string::npos)
        << queried.err;
    // Loaded by its name alone, without the section of its configuration, the provider fails
    // its self-test; the line names the provider the configuration holds.
    EXPECT_NE(unnamed.err.find("(the configuration also names provider labfips: give -provider "
                               "labfips to test it)"),
              std::string::npos)
        << unnamed.err;
}

// Two FIPS providers active in one configuration (the project's under two names): each named
// answers alone, in a library context of its own, whatever the configuration's order.
TEST(Module, TwoFipsProvidersInOneConfiguration) {
    const own_provider own;
    if (!own.usable()) {
        GTEST_SKIP() << "the system's own FIPS provider is in use; its configuration is not ours";
    }
    const scratch_dir dir;
    const std::string lab = own.section("module = " + own.modules + "/fips.so\n");
    std::string lab_section = lab;
    lab_section.replace(lab_section.find("[fips_sect]"), 11, "[lab_sect]");
    dir.write("two.cnf", head + "fips = fips_sect\nlabfips = lab_sect\n" + lab + lab_section);
    const std::vector<env_change> two = {{"OPENSSL_CONF", (dir.path() / "two.cnf").string()}};
    const int status = module_marks_master_secret_without_ems() ? 1 : 0;
    const tool_run first = run_tool(dir.path(), {"-provider", "fips", "--known-answers"}, two);
    EXPECT_EQ(first.status, status) << first.err;
    EXPECT_TRUE(first.module.starts_with("module: fips: OpenSSL FIPS Provider ")) << first.module;
    const tool_run second = run_tool(dir.path(), {"-provider", "labfips", "--known-answers"}, two);
    EXPECT_EQ(second.status, status) << second.err;
    EXPECT_TRUE(second.module.starts_with("module: labfips: OpenSSL FIPS Provider "))
        << second.module;
    EXPECT_EQ(second.out, first.out);
    // The second name with the EMS check on: where the provider has that setting, only it
    // refuses the plain TLS 1.2 master secret, each name answering alone.
    std::string checked = lab_section;
    checked.replace(checked.find("[lab_sect]\n"), 11, "[lab_sect]\ntls1-prf-ems-check = 1\n");
    dir.write("checked.cnf", head + "fips = fips_sect\nlabfips = lab_sect\n" + lab + checked);
    const std::vector<env_change> env = {{"OPENSSL_CONF", (dir.path() / "checked.cnf").string()}};
    const tool_run plain = run_tool(dir.path(), {"-provider", "fips", "--registration"}, env);
    const tool_run strict = run_tool(dir.path(), {"-provider", "labfips", "--registration"}, env);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(strict.status, 0) << strict.err;
    const std::string refuses = "the module refuses the TLS 1.2 master secret without the extended "
                                "master secret (tls1-prf-ems-check 1)";
    EXPECT_EQ(plain.err.find(refuses), std::string::npos) << plain.err;
    if (strict.module.find("tls1-prf-ems-check 1") != std::string::npos) {
        EXPECT_NE(strict.err.find(refuses), std::string::npos) << strict.err;
    }
}

// Two FIPS providers of different lines in one configuration (make test-modules names the other
// line's folder in TLS_KDF_OTHER_MODULES), in both orders: each named answers alone, told apart
// by what only a provider with the EMS check (3.5's) refuses.
TEST(Module, TwoProvidersOfDifferentLines) {
    const own_provider own;
    const char* other = std::getenv("TLS_KDF_OTHER_MODULES");
    if (!own.usable() || other == nullptr || *other == '\0') {
        GTEST_SKIP() << "no second provider line (make test-modules names one)";
    }
    // A provider's section under `name`, from its folder's fipsmodule.cnf, the EMS check asked
    // for (a provider that knows none ignores it).
    const auto section_of = [](const std::string& folder, const std::string& name) {
        std::string text = read_file(folder + "/fipsmodule.cnf");
        const std::string header = "[fips_sect]\n";
        text.replace(text.find(header), header.size(),
                     "[" + name + "_sect]\nmodule = " + folder + "/fips.so\n" +
                         "tls1-prf-ems-check = 1\n");
        return text;
    };
    const std::string sections = section_of(own.modules, "mine") + section_of(other, "theirs");
    const scratch_dir dir;
    for (const bool mine_first : {true, false}) {
        SCOPED_TRACE(mine_first ? "this line first" : "the other line first");
        dir.write("two.cnf", head +
                                 (mine_first ? "mine = mine_sect\ntheirs = theirs_sect\n"
                                             : "theirs = theirs_sect\nmine = mine_sect\n") +
                                 sections);
        const std::vector<env_change> env = {{"OPENSSL_CONF", (dir.path() / "two.cnf").string()}};
        std::vector<bool> refuses_plain_master_secret;
        for (const char* name : {"mine", "theirs"}) {
            SCOPED_TRACE(name);
            const tool_run r = run_tool(dir.path(), {"-provider", name, "--registration"}, env);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(r.module.starts_with("module: " + std::string(name) + ": ")) << r.module;
            EXPECT_NE(
                r.module.find(std::string(", file ") +
                              (name == std::string("mine") ? own.modules : std::string(other)) +
                              "/fips.so"),
                std::string::npos)
                << r.module;
            // Only a provider that reports the EMS check refuses the plain TLS 1.2 master secret.
            const bool ems = r.module.find("tls1-prf-ems-check 1") != std::string::npos;
            EXPECT_EQ(r.out.find("\"v1.2\"") == std::string::npos, ems) << r.out;
            refuses_plain_master_secret.push_back(ems);
        }
        // One of the two lines has the check, the other not: each answered as itself.
        EXPECT_NE(refuses_plain_master_secret[0], refuses_plain_master_secret[1]);
    }
}

// Loaded from -provider-path when the configuration declares the provider without loading it.
TEST(Module, FromAProviderPath) {
    const own_provider own;
    if (!own.usable()) {
        GTEST_SKIP() << "the system's own FIPS provider is in use; its configuration is not ours";
    }
    const scratch_dir dir;
    fs::create_directory(dir.path() / "modules");
    fs::copy_file(own.modules + "/fips.so", dir.path() / "modules/fips.so");
    dir.write("declared.cnf", head + "fips = fips_sect\n" + own.section("", "activate"));
    const std::vector<env_change> declared = {
        {"OPENSSL_CONF", (dir.path() / "declared.cnf").string()},
        {"OPENSSL_MODULES", std::nullopt}};
    const tool_run without = run_tool(dir.path(), {"--registration"}, declared);
    EXPECT_EQ(without.status, 1);
    const tool_run with =
        run_tool(dir.path(), {"--registration", "-provider-path", "modules"}, declared);
    EXPECT_EQ(with.status, 0) << with.err;
    EXPECT_EQ(with.out, run_tool(dir.path(), {"--registration"}).out);
    EXPECT_TRUE(with.module.starts_with("module: fips: OpenSSL FIPS Provider ")) << with.module;
}

// Providers that cannot be the module under test: each one line, status 1, nothing checked.
TEST(Module, RefusedProviders) {
    struct refusal {
        std::vector<std::string> args;
        std::string says;
    };
    const refusal refusals[] = {
        {{"-provider", "nosuch"},
         "no provider named nosuch could be loaded (the library's reasons are above: could not "
         "load the shared library) (the configuration also names provider fips, base: give "
         "-provider fips to test it)"},
        // Alone in its context, the default provider has no algorithm with fips=yes.
        {{"-provider", "default"},
         "provider default serves the TLS KDFs without fips=yes (the configuration also names "
         "provider fips, base: give -provider fips to test it)"},
        {{"-provider", "base"},
         "provider base serves no TLS KDF (the configuration also names provider fips: give "
         "-provider fips to test it)"},
        {{"error-state"}, "provider fips is in its error state"},
        {{"self-test"},
         "provider fips failed its self-test as it loaded (the library's reasons "
         "are above: "},
        {{"-propquery", "garbage!!"}, "garbage!! is not a property query"},
        {{"-propquery", "provider=nosuch"},
         "the property query provider=nosuch leaves none of the TLS KDFs of provider fips (it "
         "serves them with fips=yes alone)\n"},
        {{"-propquery", "provider=default"},
         "the property query provider=default leaves none of the TLS KDFs of provider fips (it "
         "serves them with fips=yes alone)\n"},
        {{"-propquery", "foo=bar"},
         "the property query foo=bar leaves none of the TLS KDFs of provider fips (it serves "
         "them with fips=yes alone)\n"},
    };
    const scratch_dir dir;
    for (const refusal& r : refusals) {
        SCOPED_TRACE(r.says);
        std::vector<std::string> args = r.args;
        args.emplace_back("--known-answers");
        std::vector<env_change> env;
        if (args.front() == "error-state") {
            // The test shim makes the provider report its error state.
            if (tool_is_instrumented()) {
                continue;
            }
            args.erase(args.begin());
            env = {{"LD_PRELOAD", FAULTY_MODULE_PATH}, {"TLS_KDF_FAULT_ERROR_STATE", "1"}};
        }
        if (args.front() == "self-test") {
            // The project's provider with a module MAC that is not its own.
            const own_provider own;
            if (!own.usable()) {
                continue;
            }
            args.erase(args.begin());
            dir.write("bad-mac.cnf",
                      head + "fips = fips_sect\n" +
                          own.section("module = " + own.modules +
                                          "/fips.so\nmodule-mac = 00:11:22:33:44:55:66:77:88:99:"
                                          "AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:"
                                          "CC:DD:EE:FF\n",
                                      "module-mac"));
            env = {{"OPENSSL_CONF", (dir.path() / "bad-mac.cnf").string()}};
        }
        const tool_run run = run_tool(dir.path(), args, env);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.module, "");
        // The module's faults point at the configuration; the query's at the query alone.
        // (A line the library's words end is matched up to them.)
        const bool open_end = r.says.ends_with(": ") || r.says.ends_with("query");
        const std::string line =
            "tls-kdf-vectors: FIPS mode could not be entered: " + r.says +
            (r.says.ends_with("\n") || open_end ? "" : "; check that OPENSSL_CONF");
        EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
    }
    // A query that asks for what fips=yes excludes is refused, never overridden.
    for (const char* q : {"fips=no", "FIPS = no", "-fips", "?fips=no", "provider=fips,fips!=yes"}) {
        SCOPED_TRACE(q);
        const tool_run run = run_tool(dir.path(), {"-propquery", q, "--known-answers"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string("tls-kdf-vectors: FIPS mode could not be entered: the "
                                       "property query ") +
                               q +
                               " contradicts fips=yes, which every fetch from the module under "
                               "test carries\n");
    }
    for (const char* q : {"fips=yes", "provider=fips", "?fips=yes"}) {
        SCOPED_TRACE(q);
        EXPECT_EQ(run_tool(dir.path(), {"-propquery", q, "--registration"}).status, 0);
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--known-answers", "-provider"},
          std::vector<std::string>{"-provider", "a", "--provider", "b", "--known-answers"}}) {
        const tool_run run = run_tool(dir.path(), args);
        EXPECT_EQ(run.status, 2);
    }
}

// The settings of the provider that change what the TLS KDFs accept (those its line reports:
// OpenSSL 3.5's seven beside security-checks), each on in turn and all at once: the registration
// leaves out exactly what the module then refuses, saying why (measured: only the EMS check
// refuses anything of the registered domain), and the self-check passes what remains, naming
// every set left out.
TEST(Module, EachSettingOfTheProvider) {
    const own_provider own;
    if (!own.usable()) {
        GTEST_SKIP() << "the system's own FIPS provider is in use; its configuration is not ours";
    }
    const scratch_dir dir;
    const tool_run plain = run_tool(dir.path(), {"--registration"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // ", NAME VALUE" after the module's file in its line, up to what it says of its indicator.
    std::vector<std::string> settings;
    for (std::size_t at = plain.module.find(".so, "); at != std::string::npos;) {
        at += at == plain.module.find(".so, ") ? 5 : 2;
        const std::size_t end = plain.module.find(", ", at);
        const std::string item = plain.module.substr(at, end - at);
        if (item.ends_with("approved-service indicator")) {
            break;
        }
        settings.push_back(item.substr(0, item.find(' ')));
        at = end;
    }
    ASSERT_FALSE(settings.empty()) << plain.module;
    std::vector<std::vector<std::string>> turns;
    turns.reserve(settings.size() + 1);
    for (const std::string& setting : settings) {
        turns.push_back({setting});
    }
    turns.push_back(settings);
    const std::string ems_out = "kdf-components: tlsVersion v1.2 left out: the module refuses the "
                                "TLS 1.2 master secret without the extended master secret";
    for (const std::vector<std::string>& on : turns) {
        SCOPED_TRACE(testing::PrintToString(on));
        std::string lines = "module = " + own.modules + "/fips.so\n";
        for (const std::string& setting : on) {
            lines += setting + " = 1\n";
        }
        dir.write("s.cnf", head + "fips = fips_sect\n" + own.section(lines));
        const std::vector<env_change> env = {{"OPENSSL_CONF", (dir.path() / "s.cnf").string()}};
        const tool_run reg = run_tool(dir.path(), {"--registration"}, env);
        ASSERT_EQ(reg.status, 0) << reg.err;
        for (const std::string& setting : on) {
            EXPECT_NE(reg.module.find(", " + setting + " 1"), std::string::npos) << reg.module;
        }
        const bool ems = std::find(on.begin(), on.end(), "tls1-prf-ems-check") != on.end();
        if (ems) {
            // Named by the provider's own setting.
            EXPECT_NE(reg.err.find(ems_out + " (tls1-prf-ems-check 1)"), std::string::npos)
                << reg.err;
            EXPECT_EQ(reg.out.find("\"v1.2\""), std::string::npos) << reg.out;
        } else {
            EXPECT_EQ(reg.out, plain.out);
        }
        const tool_run self =
            run_tool(dir.path(), {"--self-check", "--seed", "1", "--domain", "nist"}, env);
        EXPECT_EQ(self.status, 0) << self.out << self.err;
        EXPECT_EQ(self.out.find(" failed ("), std::string::npos) << self.out;
        EXPECT_EQ(self.out.find("not checked: request file (cavs-tls/tls.req): none, as "
                                "kdf-components v1.2 is left out\n") != std::string::npos,
                  ems || module_marks_master_secret_without_ems())
            << self.out;
    }
}

// A module with the EMS check (the test shim refuses every TLS 1.2 PRF whose label is "master
// secret"): kdf-components v1.2 is not registered, and each refusal says why.
TEST(Module, TheEmsCheck) {
    if (tool_is_instrumented()) {
        GTEST_SKIP() << "a checker's own preloading stands in the way of the faulty module's";
    }
    const std::vector<env_change> ems = {{"LD_PRELOAD", FAULTY_MODULE_PATH},
                                         {"TLS_KDF_FAULT_EMS", "1"}};
    const std::string why = "The module refuses the TLS 1.2 master secret without the extended "
                            "master secret (the EMS check of newer FIPS providers); it serves the "
                            "extended master secret (TLS-v1.2/KDF/RFC7627)\n";
    const scratch_dir dir;
    const tool_run reg = run_tool(dir.path(), {"--registration"}, ems);
    ASSERT_EQ(reg.status, 0) << reg.err;
    EXPECT_EQ(reg.out.find("kdf-components"), std::string::npos) << reg.out;
    EXPECT_NE(reg.out.find("RFC7627"), std::string::npos) << reg.out;
    EXPECT_NE(reg.err.find("kdf-components: tlsVersion v1.2 left out: the module refuses the TLS "
                           "1.2 master secret without the extended master secret (an EMS "
                           "check)"),
              std::string::npos)
        << reg.err;

    dir.write("req/a.req", read_file(TEST_DATA_DIR "/../../examples/req/TLS12_SHA256.req"));
    const tool_run one = run_tool(dir.path(), {"-f", "req/a.req", "a.rsp"}, ems);
    EXPECT_EQ(one.status, 1);
    EXPECT_NE(one.out.find("Key derivation failed\n"), std::string::npos) << one.out;
    EXPECT_TRUE(one.err.ends_with(why)) << one.err;

    const tool_run acvp = run_tool(
        dir.path(), {"--acvp", KNOWN_ANSWERS_DIR "/kdf-components-tls-1.0/prompt.json", "r.json"},
        ems);
    EXPECT_EQ(acvp.status, 1);
    EXPECT_NE(acvp.err.find("the library's TLS PRF refused the derivation\n"), std::string::npos)
        << acvp.err;
    EXPECT_TRUE(acvp.err.ends_with(why)) << acvp.err;

    // One cause, said once: the 60 tests of TLS 1.2 that the check refuses are counted on their
    // set's line by cause, each keeps its line on standard output, and the explanation comes
    // once a hash (the library's words differ by hash), not once a test.
    const tool_run ka = run_tool(dir.path(), {"--known-answers"}, ems);
    EXPECT_EQ(ka.status, 1);
    EXPECT_NE(ka.out.find("kdf-components/tls/1.0 (kdf-components-tls-1.0): 80 tests, 0 passed, "
                          "60 failed (60 refused: the module refuses the TLS 1.2 master secret "
                          "without the extended master secret), 20 not checked (TLS 1.0/1.1 "
                          "answered outside the module)\n"),
              std::string::npos)
        << ka.out;
    // The request file's refused case, and the one after it that was never tried, each named so.
    EXPECT_NE(ka.out.find("request file (cavs-tls-sp800-135/tls.req): 3 tests, 0 passed, 2 failed "
                          "(1 refused: the module refuses the TLS 1.2 master secret without the "
                          "extended master secret) (1 not tried: the request file stops at its "
                          "first refused case), 1 not checked (TLS 1.0/1.1 answered outside the "
                          "module)\n"),
              std::string::npos)
        << ka.out;
    const auto times = [](const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos;
             at += what.size()) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(times(ka.out, ": refused (the library's TLS PRF refused the derivation)\n"), 60);
    // Three hashes in the set, and the request file's one refusal, which ends it as ever.
    EXPECT_EQ(times(ka.err, why), 3 + 1) << ka.err;
    EXPECT_EQ(times(ka.err, "19 more tests refused for the same reasons\n"), 3) << ka.err;

    // The self-check passes what the module serves, and names the TLS 1.2 request file it left
    // out with kdf-components v1.2.
    const tool_run self = run_tool(dir.path(), {"--self-check", "--seed", "1"}, ems);
    EXPECT_EQ(self.status, 0) << self.out;
    EXPECT_NE(self.out.find("\nnot checked: request file (cavs-tls/tls.req): none, as "
                            "kdf-components v1.2 is left out\n"),
              std::string::npos)
        << self.out;
}

} // namespace
