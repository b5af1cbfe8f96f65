/*
 * Parses the command line with CLI11 and runs the chosen sub-command, or the server when none is
 * given. Commands() is the one table behind it all: Tree turns each entry into a CLI11 sub-command
 * whose callback merely notes which entry was picked, and Run calls that entry once parsing is
 * over. AnswerHelp parses the same words with a Tree of its own and runs nothing; it tells its
 * caller whether to end at once with an exit code or to go on. A new command therefore needs only
 * a new table entry.
 */
#include "boot/cmd.h"

#include <spdlog/spdlog.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <functional>
#include <charconv>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/model/context.h"
#include "boot/apidoc.h"
#include "boot/doctrans.h"
#include "boot/queue.h"
#include "boot/server.h"
#include "boot/stockpool.h"
#include "boot/uitrans.h"
#include "boot/updatedata.h"
#include "utility/cfgutil/cfgutil.h"

namespace boot {
namespace {

using CommandFunc = std::function<void(model::Context&, CLI::App&)>;

struct Command {
    const char* name;
    // The whole text printed after "Usage: ", program name included.
    const char* usage;
    const char* brief;
    CommandFunc run;
    void (*options)(CLI::App&) = nullptr;  // the command's own options, added before parsing
};

// The developer checkouts the UI-string commands read and write: an option of the command, by
// default the static setting.
struct Checkout {
    const char* option;
    const char* setting;
    const char* fallback;
};
constexpr Checkout kAdminWeb{"--admin-web", "uiTrans.adminWeb", "../tarvo-admin-web"};
constexpr Checkout kStorefront{"--storefront", "uiTrans.storefront", "../tarvo-vsf"};
constexpr Checkout kBackend{"--backend", "uiTrans.backend", "../tarvo-backend"};

// Binds no variable: CLI11 keeps the value and CheckoutRoot reads it back by the option's name.
// The help text names the setting without reading it, so help works with no configuration.
void AddCheckout(CLI::App& app, const Checkout& c, const char* what) {
    app.add_option(c.option)->description(std::string(what) + " (default: the setting " + c.setting +
                                          ", else " + c.fallback + ")");
}

// The option wins over the setting, and the setting over the fallback. With "--admin-web /src/web"
// the result is "/src/web"; without it and with uiTrans.adminWeb empty it is "../tarvo-admin-web".
std::string CheckoutRoot(CLI::App& app, const Checkout& c) {
    // Null when the command never registered the option; the setting then decides, without an
    // error.
    auto* opt = app.get_option_no_throw(c.option);
    if (opt && opt->count() > 0) return opt->as<std::string>();
    std::string root = cfgutil::Get(c.setting);
    return root.empty() ? c.fallback : root;
}

// Prints the command's own usage line in place of CLI11's generated one.
class UsageFormatter : public CLI::Formatter {
public:
    // Keyed by the address of the app and filled by Tree. An app with no entry gets CLI11's own
    // line.
    std::map<const CLI::App*, std::string> usage;
    std::string make_usage(const CLI::App* app, std::string name) const override {
        auto it = usage.find(app);
        if (it == usage.end()) return CLI::Formatter::make_usage(app, std::move(name));
        return "Usage: " + it->second + "\n";
    }
};

const std::vector<Command>& Commands() {
    // Static, because Tree's callbacks and its chosen pointer refer to the entries themselves. The
    // order here is also the order in which the sub-commands are added.
    static const std::vector<Command> cmds{
        {"after", "tarvo after -h", "http服务启动后，其他附加命令",
         [](model::Context& ctx, CLI::App&) {
             spdlog::info("after working...");
             ImportRout(ctx);
         }},
        {"translate", "tarvo translate -h", "翻译i18n文件",
         [](model::Context& ctx, CLI::App&) {
             spdlog::info("翻译启动...");
             Trans(ctx);
         }},
        {"worker", "tarvo worker -h", "queue消费者启动",
         [](model::Context&, CLI::App&) {
             spdlog::info("queue worker starting...");
             // Static, so that it lives on independently of this call; the caller's context is not
             // used.
             static model::Context workerCtx = model::Context::Background();
             QueueListen(workerCtx);
             // Holds the process open once QueueListen has returned. The command never returns
             // normally from here.
             for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
         }},
        {"updatedata", "tarvo updatedata -h", "updateData更新数据",
         [](model::Context& ctx, CLI::App&) { UpdateData(ctx); }},
        {"stock-pool", "tarvo stock-pool rebuild [--shop N]", "rebuild the stock pool from the database",
         [](model::Context& ctx, CLI::App& app) {
             // 0, the default, stands for every shop. The action is not read, because the check
             // below lets nothing but "rebuild" through.
             RebuildStockPool(ctx, app.get_option("--shop")->as<int64_t>(), std::cout);
         },
         [](CLI::App& app) {
             app.add_option("action")->required()->check(CLI::IsMember({"rebuild"}))->description("rebuild");
             app.add_option("--shop")
                 ->default_val(0)
                 ->check(
                     [](const std::string& v) -> std::string {
                         // from_chars must use up the whole text: "12abc" stops at "a" and is
                         // refused, as are "", "+5" and a number too large for int64_t. "-5"
                         // parses but fails the id < 0 test.
                         int64_t id = 0;
                         auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), id);
                         if (ec != std::errc{} || end != v.data() + v.size() || id < 0)
                             return "a shop id is a whole number of 0 or more, not " + v;
                         // An empty string tells CLI11 that the value is valid.
                         return {};
                     },
                     "SHOP_ID")
                 ->description("only the warehouses of this shop (default: every shop)");
         }},
        {"adminTrans", "tarvo adminTrans -h", "http服务启动后，其他附加命令",
         [](model::Context& ctx, CLI::App&) {
             spdlog::info("after working...");
             ImportAdminTrans(ctx);
         }},
        {"adJsTrans", "tarvo adJsTrans -h", "http服务启动后，其他附加命令",
         [](model::Context& ctx, CLI::App& app) {
             spdlog::info("after working...");
             ImportJsTrans(ctx, "adminJs", CheckoutRoot(app, kAdminWeb));
         },
         [](CLI::App& app) { AddCheckout(app, kAdminWeb, "the admin front end's checkout"); }},
        {"mallJsTrans", "tarvo mallJsTrans -h", "http服务启动后，其他附加命令",
         [](model::Context& ctx, CLI::App& app) {
             spdlog::info("after working...");
             ImportJsTrans(ctx, "mallJs", CheckoutRoot(app, kStorefront));
         },
         [](CLI::App& app) { AddCheckout(app, kStorefront, "the storefront's checkout"); }},
        {"inputTrans", "tarvo inputTrans -h", "http服务启动后，其他附加命令",
         [](model::Context& ctx, CLI::App& app) {
             spdlog::info("after working...");
             // The three run in turn. An exception from one skips those after it and is reported
             // by Run, while what the earlier ones did remains.
             InputAllTrans(ctx, "server", CheckoutRoot(app, kBackend));
             InputAllTrans(ctx, "adminJs", CheckoutRoot(app, kAdminWeb));
             InputAllTrans(ctx, "mallJs", CheckoutRoot(app, kStorefront));
         },
         [](CLI::App& app) {
             // Keep these in step with the roots read above: an option left out here would not
             // fail there, its setting would simply be used.
             AddCheckout(app, kBackend, "the back end's checkout");
             AddCheckout(app, kAdminWeb, "the admin front end's checkout");
             AddCheckout(app, kStorefront, "the storefront's checkout");
         }},
        {"documentAdminTrans", "tarvo documentAdminTrans -h", "http服务启动后，其他附加命令",
         [](model::Context& ctx, CLI::App&) {
             spdlog::info("文件翻译启动...");
             TransJob(ctx, "admin");
         }},
        {"documentMallTrans", "tarvo documentMallTrans -h", "http服务启动后，其他附加命令",
         [](model::Context& ctx, CLI::App&) {
             spdlog::info("文件翻译启动...");
             TransJob(ctx, "mall");
         }},
    };
    return cmds;
}

// The command tree: the root `main` with the install options, then the sub-commands in the
// table's order, each recording itself as the chosen one when parsed.
struct Tree {
    CLI::App root{"default server start", "main"};
    // CLI11 shares ownership of the formatter; this typed pointer is kept so that usage lines can
    // be added while the tree is built.
    std::shared_ptr<UsageFormatter> fmt = std::make_shared<UsageFormatter>();
    // First-install options, read again by the install step; accepted here so that they may
    // stand before the sub-command.
    std::string adminName, adminPassword;
    // Still null after a successful parse when no sub-command was given, which Run takes as the
    // order to start the server.
    const Command* chosen = nullptr;
    CLI::App* chosenApp = nullptr;

    Tree() {
        // Sub-commands take over the parent's formatter when they are created, so this has to come
        // before the loop below; the footer is inherited in the same way.
        root.formatter(fmt);
        fmt->usage[&root] = "main [COMMAND] -h";
        root.add_option("--quillon_init_admin_name", adminName, "Admin user name");
        root.add_option("--quillon_init_admin_password", adminPassword, "Admin user password");
        root.footer("Commands also answer \"help\" (tarvo help [COMMAND]); help needs no configuration, "
                    "database or Redis.");
        for (const auto& c : Commands()) {
            CLI::App* sub = root.add_subcommand(c.name, c.brief);
            fmt->usage[sub] = c.usage;
            if (c.options) c.options(*sub);
            // Only records the choice, so parsing alone has no side effects, which AnswerHelp
            // depends on. It captures this, so the Tree must stay where it was built.
            sub->callback([this, &c, sub] {
                chosen = &c;
                chosenApp = sub;
            });
        }
    }
};

// "help" and "help COMMAND" read as "--help" and "COMMAND --help".
std::vector<std::string> HelpWords(int argc, char** argv) {
    // Drops the program name, so argc must be at least 1.
    std::vector<std::string> words(argv + 1, argv + argc);
    if (!words.empty() && words[0] == "help") {
        words.erase(words.begin());
        // Goes to the end, so that in "help worker" the flag lands behind "worker" and brings up
        // that command's help, not the root's. "help" anywhere but first is left alone.
        words.emplace_back("--help");
    }
    return words;
}

}  // namespace

// A value is the exit code to end with, after the help or error text has been printed; nullopt
// means the command line is valid and the start-up may go on.
std::optional<int> AnswerHelp(int argc, char** argv) {
    std::vector<std::string> words = HelpWords(argc, argv);
    Tree tree;
    // CLI11 takes the words last to first.
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    try {
        tree.root.parse(reversed);
    } catch (const CLI::CallForHelp& e) {
        // exit prints the help text and returns 0 for it; for a real parse error it prints the
        // message and returns that error's code.
        return tree.root.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return tree.root.exit(e);
    } catch (const CLI::ParseError& e) {
        // A command line no command takes is answered at once too; the start-up needs nothing.
        return tree.root.exit(e);
    }
    return std::nullopt;
}

// Takes argv as it stands, without HelpWords, so the "help" word is understood only if AnswerHelp
// was asked first. Returns 0 on success, 1 when the server or command throws a std::exception, and
// CLI11's code when parsing stops.
int Run(int argc, char** argv) {
    Tree tree;
    try {
        tree.root.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // "--help" also arrives here, because CLI11 signals it with an exception derived from
        // ParseError.
        return tree.root.exit(e);
    }
    model::Context ctx = model::Context::Background();
    try {
        if (!tree.chosen) {
            ServerMain(ctx);
            return 0;
        }
        // Both pointers are set together by the callback, so chosenApp is valid whenever chosen
        // is. The app is passed along for the commands that read their own options from it.
        tree.chosen->run(ctx, *tree.chosenApp);
    } catch (const std::exception& e) {
        spdlog::critical("{}", e.what());
        return 1;
    }
    return 0;
}

}  // namespace boot
