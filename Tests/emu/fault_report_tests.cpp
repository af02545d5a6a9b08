// Faults with no way out and runs that never reach a frame: the rig stops at once with
// a report of what the chip recorded, or after the hang timeout with where the core
// spins. Small images of our own raise each fault the chip raises; patched copies of
// the firmware ELF show the same on the real binary.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emu/runner.h"
#include "stm32f405_register_map.h"

namespace {

constexpr uint32_t scenarioAddress = 0x20010000;
constexpr uint32_t CFSR = SCB_BASE + SCB_CFSR_OFFSET, HFSR = SCB_BASE + SCB_HFSR_OFFSET;
constexpr uint64_t shortHangNs = 50'000'000;

std::string image(const char* name) { return std::string(EMU_IMAGE_DIR) + "/" + name + ".elf"; }

// Runs the runner to its first frame and returns the error that ended the run.
std::string runToError(emu::Runner& runner)
{
    try {
        runner.run([](const sim::DelayInfo&) { return true; });
    } catch (const emu::Error& e) {
        return e.what();
    }
    return "(no error)";
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct FaultCase {
    const char* name;
    uint32_t scenario;
    const char* faultingLabel;  // the stacked pc; nullptr: `faultingAddress`
    uint32_t faultingAddress;
    const char* kind;
    uint32_t cfsr;
    uint32_t hfsr;
    const char* flags;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class EmuFaultReports : public testing::TestWithParam<FaultCase> {};

TEST_P(EmuFaultReports, StopAtOnceWithWhatTheChipRecorded)
{
    const FaultCase& c = GetParam();
    sim::Board board;
    emu::Runner runner(image("faults"), board);
    runner.writeMemory(scenarioAddress, {static_cast<uint8_t>(c.scenario), 0, 0, 0});
    const std::string report = runToError(runner);
    const uint32_t at = c.faultingLabel != nullptr ? runner.symbol(c.faultingLabel) : c.faultingAddress;
    SCOPED_TRACE(report);
    EXPECT_EQ(report.rfind(std::string(c.kind) + " at " + emu::hex(at), 0), 0U);
    EXPECT_TRUE(contains(report, "pc   " + emu::hex(at)));
    EXPECT_TRUE(contains(report, c.flags));
    EXPECT_EQ(runner.peripheralRegister(CFSR), c.cfsr);
    EXPECT_EQ(runner.peripheralRegister(HFSR), c.hfsr);
    EXPECT_LT(runner.nowNs(), 1'000'000U);       // at once, not after a timeout
    EXPECT_THROW(runner.runFor(1), emu::Error);  // the run stays ended
}

constexpr uint32_t UNDEFINSTR = SCB_CFSR_UNDEFINSTR, INVSTATE = SCB_CFSR_INVSTATE, NOCP = SCB_CFSR_NOCP;
constexpr uint32_t UNALIGNED = SCB_CFSR_UNALIGNED, IACCVIOL = SCB_CFSR_IACCVIOL, IBUSERR = SCB_CFSR_IBUSERR;
constexpr uint32_t PRECISE_BUS_ERROR = SCB_CFSR_PRECISERR | SCB_CFSR_BFARVALID, INVPC = SCB_CFSR_INVPC;
constexpr uint32_t FORCED = SCB_HFSR_FORCED, DEBUGEVT = SCB_HFSR_DEBUGEVT;

INSTANTIATE_TEST_SUITE_P(
    Faults, EmuFaultReports,
    testing::Values(FaultCase{"undefined", 6, "at_undefined", 0, "HardFault", UNDEFINSTR, FORCED, "UNDEFINSTR"},
                    FaultCase{"unaligned_ldm", 8, "at_unaligned_ldm", 0, "HardFault", UNALIGNED, FORCED, "UNALIGNED"},
                    FaultCase{"unaligned_strd", 9, "at_unaligned_strd", 0, "HardFault", UNALIGNED, FORCED, "UNALIGNED"},
                    FaultCase{"even_branch", 10, "even_target", 0, "HardFault", INVSTATE, FORCED, "INVSTATE"},
                    FaultCase{"peripheral_fetch", 11, nullptr, 0x40001000, "HardFault", IACCVIOL, FORCED, "IACCVIOL"},
                    FaultCase{"unmapped_fetch", 12, nullptr, 0x30000000, "HardFault", IBUSERR, FORCED, "IBUSERR"},
                    FaultCase{"breakpoint", 13, "at_breakpoint", 0, "HardFault", 0, DEBUGEVT, "DEBUGEVT"},
                    FaultCase{"coprocessor", 14, "at_coprocessor", 0, "HardFault", NOCP, FORCED, "NOCP"},
                    FaultCase{"all_ones", 15, "at_all_ones", 0, "HardFault", UNDEFINSTR, FORCED, "UNDEFINSTR"},
                    FaultCase{"usage_fault_enabled", 16, "at_usage_fault_enabled", 0, "UsageFault", UNDEFINSTR, 0,
                              "UNDEFINSTR"},
                    FaultCase{"fpu_disabled", 5, "at_fpu_disabled", 0, "HardFault", NOCP, FORCED, "NOCP"},
                    FaultCase{"fault_loop", 19, "at_fault_loop", 0, "UsageFault", UNDEFINSTR, 0,
                              "a fault loop: its handler returned to the faulting instruction"},
                    FaultCase{"unmapped_read", 20, "at_unmapped_read", 0, "HardFault", PRECISE_BUS_ERROR, FORCED,
                              "(PRECISERR BFARVALID)  HFSR 0x40000000 (FORCED)  BFAR 0x30000004"},
                    FaultCase{"unmapped_write", 21, "at_unmapped_write", 0, "HardFault", PRECISE_BUS_ERROR, FORCED,
                              "BFAR 0x60000000"},
                    FaultCase{"invalid_exception_return", 23, "at_invalid_return", 0, "HardFault", UNDEFINSTR | INVPC,
                              FORCED, "(UNDEFINSTR INVPC)"}),
    [](const testing::TestParamInfo<FaultCase>& test) { return std::string(test.param.name); });

TEST(EmuFaultReport, ShowsTheStackedFrameAndTheSpinningHandler)
{
    sim::Board board;
    emu::Runner runner(image("faults"), board);
    runner.writeMemory(scenarioAddress, {6, 0, 0, 0});
    const std::string report = runToError(runner);
    SCOPED_TRACE(report);
    const std::string handler = emu::hex(runner.symbol("HardFault_Handler"));
    EXPECT_TRUE(contains(report, "its handler at " + handler + " spins in place"));
    for (const char* reg : {"r0 ", "r1 ", "r2 ", "r3 ", "r12 ", "lr ", "xpsr "})
        EXPECT_TRUE(contains(report, reg)) << reg;
    EXPECT_TRUE(contains(report, "CFSR 0x00010000 (UNDEFINSTR)  HFSR 0x40000000 (FORCED)"));
    EXPECT_EQ(runner.coreRegister(emu::CoreRegister::IPSR), 3U);  // the core stands at the handler's entry
    EXPECT_EQ(runner.coreRegister(emu::CoreRegister::PC), runner.symbol("HardFault_Handler"));
}

// The firmware's own BusFault handler sees what the chip records of a bus error.
TEST(EmuFaultReport, ABusFaultHandlerSeesCfsrAndBfar)
{
    sim::Board board;
    emu::Runner runner(image("faults"), board);
    runner.writeMemory(scenarioAddress, {22, 0, 0, 0});
    runner.runFor(10000);
    EXPECT_EQ(runner.readWord(scenarioAddress + 4), SCB_CFSR_PRECISERR | SCB_CFSR_BFARVALID);
    EXPECT_EQ(runner.readWord(scenarioAddress + 8), 0x30000010U);
    EXPECT_EQ(runner.readWord(scenarioAddress + 12), 1U);  // and the code after the load ran on
}

TEST(EmuFaultReport, ABadHardFaultVectorMeansNoHandler)
{
    sim::Board board;
    emu::Runner runner(image("badvector"), board);
    const std::string report = runToError(runner);
    SCOPED_TRACE(report);
    EXPECT_EQ(report.rfind("HardFault at " + emu::hex(runner.symbol("at_undefined")), 0), 0U);
    EXPECT_TRUE(contains(report, "no handler: vector 3 at 0x0000000C holds 0x08000100"));
}

// Loops that wait for nothing end after the hang timeout, naming where the core spins.
TEST(EmuHangs, LoopsThatNeverReachAFrameEndAfterTheTimeout)
{
    struct Hang {
        uint32_t scenario;
        const char* label;
        bool masked;
    };
    for (const Hang& h : {Hang{17, "at_masked_loop", true}, Hang{18, "at_counting_loop", false}}) {
        SCOPED_TRACE(h.label);
        sim::Board board;
        emu::Runner runner(image("faults"), board);
        runner.setHangTimeout(shortHangNs);
        runner.writeMemory(scenarioAddress, {static_cast<uint8_t>(h.scenario), 0, 0, 0});
        const std::string message = runToError(runner);
        SCOPED_TRACE(message);
        EXPECT_EQ(message.rfind("no frame for 0.05 s of simulated time: the core spins at ", 0), 0U);
        const uint32_t loop = runner.symbol(h.label), pc = runner.coreRegister(emu::CoreRegister::PC);
        EXPECT_TRUE(pc == loop || pc == loop + 2) << emu::hex(pc);
        EXPECT_TRUE(contains(message, emu::hex(pc)));
        EXPECT_EQ(contains(message, "(interrupts masked)"), h.masked);
        EXPECT_GE(runner.nowNs(), shortHangNs);
        EXPECT_LT(runner.nowNs(), shortHangNs + 1'000'000);
    }
}

// The demo's start-up waits in HAL_Delay asleep in WFI, with interrupts masked from the
// look to the WFI, which a pending tick wakes all the same: the report says it sleeps.
TEST(EmuHangs, ACoreAsleepInItsDelayIsSaidToSleep)
{
    sim::Board board;
    emu::Runner runner(OLED_FIRMWARE_ELF, board);
    runner.setHangTimeout(1'000'000);
    const std::string message = runToError(runner);
    EXPECT_EQ(message.rfind("no frame for 0.001 s of simulated time: the core sleeps in WFI at ", 0), 0U) << message;
    EXPECT_TRUE(contains(message, " in HAL_Delay, waiting for an interrupt")) << message;
    EXPECT_FALSE(contains(message, "spins")) << message;
    EXPECT_FALSE(contains(message, "masked")) << message;
}

// ---- the firmware ELF, patched ------------------------------------------------------

// A copy of the firmware ELF with `code` written over the bytes at `address`.
std::string patchedFirmware(const std::string& name, uint32_t address, const std::vector<uint16_t>& code)
{
    std::ifstream in(OLED_FIRMWARE_ELF, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Elf32_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    for (size_t i = 0; i < header.e_phnum; ++i) {
        Elf32_Phdr segment;
        std::memcpy(&segment, bytes.data() + header.e_phoff + i * header.e_phentsize, sizeof segment);
        if (segment.p_type != PT_LOAD || address < segment.p_paddr || address - segment.p_paddr >= segment.p_filesz)
            continue;
        std::memcpy(bytes.data() + segment.p_offset + (address - segment.p_paddr), code.data(), code.size() * 2);
        const std::filesystem::path path = std::filesystem::path(testing::TempDir()) / ("oled-demo-" + name + ".elf");
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    ADD_FAILURE() << "no loaded bytes at " << emu::hex(address);
    return "";
}

uint32_t firmwareSymbol(const char* name)
{
    sim::Board board;
    return emu::Runner(OLED_FIRMWARE_ELF, board).symbol(name);
}

struct Patch {
    const char* name;
    const char* function;  // patched at its first instruction
    std::vector<uint16_t> code;
    const char* expected;  // the report starts so
    const char* also;      // and holds this
};

void PrintTo(const Patch& p, std::ostream* os) { *os << p.name; }

class PatchedFirmware : public testing::TestWithParam<Patch> {};

TEST_P(PatchedFirmware, EndsWithAReportInsteadOfHanging)
{
    const Patch& p = GetParam();
    const uint32_t at = firmwareSymbol(p.function);
    const std::string path = patchedFirmware(p.name, at, p.code);
    sim::Board board;
    emu::Runner runner(path, board);
    runner.setHangTimeout(shortHangNs);
    const std::string report = runToError(runner);
    SCOPED_TRACE(report);
    std::string expected = p.expected;
    if (expected.find("%s") != std::string::npos) expected.replace(expected.find("%s"), 2, emu::hex(at));
    EXPECT_EQ(report.rfind(expected, 0), 0U);
    EXPECT_TRUE(contains(report, p.also));
}

constexpr uint16_t B_SELF = 0xE7FE;

INSTANTIATE_TEST_SUITE_P(
    Patches, PatchedFirmware,
    testing::Values(
        Patch{"udf", "main", {0xDE00}, "HardFault at %s in main: its handler", "UNDEFINSTR"},
        Patch{"erased", "main", {0xFFFF, 0xFFFF}, "HardFault at %s in main", "UNDEFINSTR"},
        Patch{"bkpt", "main", {0xBE00}, "HardFault at %s in main", "DEBUGEVT"},
        Patch{"coprocessor", "main", {0xEE01, 0x0F10}, "HardFault at %s in main", "NOCP"},
        Patch{"fpu_before_cpacr", "Reset_Handler", {0xEE00, 0x0A10}, "HardFault at %s in Reset_Handler", "NOCP"},
        Patch{"jump_to_1", "main", {0x2001, 0x4700}, "", "0x"},
        Patch{"spin_before_hal_init",
              "main",
              {B_SELF},
              "no frame for 0.05 s of simulated time: the core spins at %s in main",
              "spins"},
        Patch{"spin_after_hal_init",
              "SystemClock_Config",
              {B_SELF},
              "no frame for 0.05 s of simulated time: the core spins at %s in SystemClock_Config",
              "spins"},
        Patch{"counting_loop",
              "SystemClock_Config",
              {0x3001, 0xE7FD},
              "no frame for 0.05 s of simulated time: the core spins at ",
              "in SystemClock_Config"},
        Patch{"masked_loop",
              "SystemClock_Config",
              {0xB672, B_SELF},
              "no frame for 0.05 s of simulated time: the core spins at ",
              "(interrupts masked)"}),
    [](const testing::TestParamInfo<Patch>& test) { return std::string(test.param.name); });

// The core drops the low two bits of the initial SP, as it does of every SP.
TEST(PatchedFirmwareReset, DropsTheLowBitsOfTheInitialStackPointer)
{
    sim::Board board;
    emu::Runner runner(patchedFirmware("odd_sp", 0x08000000, {0xFFF3, 0x2001}), board);
    EXPECT_EQ(runner.coreRegister(emu::CoreRegister::SP), 0x2001FFF0U);
    EXPECT_EQ(runner.run([](const sim::DelayInfo&) { return false; }).index, 0U);  // start-up runs
}

// A fault in a handler that a weak alias shares is named by the strong definition.
TEST(PatchedFirmwareReport, NamesTheStrongDefinitionOfAnAliasedHandler)
{
    sim::Board board;
    emu::Runner runner(OLED_FIRMWARE_ELF, board);
    const emu::ElfSymbol* f = runner.elf().functionAt(runner.symbol("RTC_Alarm_IRQHandler"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->name, "Default_Handler");
}

}  // namespace

namespace {

// A core that spins reaches no delay; a run asked to stop meanwhile returns at once
// instead of waiting for the hang timeout (oled-sim's answer to a signal).
TEST(Interruption, EndsARunThatReachesNoDelay)
{
    const std::string path = patchedFirmware("spin_until_asked", firmwareSymbol("main"), {B_SELF});
    sim::Board board;
    emu::Runner runner(path, board);
    int asked = 0;
    runner.setInterruption([&asked] { return ++asked == 3; });
    runner.run([](const sim::DelayInfo&) { return true; });
    EXPECT_EQ(asked, 3);
    // Asked every 100 ms of simulated time at most.
    EXPECT_LE(runner.nowNs(), 3 * 100'000'000U + 1'000'000U);
}

}  // namespace
