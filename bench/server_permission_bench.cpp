// The console permission check under load: an authorised request of a merchant whose role has
// 50 menus, each granting 5 resource groups of 10 resources (2500 paths), against a real server
// on a free port. "walk" reads the grants the old way, one lookup per menu, per group and per
// resource; "joined" is the check as built, one joined statement per request. Prints requests
// per second and SQL statements per request of each.
//
//   TARVO_TEST_MYSQL_PORT=13306 TARVO_TEST_REDIS_PORT=16379 TARVO_TEST_DB_PASSWORD_FILE=...
//   build/bench/bench_server_permission_bench [seconds per mode, default 5]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "app/com/comcontext.h"
#include "app/com/jwt/jwt.h"
#include "app/dao/admin_configs.h"
#include "app/middleware/middleware.h"
#include "app/model/context.h"
#include "app/service/admin/menu.h"
#include "boot/server.h"
#include "db/database.h"
#include "db/model.h"
#include "internal/http/server.h"
#include "internal/inject.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "tests/support/schema.h"

namespace {

// The seeding loops count from 0, so the last resource is menu 49, group 4, resource 9, which
// gives r49_4_9. That path is also spelled out in the two routes and in the UPDATE statements, so
// changing a count means changing those literals too.
constexpr int kMenus = 50, kGroups = 5, kResources = 10;
// Ties three places together: the seeded grants, the role in the token, and the lookup in
// WalkCheck, which uses this constant instead of the identity in the request.
constexpr int64_t kRole = 2;
const std::string kTarget = "/admin/bench/r49_4_9";  // the last path the walk reaches

// The check as it was: the role's menus, then one lookup per menu, group link and resource.
void WalkCheck(http::Request& r) {
    model::Context& ctx = *r.Context();
    auto& menu = service::admin::Menu();
    std::vector<std::string> paths;
    try {
        // One request makes 1 + 50 + 250 + 2,500 = 2,801 lookup calls. A throw below this level
        // drops only the resource, group or menu being read and the walk goes on; a throw from the
        // role lookup refuses the request.
        for (const auto& rm : service::admin::Rolemenu().GetByRoleId(ctx, kRole)) {
            try {
                for (const auto& perm : menu.GetByMenuId(ctx, rm.MenuId)) try {
                        for (const auto& api : menu.GetByGroupId(ctx, perm.ResGroupId)) try {
                                for (const auto& res : menu.GetByResourceId(ctx, api.ResourceId))
                                    paths.push_back(res.Path);
                            } catch (const std::exception&) {
                            }
                    } catch (const std::exception&) {
                    }
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
        r.Reply().Write("refused");
        return;
    }
    // The search starts only once every path is collected, so where the match sits does not change
    // the number of lookups. The match is exact, on the whole path.
    if (std::find(paths.begin(), paths.end(), r.Path()) == paths.end()) {
        r.Reply().Write("refused");
        return;
    }
    // Reached only on a match. The refusing branches return without it, so the handler does not
    // run and the body stays "refused".
    r.Next();
}

// Load compares the body with this exact text to tell a granted request from a refused one.
void Ok(http::Request& r) { r.Reply().Write("ok"); }

// `statements` is an average per request, not a total.
struct Figures {
    double rps = 0;
    double statements = 0;
    int64_t requests = 0;
};

// Runs a closed loop: each client thread keeps one connection and sends its next request only
// after the last reply. Server and clients share this process, so the data layer's own counter,
// read before and after, gives the SQL cost.
Figures Load(uint16_t port, const std::string& target, const std::string& token, double seconds,
             int clients) {
    std::atomic<int64_t> done{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> bad{false};
    uint64_t before = db::Model::StatementsRun();
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            httptest::Connection conn(port);
            httptest::Request req;
            req.target = target;
            req.keepAlive = true;
            req.headers = {{"Authorization", "Bearer " + token}};
            // The request never changes, so it is serialized once per thread and the loop spends
            // no time building it.
            std::string wire = httptest::Serialize(req);
            // The flag is checked between round trips, so a request under way when it is set is
            // still finished and counted.
            while (!stop.load()) {
                auto rep = conn.RoundTrip(wire);
                // A refused request still counts in the figures; it only causes the warning on
                // stderr.
                if (rep.body != "ok") bad = true;
                ++done;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& t : threads) t.join();
    // Taken after the joins, so the time covers the last requests that `done` includes.
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (bad) std::fprintf(stderr, "some requests were refused\n");
    Figures f;
    f.requests = done.load();
    f.rps = static_cast<double>(f.requests) / elapsed;
    f.statements = static_cast<double>(db::Model::StatementsRun() - before) / static_cast<double>(f.requests);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    testsupport::ScratchDb scratch;
    testsupport::LoadSchema(scratch);
    std::string prefix = testsupport::UniqueName("permbench_") + ":";
    // Written before the reload and the service registration below, and before the token is
    // signed.
    testsupport::WriteTestConfig(scratch.Name(), prefix,
                                 "jwt:\n  sign: \"console-key-for-bench-0123456789abcdef\"\n  expires: 3600\n"
                                 "jwtmall:\n  sign: \"storefront-key-for-bench-0123456789abc\"\n");
    db::DB().Reload();
    internal::RegisterServices();

    // 50 menus × 5 groups × 10 resources.
    std::string sql;
    for (int m = 0; m < kMenus; ++m) {
        sql += "INSERT INTO admin_role_menu (role_id, menu_id) VALUES (" + std::to_string(kRole) + ", " +
               std::to_string(m + 1) + ");";
        for (int g = 0; g < kGroups; ++g) {
            // Group numbers run on across menus from 1: menu 49, group 4 gives 49 * 5 + 4 + 1 =
            // 250.
            int group = m * kGroups + g + 1;
            sql += "INSERT INTO admin_menu_perms (menu_id, res_group_id) VALUES (" + std::to_string(m + 1) +
                   ", " + std::to_string(group) + ");";
            for (int r = 0; r < kResources; ++r) {
                // Ids are unique over all groups, so no two share a resource: group 250, resource
                // 9 gives 249 * 10 + 9 + 1 = 2500.
                int id = (group - 1) * kResources + r + 1;
                sql +=
                    "INSERT INTO sys_resources (resource_id, path, cat) VALUES (" + std::to_string(id) +
                    ", '/admin/bench/r" + std::to_string(m) + "_" + std::to_string(g) + "_" +
                    std::to_string(r) +
                    "', 'admin');INSERT INTO sys_resource_group_apis (res_group_id, resource_id) VALUES (" +
                    std::to_string(group) + ", " + std::to_string(id) + ");";
            }
        }
    }
    scratch.Exec(sql);

    http::ServerOptions opts;
    // Port 0 lets the system pick a free port; Port() is read after Start.
    opts.address = "127.0.0.1:0";
    opts.ioThreads = 2;
    opts.workerThreads = 8;
    http::Server server(opts);
    // Static, so it is destroyed after `server`, which is local to main.
    static model::Context mountCtx = model::Context::Background();
    boot::Mount(mountCtx, server.Routes(), "/nonexistent", [](http::RouterGroup& root) {
        root.Group("/admin/bench", [](http::RouterGroup& g) {
            // Set on the outer group, so both modes pay for authentication and differ only in the
            // permission check.
            g.Middleware("AdminAuth", middleware::AdminAuth);
            g.Group("/walk", [](http::RouterGroup& w) {
                w.Middleware("WalkCheck", WalkCheck);
                w.ALL("/r49_4_9", Ok);
            });
            // A group of its own keeps this check off the walk route, while the path stays
            // kTarget.
            g.Group("/", [](http::RouterGroup& j) {
                j.Middleware("AdminURIPermissionCheck", middleware::AdminURIPermissionCheck);
                j.ALL("/r49_4_9", Ok);
            });
        });
    });
    server.Start();

    model::Context ctx = model::Context::Background();
    model::Identity u;
    u.Id = 1;
    u.Role = kRole;
    u.Username = "bench";
    u.App = "admin";
    u.Expires = 3600;
    // An absolute time in Unix seconds, whereas Expires is a length.
    u.Exp = static_cast<int64_t>(std::time(nullptr)) + 3600;
    std::string token = jwt::GenerateLoginToken(ctx, u, false);

    // The walk's check compares the path it serves with the resource paths: serve it at a path
    // that is one of them by mapping /walk/r49_4_9 onto the target.
    scratch.Exec("UPDATE sys_resources SET path = '/admin/bench/walk/r49_4_9' WHERE path = '" + kTarget +
                 "'");
    Figures walk = Load(server.Port(), "/admin/bench/walk/r49_4_9", token, seconds, 8);
    // Puts the path back before the second run, whose request asks for kTarget.
    scratch.Exec("UPDATE sys_resources SET path = '" + kTarget +
                 "' WHERE path = '/admin/bench/walk/r49_4_9'");
    // The modes run one after the other because the statement counter is shared by the whole
    // process; overlapping runs would mix their counts.
    Figures joined = Load(server.Port(), kTarget, token, seconds, 8);

    std::printf("permission check, role with %d menus x %d groups x %d resources, 8 clients, %.0f s each\n",
                kMenus, kGroups, kResources, seconds);
    std::printf("%-8s %10s %14s %10s\n", "mode", "req/s", "SQL/request", "requests");
    std::printf("%-8s %10.1f %14.1f %10lld\n", "walk", walk.rps, walk.statements,
                static_cast<long long>(walk.requests));
    std::printf("%-8s %10.1f %14.1f %10lld\n", "joined", joined.rps, joined.statements,
                static_cast<long long>(joined.requests));
    // Load has joined its clients by now, so none of them is still sending.
    server.Stop();
    return 0;
}
