// The registration of what the loaded module serves, probed value by value.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "crypto/fips_mode.h"

// The registration (the protocol array with "algorithms") of every kind the module serves, as
// text, or nullopt when it serves none; `notes` says what is left out and why.
std::optional<std::string> module_registration(const fips_run& run,
                                               std::vector<std::string>& notes);
