// Switching the crypto library into FIPS mode.
#pragma once

// Loads the "fips" provider into the default library context and makes FIPS the default
// properties, then initialises the SSL layer. False when the library refuses; the reasons are
// then on its error queue.
bool enter_fips_mode();
