/*
 * Turns the hex inputs of a case into the request text and the response text expected for it. Case
 * values are decoded to bytes, run through the PRF once for the master secret and again, keyed
 * with that result, for the key block, then printed as lower-case hex. The PRF rests on one P_hash
 * loop over HMAC, run once for the SHA-2 choices and twice, with the outputs XORed, for md5_sha1.
 * Hashing goes through one lazily built OpenSSL context shared by the whole process, and failures
 * there surface as std::runtime_error.
 */
#include "reference_prf.h"

#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/provider.h>

namespace {

// A library context of the test's own with the default provider, whatever the environment
// configures for the default one.
class reference_context {
public:
    reference_context() : ctx_(OSSL_LIB_CTX_new()) {
        // A failed context allocation leaves the provider null too, so the one check below covers
        // both failures.
        provider_ = ctx_ != nullptr ? OSSL_PROVIDER_load(ctx_, "default") : nullptr;
        if (provider_ == nullptr) {
            throw std::runtime_error("no default provider for the reference PRF");
        }
    }
    // The destructor frees both raw handles, so a copy would free them twice.
    reference_context(const reference_context&) = delete;
    reference_context& operator=(const reference_context&) = delete;
    ~reference_context() {
        // The provider was loaded into ctx_, so it is unloaded before that context is freed.
        OSSL_PROVIDER_unload(provider_);
        OSSL_LIB_CTX_free(ctx_);
    }
    OSSL_LIB_CTX* get() const { return ctx_; }

private:
    OSSL_LIB_CTX* ctx_;
    OSSL_PROVIDER* provider_;
};

OSSL_LIB_CTX* reference_ctx() {
    // Built on the first call, with initialisation guarded by the language; if the constructor
    // throws, the next call tries again.
    static const reference_context ctx;
    return ctx.get();
}

} // namespace

// The MAC goes to a local block and reaches out only at the end, so out may be the same object as
// data. p_hash relies on this.
void hmac(const char* digest, const byte_string& key, const byte_string& data, byte_string& out) {
    unsigned char block[EVP_MAX_MD_SIZE];
    size_t len = 0;
    // An empty key still needs a valid pointer.
    const unsigned char none = 0;
    if (EVP_Q_mac(reference_ctx(), "HMAC", nullptr, digest, nullptr,
                  key.empty() ? &none : key.data(), key.size(), data.data(), data.size(), block,
                  sizeof block, &len) == nullptr) {
        throw std::runtime_error(std::string("HMAC failed for ") + digest);
    }
    out.assign(block, block + len);
}

byte_string reference_digest(const char* digest, const byte_string& data) {
    unsigned char block[EVP_MAX_MD_SIZE];
    size_t len = 0;
    if (EVP_Q_digest(reference_ctx(), digest, nullptr, data.data(), data.size(), block, &len) !=
        1) {
        throw std::runtime_error(std::string("digest failed for ") + digest);
    }
    return {block, block + len};
}

namespace {

// P_hash: A(0) = seed, A(i) = HMAC(secret, A(i-1)); output HMAC(secret, A(i) + seed), i = 1...
byte_string p_hash(const char* digest, const byte_string& secret, const byte_string& seed,
                   size_t length) {
    byte_string out;
    byte_string a = seed;
    byte_string block;
    // Whole blocks are appended until there are enough: 48 bytes of SHA256 take two rounds (64
    // bytes), and the resize drops the last 16. A length of 0 skips the loop and gives an empty
    // result.
    while (out.size() < length) {
        // Advances A(i) in place; it must come before the output HMAC, since A(0) itself is never
        // used for output.
        hmac(digest, secret, a, a);
        byte_string input = a;
        input.insert(input.end(), seed.begin(), seed.end());
        hmac(digest, secret, input, block);
        out.insert(out.end(), block.begin(), block.end());
    }
    out.resize(length);
    return out;
}

} // namespace

byte_string reference_prf(test_prf hash, const byte_string& secret, const std::string& label,
                          const byte_string& seed, size_t length) {
    // The label goes in without a terminating null, directly followed by the seed.
    byte_string label_seed(label.begin(), label.end());
    label_seed.insert(label_seed.end(), seed.begin(), seed.end());
    switch (hash) {
    case test_prf::sha256:
        return p_hash("SHA256", secret, label_seed, length);
    case test_prf::sha384:
        return p_hash("SHA384", secret, label_seed, length);
    case test_prf::sha512:
        return p_hash("SHA512", secret, label_seed, length);
    case test_prf::md5_sha1:
        break;
    }
    // Halves of ceil(L/2) bytes each, sharing the middle byte when L is odd.
    const size_t half = (secret.size() + 1) / 2;
    const byte_string s1(secret.begin(), secret.begin() + static_cast<long>(half));
    const byte_string s2(secret.end() - static_cast<long>(half), secret.end());
    byte_string out = p_hash("MD5", s1, label_seed, length);
    const byte_string sha = p_hash("SHA1", s2, label_seed, length);
    // Both streams were already cut to length, so the differing block sizes of MD5 (16) and SHA1
    // (20) don't matter here.
    for (size_t i = 0; i < length; ++i) {
        out[i] ^= sha[i];
    }
    return out;
}

byte_string from_hex(const std::string& hex) {
    byte_string out;
    // An odd digit count gets a leading zero, so "abc" is read as 0a bc.
    const std::string even = hex.size() % 2 == 1 ? "0" + hex : hex;
    for (size_t i = 0; i < even.size(); i += 2) {
        out.push_back(static_cast<unsigned char>(std::stoi(even.substr(i, 2), nullptr, 16)));
    }
    return out;
}

std::string to_hex(const byte_string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes) {
        // High four bits first, so 0xa5 prints as "a5" and leading zeros are kept.
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

namespace {

byte_string concat(const std::string& a, const std::string& b) {
    byte_string out = from_hex(a);
    const byte_string tail = from_hex(b);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

std::string value_lines(const case_values& v) {
    return "pre_master_secret = " + v.pre_master_secret + "\n" +
           "serverHello_random = " + v.server_hello_random + "\n" +
           "clientHello_random = " + v.client_hello_random + "\n" +
           "server_random = " + v.server_random + "\n" + "client_random = " + v.client_random +
           "\n";
}

} // namespace

std::string case_request(const case_values& v, const std::string& count) {
    return "COUNT = " + count + "\n" + value_lines(v) + "\n";
}

std::string case_results(test_prf hash, const case_values& v, size_t key_block_len) {
    const byte_string master =
        reference_prf(hash, from_hex(v.pre_master_secret), "master secret",
                      concat(v.client_hello_random, v.server_hello_random), 48);
    const byte_string key_block = reference_prf(
        hash, master, "key expansion", concat(v.server_random, v.client_random), key_block_len);
    // The result lines end in CRLF, unlike the LF of the value lines, so a response mixes both
    // endings.
    return "master_secret = " + to_hex(master) + "\r\nkey_block = " + to_hex(key_block) + "\r\n";
}

std::string case_response(test_prf hash, const case_values& v, size_t key_block_len,
                          const std::string& count) {
    return "COUNT = " + count + "\n" + value_lines(v) + case_results(hash, v, key_block_len) + "\n";
}
