// The library's own calls for N tests of a kind, after entering FIPS mode as the tool does: run
// under a counter of instructions with N and with 0, the difference over N is what one test's
// library calls cost. Usage: library_floor KIND N, KIND the index of a bench_kind.
#include <cstdio>
#include <cstdlib>

#include "crypto/fips_mode.h"
#include "library_calls.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: library_floor KIND N\n", stderr);
        return 2;
    }
    const auto kind = static_cast<bench_kind>(std::atoi(argv[1]));
    const long tests = std::atol(argv[2]);
    fips_run run;
    if (!start_fips_run(run)) {
        std::fputs("cannot enter FIPS mode: set OPENSSL_CONF and OPENSSL_MODULES\n", stderr);
        return 1;
    }
    library_calls calls(run, kind);
    for (long i = 0; i < tests; ++i) {
        if (!calls.one_test()) {
            return 1;
        }
    }
    return 0;
}
