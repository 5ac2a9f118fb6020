// The pre-flight: the module's registration, vector sets over a registration's whole domain with
// the reference's answers, and both checked against the module in one run.
#pragma once

#include <cstdint>
#include <optional>

#include "checks/known_answers.h"
#include "crypto/fips_mode.h"
#include "generation/draw_domain.h"

// What a generated tree is drawn from: the seed, or none to draw one, and the domain.
struct draw_choice {
    std::optional<std::uint64_t> seed;
    draw_domain domain = draw_domain::nist;
};

// Writes the registration of what the module serves to `path` (null or "-": standard output);
// says on standard error what it leaves out and why. Returns 0, or 1 when nothing is served or
// it cannot be written.
int run_registration(const fips_run& run, const char* path);

// Writes the vector sets that the registration at `reg_path` asks for into new folders in `dir`,
// with the request-file pairs the format holds and the record of what made them, all of them or
// none; without a seed, one is drawn and said once the registration is sound. Returns 0, or 1 on
// a fault of the registration, an entry that exists, or a write error.
int run_generate(const char* reg_path, const char* dir, const draw_choice& draw);

// Generates from the given registration, or the module's own (then with a TLS 1.0/1.1 request
// set as well, and what the module was not checked for said before the summary), and checks the
// module against every set from memory, writing no file but the reports asked for. Returns 0
// when every test passed and the reports were written.
int run_self_check(const fips_run& run, const char* reg_path, const draw_choice& draw,
                   check_reports reports = {});
