#include "internal/provider/provider.h"

namespace provider {

// Filled from the "lang" business setting once the settings store exists; until then no
// translator is created and messages stay untranslated.
void Inject() {}

}  // namespace provider
