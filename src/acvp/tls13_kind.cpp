// TLS-v1.3/KDF/RFC8446: the TLS 1.3 key schedule's eight secrets from a psk, a (EC)DHE secret and
// four randoms that stand in for the handshake messages.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "acvp/vector_set_kind.h"
#include "acvpjson/acvp_names.h"
#include "crypto/error_dump.h"
#include "crypto/probes.h"
#include "crypto/tls13_kdf.h"
#include "reading/tls13_prompts.h"

namespace {

// The reader's hashes are the library's, in its order.
static_assert(tls13_hash_count == tls13_hmac_names.size());

enum stage : std::size_t { early, handshake, master };

// The transcripts, each one message longer than the one before: CH, CH||SH, CH||SH||SF,
// CH||SH||SF||CF.
constexpr std::array<tls13_value, 4> transcript_order = {hello_client, hello_server,
                                                         finished_server, finished_client};

struct output {
    const char* label;
    stage secret;
    std::size_t messages; // how many of transcript_order it hashes
};

// In the order of tls13_output_names, the response's.
constexpr std::array<output, tls13_output_names.size()> schedule = {{
    {"c e traffic", early, 1},
    {"e exp master", early, 1},
    {"c hs traffic", handshake, 2},
    {"s hs traffic", handshake, 2},
    {"c ap traffic", master, 3},
    {"s ap traffic", master, 3},
    {"exp master", master, 3},
    {"res master", master, 4},
}};

// What RFC 8446 puts in place of a secret the mode does not use.
constexpr std::array<unsigned char, tls13_max_hash_len> zeros{};

bool uses(running_mode mode, tls13_value v) {
    return v == psk ? uses_psk(mode) : uses_dhe(mode);
}

constexpr char schedule_derivation[] = "TLS 1.3 key schedule";

// A test's values: the secrets (for the mode's use) and the messages in transcript order.
struct schedule_values {
    byte_span psk;
    byte_span dhe;
    std::array<byte_span, transcript_order.size()> messages;
};

// The eight secrets of one test into `out`, one after another: null, or the step the library
// refused.
const char* derive_schedule(const fips_run& run, tls13_hash hash, running_mode mode,
                            const schedule_values& v, unsigned char* out, approval* said) {
    const std::size_t len = hash_info(hash).len;
    const byte_span no_secret{zeros.data(), len};
    std::array<std::array<unsigned char, tls13_max_hash_len>, 3> stages{};
    std::array<std::array<unsigned char, tls13_max_hash_len>, transcript_order.size()> hashes{};
    if (!tls13_extract(run.tls13, hash, uses(mode, psk) ? v.psk : no_secret, std::nullopt,
                       stages[early].data(), said) ||
        !tls13_extract(run.tls13, hash, uses(mode, dhe) ? v.dhe : no_secret,
                       byte_span{stages[early].data(), len}, stages[handshake].data(), said) ||
        !tls13_extract(run.tls13, hash, no_secret, byte_span{stages[handshake].data(), len},
                       stages[master].data(), said)) {
        return "extract of a stage's secret";
    }
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        if (!transcript_hash(run.tls13, hash, std::span(v.messages).first(i + 1),
                             hashes[i].data())) {
            return "hash of a transcript";
        }
    }
    for (std::size_t i = 0; i < schedule.size(); ++i) {
        const output& o = schedule[i];
        if (!tls13_expand(run.tls13, hash, {stages[o.secret].data(), len}, o.label,
                          {hashes[o.messages - 1].data(), len}, out + i * len, said)) {
            return "expand of a traffic or master secret";
        }
    }
    return nullptr;
}

bool answer_test(const fips_run& run, const acvp_group& group, const test_values& test,
                 unsigned char* out, const test_place& at) {
    const auto hash = static_cast<tls13_hash>(group.hash);
    const auto mode = static_cast<running_mode>(group.variant);
    schedule_values v{test[psk], test[dhe], {}};
    for (std::size_t i = 0; i < v.messages.size(); ++i) {
        v.messages[i] = test[transcript_order[i]];
    }
    if (const char* step = derive_schedule(run, hash, mode, v, out, at.said)) {
        report_refused(at, schedule_derivation);
        report_tls13_failure(hash, step, at.log);
        return false;
    }
    return true;
}

// ACVP registers the TLS 1.3 schedule only on the hashes of TLS 1.3's cipher suites.
constexpr std::array<tls13_hash, 2> registered_hashes = {tls13_hash::sha2_256,
                                                         tls13_hash::sha2_384};
// In the order of NIST's sample registrations.
constexpr std::array<running_mode, 3> registered_modes = {dhe_only, psk_only, psk_dhe};

// How the module takes a whole test of the mode on the hash, as its tests derive.
probed serves_mode(const fips_run& run, tls13_hash hash, running_mode mode) {
    static constexpr std::array<unsigned char, tls13_max_hash_len> secret = {0x5a, 0xa5, 0x3c};
    static constexpr std::array<unsigned char, 32> message = {0xc3, 0x96, 0x69};
    const byte_span secret_span{secret.data(), hash_info(hash).len};
    const byte_span message_span{message.data(), message.size()};
    const schedule_values v{
        secret_span, secret_span, {message_span, message_span, message_span, message_span}};
    std::array<unsigned char, schedule.size() * tls13_max_hash_len> out{};
    approval said = approval::approved;
    const bool derived = derive_schedule(run, hash, mode, v, out.data(), &said) == nullptr;
    forget_library_errors();
    return !derived                         ? probed::refused
           : said == approval::not_approved ? probed::marked
                                            : probed::served;
}

json_value capability(const fips_run& run, std::vector<std::string>& notes, json_allocator& alloc) {
    const json_build b{alloc};
    std::vector<tls13_hash> served;
    json_value hashes(rapidjson::kArrayType);
    for (const tls13_hash h : registered_hashes) {
        if (const probed p = probe_tls13(run, h); p == probed::served) {
            served.push_back(h);
            b.push(hashes, hash_info(h).name);
        } else {
            notes.push_back(std::string("TLS-v1.3/KDF/RFC8446: hmacAlg ") + hash_info(h).name +
                            " left out: " + left_out_because(p, "key schedule"));
        }
    }
    // A mode is registered with every hash: each is probed on each.
    json_value modes(rapidjson::kArrayType);
    for (const running_mode m : registered_modes) {
        probed p = probed::served;
        const auto refused = std::find_if(served.begin(), served.end(), [&](tls13_hash h) {
            p = serves_mode(run, h, m);
            return p != probed::served;
        });
        if (refused == served.end()) {
            b.push(modes, running_mode_names[m]);
        } else {
            notes.push_back(std::string("TLS-v1.3/KDF/RFC8446: runningMode ") +
                            running_mode_names[m] + " left out: the FIPS provider's key schedule " +
                            (p == probed::marked ? "marks it not approved" : "refused it") +
                            " on " + hash_info(*refused).name);
        }
    }
    if (hashes.Empty() || modes.Empty()) {
        return {};
    }
    json_value c(rapidjson::kObjectType);
    b.add(c, "algorithm", tls13_key_schedule_name.algorithm);
    b.add(c, "mode", tls13_key_schedule_name.mode);
    b.add(c, "revision", tls13_key_schedule_name.revision);
    b.add(c, "hmacAlg", std::move(hashes));
    b.add(c, "runningMode", std::move(modes));
    return c;
}

} // namespace

extern const prompt_kind tls13_key_schedule_prompt;

extern const acvp_kind tls13_key_schedule_kind = {
    &tls13_key_schedule_prompt,
    schedule_derivation,
    answer_test,
    capability,
};
