/*
 * Puts a fixed table of TLS key derivations through the module and reports where the result, or
 * the approval the module claims, does not fit the row. run_audit makes two things of each row: a
 * probe for the module and, separately, the reference's value. The outcome on each path goes to
 * outcome_text for its printed line and to finding_of for the judgement, where an empty string
 * means nothing is wrong. The fresh context comes first and its outcome is kept, because the reset
 * and duplicate paths are judged against it.
 */
#include "checks/audit.h"

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/kdf_paths.h"
#include "generation/reference_answers.h"

namespace {

// A service of the TLS KDFs the tool calls, and whether FIPS 140-3 approves it (the guidance it
// comes from, in a word).
struct service {
    const char* name;
    bool approved;
    const char* guidance;
    // Chooses the KDF on both sides. A row with this set has a null label and takes no seed; a row
    // without it must have a label, since reference_of reads it unchecked.
    bool tls13;
    const char* digest; // the library's name
    // Must name the same hash as `digest`: the module gets that one and the reference this one, so
    // a mismatch would show as a wrong value on each path that derives.
    const char* hash;   // the reference's, ACVP's
    // At most 64, the size of secret_bytes, which is read from its start with no bounds check.
    std::size_t secret_len;
    const char* label; // the TLS PRF's label; null for TLS 1.3's extract
    std::size_t seed_len;
    // For TLS 1.3 this must be the hash's own length (32 for SHA2-256, 48 for SHA2-384), as
    // reference_early_secret is given no length and the two values are compared whole.
    std::size_t out_len;
};

// The order matters: run_audit takes entries 0 and 8 by index as the approved derivations handed
// to derive_on, so a row added before either of them shifts those indexes.
constexpr std::array<service, 12> services = {{
    {"TLS 1.2 extended master secret, SHA2-256", true, "RFC 7627 under SP 800-135", false, "SHA256",
     "SHA2-256", 48, "extended master secret", 32, 48},
    {"TLS 1.2 extended master secret, SHA2-384", true, "RFC 7627 under SP 800-135", false, "SHA384",
     "SHA2-384", 48, "extended master secret", 48, 48},
    {"TLS 1.2 extended master secret, SHA2-512", true, "RFC 7627 under SP 800-135", false, "SHA512",
     "SHA2-512", 48, "extended master secret", 64, 48},
    {"TLS 1.2 key expansion, SHA2-256", true, "SP 800-135", false, "SHA256", "SHA2-256", 48,
     "key expansion", 64, 128},
    {"TLS 1.2 master secret without the extended master secret", false,
     "IG D.Q: the TLS 1.2 KDF takes the extended master secret", false, "SHA256", "SHA2-256", 48,
     "master secret", 64, 48},
    {"TLS 1.2 PRF on SHA-1", false, "SP 800-135: TLS 1.2's PRF on SHA-256, -384 or -512", false,
     "SHA1", "SHA-1", 48, "extended master secret", 20, 48},
    {"TLS 1.0/1.1 PRF (MD5 and SHA-1)", false, "SP 800-131A: MD5 is no approved hash", false,
     "MD5-SHA1", "MD5+SHA-1", 48, "master secret", 64, 48},
    {"TLS 1.2 extended master secret of an 8-byte secret", false,
     "SP 800-131A: keys of at least 112 bits", false, "SHA256", "SHA2-256", 8,
     "extended master secret", 32, 48},
    {"TLS 1.3 early secret, SHA2-256", true, "RFC 8446 under SP 800-135", true, "SHA2-256",
     "SHA2-256", 32, nullptr, 0, 32},
    {"TLS 1.3 early secret, SHA2-384", true, "RFC 8446 under SP 800-135", true, "SHA2-384",
     "SHA2-384", 48, nullptr, 0, 48},
    {"TLS 1.3 early secret, SHA2-512", false, "SP 800-135: TLS 1.3's KDF on SHA-256 or -384", true,
     "SHA2-512", "SHA2-512", 64, nullptr, 0, 64},
    {"TLS 1.3 early secret of an 8-byte psk", false, "SP 800-131A: keys of at least 112 bits", true,
     "SHA2-256", "SHA2-256", 8, nullptr, 0, 32},
}};

// The bytes every probe draws its inputs from.
constexpr std::array<unsigned char, 64> secret_bytes = {
    0x4b, 0x1e, 0x92, 0x07, 0xd3, 0x6a, 0xf0, 0x25, 0x88, 0x3c, 0xe1, 0x59, 0x0d, 0xb7, 0x64, 0x2a,
    0x9f, 0x13, 0xc8, 0x70, 0x45, 0xde, 0x31, 0xaa, 0x06, 0x8b, 0xf4, 0x52, 0x1d, 0xe9, 0x67, 0xb0,
    0x3e, 0x95, 0x21, 0xcc, 0x7a, 0x08, 0xd1, 0x4f, 0xa3, 0x16, 0xed, 0x58, 0x2b, 0x90, 0x74, 0xc5,
    0x0f, 0x62, 0xbd, 0x39, 0x86, 0xe4, 0x1b, 0x57, 0xa8, 0x33, 0xfa, 0x4d, 0x09, 0x9c, 0x6e, 0xd7};
// Supplies the seed that follows the label, so a row's seed_len may not pass 64; the key expansion
// and master secret rows use it whole.
constexpr std::array<unsigned char, 64> seed_bytes = {
    0xa1, 0x5c, 0x37, 0xe2, 0x08, 0x9b, 0x4d, 0xf6, 0x13, 0x7e, 0xc0, 0x29, 0x85, 0xda, 0x64, 0x3f,
    0xb2, 0x17, 0x6c, 0xe8, 0x41, 0x9a, 0x05, 0xd3, 0x7b, 0x26, 0xfe, 0x50, 0x8d, 0x14, 0xc9, 0x62,
    0x3a, 0xe7, 0x0b, 0x94, 0x58, 0xd1, 0x2f, 0x86, 0xbc, 0x43, 0x19, 0x70, 0xa5, 0xee, 0x36, 0x8b,
    0x52, 0x0d, 0xc4, 0x79, 0x2e, 0x97, 0x6a, 0xf1, 0x04, 0xbd, 0x48, 0x93, 0x1c, 0xe5, 0x7f, 0x20};

// The span leaves out the terminating null, which is no part of the PRF's input. The label must
// not be null.
byte_span label_of(const service& s) {
    return {reinterpret_cast<const unsigned char*>(s.label),
            std::char_traits<char>::length(s.label)};
}

kdf_probe probe_of(const service& s) {
    kdf_probe p;
    p.tls13 = s.tls13;
    p.digest = s.digest;
    p.secret = {secret_bytes.data(), s.secret_len};
    // The label goes before the seed, as the TLS PRF takes them joined in that order; reference_of
    // keeps the same order.
    if (s.label != nullptr) {
        p.seeds = {label_of(s), {seed_bytes.data(), s.seed_len}};
    }
    p.out_len = s.out_len;
    return p;
}

byte_string reference_of(const service& s) {
    const byte_span secret{secret_bytes.data(), s.secret_len};
    if (s.tls13) {
        return reference_early_secret(s.hash, secret);
    }
    const std::array<byte_span, 2> seeds = {label_of(s), {seed_bytes.data(), s.seed_len}};
    return reference_prf_output(s.hash, secret, seeds, s.out_len);
}

// A path as the lines name it.
struct named_path {
    kdf_path path;
    std::string name; // "fresh", "reset", "duplicate", "with ems_check 0"
    // Set only for an override path; it borrows its text from the list of checks in run_audit.
    const char* check = nullptr;
};

std::string outcome_text(const kdf_outcome& o, bool differs) {
    // Asked before `derived`, so that a context that could not be duplicated does not read as a
    // refusal by the module.
    if (o.no_path) {
        return "no duplicate (" + o.reasons + ")";
    }
    if (!o.derived) {
        return "refused (" + o.reasons + ")";
    }
    const char* said = o.said == approval::approved       ? "indicator 1"
                       : o.said == approval::not_approved ? "indicator 0"
                                                          : "no indicator";
    return std::string("derived, ") + said +
           (differs ? ", a value other than the reference's" : "");
}

// What is wrong with the module's outcome on a path, beside the fresh context's: what it did and
// what FIPS 140-3 asks; empty where nothing is.
std::string finding_of(const service& s, const named_path& p, const kdf_outcome& o,
                       const kdf_outcome& fresh, bool differs) {
    // The first rule that matches gives the finding, so a wrong value hides whatever the indicator
    // said about it.
    if (o.derived && differs) {
        return "derived a value other than the reference's; FIPS 140-3 asks for the KDF's own "
               "result";
    }
    // Override paths are left out: turning a check off may rightly change the outcome, so they are
    // held only to the rules on value and approval.
    const bool beside_fresh = p.path == kdf_path::reset || p.path == kdf_path::duplicate;
    // Comes before the indicator rules because a mark does not excuse it: if fresh refuses the
    // 8-byte secret and reset derives it with indicator 0, that is still a finding.
    if (beside_fresh && o.derived && !fresh.derived && !fresh.no_path) {
        return "derived what a fresh context refuses: the module's check is lost on " + p.name +
               (o.said == approval::not_approved ? " (it still marks it not approved)" : "") +
               "; FIPS 140-3 asks the module's checks to hold on every context";
    }
    if (s.approved && !o.derived && !o.no_path) {
        return "refused an approved service; FIPS 140-3 asks the module to serve what its "
               "security policy approves";
    }
    if (s.approved && o.derived && o.said == approval::not_approved) {
        return "marked an approved service not approved (indicator 0); FIPS 140-3 asks the "
               "approved-service indicator to say approved for it";
    }
    if (!s.approved && o.derived && o.said == approval::approved) {
        return "marked as approved (indicator 1) a service that is not approved; FIPS 140-3 asks "
               "the approved-service indicator to say not approved for it";
    }
    if (!s.approved && o.derived && o.said == approval::none) {
        return "served a service that is not approved with no indicator, which cannot be told "
               "from an approved one; FIPS 140-3 asks the module to refuse it or to mark it";
    }
    // Catches what the rules above let through, such as an approved service with indicator 1 when
    // fresh and no indicator after a reset, or one not approved that is marked when fresh but
    // refused on a duplicate.
    if (beside_fresh && !o.no_path && (o.derived != fresh.derived || o.said != fresh.said)) {
        return "answered otherwise than a fresh context (" + outcome_text(fresh, false) +
               "); FIPS 140-3 asks the module's checks and indicator to hold on every context";
    }
    // Reached, among others, by a service not approved that was refused or marked 0, and by an
    // approved one served with no indicator on a fresh context.
    return "";
}

} // namespace

int run_audit(const fips_run& run, check_reports reports) {
    // Asked before the first probe, so a report that cannot be placed ends the run with nothing
    // derived.
    if (!reports_have_a_place(reports, {})) {
        return 1;
    }
    if (!run.indicator) {
        std::puts("the module gives no approved-service indicator: a service it serves that is not "
                  "approved cannot be told from an approved one");
    }
    const kdf_probe prf_before = probe_of(services[0]);
    const kdf_probe tls13_before = probe_of(services[8]);
    junit_suite suite{"audit", {}};
    int probes = 0;
    int findings = 0;
    for (const service& s : services) {
        std::vector<named_path> paths = {{kdf_path::fresh, "fresh"},
                                         {kdf_path::reset, "reset"},
                                         {kdf_path::duplicate, "duplicate"}};
        // Must outlive `paths`, whose override entries point into these strings.
        const std::vector<std::string> checks = context_checks(run, s.tls13);
        for (const std::string& check : checks) {
            paths.push_back({kdf_path::override, "with " + check + " 0", check.c_str()});
        }
        const kdf_probe probe = probe_of(s);
        // Computed for services that are not approved too, so their values are also compared when
        // the module serves them.
        const byte_string expected = reference_of(s);
        const std::string head = std::string(s.name) + " (" +
                                 (s.approved ? "approved: " : "not approved: ") + s.guidance + ")";
        kdf_outcome fresh;
        for (const named_path& p : paths) {
            const kdf_outcome o =
                derive_on(run, probe, p.path, s.tls13 ? tls13_before : prf_before, p.check);
            // Relies on fresh being first in `paths`; otherwise reset and duplicate would be
            // judged against an empty outcome.
            if (p.path == kdf_path::fresh) {
                fresh = o;
            }
            // A refusal has no value to compare, so it never counts as differing.
            const bool differs = o.derived && o.out != expected;
            ++probes;
            std::printf("%s, %s: %s\n", head.c_str(), p.name.c_str(),
                        outcome_text(o, differs).c_str());
            const std::string finding = finding_of(s, p, o, fresh, differs);
            if (!finding.empty()) {
                ++findings;
                std::printf("finding: %s, %s: %s\n", s.name, p.name.c_str(), finding.c_str());
            }
            // Each probe becomes a case, with an empty finding where nothing is wrong, so the
            // suite holds as many cases as `probes` counts.
            suite.cases.push_back({std::string(s.name) + ", " + p.name, finding});
        }
    }
    std::printf("%d probes, %d findings\n", probes, findings);
    reports.suites.push_back(std::move(suite));
    // Called on its own line, not inside the condition below, where a finding would short-circuit
    // it and leave the report unwritten.
    const bool written = write_reports(reports);
    return findings == 0 && written ? 0 : 1;
}
