// Parameters of the current test group and values of the current case.
#pragma once

#include <memory>

inline constexpr int max_value_len = 2048;
inline constexpr int master_secret_len = 48;

struct tls_group {
    int tls_version = 0; // 10 for TLS 1.0/1.1, 12 for TLS 1.2, 0 before any version header
    int sha_bits = 0;    // 1 for TLS 1.0/1.1, else the N of "[TLS 1.2, SHA-N]"
    int pms_len = 0;     // bytes
    int key_block_len = 0;
    std::unique_ptr<unsigned char[]> key_block; // key_block_len bytes, made by its header
};

struct tls_case {
    // A value line of at most 2047 characters decodes to fewer than max_value_len bytes, so the
    // pre-master secret is decoded and kept here; its accepted length is the group's pms_len.
    unsigned char pre_master_secret[max_value_len];
    unsigned char server_hello_random[max_value_len];
    unsigned char client_hello_random[max_value_len];
    unsigned char server_random[max_value_len];
    unsigned char client_random[max_value_len];
    int server_hello_random_len = 0;
    int client_hello_random_len = 0;
    int server_random_len = 0;
    int client_random_len = 0;
    unsigned char master_secret[master_secret_len];
};
