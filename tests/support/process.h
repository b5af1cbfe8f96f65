// The `tarvo` executable run as a child process in a scratch working directory of its own:
// config/config.yaml for a scratch database and Redis key prefix, the file `version`, the
// install scripts and the catalogues of the source tree.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// The whole content of a file; empty when it cannot be read.
std::string Slurp(const std::filesystem::path& p);

struct ProcessResult {
    int status = -1;  // exit status; -1 when the process did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

class TarvoDir {
public:
    // `extraYaml` is appended to the configuration (top-level keys other than server,
    // database, redis, security, jwt and jwtmall); `serverYaml` holds further members of
    // `server:`, indented by two blanks.
    TarvoDir(const std::string& dbName, const std::string& redisPrefix, const std::string& extraYaml = "",
             const std::string& serverYaml = "");
    // Removes the directory and the Redis keys under the prefix.
    ~TarvoDir();
    TarvoDir(const TarvoDir&) = delete;
    TarvoDir& operator=(const TarvoDir&) = delete;

    const std::filesystem::path& Path() const { return dir_; }
    // Writes config/config.yaml again with other extra settings.
    void SetExtraYaml(const std::string& extraYaml) const;
    // Writes a file under the directory (a symbolic link to the source tree is replaced).
    void WriteFile(const std::string& relative, const std::string& text) const;

    // Runs `tarvo <args>` with the first-install variables unset, then `env` ("NAME=value"
    // words, shell-quoted by the caller) set.
    ProcessResult Run(const std::string& args, const std::string& env = "") const;
    // Starts one process per argument line at once and waits for all.
    std::vector<ProcessResult> RunTogether(const std::vector<std::string>& args) const;

    // Starts `tarvo <args>` in the background, its standard output and error going to the
    // files <tag>.out and <tag>.err of the directory; answers its process id.
    int Start(const std::string& args, const std::string& tag = "started") const;
    // The standard output a started process has written so far.
    std::string StartedOutput(const std::string& tag = "started") const;
    // Ends a started process (SIGTERM, then SIGKILL after 10 s) and reaps it.
    void Stop(int pid) const;

private:
    std::string Command(const std::string& args, const std::string& env, const std::string& tag) const;
    ProcessResult Collect(const std::string& tag) const;

    std::filesystem::path dir_;
    std::string dbName_, redisPrefix_, serverYaml_;
};

}  // namespace testsupport
