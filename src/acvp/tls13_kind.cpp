// TLS-v1.3/KDF/RFC8446: the TLS 1.3 key schedule's eight secrets from a psk, a (EC)DHE secret and
// four randoms that stand in for the handshake messages.
#include <array>
#include <string>

#include "acvp/vector_set_kind.h"
#include "crypto/probes.h"
#include "crypto/tls13_kdf.h"
#include "reference/tls13_schedule.h"

namespace {

enum running_mode : int { psk_only, dhe_only, psk_dhe };
constexpr std::array<const char*, 3> mode_names = {"PSK", "DHE", "PSK-DHE"};

// The places of a test's values.
enum value : std::size_t {
    psk,
    dhe,
    hello_client,
    hello_server,
    finished_server,
    finished_client,
};

enum stage : std::size_t { early, handshake, master };

// The transcripts, each one message longer than the one before: CH, CH||SH, CH||SH||SF,
// CH||SH||SF||CF.
constexpr std::array<value, 4> transcript_order = {hello_client, hello_server, finished_server,
                                                   finished_client};

struct output {
    const char* name;
    const char* label;
    stage secret;
    std::size_t messages; // how many of transcript_order it hashes
};

constexpr std::array<output, 8> schedule = {{
    {"clientEarlyTrafficSecret", "c e traffic", early, 1},
    {"earlyExporterMasterSecret", "e exp master", early, 1},
    {"clientHandshakeTrafficSecret", "c hs traffic", handshake, 2},
    {"serverHandshakeTrafficSecret", "s hs traffic", handshake, 2},
    {"clientApplicationTrafficSecret", "c ap traffic", master, 3},
    {"serverApplicationTrafficSecret", "s ap traffic", master, 3},
    {"exporterMasterSecret", "exp master", master, 3},
    {"resumptionMasterSecret", "res master", master, 4},
}};

constexpr std::array<const char*, 8> output_names = [] {
    std::array<const char*, 8> names{};
    for (std::size_t i = 0; i < schedule.size(); ++i) {
        names[i] = schedule[i].name;
    }
    return names;
}();

// What RFC 8446 puts in place of a secret the mode does not use.
constexpr std::array<unsigned char, tls13_max_hash_len> zeros{};

bool uses(running_mode mode, value v) {
    return v == psk ? mode != dhe_only : mode != psk_only;
}

const std::array<const char*, tls13_hash_count> hash_names = [] {
    std::array<const char*, tls13_hash_count> names{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        names[i] = hash_info(static_cast<tls13_hash>(i)).name;
    }
    return names;
}();

void read_group(const ordered_json& g, acvp_group& group) {
    const std::string& name = string_field(g, "hmacAlg", "");
    const std::optional<tls13_hash> hash = tls13_hash_named(name);
    if (!hash) {
        throw acvp_error("/hmacAlg",
                         "unsupported hmacAlg " + quoted(name) + " (" + listed(hash_names) + ")");
    }
    group.hash = static_cast<int>(*hash);
    group.variant = static_cast<int>(choice_field(g, "runningMode", mode_names));
    group.output_lens.assign(schedule.size(), hash_info(*hash).len);
}

// psk or dhe: present and not empty where the mode uses it, else absent or empty.
stored_bytes read_secret(const ordered_json& t, const char* key, value v, acvp_group& group) {
    const auto mode = static_cast<running_mode>(group.variant);
    if (uses(mode, v)) {
        return nonempty_hex_field(t, key, group.bytes);
    }
    if (t.contains(key) && hex_field(t, key, group.bytes).len != 0) {
        throw acvp_error(std::string("/") + key,
                         std::string("not used in runningMode ") + mode_names[mode]);
    }
    return {};
}

void read_test(const ordered_json& t, acvp_group& group, acvp_test& test) {
    test.values[psk] = read_secret(t, "psk", psk, group);
    test.values[dhe] = read_secret(t, "dhe", dhe, group);
    test.values[hello_client] = nonempty_hex_field(t, "helloClientRandom", group.bytes);
    test.values[hello_server] = nonempty_hex_field(t, "helloServerRandom", group.bytes);
    test.values[finished_client] = nonempty_hex_field(t, "finishedClientRandom", group.bytes);
    test.values[finished_server] = nonempty_hex_field(t, "finishedServerRandom", group.bytes);
}

constexpr char schedule_derivation[] = "TLS 1.3 key schedule";

bool answer_test(const fips_run& run, const acvp_group& group, const acvp_test& test,
                 unsigned char* out, const test_place& at) {
    const auto hash = static_cast<tls13_hash>(group.hash);
    const auto mode = static_cast<running_mode>(group.variant);
    const std::size_t len = hash_info(hash).len;
    const byte_span no_secret{zeros.data(), len};
    const auto secret_or_zeros = [&](value v) {
        return uses(mode, v) ? group.value(test, v) : no_secret;
    };
    std::array<std::array<unsigned char, tls13_max_hash_len>, 3> stages{};
    std::array<std::array<unsigned char, tls13_max_hash_len>, transcript_order.size()> hashes{};
    std::array<byte_span, transcript_order.size()> messages{};
    for (std::size_t i = 0; i < messages.size(); ++i) {
        messages[i] = group.value(test, transcript_order[i]);
    }
    const auto refused = [&](const char* step) {
        report_refused(at, schedule_derivation);
        report_tls13_failure(hash, step);
        return false;
    };
    if (!tls13_extract(run.tls13, hash, secret_or_zeros(psk), std::nullopt, stages[early].data()) ||
        !tls13_extract(run.tls13, hash, secret_or_zeros(dhe), byte_span{stages[early].data(), len},
                       stages[handshake].data()) ||
        !tls13_extract(run.tls13, hash, no_secret, byte_span{stages[handshake].data(), len},
                       stages[master].data())) {
        return refused("extract of a stage's secret");
    }
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        if (!transcript_hash(run.tls13, hash, std::span(messages).first(i + 1), hashes[i].data())) {
            return refused("hash of a transcript");
        }
    }
    for (std::size_t i = 0; i < schedule.size(); ++i) {
        const output& o = schedule[i];
        if (!tls13_expand(run.tls13, hash, {stages[o.secret].data(), len}, o.label,
                          {hashes[o.messages - 1].data(), len}, out + i * len)) {
            return refused("expand of a traffic or master secret");
        }
    }
    return true;
}

// ACVP registers the TLS 1.3 schedule only on the hashes of TLS 1.3's cipher suites.
constexpr std::array<tls13_hash, 2> registered_hashes = {tls13_hash::sha2_256,
                                                         tls13_hash::sha2_384};
// As NIST's sample registrations list them.
constexpr std::array<const char*, 3> registered_modes = {"DHE", "PSK", "PSK-DHE"};
constexpr int tests_per_group = 25;

ordered_json capability(const fips_run& run, std::vector<std::string>& notes) {
    ordered_json hashes = ordered_json::array();
    for (const tls13_hash h : registered_hashes) {
        if (fips_serves_tls13(run, h)) {
            hashes.push_back(hash_info(h).name);
        } else {
            notes.push_back(std::string("TLS-v1.3/KDF/RFC8446: hmacAlg ") + hash_info(h).name +
                            " left out: the FIPS provider does not serve its key schedule");
        }
    }
    if (hashes.empty()) {
        return nullptr;
    }
    return {{"algorithm", "TLS-v1.3"},
            {"mode", "KDF"},
            {"revision", "RFC8446"},
            {"hmacAlg", std::move(hashes)},
            {"runningModes", registered_modes}};
}

void generate(const ordered_json& cap, set_draw& draw, generated_groups& out) {
    const std::vector<std::size_t> hashes = chosen_names(cap, "hmacAlg", hash_names);
    // NIST's samples spell the list runningModes; runningMode is read too.
    const char* modes_key = cap.contains("runningModes") ? "runningModes" : "runningMode";
    const std::vector<std::size_t> modes = chosen_names(cap, modes_key, mode_names);
    for (const std::size_t h : hashes) {
        const reference::hash ref = *reference::hash_named(hash_names[h]);
        for (const std::size_t m : modes) {
            const auto mode = static_cast<running_mode>(m);
            const std::int64_t tg_id = draw.next_tg_id++;
            ordered_json prompt = {{"tgId", tg_id},
                                   {"testType", "AFT"},
                                   {"tests", ordered_json::array()},
                                   {"hmacAlg", hash_names[h]},
                                   {"runningMode", mode_names[m]}};
            ordered_json expected = {{"tgId", tg_id}, {"tests", ordered_json::array()}};
            // Every value of a group has one length, as NIST's have.
            const std::size_t len = draw.between(32, 36);
            for (int i = 0; i < tests_per_group; ++i) {
                const std::int64_t tc_id = draw.next_tc_id++;
                const byte_string psk_value = uses(mode, psk) ? draw.bytes(len) : byte_string{};
                const byte_string dhe_value = uses(mode, dhe) ? draw.bytes(len) : byte_string{};
                const byte_string ch = draw.bytes(len);
                const byte_string sh = draw.bytes(len);
                const byte_string cf = draw.bytes(len);
                const byte_string sf = draw.bytes(len);
                ordered_json t = {{"tcId", tc_id}};
                if (uses(mode, psk)) {
                    t["psk"] = upper_hex(psk_value);
                }
                if (uses(mode, dhe)) {
                    t["dhe"] = upper_hex(dhe_value);
                }
                t["helloClientRandom"] = upper_hex(ch);
                t["helloServerRandom"] = upper_hex(sh);
                t["finishedClientRandom"] = upper_hex(cf);
                t["finishedServerRandom"] = upper_hex(sf);
                prompt["tests"].push_back(std::move(t));
                const std::array<reference::bytes, 8> secrets =
                    reference::tls13_secrets(ref, psk_value, dhe_value, ch, sh, sf, cf);
                ordered_json answers = {{"tcId", tc_id}};
                for (std::size_t k = 0; k < secrets.size(); ++k) {
                    answers[output_names[k]] = upper_hex(secrets[k]);
                }
                expected["tests"].push_back(std::move(answers));
            }
            out.prompt.push_back(std::move(prompt));
            out.expected.push_back(std::move(expected));
        }
    }
}

} // namespace

extern const acvp_kind tls13_key_schedule_kind = {
    "TLS-v1.3", "KDF",     "RFC8446",   output_names, schedule_derivation,
    read_group, read_test, answer_test, capability,   generate,
};
