// What a generated tree draws from a registration.
#pragma once

#include <optional>
#include <string_view>

// What NIST's server sends for the registration, or that and every point of the registered
// domain besides.
enum class draw_domain { nist, whole };
// "nist" or "whole", and back (letter case aside, as options are matched).
const char* domain_name(draw_domain d);
std::optional<draw_domain> domain_named(std::string_view name);
