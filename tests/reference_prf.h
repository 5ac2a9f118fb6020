// The TLS PRF written from its RFC definition (RFC 2246 section 5, RFC 5246 section 5) on plain
// HMAC, to check the tool against a computation that shares none of its code.
#pragma once

#include <string>
#include <vector>

using byte_string = std::vector<unsigned char>;

enum class test_prf { md5_sha1, sha256, sha384, sha512 };

// HMAC and a plain digest by the library's name of the hash, in a context of the tests' own.
void hmac(const char* digest, const byte_string& key, const byte_string& data, byte_string& out);
byte_string reference_digest(const char* digest, const byte_string& data);

byte_string reference_prf(test_prf hash, const byte_string& secret, const std::string& label,
                          const byte_string& seed, size_t length);

byte_string from_hex(const std::string& hex);
std::string to_hex(const byte_string& bytes);

// The inputs of one case, as hex digits.
struct case_values {
    std::string pre_master_secret, server_hello_random, client_hello_random, server_random,
        client_random;
};

// The case's lines as a request holds them (LF endings, ending with the blank line).
std::string case_request(const case_values& v, const std::string& count = "0");

// Lines without the blank line that ends them: a case as far as its client_random line.
inline std::string open_case(const std::string& lines) {
    return lines.substr(0, lines.size() - 1);
}

// The "master_secret" and "key_block" lines the response must carry for the case.
std::string case_results(test_prf hash, const case_values& v, size_t key_block_len);

// The case as the response must hold it: its lines with the results after client_random.
std::string case_response(test_prf hash, const case_values& v, size_t key_block_len,
                          const std::string& count = "0");
