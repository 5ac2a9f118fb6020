// The shipped reference against data that no tool here wrote: RFC 5869's HKDF cases, RFC 8448's
// simple 1-RTT handshake, and NIST's known answers of every kind.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "reference/tls13_schedule.h"
#include "reference/tls_prf.h"
#include "reference_prf.h"

namespace fs = std::filesystem;
using nlohmann::json;
using reference::bytes;
using reference::hash;

namespace {

bytes hex(const std::string& digits) {
    return from_hex(digits);
}

// Gives consecutive byte values, so counting(0xf0, 10) is f0 to f9. The run of 80 bytes from 0xb0
// ends exactly at 0xff, so the cast loses nothing there.
bytes counting(int from, int count) {
    bytes out;
    for (int i = 0; i < count; ++i) {
        out.push_back(static_cast<unsigned char>(from + i));
    }
    return out;
}

TEST(Reference, Rfc5869HkdfCases) {
    struct hkdf_case {
        const char* name;
        bytes ikm, salt, info;
        std::size_t len;
        const char* prk;
        const char* okm;
    };
    // The three cases use SHA-256, whose blocks are 32 bytes: 42 output bytes need two rounds of
    // the expansion and 82 need three. A.3 covers an empty salt and an empty info.
    const hkdf_case cases[] = {
        {"A.1", bytes(22, 0x0b), counting(0x00, 13), counting(0xf0, 10), 42,
         "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {"A.2", counting(0x00, 80), counting(0x60, 80), counting(0xb0, 80), 82,
         "06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244",
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c6"
         "5e590e09da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {"A.3",
         bytes(22, 0x0b),
         {},
         {},
         42,
         "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const hkdf_case& c : cases) {
        SCOPED_TRACE(c.name);
        const bytes prk = reference::hkdf_extract(hash::sha2_256, c.salt, c.ikm);
        EXPECT_EQ(prk, hex(c.prk));
        EXPECT_EQ(reference::hkdf_expand(hash::sha2_256, prk, c.info, c.len), hex(c.okm));
    }
    // What RFC 5869 and RFC 8446 refuse: 255 blocks at most, fields of one or two bytes.
    const bytes prk(32, 1);
    // The block counter is one byte, so SHA-256 can give at most 255 * 32 = 8160 bytes, and 8161
    // must throw.
    constexpr std::size_t most = 255 * std::size_t{32};
    EXPECT_EQ(reference::hkdf_expand(hash::sha2_256, prk, {}, most).size(), most);
    EXPECT_THROW(reference::hkdf_expand(hash::sha2_256, prk, {}, most + 1), std::invalid_argument);
    // The label field counts the six characters of "tls13 " too: 6 + 249 = 255 is the largest
    // length one byte holds, and 250 letters would make 256.
    EXPECT_EQ(
        reference::hkdf_expand_label(hash::sha2_256, prk, std::string(249, 'l'), {}, 32).size(),
        32U);
    EXPECT_THROW(reference::hkdf_expand_label(hash::sha2_256, prk, std::string(250, 'l'), {}, 32),
                 std::invalid_argument);
    EXPECT_THROW(reference::hkdf_expand_label(hash::sha2_256, prk, "l", bytes(256), 32),
                 std::invalid_argument);
}

// RFC 8448 section 3: the stage secrets of a full handshake without a PSK, from its (EC)DHE
// shared secret.
TEST(Reference, Rfc8448SimpleHandshakeStages) {
    const bytes shared = hex("8bd4054fb55b9d63fdfbacf9f04b9f0d35e6d63f537563efd46272900f89492d");
    const reference::tls13_stages s = reference::tls13_stage_secrets(hash::sha2_256, {}, shared);
    EXPECT_EQ(s.early, hex("33ad0a1c607ec03b09e6cd9893680ce210adf300aa1f2660e1b22e10f170f92a"));
    // This derived value is the salt of the handshake secret. Checking it by itself tells an error
    // in the derivation from one in the extract step after it.
    EXPECT_EQ(reference::derive_secret(hash::sha2_256, s.early, "derived", {}),
              hex("6f2615a108c702c5678f54fc9dbab69716c076189c48250cebeac3576c3611ba"));
    EXPECT_EQ(s.handshake, hex("1dc826e93606aa6fdc0aadc12f741b01046aa6b99f691ed221a9f0ca043fbeac"));
    EXPECT_EQ(s.master, hex("18df06843d13a08bf2a449844c5f8a478001bc4d4c627984d5a41da8d0402919"));
}

// Accepts a bare object or an array whose second element is the body. A file that cannot be opened
// leaves nothing to parse, and json::parse throws, which fails the test.
json read_json(const fs::path& p) {
    std::ifstream in(p);
    json j = json::parse(in);
    return j.is_array() ? j[1] : j;
}

// The tests of a known-answer set, each with its group and its expected answers.
template <class Check> void each_known_test(const std::string& set, Check check) {
    // The two files are matched by position, not by tgId or tcId, so both must list their groups
    // and tests in the same order. The ids serve only to name the failing test in the trace.
    const fs::path dir = fs::path(KNOWN_ANSWERS_DIR) / set;
    const json prompt = read_json(dir / "prompt.json");
    const json expected = read_json(dir / "expectedResults.json");
    int checked = 0;
    for (std::size_t g = 0; g < prompt["testGroups"].size(); ++g) {
        const json& group = prompt["testGroups"][g];
        for (std::size_t t = 0; t < group["tests"].size(); ++t) {
            SCOPED_TRACE(set + " tgId " + std::to_string(group["tgId"].get<int>()) + " tcId " +
                         std::to_string(group["tests"][t]["tcId"].get<int>()));
            check(group, group["tests"][t], expected["testGroups"][g]["tests"][t]);
            ++checked;
        }
    }
    // A set without a single test would otherwise pass unnoticed.
    EXPECT_GT(checked, 0);
}

bytes field(const json& t, const char* key) {
    // An absent key reads as no bytes, which is how an input the test does not carry is passed on.
    // An expected answer that is absent fails against a result that is not empty.
    return t.contains(key) ? hex(t[key].get<std::string>()) : bytes{};
}

reference::prf_hash prf_of(const std::string& name) {
    // TLS 1.0 and 1.1 combine MD5 with SHA-1, so SHA-1 stands for the pair. A name other than the
    // first three counts as SHA-512.
    return name == "SHA-1"      ? reference::prf_hash::md5_sha1
           : name == "SHA2-256" ? reference::prf_hash::sha2_256
           : name == "SHA2-384" ? reference::prf_hash::sha2_384
                                : reference::prf_hash::sha2_512;
}

TEST(Reference, NistKnownAnswers) {
    each_known_test("kdf-components-tls-1.0", [](const json& g, const json& t, const json& e) {
        // Both pairs of randoms go in client first. The values have one type, so a swapped pair
        // would compile and show only as wrong keys. The key block length is given in bits: 832
        // becomes 104 bytes.
        const reference::tls_keys k = reference::derive_tls_keys(
            prf_of(g["hashAlg"]), field(t, "preMasterSecret"), field(t, "clientHelloRandom"),
            field(t, "serverHelloRandom"), field(t, "clientRandom"), field(t, "serverRandom"),
            g["keyBlockLength"].get<std::size_t>() / 8);
        EXPECT_EQ(k.master_secret, field(e, "masterSecret"));
        EXPECT_EQ(k.key_block, field(e, "keyBlock"));
    });
    each_known_test("TLS-v1.2-KDF-RFC7627", [](const json& g, const json& t, const json& e) {
        const reference::tls_keys k = reference::derive_extended_keys(
            prf_of(g["hashAlg"]), field(t, "preMasterSecret"), field(t, "sessionHash"),
            field(t, "clientRandom"), field(t, "serverRandom"),
            g["keyBlockLength"].get<std::size_t>() / 8);
        EXPECT_EQ(k.master_secret, field(e, "masterSecret"));
        EXPECT_EQ(k.key_block, field(e, "keyBlock"));
    });
    each_known_test("TLS-v1.3-KDF-RFC8446", [](const json& g, const json& t, const json& e) {
        const auto h = reference::hash_named(g["hmacAlg"].get<std::string>());
        // ASSERT_TRUE leaves only this lambda, so an unknown hash name fails its own test and the
        // loop goes on with the next.
        ASSERT_TRUE(h);
        const auto secrets = reference::tls13_secrets(
            *h, field(t, "psk"), field(t, "dhe"), field(t, "helloClientRandom"),
            field(t, "helloServerRandom"), field(t, "finishedServerRandom"),
            field(t, "finishedClientRandom"));
        // The order must be that of the secrets tls13_secrets returns, since names and secrets are
        // paired by index.
        const char* names[] = {"clientEarlyTrafficSecret",       "earlyExporterMasterSecret",
                               "clientHandshakeTrafficSecret",   "serverHandshakeTrafficSecret",
                               "clientApplicationTrafficSecret", "serverApplicationTrafficSecret",
                               "exporterMasterSecret",           "resumptionMasterSecret"};
        for (std::size_t i = 0; i < secrets.size(); ++i) {
            EXPECT_EQ(secrets[i], field(e, names[i])) << names[i];
        }
    });
}

// NIST's request-file samples: COUNT = 0 of each section, read from the answer file.
TEST(Reference, NistRequestFileSamples) {
    std::ifstream in(fs::path(KNOWN_ANSWERS_DIR) / "cavs-tls-sp800-135/tls.rsp");
    std::map<std::string, std::string> v;
    std::string line;
    reference::prf_hash h = reference::prf_hash::md5_sha1;
    int cases = 0;
    while (std::getline(in, line)) {
        // For an empty line, or one of carriage returns alone, the search gives npos, and npos + 1
        // is 0, so the whole line is erased.
        line.erase(line.find_last_not_of('\r') + 1);
        if (line.starts_with("[TLS")) {
            h = line.find("SHA-256") != std::string::npos   ? reference::prf_hash::sha2_256
                : line.find("SHA-384") != std::string::npos ? reference::prf_hash::sha2_384
                                                            : reference::prf_hash::md5_sha1;
        } else if (const auto eq = line.find(" = "); eq != std::string::npos) {
            v[line.substr(0, eq)] = line.substr(eq + 3);
        }
        // The key block is taken as the last line of a case: by then the other values are in v.
        // Its own digits give the length to ask for, 208 digits meaning 104 bytes.
        if (line.starts_with("key_block = ")) {
            SCOPED_TRACE(cases);
            const reference::tls_keys k = reference::derive_tls_keys(
                h, hex(v["pre_master_secret"]), hex(v["clientHello_random"]),
                hex(v["serverHello_random"]), hex(v["client_random"]), hex(v["server_random"]),
                v["key_block"].size() / 2);
            EXPECT_EQ(k.master_secret, hex(v["master_secret"]));
            EXPECT_EQ(k.key_block, hex(v["key_block"]));
            ++cases;
        }
    }
    // A file that does not open gives no lines and so no cases, which this count catches.
    EXPECT_EQ(cases, 3);
}

} // namespace
