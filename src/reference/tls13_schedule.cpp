/*
 * Builds the TLS 1.3 secrets bottom up on HMAC: extract is one HMAC call, expand chains HMAC
 * blocks, the labelled expand packs its arguments into expand's info, and a derived secret passes
 * a transcript hash as the context. Three chained extracts give the stages, each after the first
 * salted from the one before, and the eight secrets are expanded from those stages.
 */
#include "reference/tls13_schedule.h"

#include <stdexcept>

namespace reference {

bytes hkdf_extract(hash h, bytes_view salt, bytes_view ikm) {
    // An empty salt keys HMAC as L zero bytes would: both are padded with zeros.
    return hmac(h, salt, {ikm});
}

bytes hkdf_expand(hash h, bytes_view prk, bytes_view info, std::size_t len) {
    // Past 255 blocks the one-byte counter would wrap (RFC 5869, section 2.3).
    if (len > 255 * hash_len(h)) {
        // For a 32-byte hash the limit is 8160 bytes, which itself is still allowed.
        throw std::invalid_argument("HKDF-Expand: a length beyond 255 times the hash's");
    }
    // T(i) = HMAC(PRK, T(i-1) | info | i); the output is T(1) | T(2) | ... cut to len.
    bytes out;
    bytes t;
    for (unsigned char i = 1; out.size() < len; ++i) {
        const unsigned char counter[] = {i};
        // In the first round t is empty, so T(1) covers only info and the counter.
        t = hmac(h, prk, {t, info, counter});
        out.insert(out.end(), t.begin(), t.end());
    }
    // 42 bytes from a 32-byte hash take two blocks, 64 bytes, cut here to 42.
    out.resize(len);
    return out;
}

bytes hkdf_expand_label(hash h, bytes_view secret, std::string_view label, bytes_view context,
                        std::size_t len) {
    const std::string_view prefix = "tls13 ";
    // Each is a length-prefixed vector of RFC 8446 (section 7.1), its length one or two bytes.
    if (prefix.size() + label.size() > 255 || context.size() > 255 || len > 0xffff) {
        throw std::invalid_argument("HKDF-Expand-Label: a label, context or length beyond its "
                                    "field");
    }
    // The length goes high byte first: 32 is written as 0, 32. The label's length counts the
    // prefix, so "derived" gives 13.
    bytes info = {static_cast<unsigned char>(len >> 8), static_cast<unsigned char>(len),
                  static_cast<unsigned char>(prefix.size() + label.size())};
    info.insert(info.end(), prefix.begin(), prefix.end());
    info.insert(info.end(), label.begin(), label.end());
    // Written for an empty context too, as a single 0.
    info.push_back(static_cast<unsigned char>(context.size()));
    info.insert(info.end(), context.begin(), context.end());
    return hkdf_expand(h, secret, info, len);
}

bytes derive_secret(hash h, bytes_view secret, std::string_view label,
                    std::initializer_list<bytes_view> messages) {
    // With no messages the context is the hash of empty input, not an empty context.
    return hkdf_expand_label(h, secret, label, digest(h, messages), hash_len(h));
}

tls13_stages tls13_stage_secrets(hash h, bytes_view psk, bytes_view dhe) {
    const bytes zeros(hash_len(h));
    // The view returned may point into zeros, which must outlive its use.
    const auto or_zeros = [&](bytes_view v) { return v.empty() ? bytes_view(zeros) : v; };
    tls13_stages s;
    s.early = hkdf_extract(h, zeros, or_zeros(psk));
    s.handshake = hkdf_extract(h, derive_secret(h, s.early, "derived", {}), or_zeros(dhe));
    // No new secret enters at this stage, so zeros stand in as the input.
    s.master = hkdf_extract(h, derive_secret(h, s.handshake, "derived", {}), zeros);
    return s;
}

std::array<bytes, 8> tls13_secrets(hash h, bytes_view psk, bytes_view dhe, bytes_view client_hello,
                                   bytes_view server_hello, bytes_view server_finished,
                                   bytes_view client_finished) {
    const tls13_stages s = tls13_stage_secrets(h, psk, dhe);
    const bytes_view ch = client_hello;
    const bytes_view sh = server_hello;
    const bytes_view sf = server_finished;
    // The order is what callers index by; each secret's transcript must hold just the messages
    // listed with it.
    return {
        derive_secret(h, s.early, "c e traffic", {ch}),
        derive_secret(h, s.early, "e exp master", {ch}),
        derive_secret(h, s.handshake, "c hs traffic", {ch, sh}),
        derive_secret(h, s.handshake, "s hs traffic", {ch, sh}),
        derive_secret(h, s.master, "c ap traffic", {ch, sh, sf}),
        derive_secret(h, s.master, "s ap traffic", {ch, sh, sf}),
        derive_secret(h, s.master, "exp master", {ch, sh, sf}),
        derive_secret(h, s.master, "res master", {ch, sh, sf, client_finished}),
    };
}

} // namespace reference
