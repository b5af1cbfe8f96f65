#include "boot/cmd.h"

#include <CLI/CLI.hpp>
#include <spdlog/spdlog.h>

#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/model/context.h"
#include "boot/queue.h"
#include "boot/server.h"
#include "boot/updatedata.h"

namespace boot {
namespace {

using CommandFunc = std::function<void(model::Context&, CLI::App&)>;

struct Command {
    const char* name;
    const char* usage;
    const char* brief;
    CommandFunc run;
};

[[noreturn]] void NotBuilt(const std::string& what) { throw std::runtime_error(what + ": not built yet"); }

// Prints the command's own usage line in place of CLI11's generated one.
class UsageFormatter : public CLI::Formatter {
public:
    std::map<const CLI::App*, std::string> usage;
    std::string make_usage(const CLI::App* app, std::string name) const override {
        auto it = usage.find(app);
        if (it == usage.end()) return CLI::Formatter::make_usage(app, std::move(name));
        return "Usage: " + it->second + "\n";
    }
};

const std::vector<Command>& Commands() {
    static const std::vector<Command> cmds{
        {"after", "tarvo after -h", "http服务启动后，其他附加命令",
         [](model::Context&, CLI::App&) {
             spdlog::info("after working...");
             NotBuilt("the route import");
         }},
        {"translate", "tarvo translate -h", "翻译i18n文件",
         [](model::Context&, CLI::App&) { NotBuilt("the catalogue translation"); }},
        {"worker", "tarvo worker -h", "queue消费者启动",
         [](model::Context&, CLI::App&) {
             spdlog::info("queue worker starting...");
             static model::Context workerCtx = model::Context::Background();
             QueueListen(workerCtx);
             for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
         }},
        {"updatedata", "tarvo updatedata -h", "updateData更新数据",
         [](model::Context& ctx, CLI::App&) { UpdateData(ctx); }},
        {"adminTrans", "tarvo adminTrans -h", "http服务启动后，其他附加命令",
         [](model::Context&, CLI::App&) { NotBuilt("adminTrans"); }},
        {"adJsTrans", "tarvo adJsTrans -h", "http服务启动后，其他附加命令",
         [](model::Context&, CLI::App&) { NotBuilt("adJsTrans"); }},
        {"mallJsTrans", "tarvo mallJsTrans -h", "http服务启动后，其他附加命令",
         [](model::Context&, CLI::App&) { NotBuilt("mallJsTrans"); }},
        {"inputTrans", "tarvo inputTrans -h", "http服务启动后，其他附加命令",
         [](model::Context&, CLI::App&) { NotBuilt("inputTrans"); }},
        {"documentAdminTrans", "tarvo documentAdminTrans -h", "http服务启动后，其他附加命令",
         [](model::Context&, CLI::App&) { NotBuilt("documentAdminTrans"); }},
        {"documentMallTrans", "tarvo documentMallTrans -h", "http服务启动后，其他附加命令",
         [](model::Context&, CLI::App&) { NotBuilt("documentMallTrans"); }},
    };
    return cmds;
}

}  // namespace

int Run(int argc, char** argv) {
    CLI::App root{"default server start", "main"};
    auto fmt = std::make_shared<UsageFormatter>();
    root.formatter(fmt);
    fmt->usage[&root] = "main [COMMAND] -h";
    // First-install options, read again by the install step; accepted here so that they may
    // stand before the sub-command.
    std::string adminName, adminPassword;
    root.add_option("--quillon_init_admin_name", adminName, "Admin user name");
    root.add_option("--quillon_init_admin_password", adminPassword, "Admin user password");

    model::Context ctx = model::Context::Background();
    const Command* chosen = nullptr;
    std::map<CLI::App*, const Command*> byApp;
    for (const auto& c : Commands()) {
        CLI::App* sub = root.add_subcommand(c.name, c.brief);
        fmt->usage[sub] = c.usage;
        byApp[sub] = &c;
        sub->callback([&chosen, &c] { chosen = &c; });
    }
    try {
        root.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return root.exit(e);
    }
    try {
        if (!chosen) {
            ServerMain(ctx);
            return 0;
        }
        CLI::App* app = nullptr;
        for (auto& [a, c] : byApp)
            if (c == chosen) app = a;
        chosen->run(ctx, *app);
    } catch (const std::exception& e) {
        spdlog::critical("{}", e.what());
        return 1;
    }
    return 0;
}

}  // namespace boot
