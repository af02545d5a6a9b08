#include "emu/gdb_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>

#include "gdb_session.h"
#include "machine.h"

namespace emu {

namespace {
// How often the server looks for a debugger while the core waits at reset.
constexpr int ACCEPT_POLL_MS = 20;
}  // namespace

GdbServer::GdbServer(Runner& runner, uint16_t port, std::ostream& log) : runner_(runner), log_(log)
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw Error(std::string("gdb server: no socket: ") + std::strerror(errno));
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // this machine only
    address.sin_port = htons(port);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0) {
        const std::string why = std::strerror(errno);
        ::close(listener_);
        throw Error("gdb server: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + why);
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
}

GdbServer::~GdbServer()
{
    if (listener_ >= 0) ::close(listener_);
}

uint16_t GdbServer::port() const { return port_; }

void GdbServer::run(const std::function<bool(const sim::DelayInfo&)>& continueAtDelay,
                    const std::function<void()>& whileHalted)
{
    int fd = -1;
    while (fd < 0) {
        if (runner_.interruptionAsked()) return;  // asked to stop before a debugger came
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, ACCEPT_POLL_MS) > 0) fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        else if (whileHalted) whileHalted();
    }
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    log_ << "gdb: debugger connected" << std::endl;

    // One debugger at a time: a second connection is closed at once.
    const auto turnAwayOthers = [this] {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return;
        const int other = ::accept(listener_, nullptr, nullptr);
        if (other < 0) return;
        ::close(other);
        log_ << "gdb: a second debugger connected and was turned away (one at a time)" << std::endl;
    };
    Machine& machine = runner_.machine();
    machine.setDebugging(true);
    const gdb::SessionEnd end = gdb::serve(runner_, fd, log_, continueAtDelay, whileHalted, turnAwayOthers);
    machine.setDebugging(false);
    ::close(listener_);
    listener_ = -1;
    if (end.error) std::rethrow_exception(end.error);
    switch (end.outcome) {
    case gdb::Outcome::Killed: log_ << "gdb: the debugger ended the run" << std::endl; return;
    case gdb::Outcome::Ended:
    case gdb::Outcome::Interrupted: return;
    case gdb::Outcome::Dropped: log_ << "gdb: the debugger's connection dropped; the run goes on" << std::endl; break;
    case gdb::Outcome::Detached: log_ << "gdb: debugger detached; the run goes on" << std::endl; break;
    }
    runner_.run(continueAtDelay);
}

}  // namespace emu
