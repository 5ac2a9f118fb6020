/*
 * Derives the eight TLS 1.3 secrets from HMAC and a digest alone. The schedule chains three
 * extract steps, early, handshake and master, the second and third salted by a value derived from
 * the stage before. Each returned secret is then derived from one of these stages and the hash of
 * the messages up to some point. The hkdf struct ties a digest name to its output size, and its
 * derive_secret goes through expand_label to expand.
 */
#include "reference_tls13.h"

#include <string>

namespace {

byte_string operator+(byte_string a, const byte_string& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct hkdf {
    const char* digest;
    size_t len; // Hash.length

    byte_string extract(const byte_string& salt, const byte_string& ikm) const {
        byte_string prk;
        hmac(digest, salt, ikm, prk);
        return prk;
    }

    // T(i) = HMAC(PRK, T(i-1) | info | i), the output their concatenation.
    byte_string expand(const byte_string& prk, const byte_string& info, size_t length) const {
        // t starts empty, so the first block covers only info and the byte 1. The counter is one
        // byte, which limits length to 255 blocks; the schedule asks for len bytes, a single
        // block.
        byte_string out;
        byte_string t;
        for (unsigned char i = 1; out.size() < length; ++i) {
            hmac(digest, prk, t + info + byte_string{i}, t);
            out = out + t;
        }
        out.resize(length);
        return out;
    }

    byte_string expand_label(const byte_string& secret, const std::string& label,
                             const byte_string& context, size_t length) const {
        const std::string full = "tls13 " + label;
        // For a 32-byte secret labelled "c hs traffic" info begins 00 20 12: the length in two
        // bytes, then 18, the size of the label with its prefix. The prefixed label and the
        // context must each stay within 255 bytes to fit their length byte.
        byte_string info = {static_cast<unsigned char>(length >> 8),
                            static_cast<unsigned char>(length & 0xff),
                            static_cast<unsigned char>(full.size())};
        info.insert(info.end(), full.begin(), full.end());
        info.push_back(static_cast<unsigned char>(context.size()));
        return expand(secret, info + context, length);
    }

    byte_string derive_secret(const byte_string& secret, const std::string& label,
                              const byte_string& messages) const {
        return expand_label(secret, label, reference_digest(digest, messages), len);
    }
};

} // namespace

std::array<byte_string, 8> reference_tls13_schedule(const char* digest, const tls13_inputs& in) {
    // The digest of no data serves to find the hash length, 32 for SHA256.
    const hkdf h{digest, reference_digest(digest, {}).size()};
    const byte_string zeros(h.len, 0);
    // An absent psk or dhe is replaced by len zero bytes, so the chain keeps the same steps in
    // each mode.
    const byte_string early = h.extract(zeros, in.psk.value_or(zeros));
    const byte_string handshake =
        h.extract(h.derive_secret(early, "derived", {}), in.dhe.value_or(zeros));
    const byte_string master = h.extract(h.derive_secret(handshake, "derived", {}), zeros);
    const byte_string ch = in.hello_client;
    const byte_string ch_sh = ch + in.hello_server;
    const byte_string ch_sf = ch_sh + in.finished_server;
    return {
        h.derive_secret(early, "c e traffic", ch),
        h.derive_secret(early, "e exp master", ch),
        h.derive_secret(handshake, "c hs traffic", ch_sh),
        h.derive_secret(handshake, "s hs traffic", ch_sh),
        h.derive_secret(master, "c ap traffic", ch_sf),
        h.derive_secret(master, "s ap traffic", ch_sf),
        h.derive_secret(master, "exp master", ch_sf),
        h.derive_secret(master, "res master", ch_sf + in.finished_client),
    };
}
