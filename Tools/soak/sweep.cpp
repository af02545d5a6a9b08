#include "sweep.h"

#include <algorithm>

#include "soak_run.h"

namespace soak {

namespace {

constexpr uint64_t frameTransfers = 32;
// A frame's transfers: per page three commands (control byte and command) and a data
// write (control byte and 128 bytes).
constexpr uint64_t lastByteOfFrameTransfer(uint64_t transfer) { return transfer % 4 == 0 ? 129 : 2; }
constexpr uint64_t commandLastByte = 2;

}  // namespace

void add(RunReport& total, const RunReport& run)
{
    total.frames += run.frames;
    total.failures += run.failures;
    for (const std::string& failure : run.firstFailures)
        if (total.firstFailures.size() < 10) total.firstFailures.push_back(failure);
    total.wallSeconds += run.wallSeconds;
    total.simulatedNs += run.simulatedNs;
    total.faults.addressNacks += run.faults.addressNacks;
    total.faults.byteNacks += run.faults.byteNacks;
    total.faultFrames += run.faultFrames;
    total.faultWindows += run.faultWindows;
    for (size_t i = 0; i < total.windowsOfKind.size(); ++i) total.windowsOfKind[i] += run.windowsOfKind[i];
    total.recoveriesChecked += run.recoveriesChecked;
    total.setUpsAgain += run.setUpsAgain;
    total.errorsAfterLostBytes += run.errorsAfterLostBytes;
    total.transfersFailed += run.transfersFailed;
    total.transfersRefused += run.transfersRefused;
}

std::vector<SweepStep> sweepPlan()
{
    std::vector<SweepStep> plan;
    for (int screen = 0; screen < screenCount; ++screen) {
        if (screen > 0) {
            SweepStep press;
            press.levels[nextButton] = false;
            plan.push_back(press);
        }
        for (uint64_t transfer = 1; transfer <= frameTransfers; ++transfer) {
            for (const uint64_t byte : {uint64_t{0}, lastByteOfFrameTransfer(transfer)}) {
                plan.push_back({{true, true, true}, runner::TransferFault{transfer, byte}});
                plan.push_back({});
            }
        }
        // The inverse command comes first in its frame.
        for (const uint64_t byte : {uint64_t{0}, commandLastByte}) {
            SweepStep press{{true, true, true}, runner::TransferFault{1, byte}};
            press.levels[inverseButton] = false;
            plan.push_back(press);
            plan.push_back({});
        }
    }
    return plan;
}

RunReport sweepStartUp(const std::function<std::unique_ptr<runner::Firmware>()>& fresh)
{
    // The start-up's transfers and their lengths, from a run without faults.
    std::vector<uint64_t> lastBytes;
    {
        const std::unique_ptr<runner::Firmware> firmware = fresh();
        firmware->run([](const sim::DelayInfo& delay) { return !runner::demo::loopFrameFollows(delay); });
        for (const sim::BusTransaction& t : firmware->board().i2c.log()) lastBytes.push_back(t.bytes.size());
    }
    RunReport total;
    for (uint64_t transfer = 1; transfer <= lastBytes.size(); ++transfer) {
        for (const uint64_t byte : {uint64_t{0}, lastBytes[transfer - 1]}) {
            RunOptions options;
            options.frames = 1;
            options.schedule.transfers = {{transfer, byte}};
            const std::unique_ptr<runner::Firmware> firmware = fresh();
            RunReport run = runFirmwareChecked(options, *firmware);
            for (std::string& failure : run.firstFailures)
                failure = "start-up transfer " + std::to_string(transfer) + ":" + std::to_string(byte) + ", " + failure;
            add(total, run);
        }
    }
    return total;
}

}  // namespace soak
