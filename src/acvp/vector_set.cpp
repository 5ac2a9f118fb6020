/*
 * Turns the text of an ACVP JSON file into typed vector sets, and stops at the first fault with an
 * acvp_error that carries the JSON Pointer of the offending value. Parsing comes first, then the
 * search for vector sets, then the reading of one set at a time into groups and tests. The located
 * sets hold raw pointers into the parsed JSON, so that document must outlive them and stay
 * unmodified until they have been read. The pointer string is passed down and extended at each
 * level, so the typed field readers can name the exact place without knowing the structure around
 * them.
 */
#include "acvp/vector_set.h"

#include <cstdint>
#include <set>

#include "textutil/canonical_line.h"

namespace {

constexpr const char* hex_digits = "0123456789abcdefABCDEF";

// Looks only at whether the two keys are present, not at their types; a testGroups that is no
// array is still picked here and refused later by read_vector_set.
bool is_vector_set(const ordered_json& j) {
    return j.is_object() && j.contains("vsId") && j.contains("testGroups");
}

// The result refers into the parsed document, not to a copy. With `at` empty for the root, the
// pointer in the fault comes out as "/vsId".
const ordered_json& field(const ordered_json& object, const char* key, const std::string& at) {
    const auto it = object.find(key);
    if (it == object.end()) {
        throw acvp_error(at + "/" + key, "missing");
    }
    return *it;
}

// Appends an array index to a pointer. (Built by appending: GCC 12 warns falsely on
// "/" + std::to_string(i) in optimised builds.)
void append_index(std::string& at, std::size_t i) {
    at += '/';
    at += std::to_string(i);
}

// A value that must be an object, such as each element of testGroups and tests.
const ordered_json& object_at(const ordered_json& array, std::size_t i, std::string& at) {
    // Extended before the check, so the fault names the element itself; the caller's string stays
    // extended and serves as the element's pointer afterwards.
    append_index(at, i);
    if (!array[i].is_object()) {
        throw acvp_error(at, "not an object");
    }
    return array[i];
}

// Hex digits, either case, of a whole number of bytes.
byte_string hex_field(const ordered_json& object, const char* key, const std::string& at) {
    const std::string& digits = string_field(object, key, at);
    // An empty string passes both checks and gives zero bytes.
    if (digits.find_first_not_of(hex_digits) != std::string::npos) {
        throw acvp_error(at + "/" + key, "not hex");
    }
    if (digits.size() % 2 != 0) {
        throw acvp_error(at + "/" + key, "not a whole number of bytes");
    }
    // Two digits make one byte: "0aFF" has 4 digits and fills 2 bytes.
    byte_string bytes(digits.size() / 2);
    decode_hex(digits.c_str(), bytes.data());
    return bytes;
}

// A length in bits that must come in whole bytes; returns bytes.
std::size_t bits_field(const ordered_json& object, const char* key, const std::string& at,
                       bool may_be_zero) {
    const std::int64_t bits = integer_field(object, key, at);
    // Negatives need their own test, since -8 % 8 is 0 and would pass as whole bytes. 384 gives
    // 48, 12 is refused, and 0 depends on may_be_zero.
    if (bits < 0 || (bits == 0 && !may_be_zero) || bits % 8 != 0) {
        throw acvp_error(at + "/" + key, may_be_zero ? "not a whole number of bytes"
                                                     : "not a positive multiple of 8");
    }
    return static_cast<std::size_t>(bits / 8);
}

std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

// The algorithm selects the one mode and revision accepted with it. `kdf` is written before those
// two are compared, so it holds a usable value only when the function returns normally.
void check_algorithm(const ordered_json& vs, const std::string& at, acvp_kdf& kdf) {
    const std::string& algorithm = string_field(vs, "algorithm", at);
    const std::string& mode = string_field(vs, "mode", at);
    const std::string& revision = string_field(vs, "revision", at);
    const char* want_mode = nullptr;
    const char* want_revision = nullptr;
    if (algorithm == "kdf-components") {
        kdf = acvp_kdf::tls_components;
        want_mode = "tls";
        want_revision = "1.0";
    } else if (algorithm == "TLS-v1.2") {
        kdf = acvp_kdf::extended_master_secret;
        want_mode = "KDF";
        want_revision = "RFC7627";
    } else {
        throw acvp_error(at + "/algorithm", "unsupported algorithm " + quoted(algorithm) +
                                                " (kdf-components or TLS-v1.2)");
    }
    if (mode != want_mode) {
        throw acvp_error(at + "/mode", "unsupported mode " + quoted(mode) + " of " + algorithm +
                                           " (" + want_mode + ")");
    }
    if (revision != want_revision) {
        throw acvp_error(at + "/revision", "unsupported revision " + quoted(revision) + " of " +
                                               algorithm + " (" + want_revision + ")");
    }
}

// Leaves `digest` untouched when it returns false, and throws nothing itself, because the two
// callers word their faults differently.
bool sha2_digest(const std::string& hash, prf_digest& digest) {
    if (hash == "SHA2-256") {
        digest = prf_digest::sha256;
    } else if (hash == "SHA2-384") {
        digest = prf_digest::sha384;
    } else if (hash == "SHA2-512") {
        digest = prf_digest::sha512;
    } else {
        return false;
    }
    return true;
}

prf_digest group_digest(const ordered_json& g, const std::string& at, acvp_kdf kdf) {
    const std::string& hash = string_field(g, "hashAlg", at);
    prf_digest digest{};
    // This KDF takes its hash from hashAlg alone; tlsVersion is not read, so a group without it is
    // accepted.
    if (kdf == acvp_kdf::extended_master_secret) {
        if (!sha2_digest(hash, digest)) {
            throw acvp_error(at + "/hashAlg", "unsupported hashAlg " + quoted(hash) +
                                                  " (SHA2-256, SHA2-384 or SHA2-512)");
        }
        return digest;
    }
    const std::string& version = string_field(g, "tlsVersion", at);
    if (version == "v1.0/1.1") {
        if (hash != "SHA-1") {
            throw acvp_error(at + "/hashAlg",
                             quoted(hash) + " does not fit tlsVersion v1.0/1.1 (SHA-1)");
        }
        // The TLS 1.0 and 1.1 PRF combines MD5 with SHA-1, so the hash named "SHA-1" selects the
        // combined digest.
        return prf_digest::md5_sha1;
    }
    // Checked before the hash, so an unknown version is reported at tlsVersion rather than as a
    // hash that does not fit.
    if (version != "v1.2") {
        throw acvp_error(at + "/tlsVersion",
                         "unsupported tlsVersion " + quoted(version) + " (v1.0/1.1 or v1.2)");
    }
    if (!sha2_digest(hash, digest)) {
        throw acvp_error(at + "/hashAlg", quoted(hash) + " does not fit tlsVersion v1.2 "
                                                         "(SHA2-256, SHA2-384 or SHA2-512)");
    }
    return digest;
}

acvp_test read_test(const ordered_json& t, const std::string& at, acvp_kdf kdf,
                    std::size_t pms_len) {
    acvp_test test;
    test.pointer = at;
    test.pre_master_secret = hex_field(t, "preMasterSecret", at);
    // Compared in bytes but reported in bits, the file's own unit: a 47-byte secret under a length
    // of 384 reads "376 bits, but preMasterSecretLength is 384".
    if (test.pre_master_secret.size() != pms_len) {
        throw acvp_error(at + "/preMasterSecret",
                         std::to_string(test.pre_master_secret.size() * 8) +
                             " bits, but preMasterSecretLength is " + std::to_string(pms_len * 8));
    }
    // Only the fields of the chosen KDF are required; those of the other keep their default value
    // and are not looked for in the file.
    if (kdf == acvp_kdf::tls_components) {
        test.client_hello_random = hex_field(t, "clientHelloRandom", at);
        test.server_hello_random = hex_field(t, "serverHelloRandom", at);
    } else {
        test.session_hash = hex_field(t, "sessionHash", at);
    }
    test.client_random = hex_field(t, "clientRandom", at);
    test.server_random = hex_field(t, "serverRandom", at);
    return test;
}

} // namespace

std::int64_t integer_field(const ordered_json& object, const char* key, const std::string& at) {
    const ordered_json& v = field(object, key, at);
    if (!v.is_number_integer()) {
        throw acvp_error(at + "/" + key, "not an integer");
    }
    // The JSON library stores non-negative integers as unsigned, so 9223372036854775808 gets this
    // far and would turn negative in the conversion below.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX) {
        throw acvp_error(at + "/" + key, "out of range");
    }
    return v.get<std::int64_t>();
}

const std::string& string_field(const ordered_json& object, const char* key,
                                const std::string& at) {
    const ordered_json& v = field(object, key, at);
    if (!v.is_string()) {
        throw acvp_error(at + "/" + key, "not a string");
    }
    // Hands out a reference to the string inside the document, valid only as long as the document
    // is neither changed nor destroyed.
    return v.get_ref<const std::string&>();
}

const ordered_json& array_field(const ordered_json& object, const char* key,
                                const std::string& at) {
    const ordered_json& v = field(object, key, at);
    if (!v.is_array()) {
        throw acvp_error(at + "/" + key, "not an array");
    }
    return v;
}

ordered_json parse_vector_set_file(const std::string& text) {
    if (text.empty()) {
        throw acvp_error("", "empty file");
    }
    try {
        return ordered_json::parse(text);
    } catch (const ordered_json::parse_error& e) {
        // The library's text leads with its own exception name, which says nothing to a user.
        std::string what = e.what();
        // Drops a prefix such as "[json.exception.parse_error.101] " by cutting through the first
        // "] ". A text of another form is kept whole.
        if (const std::size_t end = what.find("] "); what.starts_with("[") && end != what.npos) {
            what.erase(0, end + 2);
        }
        throw acvp_error("", "not JSON: " + what + " (byte " + std::to_string(e.byte) + ")");
    }
}

std::vector<located_set> find_vector_sets(const ordered_json& file) {
    std::vector<located_set> sets;
    if (file.is_object()) {
        // Called only for the exception: a bare object lacking either key gets a fault naming that
        // key, whereas an array element lacking one is skipped.
        field(file, "vsId", "");
        field(file, "testGroups", "");
        sets.push_back({"", 0, &file});
    } else if (file.is_array()) {
        for (std::size_t i = 0; i < file.size(); ++i) {
            if (is_vector_set(file[i])) {
                std::string at;
                append_index(at, i);
                // `i` is the position in the file's array, not among the sets found: in an array
                // whose first element is no vector set, the second gets "/1" and index 1.
                sets.push_back({std::move(at), i, &file[i]});
            }
        }
        if (sets.empty()) {
            throw acvp_error("", "an array without a vector set (an object with vsId and "
                                 "testGroups)");
        }
    } else {
        throw acvp_error("", "neither a vector set nor an array holding vector sets");
    }
    std::set<std::int64_t> ids;
    for (const located_set& s : sets) {
        // Also the first check of vsId's type, for every set found, so a bad or repeated id fails
        // the whole file before any set is read.
        if (!ids.insert(integer_field(*s.object, "vsId", s.pointer)).second) {
            throw acvp_error(s.pointer + "/vsId", "duplicate vsId");
        }
    }
    return sets;
}

acvp_vector_set read_vector_set(const located_set& set) {
    const ordered_json& vs = *set.object;
    const std::string& at = set.pointer;
    acvp_vector_set out;
    out.vs_id = integer_field(vs, "vsId", at);
    check_algorithm(vs, at, out.kdf);
    // The key may be absent, but if present it must be true or false; null is refused too.
    if (const auto it = vs.find("isSample"); it != vs.end() && !it->is_boolean()) {
        throw acvp_error(at + "/isSample", "not a boolean");
    }
    const ordered_json& groups = array_field(vs, "testGroups", at);
    std::set<std::int64_t> tg_ids;
    // Declared outside the group loop, so a tcId repeated in another group of the same vector set
    // is a duplicate as well.
    std::set<std::int64_t> tc_ids;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        // Built anew for each group because object_at appends the index to it, giving for example
        // "/1/testGroups/0".
        std::string gp = at + "/testGroups";
        const ordered_json& g = object_at(groups, i, gp);
        acvp_group group;
        group.tg_id = integer_field(g, "tgId", gp);
        if (!tg_ids.insert(group.tg_id).second) {
            throw acvp_error(gp + "/tgId", "duplicate tgId " + std::to_string(group.tg_id));
        }
        group.digest = group_digest(g, gp, out.kdf);
        if (const std::string& type = string_field(g, "testType", gp); type != "AFT") {
            throw acvp_error(gp + "/testType", "unsupported testType " + quoted(type) + " (AFT)");
        }
        // A secret of length zero is allowed, and then each test's preMasterSecret must be the
        // empty string; a key block of length zero is refused.
        const std::size_t pms_len = bits_field(g, "preMasterSecretLength", gp, true);
        group.key_block_len = bits_field(g, "keyBlockLength", gp, false);
        const ordered_json& tests = array_field(g, "tests", gp);
        group.tests.reserve(tests.size());
        for (std::size_t j = 0; j < tests.size(); ++j) {
            std::string tp = gp + "/tests";
            const ordered_json& t = object_at(tests, j, tp);
            const std::int64_t tc_id = integer_field(t, "tcId", tp);
            if (!tc_ids.insert(tc_id).second) {
                throw acvp_error(tp + "/tcId", "duplicate tcId " + std::to_string(tc_id));
            }
            group.tests.push_back(read_test(t, tp, out.kdf, pms_len));
            // read_test does not set the id; it was read earlier so that a duplicate is reported
            // before the test's values are decoded.
            group.tests.back().tc_id = tc_id;
        }
        out.groups.push_back(std::move(group));
    }
    return out;
}
