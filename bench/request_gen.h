// Generated request files of CAVS-sized cases, for the benchmarks.
#pragma once

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

// The request files have the first three; ACVP vector sets the four PRFs and the TLS 1.3 key
// schedule on the two hashes of TLS 1.3's cipher suites.
enum class bench_kind { md5_sha1, sha256, sha384, sha512, tls13_sha256, tls13_sha384 };

inline bool is_tls13(bench_kind k) {
    return k == bench_kind::tls13_sha256 || k == bench_kind::tls13_sha384;
}

inline const char* kind_name(bench_kind k) {
    switch (k) {
    case bench_kind::md5_sha1:
        return "MD5+SHA-1";
    case bench_kind::sha256:
        return "SHA-256";
    case bench_kind::sha384:
        return "SHA-384";
    case bench_kind::sha512:
        return "SHA-512";
    case bench_kind::tls13_sha256:
        return "TLS 1.3 SHA2-256";
    case bench_kind::tls13_sha384:
        break;
    }
    return "TLS 1.3 SHA2-384";
}

// Key block of a CAVS-sized case: 104 bytes for TLS 1.0/1.1, 128 for TLS 1.2.
inline int key_block_bytes(bench_kind k) {
    return k == bench_kind::md5_sha1 ? 104 : 128;
}

// Writes a request file of `cases` cases of one group: a 48-byte pre-master secret and 32-byte
// randoms, pseudo-random so that no two cases are alike. False when it cannot be written.
// Pseudo-random hex digits, so that no two cases are alike.
class hex_source {
public:
    std::string hex(int bytes) {
        char buf[2 * 64 + 1];
        for (int i = 0; i < bytes; ++i) {
            state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
            std::snprintf(buf + 2 * static_cast<size_t>(i), 3, "%02x",
                          static_cast<unsigned>(state_ >> 56));
        }
        return std::string(buf, static_cast<size_t>(2 * bytes));
    }

private:
    unsigned long long state_ = 0x9e3779b97f4a7c15ULL;
};

inline bool write_request(const std::string& path, bench_kind kind, long cases) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        return false;
    }
    const char* header = kind == bench_kind::md5_sha1 ? "[TLS 1.0/1.1]"
                         : kind == bench_kind::sha256 ? "[TLS 1.2, SHA-256]"
                                                      : "[TLS 1.2, SHA-384]";
    std::fprintf(f,
                 "#  TLS KDF benchmark request\r\n\r\n%s\r\n[pre-master secret length = 384]\r\n"
                 "[key block length = %d]\r\n\r\n",
                 header, key_block_bytes(kind) * 8);
    hex_source source;
    auto hex = [&](int bytes) { return source.hex(bytes); };
    for (long c = 0; c < cases; ++c) {
        std::fprintf(f,
                     "COUNT = %ld\r\npre_master_secret = %s\r\nserverHello_random = %s\r\n"
                     "clientHello_random = %s\r\nserver_random = %s\r\nclient_random = %s\r\n\r\n",
                     c, hex(48).c_str(), hex(32).c_str(), hex(32).c_str(), hex(32).c_str(),
                     hex(32).c_str());
    }
    return std::fclose(f) == 0;
}

// Writes an ACVP TLS 1.3 vector set of `tests` tests of NIST's size (32-byte values) in one
// PSK-DHE group, so that every stage of the schedule has its own secret.
inline bool write_tls13_vector_set(std::FILE* f, bench_kind kind, long tests) {
    std::fprintf(f,
                 "[{\"acvVersion\": \"1.0\"}, {\"vsId\": 1, \"algorithm\": \"TLS-v1.3\", "
                 "\"mode\": \"KDF\", \"revision\": \"RFC8446\", \"testGroups\": [{\"tgId\": 1, "
                 "\"testType\": \"AFT\", \"hmacAlg\": \"%s\", \"runningMode\": \"PSK-DHE\", "
                 "\"tests\": [",
                 kind == bench_kind::tls13_sha256 ? "SHA2-256" : "SHA2-384");
    hex_source source;
    for (long t = 0; t < tests; ++t) {
        std::fprintf(f,
                     "%s\n{\"tcId\": %ld, \"psk\": \"%s\", \"dhe\": \"%s\", "
                     "\"helloClientRandom\": \"%s\", \"helloServerRandom\": \"%s\", "
                     "\"finishedClientRandom\": \"%s\", \"finishedServerRandom\": \"%s\"}",
                     t == 0 ? "" : ",", t + 1, source.hex(32).c_str(), source.hex(32).c_str(),
                     source.hex(32).c_str(), source.hex(32).c_str(), source.hex(32).c_str(),
                     source.hex(32).c_str());
    }
    std::fputs("]}]}]\n", f);
    return std::fclose(f) == 0;
}

// Writes a TLS 1.3 vector set of `tests` tests in one PSK-DHE group whose inputs hold `lengths`
// distinct lengths: test t < lengths has one input (psk, dhe or a random, in turn) of t + 1 bytes,
// every other value 32 bytes. A set that the finder's map of values has to work for.
inline bool write_tls13_lengths_vector_set(const std::string& path, long tests, long lengths) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        return false;
    }
    std::fputs("[{\"acvVersion\": \"1.0\"}, {\"vsId\": 1, \"algorithm\": \"TLS-v1.3\", "
               "\"mode\": \"KDF\", \"revision\": \"RFC8446\", \"testGroups\": [{\"tgId\": 1, "
               "\"testType\": \"AFT\", \"hmacAlg\": \"SHA2-256\", \"runningMode\": \"PSK-DHE\", "
               "\"tests\": [",
               f);
    constexpr std::array<const char*, 6> inputs = {"psk",
                                                   "dhe",
                                                   "helloClientRandom",
                                                   "helloServerRandom",
                                                   "finishedClientRandom",
                                                   "finishedServerRandom"};
    hex_source source;
    for (long t = 0; t < tests; ++t) {
        std::fprintf(f, "%s\n{\"tcId\": %ld", t == 0 ? "" : ",", t + 1);
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const bool odd = t < lengths && static_cast<std::size_t>(t) % inputs.size() == i;
            std::fprintf(f, ", \"%s\": \"", inputs[i]);
            // hex_source writes at most 64 bytes a call.
            for (long left = odd ? t + 1 : 32; left > 0; left -= 64) {
                std::fputs(source.hex(static_cast<int>(std::min(left, 64L))).c_str(), f);
            }
            std::fputc('"', f);
        }
        std::fputc('}', f);
    }
    std::fputs("]}]}]\n", f);
    return std::fclose(f) == 0;
}

// Members of the carried element that the reading rows set beside a vector set.
inline constexpr long carried_members = 200000;

// Writes a vector set without tests beside one carried element of `count` members: an object
// of keys "key0", "key1", ... (with `object`), or an array of numbers.
inline bool write_carried_vector_set(const std::string& path, bool object, long count) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        return false;
    }
    std::fputs(object ? "[{" : "[[", f);
    for (long i = 0; i < count; ++i) {
        if (object) {
            std::fprintf(f, "%s\"key%ld\": %ld", i == 0 ? "" : ", ", i, i);
        } else {
            std::fprintf(f, "%s%ld", i == 0 ? "" : ", ", i);
        }
    }
    std::fputs(object ? "}, " : "], ", f);
    std::fputs("{\"vsId\": 1, \"algorithm\": \"kdf-components\", \"mode\": \"tls\", "
               "\"revision\": \"1.0\", \"testGroups\": [{\"tgId\": 1, \"tlsVersion\": "
               "\"v1.2\", \"hashAlg\": \"SHA2-256\", \"preMasterSecretLength\": 384, "
               "\"keyBlockLength\": 1024, \"testType\": \"AFT\", \"tests\": []}]}]\n",
               f);
    return std::fclose(f) == 0;
}

// Writes an ACVP vector set of `tests` CAVS-sized tests in one group: kdf-components for the
// PRFs, TLS-v1.3 for the key schedule.
inline bool write_vector_set(const std::string& path, bench_kind kind, long tests) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        return false;
    }
    if (is_tls13(kind)) {
        return write_tls13_vector_set(f, kind, tests);
    }
    const char* version = kind == bench_kind::md5_sha1 ? "v1.0/1.1" : "v1.2";
    const char* hash = kind == bench_kind::md5_sha1 ? "SHA-1"
                       : kind == bench_kind::sha256 ? "SHA2-256"
                       : kind == bench_kind::sha384 ? "SHA2-384"
                                                    : "SHA2-512";
    std::fprintf(f,
                 "[{\"acvVersion\": \"1.0\"}, {\"vsId\": 1, \"algorithm\": \"kdf-components\", "
                 "\"mode\": \"tls\", \"revision\": \"1.0\", \"testGroups\": [{\"tgId\": 1, "
                 "\"tlsVersion\": \"%s\", \"hashAlg\": \"%s\", \"preMasterSecretLength\": 384, "
                 "\"keyBlockLength\": %d, \"testType\": \"AFT\", \"tests\": [",
                 version, hash, key_block_bytes(kind) * 8);
    hex_source source;
    for (long t = 0; t < tests; ++t) {
        std::fprintf(f,
                     "%s\n{\"tcId\": %ld, \"preMasterSecret\": \"%s\", \"clientHelloRandom\": "
                     "\"%s\", \"serverHelloRandom\": \"%s\", \"clientRandom\": \"%s\", "
                     "\"serverRandom\": \"%s\"}",
                     t == 0 ? "" : ",", t + 1, source.hex(48).c_str(), source.hex(32).c_str(),
                     source.hex(32).c_str(), source.hex(32).c_str(), source.hex(32).c_str());
    }
    std::fputs("]}]}]\n", f);
    return std::fclose(f) == 0;
}

// Writes a kdf-components vector set of `tests` tests in NIST's layout (an indent of 2 a level,
// a member a line), about 577 bytes a test, as a production session's prompt.json is.
inline bool write_nist_vector_set(const std::string& path, long tests) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        return false;
    }
    std::fputs("[\n  {\n    \"acvVersion\": \"1.0\"\n  },\n  {\n    \"vsId\": 1,\n"
               "    \"algorithm\": \"kdf-components\",\n    \"mode\": \"tls\",\n"
               "    \"revision\": \"1.0\",\n    \"isSample\": false,\n    \"testGroups\": [\n"
               "      {\n        \"tgId\": 1,\n        \"tlsVersion\": \"v1.2\",\n"
               "        \"hashAlg\": \"SHA2-256\",\n        \"preMasterSecretLength\": 384,\n"
               "        \"keyBlockLength\": 1024,\n        \"testType\": \"AFT\",\n"
               "        \"tests\": [",
               f);
    hex_source source;
    for (long t = 0; t < tests; ++t) {
        std::fprintf(f,
                     "%s\n          {\n            \"tcId\": %ld,\n"
                     "            \"preMasterSecret\": \"%s\",\n"
                     "            \"clientHelloRandom\": \"%s\",\n"
                     "            \"serverHelloRandom\": \"%s\",\n"
                     "            \"clientRandom\": \"%s\",\n"
                     "            \"serverRandom\": \"%s\"\n          }",
                     t == 0 ? "" : ",", t + 1, source.hex(48).c_str(), source.hex(32).c_str(),
                     source.hex(32).c_str(), source.hex(32).c_str(), source.hex(32).c_str());
    }
    std::fputs("\n        ]\n      }\n    ]\n  }\n]\n", f);
    return std::fclose(f) == 0;
}
