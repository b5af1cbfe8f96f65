// The code version, read from the file `version` at start.
#pragma once

#include <string>

namespace release {

// The content of a version file without trailing white space (a final line break is no part
// of the version). Throws std::runtime_error("mission version") when the file cannot be read
// and std::runtime_error("version is broken: <content>") when the version is shorter than 5
// bytes.
std::string ReadCodeVersion(const std::string& path);

// Reads `version` in the working directory once; stops the process with the messages of
// ReadCodeVersion.
void LoadCodeVersion();
// The code version read by LoadCodeVersion.
const std::string& CodeVersion();

}  // namespace release
