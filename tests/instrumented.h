// Whether the tool runs instrumented (a sanitizer built in, or a wrapper such as valgrind around
// each run): a preloaded library of the tests' own then stands in the instrument's way.
#pragma once

#include <cstdlib>

inline bool tool_is_instrumented() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return std::getenv("TLS_KDF_TOOL_WRAPPER") != nullptr;
}
