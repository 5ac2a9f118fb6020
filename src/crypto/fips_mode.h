// Switching the crypto library into FIPS mode.
#pragma once

#include "crypto/handles.h"
#include "crypto/tls_prf.h"

// Loads the "fips" provider into the default library context and makes FIPS the default
// properties, then initialises the SSL layer. Null when the library refuses; the reasons are
// then on its error queue. The provider stays loaded while the handle lives.
provider_ptr enter_fips_mode();

// What a run holds of the crypto library: the FIPS provider and the PRFs fetched once.
struct fips_run {
    provider_ptr fips;
    tls_prf_set prf;
};

// Enters FIPS mode and fetches the PRFs; false when the library refuses either, with the
// reasons on its error queue.
bool start_fips_run(fips_run& run);
