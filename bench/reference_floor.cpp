// The reference's derivations for N tests of a kind, with the inputs library_floor gives the
// module: run under a counter of instructions with N and with 0, the difference over N is what
// one test's expected answers cost. Usage: reference_floor KIND N, KIND the index of a
// bench_kind.
#include <cstdio>
#include <cstdlib>

#include "reference/tls13_schedule.h"
#include "reference/tls_prf.h"
#include "request_gen.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: reference_floor KIND N\n", stderr);
        return 2;
    }
    const auto kind = static_cast<bench_kind>(std::atoi(argv[1]));
    const long tests = std::atol(argv[2]);
    const reference::bytes pms(48, 1);
    const reference::bytes random(32, 2);
    const reference::prf_hash prf = kind == bench_kind::md5_sha1 ? reference::prf_hash::md5_sha1
                                    : kind == bench_kind::sha256 ? reference::prf_hash::sha2_256
                                    : kind == bench_kind::sha384 ? reference::prf_hash::sha2_384
                                                                 : reference::prf_hash::sha2_512;
    const reference::hash schedule_hash =
        kind == bench_kind::tls13_sha384 ? reference::hash::sha2_384 : reference::hash::sha2_256;
    const auto kb_len = static_cast<std::size_t>(key_block_bytes(kind));
    std::size_t sink = 0;
    for (long i = 0; i < tests; ++i) {
        if (is_tls13(kind)) {
            sink += reference::tls13_secrets(schedule_hash, random, random, random, random, random,
                                             random)[7]
                        .size();
        } else {
            sink += reference::derive_tls_keys(prf, pms, random, random, random, random, kb_len)
                        .key_block.size();
        }
    }
    // What was derived is used, so that no derivation is left out.
    std::printf("%zu bytes derived\n", sink);
    return 0;
}
