// Start-up wiring of the message catalogues.
#pragma once

namespace provider {
// Builds the language map from the "lang" business setting.
void Inject();
}  // namespace provider
