// A long run of the firmware on the simulated board, flat out, with a seeded button
// schedule, checked frame by frame from outside: the LEDs equal the sampled button
// levels, the panel model logs no protocol error, the bus carries exactly the frame's
// transfers (the erased frame for each screen change, the inverse command, then the
// 32 transactions of the frame), the panel holds what was sent and shows the screen
// the presses selected, in the selected mode, and each frame lasts at least 200 ms of
// simulated time.
//
// With bus faults, faults come in windows of a few frames between clean stretches, and
// fall anywhere: the start-up, inverse presses, screen changes. A window holds faults
// of one kind: a seeded share of transactions faulted (an address or a byte not
// acknowledged, the bus held for a while), the panel acknowledging nothing, its supply
// cut, or SDA held low throughout. A frame with faults must still end (within a bound
// of simulated time) and show the buttons on the LEDs; the first clean frame after a
// window must be correct again in every respect above, the panel set up again first
// where the driver saw a write fail. Protocol errors are counted, not failed, in fault
// frames and that first clean frame: a lost byte after a command makes the controller
// take the next command byte for its argument.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bus_faults.h"
#include "runner/firmware.h"
#include "runner/frame_faults.h"

namespace soak {

struct RunOptions {
    uint64_t frames = 10000;
    uint64_t seed = 1;
    std::optional<double> faultShare;  // share of transactions faulted inside fault windows
    runner::FaultSchedule schedule;    // faults in chosen frames, as oled-sim's options give them
    bool sweep = false;                // the fault sweep's presses and faults, in place of the others (sweep.h)
};

struct RunReport {
    uint64_t frames = 0;
    uint64_t failures = 0;
    std::vector<std::string> firstFailures;  // up to ten
    double wallSeconds = 0;
    uint64_t simulatedNs = 0;
    // Bus faults
    FaultCounts faults;
    uint64_t faultFrames = 0;
    uint64_t faultWindows = 0;
    // Windows holding each kind of fault (a window may hold several): a share of the
    // transactions faulted, a single transfer refused, nothing acknowledged, power cut,
    // bus held.
    std::array<uint64_t, 5> windowsOfKind{};
    uint64_t recoveriesChecked = 0;
    uint64_t setUpsAgain = 0;           // the driver set the panel up again before a frame
    uint64_t errorsAfterLostBytes = 0;  // protocol errors in fault frames and their recovery
    uint64_t transfersFailed = 0;       // logged, not acknowledged throughout
    uint64_t transfersRefused = 0;      // never started: bus busy

    bool passed() const { return failures == 0 && frames > 0; }
};

// A failed check of the frame now ending: counted, and the first ten kept.
void recordFailure(RunReport& report, const std::string& what);

// The panel's protocol errors since `seen` (which moves on): after a lost byte they
// are expected while faults last and in the first frame after them, else a failure.
void checkProtocolErrors(RunReport& report, const std::vector<std::string>& errors, size_t& seen,
                         bool faultsMayExplain);

// Runs the firmware once from power-up (one run per process) and reports.
RunReport runFirmwareChecked(const RunOptions& options, runner::Firmware& firmware);

// The closing line: verdict and the key figures.
std::string verdict(const RunReport& report, const char* what);

}  // namespace soak
