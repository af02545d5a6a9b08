// A GDB remote target (the remote serial protocol over TCP) for the emulated chip, as
// QEMU's or a debug probe's GDB server is one: core and FPU registers with a target
// description for a Cortex-M4 with FPU, memory, breakpoints and write watchpoints
// kept by the rig, single steps, continue, interrupt (Ctrl-C), `monitor reset`,
// detach and kill. Simulated time stands still while the core is halted. The server
// listens and hands each debugger to a session (gdb_session), which speaks over the
// transport of gdb_connection.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>

#include "emu/runner.h"

namespace emu {

class GdbServer {
public:
    // Listens on 127.0.0.1 at `port` (0: a free port, see port()). Throws emu::Error
    // when the port cannot be had.
    GdbServer(Runner& runner, uint16_t port, std::ostream& log);
    ~GdbServer();
    GdbServer(const GdbServer&) = delete;
    GdbServer& operator=(const GdbServer&) = delete;

    uint16_t port() const;

    // Runs the firmware from where it stands, halted until a debugger connects and
    // under its control until it detaches (or the connection drops); then on, as
    // Runner::run does, until continueAtDelay returns false. Returns early when the
    // debugger kills the run. `whileHalted` is called every few tens of milliseconds
    // while the core waits for the debugger, to keep a view alive. An error that
    // ends the emulated run is shown to the debugger as a stop (SIGSEGV) and thrown
    // once it has gone.
    void run(const std::function<bool(const sim::DelayInfo&)>& continueAtDelay,
             const std::function<void()>& whileHalted);

private:
    Runner& runner_;
    std::ostream& log_;
    int listener_ = -1;
    uint16_t port_ = 0;
};

}  // namespace emu
