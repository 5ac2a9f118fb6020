// Switching the crypto library into FIPS mode.
#pragma once

#include "crypto/handles.h"
#include "crypto/tls13_kdf.h"
#include "crypto/tls_prf.h"

// Loads the "fips" provider into the default library context and makes FIPS the default
// properties, then initialises the SSL layer. Null when the library refuses; the reasons are
// then on its error queue. The provider stays loaded while the handle lives.
provider_ptr enter_fips_mode();

// What a run holds of the crypto library: the FIPS provider and the KDFs fetched once.
struct fips_run {
    provider_ptr fips;
    tls_prf_set prf;
    tls13_kdf_set tls13;
};

// Enters FIPS mode and fetches the KDFs; false when the library refuses any, or when the SHA-2
// PRFs or the TLS 1.3 key schedule would come from another provider than "fips". The reasons
// are then on its error queue.
bool start_fips_run(fips_run& run);
