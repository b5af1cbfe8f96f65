#include "release/version.h"

namespace release {

// The install-or-upgrade step runs here once the data layer and the install scripts exist.
void DoUpgrade(int, char**) {}

}  // namespace release
