// What the ACVP tests share: hex text, and the check that a refused request writes nothing.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "reference_prf.h"
#include "tool_runner.h"

using ordered_json = nlohmann::ordered_json;

inline std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// `bytes` copies of the two hex digits `pair`.
inline std::string repeat(const std::string& pair, size_t bytes) {
    std::string out;
    for (size_t i = 0; i < bytes; ++i) {
        out += pair;
    }
    return out;
}

// The PRF kinds' vector sets, built for a test.
// The inputs of the note's example.
inline const std::string pms = upper(repeat("0a1b2c3d4e5f60718293a4b5c6d7e8f9", 3));
inline const std::string client_hello = repeat("11", 32);
inline const std::string server_hello = repeat("22", 32);
inline const std::string client_random = repeat("33", 32);
inline const std::string server_random = repeat("44", 32);
inline const std::string session_hash = repeat("55", 32);

struct pairing {
    const char* algorithm; // "kdf-components" or "TLS-v1.2"
    const char* tls_version;
    const char* hash_alg;
    test_prf hash;
};

inline ordered_json group_for(const pairing& p, int tg_id, int key_block_bits, ordered_json tests) {
    ordered_json g = ordered_json::object({{"tgId", tg_id}});
    if (std::string(p.algorithm) == "kdf-components") {
        g["tlsVersion"] = p.tls_version;
    }
    g["hashAlg"] = p.hash_alg;
    g["preMasterSecretLength"] = 384;
    g["keyBlockLength"] = key_block_bits;
    g["testType"] = "AFT";
    g["tests"] = std::move(tests);
    return g;
}

inline ordered_json test_for(const pairing& p, int tc_id, const std::string& secret) {
    ordered_json t = {{"tcId", tc_id}, {"preMasterSecret", secret}};
    if (std::string(p.algorithm) == "kdf-components") {
        t["clientHelloRandom"] = client_hello;
        t["serverHelloRandom"] = server_hello;
    } else {
        t["sessionHash"] = session_hash;
    }
    t["clientRandom"] = client_random;
    t["serverRandom"] = server_random;
    return t;
}

inline ordered_json vector_set(const pairing& p, int vs_id, ordered_json groups) {
    const bool tls = std::string(p.algorithm) == "kdf-components";
    return {{"vsId", vs_id},
            {"algorithm", p.algorithm},
            {"mode", tls ? "tls" : "KDF"},
            {"revision", tls ? "1.0" : "RFC7627"},
            {"testGroups", std::move(groups)}};
}

// The answer the test's own PRF gives, as the response holds it.
inline ordered_json reference_answer(const pairing& p, int tc_id, const std::string& secret,
                                     size_t key_block_len) {
    const bool tls = std::string(p.algorithm) == "kdf-components";
    const byte_string master =
        reference_prf(p.hash, from_hex(secret), tls ? "master secret" : "extended master secret",
                      from_hex(tls ? client_hello + server_hello : session_hash), 48);
    const byte_string key_block = reference_prf(
        p.hash, master, "key expansion", from_hex(server_random + client_random), key_block_len);
    return {{"tcId", tc_id},
            {"masterSecret", upper(to_hex(master))},
            {"keyBlock", upper(to_hex(key_block))}};
}

inline const pairing pairings[] = {
    {"kdf-components", "v1.0/1.1", "SHA-1", test_prf::md5_sha1},
    {"kdf-components", "v1.2", "SHA2-256", test_prf::sha256},
    {"kdf-components", "v1.2", "SHA2-384", test_prf::sha384},
    {"kdf-components", "v1.2", "SHA2-512", test_prf::sha512},
    {"TLS-v1.2", "", "SHA2-256", test_prf::sha256},
    {"TLS-v1.2", "", "SHA2-384", test_prf::sha384},
    {"TLS-v1.2", "", "SHA2-512", test_prf::sha512},
};

// The request as req.json is refused: status 1, "req.json: MESSAGE" alone on standard error,
// and nothing written: no response where there was none, an old one kept byte for byte, no
// temporary file.
inline void expect_refused(const std::string& request, const std::string& message) {
    SCOPED_TRACE(message);
    for (const bool had_one : {false, true}) {
        const scratch_dir dir;
        dir.write("req.json", request);
        if (had_one) {
            dir.write("rsp.json", "old\n");
        }
        const tool_run r = run_tool(dir.path(), {"--acvp", "req.json", "rsp.json"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "req.json: " + message + "\n");
        EXPECT_EQ(dir.read("rsp.json"), had_one ? "old\n" : "");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator{}),
                  had_one ? 2 : 1);
    }
}
