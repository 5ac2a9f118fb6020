// The request processor on arbitrary request-file bytes, in FIPS mode as the tool runs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "crypto/error_dump.h"
#include "crypto/fips_mode.h"
#include "vectors/request_file.h"

namespace {

struct fixture {
    fips_run run;
    std::string req;
    std::string rsp;
};

fixture& setup() {
    static fixture* f = [] {
        auto* made = new fixture;
        if (!start_fips_run(made->run)) {
            dump_error_queue();
            std::fprintf(stderr, "cannot enter FIPS mode: set OPENSSL_CONF and OPENSSL_MODULES\n");
            std::abort();
        }
        // Memory-backed by default: each input is written and read back as a file.
        const char* dir = std::getenv("TMPDIR");
        if (dir == nullptr) {
            dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        }
        const std::string base = std::string(dir) + "/tls-kdf-fuzz-" + std::to_string(getpid());
        made->req = base + ".req";
        made->rsp = base + ".rsp";
        // The trace and messages are not what is checked here.
        if (std::freopen("/dev/null", "w", stdout) == nullptr) {
            std::abort();
        }
        return made;
    }();
    return *f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fixture& f = setup();
    std::FILE* req = std::fopen(f.req.c_str(), "wb");
    if (req == nullptr || std::fwrite(data, 1, size, req) != size || std::fclose(req) != 0) {
        std::abort();
    }
    const int result = proc_file(f.run.prf, f.req.c_str(), f.rsp.c_str());
    if (result != 0 && result != 1) {
        std::abort(); // files that open can only end or break the format
    }
    return 0;
}
