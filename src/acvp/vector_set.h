// ACVP vector sets for the TLS KDFs, read from JSON and checked before anything is derived.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "crypto/tls_prf.h"

using ordered_json = nlohmann::ordered_json;
using byte_string = std::vector<unsigned char>;

// A fault in a JSON file: where it is, as a JSON Pointer ("" for the file as a whole), and what.
struct acvp_error : std::runtime_error {
    acvp_error(std::string where, const std::string& what)
        : std::runtime_error(what), pointer(std::move(where)) {}
    std::string pointer;
};

// Runs `read` for the element at `i` of the array `key`; a fault it reports gets the element's
// place put in front of its pointer. The pointer is built only when there is a fault.
template <class Read> auto in_element(const char* key, std::size_t i, Read&& read) {
    try {
        return read();
    } catch (acvp_error& e) {
        e.pointer.insert(0, std::string("/") + key + "/" + std::to_string(i));
        throw;
    }
}

// A vector set found in a file: its place and its object.
struct located_set {
    std::string pointer;        // "" for a bare vector set, else "/N"
    std::size_t index = 0;      // N
    const ordered_json* object; // in the parsed file
};

// Parses a file's text: a bare vector set, or an array in which every object with vsId and
// testGroups is one. Throws acvp_error when it is not JSON or holds no vector set.
ordered_json parse_vector_set_file(const std::string& text);
std::vector<located_set> find_vector_sets(const ordered_json& file);

enum class acvp_kdf { tls_components, extended_master_secret };

// A value's bytes: where they stand in their group's store.
struct stored_bytes {
    std::size_t offset = 0;
    std::size_t len = 0;
};

struct acvp_test {
    std::int64_t tc_id = 0;
    stored_bytes pre_master_secret;
    stored_bytes client_hello_random; // TLS components: the master secret's seed
    stored_bytes server_hello_random;
    stored_bytes session_hash; // extended master secret: the master secret's seed
    stored_bytes client_random;
    stored_bytes server_random;
};

struct acvp_group {
    std::int64_t tg_id = 0;
    prf_digest digest = prf_digest::sha256;
    std::size_t key_block_len = 0; // bytes
    std::vector<acvp_test> tests;
    byte_string bytes; // every value of the group's tests, one after another

    byte_span span(stored_bytes b) const { return {bytes.data() + b.offset, b.len}; }
};

struct acvp_vector_set {
    std::int64_t vs_id = 0;
    acvp_kdf kdf = acvp_kdf::tls_components;
    std::vector<acvp_group> groups;
};

// Checks a vector set of a request and takes its values; throws acvp_error on the first fault.
// Keys it does not know are ignored.
acvp_vector_set read_vector_set(const located_set& set);

// Field access that names the field's JSON Pointer when it is missing or of another type.
std::int64_t integer_field(const ordered_json& object, const char* key, std::string_view at);
const std::string& string_field(const ordered_json& object, const char* key, std::string_view at);
const ordered_json& array_field(const ordered_json& object, const char* key, std::string_view at);
