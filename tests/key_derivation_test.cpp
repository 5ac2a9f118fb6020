// Master secret and key block lines, checked against the NIST sample answers and against the
// RFC's PRF computed independently.
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "fips_config.h"
#include "reference_prf.h"
#include "tool_runner.h"

namespace {

// Sits ahead of the first header in the requests here; the expected responses begin with the same
// text, so the tool must copy it through unchanged.
const std::string preamble = "# TLS KDF\n\n";

// `bytes` counts repeats, so it equals the byte length only when `pair` is two hex digits:
// repeat_hex("a5", 48) gives 96 digits, a 384-bit secret.
std::string repeat_hex(const std::string& pair, size_t bytes) {
    std::string out;
    for (size_t i = 0; i < bytes; ++i) {
        out += pair;
    }
    return out;
}

// Order matters in this positional list: pre-master secret, server hello random, client hello
// random, server random, client random. Each value repeats a different byte, so a mix-up of two
// fields changes the derived output.
const case_values typical = {
    repeat_hex("a5", 48), repeat_hex("01", 32), repeat_hex("02", 32),
    repeat_hex("03", 32), repeat_hex("04", 32),
};

// `version` brings its own brackets. Both lengths are in bits, while repeat_hex and case_response
// count bytes.
std::string group(const std::string& version, int pms_bits, int key_block_bits) {
    return version + "\n[pre-master secret length = " + std::to_string(pms_bits) +
           "]\n[key block length = " + std::to_string(key_block_bits) + "]\n\n";
}

// One sample; `values` is keyed by the names as the file spells them, inputs and expected answers
// together.
struct nist_case {
    std::string version;
    int pms_bits = 0;
    int key_block_bits = 0;
    std::map<std::string, std::string> values;
};

// The sample file: a "[version] pms_bits=N key_block_bits=M" line, then "name = hex" lines.
std::vector<nist_case> nist_samples() {
    // A file that does not open yields no lines and so an empty vector, which the caller's check
    // for three samples catches.
    std::ifstream in(TEST_DATA_DIR "/nist-sp800-135-tls.txt");
    std::vector<nist_case> out;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("[")) {
            nist_case c;
            const size_t close = line.find(']');
            c.version = line.substr(0, close + 1);
            // Scanning starts just past the bracket, so digits in the version are not taken for
            // lengths. A field that does not match keeps its initial 0.
            std::sscanf(line.c_str() + close + 1, " pms_bits=%d key_block_bits=%d", &c.pms_bits,
                        &c.key_block_bits);
            out.push_back(c);
        } else if (const size_t eq = line.find(" = "); eq != std::string::npos && !out.empty()) {
            // The 3 skips the " = " itself. Value lines ahead of the first header are dropped,
            // since there is no sample yet to hold them.
            out.back().values[line.substr(0, eq)] = line.substr(eq + 3);
        }
    }
    return out;
}

TEST(KeyDerivation, NistSampleOfEachPrfKind) {
    std::vector<nist_case> samples = nist_samples();
    ASSERT_EQ(samples.size(), 3U);
    ASSERT_EQ(samples[0].version, "[TLS 1.0/1.1]");
    // A TLS 1.2 group that names SHA-1 runs the TLS 1.0/1.1 PRF.
    samples.push_back(samples[0]);
    // Only the header changes: the copy keeps the first sample's inputs and answers, so the tool
    // must give the same results under either name.
    samples.back().version = "[TLS 1.2, SHA-1]";
    for (const nist_case& s : samples) {
        SCOPED_TRACE(s.version);
        // A mutable copy, because operator[] does not work on a const map. A name absent from the
        // sample reads as an empty string.
        auto v = s.values;
        const case_values in{v["pre_master_secret"], v["serverHello_random"],
                             v["clientHello_random"], v["server_random"], v["client_random"]};
        const scratch_dir dir;
        dir.write("req/kdf.req",
                  preamble + group(s.version, s.pms_bits, s.key_block_bits) + case_request(in));
        // Makes the rsp folder exist before the run. The command names no response file, and the
        // answer to req/kdf.req is then read from rsp/kdf.rsp.
        dir.write("rsp/.keep", "");
        const tool_run r = run_tool(dir.path(), {"-f", "req/kdf.req"});
        EXPECT_EQ(r.status, 0);
        // A refused request prints a line that starts with this mark, as the refusal test below
        // expects.
        EXPECT_EQ(r.out.find(">>>"), std::string::npos) << r.out;
        // Result lines end in CR LF, while the copied request lines and the blank line closing the
        // case end in LF alone.
        const std::string results =
            "master_secret = " + v["master_secret"] + "\r\nkey_block = " + v["key_block"] + "\r\n";
        EXPECT_EQ(dir.read("rsp/kdf.rsp"), preamble +
                                               group(s.version, s.pms_bits, s.key_block_bits) +
                                               open_case(case_request(in)) + results + "\n");
    }
}

struct derivation_case {
    const char* name;
    const char* version;
    // Picks the reference PRF independently of the header text, which is how the SHA-1 header can
    // be paired with md5_sha1.
    test_prf hash;
    int pms_bits;
    int key_block_bits;
    case_values values;
};

TEST(KeyDerivation, MatchesTheRfcPrf) {
    case_values swapped = typical;
    // These two randoms seed only the key block, so the swap leaves the master secret as it was
    // and must change the key block.
    std::swap(swapped.server_random, swapped.client_random);
    // Lengths are chosen for the PRF's edges. The odd secret has 24 + 1 + 24 = 49 bytes (392
    // bits), so each half takes 25 and both hold 5c. A key block of 832 bits is 104 bytes: three
    // SHA-256 blocks of 32 and 8 bytes of a fourth.
    const derivation_case cases[] = {
        {"typical TLS 1.0/1.1", "[TLS 1.0/1.1]", test_prf::md5_sha1, 384, 832, typical},
        {"odd pre-master length: halves share the middle byte",
         "[TLS 1.0/1.1]",
         test_prf::md5_sha1,
         392,
         832,
         {repeat_hex("11", 24) + "5c" + repeat_hex("22", 24), typical.server_hello_random,
          typical.client_hello_random, typical.server_random, typical.client_random}},
        {"256-byte pre-master secret",
         "[TLS 1.2, SHA-256]",
         test_prf::sha256,
         2048,
         1024,
         {repeat_hex("7e", 256), typical.server_hello_random, typical.client_hello_random,
          typical.server_random, typical.client_random}},
        {"256-byte pre-master secret, MD5+SHA-1",
         "[TLS 1.0/1.1]",
         test_prf::md5_sha1,
         2048,
         832,
         {repeat_hex("7e", 255) + "01", typical.server_hello_random, typical.client_hello_random,
          typical.server_random, typical.client_random}},
        {"TLS 1.2 with SHA-1 is the TLS 1.0/1.1 PRF", "[TLS 1.2, SHA-1]", test_prf::md5_sha1, 384,
         832, typical},
        {"partial last HMAC block", "[TLS 1.2, SHA-256]", test_prf::sha256, 384, 832, typical},
        {"SHA-384", "[TLS 1.2, SHA-384]", test_prf::sha384, 384, 1024, typical},
        {"SHA-384, partial block", "[TLS 1.2, SHA-384]", test_prf::sha384, 384, 8, typical},
        {"empty randoms",
         "[TLS 1.2, SHA-256]",
         test_prf::sha256,
         384,
         1024,
         {typical.pre_master_secret, "", "", "", ""}},
        {"empty randoms, MD5+SHA-1",
         "[TLS 1.0/1.1]",
         test_prf::md5_sha1,
         384,
         832,
         {typical.pre_master_secret, "", "", "", ""}},
        {"server and client random swapped", "[TLS 1.0/1.1]", test_prf::md5_sha1, 384, 832,
         swapped},
        {"randoms of different lengths, odd digit count",
         "[TLS 1.2, SHA-256]",
         test_prf::sha256,
         384,
         1024,
         {typical.pre_master_secret, "abc", repeat_hex("9d", 100), repeat_hex("e0", 7),
          "1" + repeat_hex("f1", 64)}},
    };
    for (const derivation_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string head = preamble + group(c.version, c.pms_bits, c.key_block_bits);
        const scratch_dir dir;
        // Two cases with the same values under one group header: the second must give the same
        // answers, so nothing left over from the first may affect it.
        dir.write("k.req", head + case_request(c.values) + case_request(c.values, "1"));
        const tool_run r = run_tool(dir.path(), {"-f", "k.req", "k.rsp"});
        EXPECT_EQ(r.out.find(">>>"), std::string::npos) << r.out;
        // The reference takes bytes: 832 bits become 104, and the shortest row's 8 bits become 1.
        const auto kb_len = static_cast<size_t>(c.key_block_bits / 8);
        EXPECT_EQ(dir.read("k.rsp"), head + case_response(c.hash, c.values, kb_len) +
                                         case_response(c.hash, c.values, kb_len, "1"));
    }
}

// Without length headers the secret and key block are 0 bytes long, yet the case is still
// answered: a master secret is derived from the empty secret.
TEST(KeyDerivation, CaseRightAfterAVersionHeaderHasEmptySecretAndKeyBlock) {
    const scratch_dir dir;
    const case_values empty_secret{"", typical.server_hello_random, typical.client_hello_random,
                                   typical.server_random, typical.client_random};
    // The first element fixes the list's type as a pair; the second is plain braces converted to
    // it.
    for (const auto& [version, hash] : {std::pair{"[TLS 1.0/1.1]", test_prf::md5_sha1},
                                        {"[TLS 1.2, SHA-256]", test_prf::sha256}}) {
        SCOPED_TRACE(version);
        dir.write("k.req", preamble + version + "\n" + case_request(empty_secret));
        const tool_run r = run_tool(dir.path(), {"-f", "k.req", "k.rsp"});
        EXPECT_EQ(r.out.find(">>>"), std::string::npos) << r.out;
        const std::string rsp = dir.read("k.rsp");
        // The key_block line must appear even with no digits after it.
        EXPECT_TRUE(rsp.ends_with("\r\nkey_block = \r\n\n")) << rsp;
        EXPECT_EQ(rsp, preamble + version + "\n" + case_response(hash, empty_secret, 0));
    }
}

struct refusal_case {
    const char* name;
    std::string head;
    case_values values;
    // Standard output just before the closing "Processing failed" line.
    std::string message;
    std::string err; // the start of standard error
};

TEST(KeyDerivation, RefusedCasesKeepTheirInputLinesAndGetNoResults) {
    case_values oversized = typical;
    // The refusal falls on the key block step: "key expansion" is 13 bytes, and 13 + 600 + 600 =
    // 1213, the figure in the expected message. The master secret step uses the short hello
    // randoms and stays under the limit.
    oversized.server_random = repeat_hex("aa", 600); // label and seeds exceed 1024 bytes
    oversized.client_random = repeat_hex("bb", 600);
    const refusal_case cases[] = {
        {"no version header",
         preamble,
         {"", typical.server_hello_random, typical.client_hello_random, typical.server_random,
          typical.client_random},
         "bad tls version 0\n",
         ""},
        {"SHA-512", preamble + group("[TLS 1.2, SHA-512]", 384, 832), typical, "bad shabits 512\n",
         ""},
        // The library gives no reason for this refusal; the tool says what was asked.
        {"seed over the library's limit", preamble + group("[TLS 1.2, SHA-256]", 384, 832),
         oversized, "Key derivation failed\n",
         "The library's TLS PRF (SHA256) refused a 48-byte secret, 1213 bytes of label and seed "
         "and 104 bytes of output without giving a reason; it takes at most 1024 bytes of label "
         "and seed\n"},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.name);
        // OpenSSL 3.0's provider refuses label and seed beyond 1024 bytes; 3.5's takes them.
        if (c.values.server_random == oversized.server_random && !module_refuses_long_prf_seeds()) {
            // Only the oversized row has this server_random, so the other refusals are tested
            // whatever the module accepts.
            continue;
        }
        const scratch_dir dir;
        const std::string request = c.head + case_request(c.values);
        dir.write("k.req", request);
        const tool_run r = run_tool(dir.path(), {"-f", "k.req", "k.rsp"});
        EXPECT_EQ(r.status, 1);
        // Compared in full, so an empty `err` means nothing at all may be printed there.
        EXPECT_EQ(r.err, c.err);
        // The case's lines up to client_random are written; nothing after them.
        EXPECT_EQ(dir.read("k.rsp"), open_case(request));
        const std::string tail = c.message + ">>> Processing failed for: k.req <<<\n";
        // Stops the test before the subtraction below could wrap around on output shorter than the
        // tail. Only the end is compared, as other output may come first.
        ASSERT_GE(r.out.size(), tail.size());
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    }
}

} // namespace
