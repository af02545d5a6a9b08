// SIGINT and SIGTERM asking a run to stop: the run ends at the end of its frame and
// completes its outputs, instead of dying with them half written.
#pragma once

namespace oled_sim {

// From now on SIGINT and SIGTERM are noted, not fatal.
void catchStopSignals();
// The signal that asked to stop, or 0.
int stopSignal();
// Its name ("SIGINT", "SIGTERM").
const char* stopSignalName(int signal);

}  // namespace oled_sim
