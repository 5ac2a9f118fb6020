// tls-kdf-vectors: computes TLS master secrets and key blocks for request files, in FIPS mode.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <strings.h>

#include "crypto/error_dump.h"
#include "crypto/fips_mode.h"
#include "vectors/request_file.h"

namespace {

constexpr int status_list_unreadable = 255;

// getline's buffer, which it grows as needed.
struct line_buffer {
    line_buffer() = default;
    line_buffer(const line_buffer&) = delete;
    line_buffer& operator=(const line_buffer&) = delete;
    ~line_buffer() { std::free(data); }
    char* data = nullptr;
    size_t capacity = 0;
};

void report_failure(const char* path) {
    std::printf(">>> Processing failed for: %s <<<\n", path);
}

// Processes every request file named in the list, stopping at the first that fails.
int run_list(const tls_prf_set& prf, const char* list_path) {
    const file_ptr list(std::fopen(list_path, "r"));
    if (!list) {
        std::puts("Cannot open req list file");
        return status_list_unreadable;
    }
    // Lines are read whole, so a long path is never cut into two.
    line_buffer path;
    while (getline(&path.data, &path.capacity, list.get()) != -1) {
        path.data[std::strcspn(path.data, "\r\n")] = '\0';
        if (proc_file(prf, path.data, nullptr) != 0) {
            report_failure(path.data);
            return 1;
        }
    }
    if (std::ferror(list.get()) != 0) {
        std::puts("Cannot open req list file");
        return status_list_unreadable;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // FIPS mode comes first, whatever the command line says.
    fips_run run;
    if (!start_fips_run(run)) {
        dump_error_queue();
        return 1;
    }
    const tls_prf_set& prf = run.prf;
    if (argc < 2) {
        return run_list(prf, "req.txt");
    }
    const bool list_mode = strcasecmp(argv[1], "-d") == 0;
    if (!list_mode && strcasecmp(argv[1], "-f") != 0) {
        std::printf("Invalid parameter: %s\n", argv[1]);
        return 0;
    }
    if (argc < 3) {
        std::puts("Missing parameter");
        return 0;
    }
    if (list_mode) {
        return run_list(prf, argv[2]);
    }
    // Single-file mode reports a failure on standard output only; its status stays 0.
    if (proc_file(prf, argv[2], argc > 3 ? argv[3] : nullptr) != 0) {
        report_failure(argv[2]);
    }
    return 0;
}
