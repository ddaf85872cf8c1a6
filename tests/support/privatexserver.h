#pragma once

// An X server of the test program's own. Keyboard focus, the pointer and the CLIPBOARD
// selection belong to the whole server: tests that drive them through XTEST or a second
// client would race with the other display tests sharing the run's server.
#include <cstdlib>
#include <string>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/peerprocess.h"

namespace xserver {

class PrivateXServer
{
public:
    // Starts Xvfb on a free display and points DISPLAY at it for this process while it lives.
    PrivateXServer()
    {
        if (const char* display = std::getenv("DISPLAY")) m_previous = display;
        int fds[2];
        if (::pipe(fds) != 0) return;
        // -terminate: the server ends when its last client goes, so a test program that
        // crashes leaves no server behind. Hold a connection for as long as it is needed.
        m_pid = peerprocess::spawn(
            {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-terminate"}, fds[1]);
        ::close(fds[1]);
        std::string line;
        pollfd pfd{fds[0], POLLIN, 0};
        while (m_pid > 0 && line.find('\n') == std::string::npos && ::poll(&pfd, 1, peerprocess::StartLimitMs) > 0) {
            char buffer[16];
            const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
            if (got <= 0) break;
            line.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fds[0]);
        if (line.find('\n') == std::string::npos) return;
        m_display = ":" + line.substr(0, line.find('\n'));
        ::setenv("DISPLAY", m_display.c_str(), 1);
    }
    ~PrivateXServer()
    {
        if (!m_display.empty()) m_previous.empty() ? ::unsetenv("DISPLAY") : ::setenv("DISPLAY", m_previous.c_str(), 1);
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // Empty when the server did not start.
    const std::string& display() const { return m_display; }

private:
    pid_t m_pid{-1};
    std::string m_display;
    std::string m_previous;
};

} // namespace xserver
