/*
 * Runs a redis-server as a child process and waits for its answer to a PING, so that an instance
 * can be used as soon as it is constructed or restarted. Port and directory are chosen once and
 * kept across restarts. The process id is the shared state: Start does nothing while it is
 * positive, and Stop nothing while it is not.
 */
#include "tests/support/private_redis.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/env.h"

namespace testsupport {
namespace {

bool Answers(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (ok) {
        const char ping[] = "PING\r\n";
        char buf[16] = {};
        // Accepting a connection is not enough: the reply has to begin with '+', as +PONG does. An
        // error such as the one Redis gives while it loads its data begins with '-' and counts as
        // not ready.
        ok = ::write(fd, ping, sizeof ping - 1) > 0 && ::read(fd, buf, sizeof buf) > 0 && buf[0] == '+';
    }
    ::close(fd);
    return ok;
}

}  // namespace

uint16_t FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port in the address is still 0, which lets the kernel choose; getsockname then reads the
    // choice back.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("no free port");
    uint16_t port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

PrivateRedis::PrivateRedis(bool persisted) : port_(FreePort()), persisted_(persisted) {
    dir_ = std::filesystem::temp_directory_path() / UniqueName("tarvo_redis_");
    std::filesystem::create_directories(dir_);
    Start();
}

PrivateRedis::~PrivateRedis() {
    Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void PrivateRedis::Start() {
    if (pid_ > 0) return;
    std::string port = std::to_string(port_), dir = dir_.string();
    const char* appendOnly = persisted_ ? "yes" : "no";
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // The child goes straight to exec; if that fails, _exit leaves without running the test
    // binary's exit handlers a second time.
    if (pid_ == 0) {
        ::execlp("redis-server", "redis-server", "--bind", "127.0.0.1", "--port", port.c_str(), "--dir",
                 dir.c_str(), "--save", "", "--appendonly", appendOnly, "--appendfsync", "always",
                 "--maxmemory-policy", "noeviction", "--loglevel", "warning", nullptr);
        ::_exit(127);
    }
    // 500 tries with 10 ms between them, about 5 s. On failure Stop also reaps a child that has
    // already exited.
    for (int i = 0; i < 500; ++i) {
        if (Answers(port_)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Stop();
    throw std::runtime_error("redis-server did not start on port " + port);
}

void PrivateRedis::CopyFiles(const std::filesystem::path& to) const {
    std::filesystem::create_directories(to);
    std::filesystem::copy(dir_, to,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

void PrivateRedis::RestartFrom(const std::filesystem::path& from) {
    // The server has to be gone before its files are exchanged. `from` must lie outside the
    // instance's directory, which is deleted before the copy.
    Stop();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::copy(from, dir_, std::filesystem::copy_options::recursive);
    Start();
}

void PrivateRedis::Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    // Waiting for the killed process makes sure it has let go of the port and the files before a
    // restart uses them.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

}  // namespace testsupport
