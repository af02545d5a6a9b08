// The session of the GDB remote protocol: one debugger's commands against the emulated
// chip, from its connection to its detach. Registers with a target description of a
// Cortex-M4 with FPU, memory (peripheral registers read without side effects),
// breakpoints and write watchpoints kept by the rig, single steps, continue and
// Ctrl-C, `monitor reset`, detach and kill. The transport is gdb_connection's.
#pragma once

#include <exception>
#include <functional>
#include <ostream>

#include "emu/runner.h"

namespace emu::gdb {

// Interrupted: the runner's interruption asked the run to stop (a signal to the process).
enum class Outcome { Detached, Dropped, Killed, Ended, Interrupted };

struct SessionEnd {
    Outcome outcome;
    std::exception_ptr error;  // what ended the emulated run, if anything did
};

using ContinueAtDelay = std::function<bool(const sim::DelayInfo&)>;

// Serves the debugger on the connected socket `fd` (taken over) until it detaches,
// drops the connection, kills the run, or the run ends. `whileHalted` is called every
// few tens of milliseconds while the core waits for the debugger; `turnAwayOthers`
// whenever the session looks at its connection.
SessionEnd serve(Runner& runner, int fd, std::ostream& log, const ContinueAtDelay& continueAtDelay,
                 const std::function<void()>& whileHalted, const std::function<void()>& turnAwayOthers);

}  // namespace emu::gdb
