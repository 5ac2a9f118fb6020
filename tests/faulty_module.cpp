// A module made faulty in a controlled way, preloaded into the tool: every derivation of the
// library's KDFs whose digest is named in TLS_KDF_FAULT_REFUSE is refused, and every one whose
// digest is named in TLS_KDF_FAULT_FLIP gets its first bit flipped (comma-separated names, as
// the tool hands them to the library: SHA384 for the TLS PRF, SHA2-384 for TLS 1.3).
// TLS_KDF_FAULT_REFUSE_NO_PSK set refuses the TLS 1.3 early secret's extract without a psk (a key
// of zeros and no salt), which only a schedule without a psk makes. TLS_KDF_FAULT_RENAME=NAME makes
// every rename to a path ending in /NAME fail as a full disk would; TLS_KDF_FAULT_PAUSE=NAME makes
// every mkdir and rename of a path ending in /NAME wait a second first, for a signal to come;
// TLS_KDF_FAULT_PAUSE_AFTER=NAME makes every rename to such a path wait a second once it is done.
// TLS_KDF_FAULT_EMS set refuses every TLS PRF derivation but MD5+SHA-1's whose seed begins with
// the label "master secret", as the EMS check of newer FIPS providers does.
// TLS_KDF_FAULT_ERROR_STATE set makes every provider report the status of its error state.
// TLS_KDF_FAULT_TRACE=FILE appends a line to FILE for every fsync ("fsync PATH") and rename
// ("rename FROM IN", IN the folder the new name is in), paths absolute, in the order they come.
// TLS_KDF_FAULT_LONG=N flips the first bit of every digest that was given a message (one update)
// longer than N bytes, as a module broken past a hash block would be.
// TLS_KDF_FAULT_INDICATOR set makes every KDF's approved-service indicator say 1, whatever it
// derived, as a lying module would; TLS_KDF_FAULT_MARK makes it say 0 for a derivation whose
// digest it names, as a module that does not approve that digest would (and 1 for the others
// where the module itself says nothing).
// TLS_KDF_FAULT_DUP_LOSES_CHECK set makes a duplicated KDF context (EVP_KDF_CTX_dup; where the
// library cannot duplicate one, the shim makes it of the parameters set on the original) escape
// TLS_KDF_FAULT_EMS, as a module whose check is lost on duplication would.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dlfcn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/provider.h>

namespace {

bool listed(const char* variable, const char* digest) {
    const char* list = std::getenv(variable);
    if (list == nullptr || digest == nullptr) {
        return false;
    }
    std::string_view rest(list);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        if (rest.substr(0, comma) == digest) {
            return true;
        }
        rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
    }
    return false;
}

using derive_fn = int (*)(EVP_KDF_CTX*, unsigned char*, size_t, const OSSL_PARAM*);

// A parameter set on a context, kept with its own copy of its value.
struct kept_param {
    std::string key;
    unsigned int type;
    std::vector<unsigned char> data; // with a NUL past a string's bytes
    std::size_t size;
};

// What the shim knows of a KDF context: the parameters set on it, and whether it was duplicated.
struct context_record {
    std::vector<kept_param> params;
    bool duplicate = false;
    std::string digest = {}; // of its last derivation
};

std::map<const EVP_KDF_CTX*, context_record>& records() {
    static std::map<const EVP_KDF_CTX*, context_record> all;
    return all;
}

// The parameters kept, as an array the library takes (pointing into `kept`).
std::vector<OSSL_PARAM> as_params(std::vector<kept_param>& kept) {
    std::vector<OSSL_PARAM> out;
    for (kept_param& k : kept) {
        OSSL_PARAM p{};
        p.key = k.key.c_str();
        p.data_type = k.type;
        p.data = k.data.data();
        p.data_size = k.size;
        p.return_size = OSSL_PARAM_UNMODIFIED;
        out.push_back(p);
    }
    out.push_back(OSSL_PARAM_construct_end());
    return out;
}

// The parameter `key` of the call or, past it, of what was set on the context.
const OSSL_PARAM* locate(const EVP_KDF_CTX* ctx, const OSSL_PARAM* call, const char* key,
                         std::vector<OSSL_PARAM>& kept) {
    if (const OSSL_PARAM* p = OSSL_PARAM_locate_const(call, key)) {
        return p;
    }
    const auto it = records().find(ctx);
    if (it == records().end()) {
        return nullptr;
    }
    kept = as_params(it->second.params);
    return OSSL_PARAM_locate_const(kept.data(), key);
}

} // namespace

using set_params_fn = int (*)(EVP_KDF_CTX*, const OSSL_PARAM*);
using ctx_fn = EVP_KDF_CTX* (*)(const EVP_KDF_CTX*);
using reset_fn = void (*)(EVP_KDF_CTX*);
using get_params_fn_ctx = int (*)(EVP_KDF_CTX*, OSSL_PARAM*);

extern "C" int EVP_KDF_CTX_set_params(EVP_KDF_CTX* ctx, const OSSL_PARAM params[]) {
    static const auto real =
        reinterpret_cast<set_params_fn>(dlsym(RTLD_NEXT, "EVP_KDF_CTX_set_params"));
    context_record& r = records()[ctx];
    for (const OSSL_PARAM* p = params; p != nullptr && p->key != nullptr; ++p) {
        const auto* bytes = static_cast<const unsigned char*>(p->data);
        kept_param k{p->key, p->data_type, std::vector<unsigned char>(bytes, bytes + p->data_size),
                     p->data_size};
        k.data.push_back(0);
        r.params.push_back(std::move(k));
    }
    return real(ctx, params);
}

extern "C" void EVP_KDF_CTX_reset(EVP_KDF_CTX* ctx) {
    static const auto real = reinterpret_cast<reset_fn>(dlsym(RTLD_NEXT, "EVP_KDF_CTX_reset"));
    records().erase(ctx);
    real(ctx);
}

extern "C" void EVP_KDF_CTX_free(EVP_KDF_CTX* ctx) {
    static const auto real = reinterpret_cast<reset_fn>(dlsym(RTLD_NEXT, "EVP_KDF_CTX_free"));
    records().erase(ctx);
    real(ctx);
}

extern "C" EVP_KDF_CTX* EVP_KDF_CTX_dup(const EVP_KDF_CTX* src) {
    static const auto real = reinterpret_cast<ctx_fn>(dlsym(RTLD_NEXT, "EVP_KDF_CTX_dup"));
    if (std::getenv("TLS_KDF_FAULT_DUP_LOSES_CHECK") == nullptr) {
        return real(src);
    }
    EVP_KDF_CTX* copy = real(src);
    std::vector<kept_param> params =
        records().count(src) != 0 ? records()[src].params : std::vector<kept_param>{};
    if (copy == nullptr) {
        copy =
            EVP_KDF_CTX_new(const_cast<EVP_KDF*>(EVP_KDF_CTX_kdf(const_cast<EVP_KDF_CTX*>(src))));
        std::vector<OSSL_PARAM> replay = as_params(params);
        if (copy != nullptr) {
            static const auto set =
                reinterpret_cast<set_params_fn>(dlsym(RTLD_NEXT, "EVP_KDF_CTX_set_params"));
            set(copy, replay.data());
        }
    }
    if (copy != nullptr) {
        records()[copy] = {std::move(params), true};
    }
    return copy;
}

extern "C" int EVP_KDF_CTX_get_params(EVP_KDF_CTX* ctx, OSSL_PARAM params[]) {
    static const auto real =
        reinterpret_cast<get_params_fn_ctx>(dlsym(RTLD_NEXT, "EVP_KDF_CTX_get_params"));
    const int result = real(ctx, params);
    OSSL_PARAM* p = OSSL_PARAM_locate(params, "fips-indicator");
    const auto record = records().find(ctx);
    if (p != nullptr && record != records().end() &&
        listed("TLS_KDF_FAULT_MARK", record->second.digest.c_str())) {
        return OSSL_PARAM_set_int(p, 0);
    }
    if (p != nullptr && std::getenv("TLS_KDF_FAULT_INDICATOR") != nullptr) {
        return OSSL_PARAM_set_int(p, 1);
    }
    // A module that marks some derivations gives its indicator on all of them.
    if (p != nullptr && std::getenv("TLS_KDF_FAULT_MARK") != nullptr &&
        OSSL_PARAM_modified(p) == 0) {
        return OSSL_PARAM_set_int(p, 1);
    }
    return result;
}

extern "C" int EVP_KDF_derive(EVP_KDF_CTX* ctx, unsigned char* key, size_t keylen,
                              const OSSL_PARAM params[]) {
    static const auto real = reinterpret_cast<derive_fn>(dlsym(RTLD_NEXT, "EVP_KDF_derive"));
    const char* digest = nullptr;
    std::vector<OSSL_PARAM> kept_digest;
    if (const OSSL_PARAM* p = locate(ctx, params, OSSL_KDF_PARAM_DIGEST, kept_digest)) {
        OSSL_PARAM_get_utf8_string_ptr(p, &digest);
    }
    const auto record = records().find(ctx);
    const bool escapes = record != records().end() && record->second.duplicate;
    if (digest != nullptr) {
        records()[ctx].digest = digest;
    }
    if (listed("TLS_KDF_FAULT_REFUSE", digest)) {
        return 0;
    }
    if (std::getenv("TLS_KDF_FAULT_EMS") != nullptr && digest != nullptr && !escapes &&
        std::string_view(digest) != "MD5-SHA1") {
        const void* seed = nullptr;
        std::size_t len = 0;
        std::vector<OSSL_PARAM> kept_seed;
        const OSSL_PARAM* p = locate(ctx, params, OSSL_KDF_PARAM_SEED, kept_seed);
        constexpr std::string_view label = "master secret";
        if (p != nullptr && OSSL_PARAM_get_octet_string_ptr(p, &seed, &len) == 1 &&
            len >= label.size() && std::memcmp(seed, label.data(), label.size()) == 0) {
            return 0;
        }
    }
    if (std::getenv("TLS_KDF_FAULT_REFUSE_NO_PSK") != nullptr &&
        OSSL_PARAM_locate_const(params, OSSL_KDF_PARAM_SALT) == nullptr) {
        const OSSL_PARAM* mode = OSSL_PARAM_locate_const(params, OSSL_KDF_PARAM_MODE);
        const OSSL_PARAM* key = OSSL_PARAM_locate_const(params, OSSL_KDF_PARAM_KEY);
        int m = -1;
        const void* bytes = nullptr;
        std::size_t len = 0;
        if (mode != nullptr && OSSL_PARAM_get_int(mode, &m) == 1 &&
            m == EVP_KDF_HKDF_MODE_EXTRACT_ONLY && key != nullptr &&
            OSSL_PARAM_get_octet_string_ptr(key, &bytes, &len) == 1) {
            const auto* b = static_cast<const unsigned char*>(bytes);
            bool zeros = len > 0;
            for (std::size_t i = 0; i < len; ++i) {
                zeros = zeros && b[i] == 0;
            }
            if (zeros) {
                return 0;
            }
        }
    }
    const int result = real(ctx, key, keylen, params);
    if (result > 0 && keylen > 0 && listed("TLS_KDF_FAULT_FLIP", digest)) {
        key[0] ^= 1;
    }
    return result;
}

// Whether `path` is NAME or ends in /NAME for the NAME that `variable` holds.
bool ends_in(const char* variable, const char* path) {
    const char* name = std::getenv(variable);
    if (name == nullptr) {
        return false;
    }
    const std::string_view p(path);
    const std::string_view n(name);
    return p == n || (p.size() > n.size() && p.ends_with(n) && p[p.size() - n.size() - 1] == '/');
}

// The absolute path of `path`, or of what descriptor `fd` has open when `path` is null.
std::string absolute(const char* path, int fd = -1) {
    char buf[4096];
    if (path == nullptr) {
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
        return n < 0 ? "?" : std::string(buf, static_cast<std::size_t>(n));
    }
    return realpath(path, buf) != nullptr ? buf : "?";
}

void trace(const std::string& line) {
    const char* file = std::getenv("TLS_KDF_FAULT_TRACE");
    if (file == nullptr) {
        return;
    }
    const int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const std::string text = line + "\n";
        if (write(fd, text.data(), text.size()) < 0) {
            // A lost line shows in the test that reads the trace.
        }
        close(fd);
    }
}

void trace_rename(const char* from, const char* to) {
    if (std::getenv("TLS_KDF_FAULT_TRACE") == nullptr) {
        return;
    }
    std::string folder = to;
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    const std::size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    trace("rename " + absolute(from) + " " + absolute(folder.c_str()));
}

using fsync_fn = int (*)(int);
using rename_fn = int (*)(const char*, const char*);

extern "C" int fsync(int fd) {
    static const auto real = reinterpret_cast<fsync_fn>(dlsym(RTLD_NEXT, "fsync"));
    trace("fsync " + absolute(nullptr, fd));
    return real(fd);
}

extern "C" int rename(const char* oldpath, const char* newpath) {
    static const auto real = reinterpret_cast<rename_fn>(dlsym(RTLD_NEXT, "rename"));
    if (ends_in("TLS_KDF_FAULT_PAUSE", newpath)) {
        sleep(1);
    }
    if (ends_in("TLS_KDF_FAULT_RENAME", newpath)) {
        errno = ENOSPC;
        return -1;
    }
    trace_rename(oldpath, newpath);
    return real(oldpath, newpath);
}

using renameat2_fn = int (*)(int, const char*, int, const char*, unsigned);
using mkdir_fn = int (*)(const char*, mode_t);

extern "C" int mkdir(const char* path, mode_t mode) {
    static const auto real = reinterpret_cast<mkdir_fn>(dlsym(RTLD_NEXT, "mkdir"));
    if (ends_in("TLS_KDF_FAULT_PAUSE", path)) {
        sleep(1);
    }
    return real(path, mode);
}

extern "C" int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                         unsigned flags) {
    static const auto real = reinterpret_cast<renameat2_fn>(dlsym(RTLD_NEXT, "renameat2"));
    if (ends_in("TLS_KDF_FAULT_PAUSE", newpath)) {
        sleep(1);
    }
    if (ends_in("TLS_KDF_FAULT_RENAME", newpath)) {
        errno = ENOSPC;
        return -1;
    }
    trace_rename(oldpath, newpath); // the tool passes AT_FDCWD
    const int result = real(olddirfd, oldpath, newdirfd, newpath, flags);
    if (ends_in("TLS_KDF_FAULT_PAUSE_AFTER", newpath)) {
        sleep(1);
    }
    return result;
}

using get_params_fn = int (*)(const OSSL_PROVIDER*, OSSL_PARAM*);

extern "C" int OSSL_PROVIDER_get_params(const OSSL_PROVIDER* prov, OSSL_PARAM params[]) {
    static const auto real =
        reinterpret_cast<get_params_fn>(dlsym(RTLD_NEXT, "OSSL_PROVIDER_get_params"));
    const int result = real(prov, params);
    if (std::getenv("TLS_KDF_FAULT_ERROR_STATE") != nullptr) {
        if (OSSL_PARAM* status = OSSL_PARAM_locate(params, OSSL_PROV_PARAM_STATUS)) {
            OSSL_PARAM_set_int(status, 0);
        }
    }
    return result;
}

namespace {

// Whether the digest now being made was given a message longer than TLS_KDF_FAULT_LONG.
thread_local bool long_message = false;

using update_fn = int (*)(EVP_MD_CTX*, const void*, size_t);
using final_fn = int (*)(EVP_MD_CTX*, unsigned char*, unsigned int*);

} // namespace

extern "C" int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* data, size_t len) {
    static const auto real = reinterpret_cast<update_fn>(dlsym(RTLD_NEXT, "EVP_DigestUpdate"));
    if (const char* limit = std::getenv("TLS_KDF_FAULT_LONG");
        limit != nullptr && len > std::strtoul(limit, nullptr, 10)) {
        long_message = true;
    }
    return real(ctx, data, len);
}

extern "C" int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* out, unsigned int* len) {
    static const auto real = reinterpret_cast<final_fn>(dlsym(RTLD_NEXT, "EVP_DigestFinal_ex"));
    const int result = real(ctx, out, len);
    if (result == 1 && long_message) {
        out[0] ^= 1;
    }
    long_message = false;
    return result;
}
