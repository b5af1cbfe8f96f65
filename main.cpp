// The one executable of the system: start-up sequence, then the chosen command.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "boot/cmd.h"
#include "internal/inject.h"
#include "release/upgrade.h"
#include "release/version.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/exithooks.h"
#include "utility/logger.h"

int main(int argc, char** argv) {
    // Help, and a command line no command takes, are answered before anything is read or reached.
    if (auto status = boot::AnswerHelp(argc, argv)) return *status;

    // Package initialisation: the code version (the error table and the currency table are
    // built as static data).
    release::LoadCodeVersion();
    utility::InitLogger();
    internal::RegisterServices();

    // Every time of the system is UTC.
    if (setenv("TZ", "UTC", 1) != 0) {
        std::perror("set time zone");
        return 1;
    }
    tzset();

    if (!cfgutil::Exists()) {
        std::fprintf(stderr,
                     "config/config.yaml is not exist, please copy config.example.yaml to config.yaml and modify it\n");
        return 1;
    }

    // Every setting is read on use; a file that is no YAML stops here, before anything uses it.
    try {
        cfgutil::Check();
    } catch (const cfgutil::ConfigError& e) {
        utility::Fatal(std::string("get config error:") + e.what() +
                       "\r\nplease make sure the config/config.yaml is a yaml file\r\n");
    }

    release::doUpgrade(argc, argv);
    internal::Inject();
    int status = boot::Run(argc, argv);
    // Background threads end before the static objects they use are destroyed.
    utility::RunExitHooks();
    return status;
}
