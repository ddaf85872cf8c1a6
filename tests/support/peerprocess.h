#pragma once

// Child processes that stand for outside servers on 127.0.0.1: the scripts of
// tests/support (which print "PORT <n>" once they listen) and Debian servers
// such as websocketd. Argument vectors only, no shell.
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace peerprocess {

inline pid_t spawn(const std::vector<std::string>& args, int stdoutFd)
{
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs a command to its end; true when it exits with 0.
inline bool runCommand(const std::vector<std::string>& args)
{
    const pid_t pid = spawn(args, -1);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool canConnect(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A port nobody listens on at the moment.
inline uint16_t freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// How long a peer may take to announce itself. Generous: a loaded machine running the test
// programs side by side has been seen to need more than ten seconds to start a Python peer, and
// the wait ends as soon as the line arrives.
constexpr int StartLimitMs = 60000;

// A child process that stands for a server. Scripts of tests/support announce
// their port as "PORT <n>"; others get a port chosen here and are waited for.
class PeerProcess
{
public:
    // The script prints its port on its first line.
    explicit PeerProcess(std::vector<std::string> args)
    {
        int fds[2];
        if (::pipe(fds) != 0) return;
        m_pid = spawn(args, fds[1]);
        ::close(fds[1]);
        std::string line;
        pollfd pfd{fds[0], POLLIN, 0};
        while (m_pid > 0 && line.find('\n') == std::string::npos && ::poll(&pfd, 1, StartLimitMs) > 0) {
            char buffer[64];
            const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
            if (got <= 0) break;
            line.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fds[0]);
        if (line.starts_with("PORT ")) m_port = static_cast<uint16_t>(std::stoi(line.substr(5)));
    }
    // The server takes the given port; ready once it accepts connections.
    PeerProcess(std::vector<std::string> args, uint16_t port) : m_pid(spawn(args, -1))
    {
        for (int i = 0; i < 1000 && m_pid > 0; ++i) {
            if (canConnect(port)) {
                m_port = port;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~PeerProcess()
    {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    uint16_t port() const { return m_port; }

private:
    pid_t m_pid{-1};
    uint16_t m_port{0};
};

} // namespace peerprocess
