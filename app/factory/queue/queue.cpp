/*
 * Keeps the table of drivers and the instances built from them, all guarded by one mutex. A
 * request looks for a stored instance first; otherwise it reads the configured driver name, finds
 * that driver and stores what it builds. Drivers must therefore be registered before the first
 * request. The log functions write through spdlog's default logger.
 */
#include "app/factory/queue/queue.h"

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "utility/cfgutil/cfgutil.h"
#include "utility/charset/charset.h"
#include "utility/exithooks.h"

namespace queue {
namespace {

struct Registries {
    std::mutex mu;
    std::map<std::string, Driver> drivers;
    std::map<std::string, std::shared_ptr<MqProducer>> producers;
    std::map<std::string, std::shared_ptr<MqConsumer>> consumers;
};

// Built on first use, so registering a driver does not depend on the order in which static objects
// are initialised.
Registries& Reg() {
    static Registries r;
    return r;
}

Driver FindDriver(const std::string& name) {
    auto& r = Reg();
    std::lock_guard lock(r.mu);
    auto it = r.drivers.find(name);
    if (it == r.drivers.end()) throw ConfigFatal("queue driver is not support");
    return it->second;
}

std::string GroupFromConfig() {
    // A setting that is present but empty is passed on, and meets the empty-name check instead of
    // the default.
    if (!cfgutil::Has("queue.groupName")) return "tarvo";
    return cfgutil::Get("queue.groupName");
}

// The queue's log lines carry the logger's name in front.
void Write(spdlog::level::level_enum level, std::string_view text) {
    // The text is an argument and not the format, so braces in it are printed as they are.
    spdlog::default_logger_raw()->log(level, "[queue] {}", text);
}

}  // namespace

void RegisterDriver(const std::string& name, Driver driver) {
    auto& r = Reg();
    std::lock_guard lock(r.mu);
    r.drivers[name] = std::move(driver);
}

std::shared_ptr<MqProducer> InstanceProducer() { return NewProducer(GroupFromConfig()); }
std::shared_ptr<MqConsumer> InstanceConsumer() { return NewConsumer(GroupFromConfig()); }

std::shared_ptr<MqProducer> NewProducer(const std::string& groupName) {
    auto& r = Reg();
    {
        // This lock must end before FindDriver is called, which takes the same non-recursive
        // mutex.
        std::lock_guard lock(r.mu);
        auto it = r.producers.find(groupName);
        if (it != r.producers.end()) return it->second;
    }
    if (groupName.empty()) throw Error("mq groupName is empty.");
    std::string driverName = cfgutil::Get("queue.driver");
    int retry = static_cast<int>(cfgutil::GetInt("queue.retry", 2));
    Driver d = FindDriver(driverName);
    std::shared_ptr<MqProducer> p = d.producer(groupName, retry);
    std::lock_guard lock(r.mu);
    r.producers[groupName] = p;
    return p;
}

std::shared_ptr<MqConsumer> NewConsumer(const std::string& groupName) {
    bool multi = cfgutil::GetBool("queue.multiComsumer", true);
    // With multi off, group "a" has the fixed key "a-001", so later calls find the stored
    // consumer; the random suffix makes a call build its own.
    std::string key = groupName + "-" + (multi ? charset::RandomCreateBytes(6) : std::string("001"));
    auto& r = Reg();
    {
        std::lock_guard lock(r.mu);
        auto it = r.consumers.find(key);
        if (it != r.consumers.end()) return it->second;
    }
    if (groupName.empty()) throw Error("mq groupName is empty.");
    Driver d = FindDriver(cfgutil::Get("queue.driver"));
    std::shared_ptr<MqConsumer> c = d.consumer(groupName);
    std::lock_guard lock(r.mu);
    r.consumers[key] = c;
    return c;
}

void ResetInstances() {
    auto& r = Reg();
    std::lock_guard lock(r.mu);
    r.producers.clear();
    r.consumers.clear();
}

void ProducerLog(model::Context&, std::string_view topic, std::string_view message, std::string_view err) {
    // err only decides whether a line is written; its text is not part of the line.
    if (err.empty()) return;
    std::string line = "生产 [";
    line.append(topic).append("] 失败").append(message);
    Write(spdlog::level::err, line);
}

void FatalLog(model::Context&, std::string_view text, std::string_view err) {
    std::string line(text);
    line.append(":").append(err);
    Write(spdlog::level::critical, line);
    // Background work stops first: it may still log.
    utility::RunExitHooks();
    // Shutdown drops the default logger that Write uses, so nothing may log through it afterwards.
    spdlog::shutdown();
    utility::Exit(1);
}

void Log(model::Context&, std::string_view text) {
    Write(spdlog::level::info, text);
}

model::Context& PackageContext() {
    static model::Context ctx = model::Context::Background();
    return ctx;
}

}  // namespace queue
