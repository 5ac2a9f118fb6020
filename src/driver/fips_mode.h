// Switching the crypto library into FIPS mode.
#pragma once

#include "vectors/handles.h"

// Loads the "fips" provider into the default library context and makes FIPS the default
// properties, then initialises the SSL layer. Null when the library refuses; the reasons are
// then on its error queue. The provider stays loaded while the handle lives.
provider_ptr enter_fips_mode();
