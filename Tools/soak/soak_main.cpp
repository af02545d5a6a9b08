// soak: runs the firmware on oled-sim's simulated board for many frames, flat out, with
// a seeded press schedule, and checks every frame; with --faults, a bus-fault campaign.
//   soak --frames 1000000 --seed 1
//   soak --frames 3000 --seed 1 --faults 0.2
//   soak --frames 300 --faults 0.2 --firmware build/firmware/oled-demo.elf   (the ARM binary)
//   soak --frames 50 --panel-off 0,20-22 --hold-bus 30                       (faults in chosen frames)
#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli_checks.h"
#include "generic_run.h"
#include "soak_run.h"
#include "sweep.h"

namespace {

using cli::wholeNumber;

// A share from 0 to 1; CLI::Range lets NaN through, since every comparison with it is false.
const CLI::Validator share(
    [](std::string& text) {
        double value = 0;
        const bool number = CLI::detail::lexical_cast(text, value) && std::isfinite(value);
        return number && value >= 0 && value <= 1 ? std::string() : "expected a number from 0 to 1, got '" + text + "'";
    },
    "");

}  // namespace

int main(int argc, char** argv)
{
    soak::RunOptions options;
    double faultShare = 0;
    CLI::App app{"Runs the firmware on the simulated board frame after frame and checks every frame.", "soak"};
    app.add_option("--frames", options.frames, "frames of the loop to run")
        ->check(wholeNumber)
        ->check(CLI::Validator(
            [](std::string& text) {
                return text.find_first_not_of('0') == std::string::npos ? "expected at least 1, got '" + text + "'"
                                                                        : std::string();
            },
            ""));
    app.add_option("--seed", options.seed, "seed of the press schedule and of the faults")->check(wholeNumber);
    app.add_option("--faults", faultShare,
                   "share of bus transactions to fault inside fault windows (0 to 1); none: no faults")
        ->check(share);
    std::string elf;
    app.add_option("--firmware", elf, "run this firmware ELF in the emulator instead of the host build")
        ->check(CLI::ExistingFile);
    struct FaultOption {
        const char* name;
        std::vector<runner::FrameRange>* ranges;
        std::vector<std::string> texts;
    };
    std::array<FaultOption, 3> faultOptions{{{"--nack", &options.schedule.nack, {}},
                                             {"--panel-off", &options.schedule.panelOff, {}},
                                             {"--hold-bus", &options.schedule.holdBus, {}}}};
    for (FaultOption& fault : faultOptions)
        app.add_option(fault.name, fault.texts,
                       "fault in frames A to B (A[-B][,...]; 0 the start-up; an end F+MS at MS ms into frame F)")
            ->take_all();
    std::vector<std::string> transferTexts;
    app.add_option("--nack-transfer", transferTexts,
                   "refuse transfer N (from 1, the start-up's included) at its address, or N:K at its K-th byte")
        ->type_name("N[:K]")
        ->take_all();
    app.add_flag("--sweep", options.sweep,
                 "refuse every transfer of a frame of each screen in turn, and with --firmware of the start-up, "
                 "checking the clean frame after each (in place of --frames, the presses and other faults)");
    if (const auto done = cli::parse(app, argc, argv, "soak")) return *done;
    if (app.count("--faults") > 0) options.faultShare = faultShare;
    for (const FaultOption& fault : faultOptions) {
        try {
            for (const std::string& list : fault.texts) {
                const auto ranges = runner::parseFrameRanges(list);
                fault.ranges->insert(fault.ranges->end(), ranges.begin(), ranges.end());
            }
        } catch (const std::invalid_argument& error) {
            std::fprintf(stderr, "soak: %s: %s\n", fault.name, error.what());
            return 2;
        }
    }
    try {
        for (const std::string& list : transferTexts) {
            const auto faults = runner::parseTransferFaults(list);
            options.schedule.transfers.insert(options.schedule.transfers.end(), faults.begin(), faults.end());
        }
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "soak: --nack-transfer: %s\n", error.what());
        return 2;
    }
    const bool campaign = options.faultShare || !options.schedule.empty() || options.sweep;

    soak::RunReport report;
    try {
        const auto firmware = elf.empty() ? runner::hostFirmware() : runner::emulatedFirmware(elf);
        if (!firmware->isDemo() && (options.faultShare || options.sweep)) {
            std::fprintf(stderr,
                         "soak: %s: runs on the demo; on any other firmware place faults with --nack, --panel-off, "
                         "--hold-bus and --nack-transfer\n",
                         options.faultShare ? "--faults" : "--sweep");
            return 2;
        }
        if (options.sweep && !elf.empty()) {
            // The start-up again for every case: the ARM binary can run many times in
            // one process, the host build once.
            report = soak::sweepStartUp([&elf] { return runner::emulatedFirmware(elf); });
            std::printf("start-up sweep: %llu runs, %s\n", static_cast<unsigned long long>(report.frames),
                        report.passed() ? "all healed" : "FAILED");
        }
        const soak::RunReport loop = firmware->isDemo() ? soak::runFirmwareChecked(options, *firmware)
                                                        : soak::runAnyFirmwareChecked(options, *firmware);
        if (options.sweep) {
            soak::add(report, loop);
        } else {
            report = loop;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "soak: %s\n", error.what());
        return 1;
    }
    for (const std::string& failure : report.firstFailures) std::printf("  %s\n", failure.c_str());
    std::printf("%llu frames, seed %llu: %.1f s simulated in %.2f s, %.0f frames per second\n",
                static_cast<unsigned long long>(report.frames), static_cast<unsigned long long>(options.seed),
                static_cast<double>(report.simulatedNs) * 1e-9, report.wallSeconds,
                static_cast<double>(report.frames) / report.wallSeconds);
    if (campaign) {
        const soak::FaultCounts& f = report.faults;
        std::printf(
            "faults: %llu address not acknowledged, %llu byte not acknowledged, %llu bus holds (%llu of "
            "25 ms or more), in %llu frames of %llu windows; %llu transfers failed, %llu never started; "
            "%llu recoveries checked, %llu with the panel set up again; %llu protocol errors after lost bytes\n",
            static_cast<unsigned long long>(f.addressNacks), static_cast<unsigned long long>(f.byteNacks),
            static_cast<unsigned long long>(f.holds), static_cast<unsigned long long>(f.longHolds),
            static_cast<unsigned long long>(report.faultFrames), static_cast<unsigned long long>(report.faultWindows),
            static_cast<unsigned long long>(report.transfersFailed),
            static_cast<unsigned long long>(report.transfersRefused),
            static_cast<unsigned long long>(report.recoveriesChecked),
            static_cast<unsigned long long>(report.setUpsAgain),
            static_cast<unsigned long long>(report.errorsAfterLostBytes));
    }
    if (campaign) {
        const auto& w = report.windowsOfKind;
        std::printf(
            "of the %llu windows, %llu with a share of transactions faulted, %llu with a single transfer refused, "
            "%llu with nothing acknowledged, %llu with a power cut, %llu with SDA held low (a window may hold "
            "several)\n",
            static_cast<unsigned long long>(report.faultWindows), static_cast<unsigned long long>(w[0]),
            static_cast<unsigned long long>(w[1]), static_cast<unsigned long long>(w[2]),
            static_cast<unsigned long long>(w[3]), static_cast<unsigned long long>(w[4]));
    }
    std::printf("%s\n", soak::verdict(report, campaign ? "bus-fault campaign" : "soak").c_str());
    return report.passed() ? 0 : 1;
}
