// The code version, read from the file `version` at start.
#pragma once

#include <string>

namespace release {

// Reads `version` in the working directory; stops the process with "mission version" when it
// cannot be read and "version is broken: <content>" when it is shorter than 5 bytes.
void LoadCodeVersion();
// The whole content of `version`, exactly as read.
const std::string& CodeVersion();

// Install-or-upgrade under the install lock; returns only when the database matches the code.
void DoUpgrade(int argc, char** argv);

}  // namespace release
