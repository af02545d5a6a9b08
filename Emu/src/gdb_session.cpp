#include "gdb_session.h"

#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gdb_connection.h"
#include "machine.h"

namespace emu::gdb {

namespace {

// How often a halted core looks at the connection (and lets the view draw).
constexpr int HALTED_POLL_MS = 20;
// Simulated time a running core goes between looks at the connection (10 ms).
constexpr uint64_t RUN_SLICE_CYCLES = 160'000;
constexpr int SIGNAL_INT = 2, SIGNAL_TRAP = 5, SIGNAL_SEGV = 11, SIGNAL_TERM = 15;

// The registers in GDB's numbering (the target description's order).
struct RegisterDef {
    const char* name;
    int id;  // Unicorn's
    int bits;
    const char* type;
    int feature;
};
enum Feature { CORE, FPU, SYSTEM };
constexpr const char* FEATURE_NAMES[] = {"org.gnu.gdb.arm.m-profile", "org.gnu.gdb.arm.vfp",
                                         "org.gnu.gdb.arm.m-system"};

constexpr RegisterDef REGISTERS[] = {
    {"r0", UC_ARM_REG_R0, 32, "uint32", CORE},
    {"r1", UC_ARM_REG_R1, 32, "uint32", CORE},
    {"r2", UC_ARM_REG_R2, 32, "uint32", CORE},
    {"r3", UC_ARM_REG_R3, 32, "uint32", CORE},
    {"r4", UC_ARM_REG_R4, 32, "uint32", CORE},
    {"r5", UC_ARM_REG_R5, 32, "uint32", CORE},
    {"r6", UC_ARM_REG_R6, 32, "uint32", CORE},
    {"r7", UC_ARM_REG_R7, 32, "uint32", CORE},
    {"r8", UC_ARM_REG_R8, 32, "uint32", CORE},
    {"r9", UC_ARM_REG_R9, 32, "uint32", CORE},
    {"r10", UC_ARM_REG_R10, 32, "uint32", CORE},
    {"r11", UC_ARM_REG_R11, 32, "uint32", CORE},
    {"r12", UC_ARM_REG_R12, 32, "uint32", CORE},
    {"sp", UC_ARM_REG_SP, 32, "data_ptr", CORE},
    {"lr", UC_ARM_REG_LR, 32, "uint32", CORE},
    {"pc", UC_ARM_REG_PC, 32, "code_ptr", CORE},
    {"xpsr", UC_ARM_REG_XPSR, 32, "uint32", CORE},
    {"d0", UC_ARM_REG_D0, 64, "ieee_double", FPU},
    {"d1", UC_ARM_REG_D1, 64, "ieee_double", FPU},
    {"d2", UC_ARM_REG_D2, 64, "ieee_double", FPU},
    {"d3", UC_ARM_REG_D3, 64, "ieee_double", FPU},
    {"d4", UC_ARM_REG_D4, 64, "ieee_double", FPU},
    {"d5", UC_ARM_REG_D5, 64, "ieee_double", FPU},
    {"d6", UC_ARM_REG_D6, 64, "ieee_double", FPU},
    {"d7", UC_ARM_REG_D7, 64, "ieee_double", FPU},
    {"d8", UC_ARM_REG_D8, 64, "ieee_double", FPU},
    {"d9", UC_ARM_REG_D9, 64, "ieee_double", FPU},
    {"d10", UC_ARM_REG_D10, 64, "ieee_double", FPU},
    {"d11", UC_ARM_REG_D11, 64, "ieee_double", FPU},
    {"d12", UC_ARM_REG_D12, 64, "ieee_double", FPU},
    {"d13", UC_ARM_REG_D13, 64, "ieee_double", FPU},
    {"d14", UC_ARM_REG_D14, 64, "ieee_double", FPU},
    {"d15", UC_ARM_REG_D15, 64, "ieee_double", FPU},
    {"fpscr", UC_ARM_REG_FPSCR, 32, "uint32", FPU},
    {"msp", UC_ARM_REG_MSP, 32, "data_ptr", SYSTEM},
    {"psp", UC_ARM_REG_PSP, 32, "data_ptr", SYSTEM},
    {"primask", UC_ARM_REG_PRIMASK, 32, "uint32", SYSTEM},
    {"basepri", UC_ARM_REG_BASEPRI, 32, "uint32", SYSTEM},
    {"faultmask", UC_ARM_REG_FAULTMASK, 32, "uint32", SYSTEM},
    {"control", UC_ARM_REG_CONTROL, 32, "uint32", SYSTEM},
};
constexpr size_t REGISTER_COUNT = std::size(REGISTERS);

std::string targetDescription()
{
    std::string xml =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n<target version=\"1.0\">\n"
        "<architecture>arm</architecture>\n";
    for (int feature = CORE; feature <= SYSTEM; ++feature) {
        xml += std::string("<feature name=\"") + FEATURE_NAMES[feature] + "\">\n";
        for (size_t i = 0; i < REGISTER_COUNT; ++i) {
            const RegisterDef& r = REGISTERS[i];
            if (r.feature != feature) continue;
            xml += std::string("  <reg name=\"") + r.name + "\" bitsize=\"" + std::to_string(r.bits) + "\" regnum=\"" +
                   std::to_string(i) + "\" type=\"" + r.type + "\"" + (feature == FPU ? " group=\"float\"" : "") +
                   "/>\n";
        }
        xml += "</feature>\n";
    }
    return xml + "</target>\n";
}

// "addr,length" (and what follows a ':' when asked).
std::optional<std::pair<uint32_t, uint32_t>> addressAndLength(std::string_view text)
{
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const std::optional<uint64_t> address = number(text.substr(0, comma));
    const std::optional<uint64_t> length = number(text.substr(comma + 1));
    if (!address || !length || *address > UINT32_MAX || *length > MAX_PACKET) return std::nullopt;
    return std::make_pair(static_cast<uint32_t>(*address), static_cast<uint32_t>(*length));
}

std::string stopReply(int signal, const std::string& extra = "")
{
    char text[8];
    std::snprintf(text, sizeof text, "T%02x", signal);
    return text + extra;
}

// One debugger's time with the core, from its connection to its detach.
class Session {
public:
    Session(Runner& runner, int fd, std::ostream& log, const ContinueAtDelay& continueAtDelay,
            const std::function<void()>& whileHalted, const std::function<void()>& turnAwayOthers)
        : runner_(runner),
          machine_(runner.machine()),
          log_(log),
          connection_(fd),
          continueAtDelay_(continueAtDelay),
          whileHalted_(whileHalted),
          turnAwayOthers_(turnAwayOthers)
    {
    }

    ~Session()
    {
        for (const uint32_t address : breakpoints_) machine_.clearBreakpoint(address);
        for (const auto& [address, size] : watches_) machine_.clearWriteWatch(address, size);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Outcome serve()
    {
        while (true) {
            while (std::optional<std::string> packet = connection_.next()) {
                if (std::optional<Outcome> outcome = handle(*packet)) return *outcome;
                if (!connection_.open()) return Outcome::Dropped;
            }
            turnAwayOthers_();
            if (!connection_.receive(HALTED_POLL_MS)) return Outcome::Dropped;
            if (runner_.interruptionAsked()) return endInterrupted();
            if (whileHalted_) whileHalted_();
        }
    }

    std::exception_ptr error() const { return error_; }

private:
    std::optional<Outcome> handle(const std::string& packet)
    {
        if (packet.empty()) return reply("");
        const char kind = packet[0];
        const std::string_view args = std::string_view(packet).substr(1);
        switch (kind) {
        case INTERRUPT: return reply(stopReply(SIGNAL_INT));  // already halted
        case '?': return reply(error_ ? stopReply(SIGNAL_SEGV) : stopReply(lastSignal_));
        case 'g': return reply(allRegisters());
        case 'G': return reply(writeAllRegisters(args));
        case 'p': return reply(readRegister(args));
        case 'P': return reply(writeRegister(args));
        case 'm': return reply(readMemory(args));
        case 'M': return reply(writeMemory(args));
        case 'Z':
        case 'z': return reply(point(kind == 'Z', args));
        case 'c': return resume(false);
        case 's': return resume(true);
        case 'v': return verbose(packet);
        case 'D': reply("OK"); return Outcome::Detached;
        case 'k': return Outcome::Killed;
        case 'H': return reply("OK");
        case 'q':
        case 'Q': return reply(query(packet));
        default: return reply("");  // not supported: GDB falls back or says so
        }
    }

    // vCont: GDB single-steps with the core's own steps only where the target says it
    // can; otherwise it steps by breakpoints at the next instructions it works out,
    // which a conditional instruction skipped in an IT block never reaches. One core:
    // the first action is the one.
    std::optional<Outcome> verbose(const std::string& packet)
    {
        if (packet == "vCont?") return reply("vCont;c;C;s;S");
        if (!packet.starts_with("vCont;") || packet.size() < 7) return reply("");
        switch (packet[6]) {
        case 'c':
        case 'C': return resume(false);
        case 's':
        case 'S': return resume(true);
        default: return reply("E01");
        }
    }

    std::optional<Outcome> reply(const std::string& payload)
    {
        connection_.send(payload);
        return std::nullopt;
    }

    std::string query(const std::string& packet)
    {
        if (packet.starts_with("qSupported"))
            return std::string("PacketSize=") + PACKET_SIZE_HEX +
                   ";qXfer:features:read+;swbreak+;hwbreak+;QStartNoAckMode+;vContSupported+";
        if (packet == "QStartNoAckMode") {  // acknowledged already; none from now on
            connection_.stopAcking();
            return "OK";
        }
        if (packet == "qAttached") return "1";
        if (packet.starts_with("qSymbol")) return "OK";
        constexpr std::string_view features = "qXfer:features:read:target.xml:";
        if (packet.starts_with(features)) {
            const auto range = addressAndLength(std::string_view(packet).substr(features.size()));
            if (!range) return "E01";
            const std::string xml = targetDescription();
            if (range->first >= xml.size()) return "l";
            const std::string part = xml.substr(range->first, range->second);
            return (range->first + part.size() >= xml.size() ? "l" : "m") + part;
        }
        if (packet.starts_with("qRcmd,")) return monitor(packet.substr(6));
        return "";
    }

    // `monitor` commands, as a probe's GDB server knows them.
    std::string monitor(const std::string& hexCommand)
    {
        const std::optional<std::vector<uint8_t>> bytes = fromHex(hexCommand);
        if (!bytes) return "E01";
        const std::string command(bytes->begin(), bytes->end());
        if (command == "reset" || command == "reset halt" || command == "system_reset") {
            if (error_) return "E01";
            machine_.systemReset();
            lastSignal_ = SIGNAL_TRAP;
            connection_.send("O" + toHex("the chip is reset and halted at its reset vector\n"));
            return "OK";
        }
        if (command == "help") {
            connection_.send("O" + toHex("monitor reset: reset the chip and halt at its reset vector\n"));
            return "OK";
        }
        connection_.send("O" + toHex("unknown monitor command '" + command + "': try 'monitor help'\n"));
        return "OK";
    }

    std::string allRegisters() const
    {
        std::string text;
        for (const RegisterDef& r : REGISTERS) text += registerHex(r);
        return text;
    }

    std::string registerHex(const RegisterDef& r) const
    {
        const uint64_t value = machine_.debugRegister(r.id);
        uint8_t bytes[8];
        for (size_t i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        return toHex(bytes, static_cast<size_t>(r.bits / 8));
    }

    std::string readRegister(std::string_view args) const
    {
        const std::optional<uint64_t> n = number(args);
        if (!n || *n >= REGISTER_COUNT) return "E01";
        return registerHex(REGISTERS[*n]);
    }

    bool setRegister(const RegisterDef& r, std::string_view hexValue)
    {
        const std::optional<std::vector<uint8_t>> bytes = fromHex(hexValue);
        if (!bytes || bytes->size() != static_cast<size_t>(r.bits / 8)) return false;
        uint64_t value = 0;
        for (size_t i = bytes->size(); i-- > 0;) value = value << 8 | (*bytes)[i];
        machine_.setDebugRegister(r.id, value);
        return true;
    }

    std::string writeRegister(std::string_view args)
    {
        const size_t equals = args.find('=');
        if (error_ || equals == std::string_view::npos) return "E01";
        const std::optional<uint64_t> n = number(args.substr(0, equals));
        if (!n || *n >= REGISTER_COUNT) return "E01";
        return setRegister(REGISTERS[*n], args.substr(equals + 1)) ? "OK" : "E01";
    }

    std::string writeAllRegisters(std::string_view args)
    {
        if (error_) return "E01";
        size_t at = 0;
        for (const RegisterDef& r : REGISTERS) {
            const size_t digits = static_cast<size_t>(r.bits / 4);
            if (at + digits > args.size()) break;
            if (!setRegister(r, args.substr(at, digits))) return "E01";
            at += digits;
        }
        return "OK";
    }

    std::string readMemory(std::string_view args)
    {
        const auto range = addressAndLength(args);
        if (!range) return "E01";
        const std::optional<std::vector<uint8_t>> bytes =
            machine_.debugRead(range->first, range->second, [this](uint32_t word, const char* peripheral) {
                if (!unmodelledNoted_.insert(word).second) return;
                log_ << "gdb: " << peripheral << " has no model of the word at " << hex(word) << ": it reads as 0"
                     << std::endl;
            });
        return bytes ? toHex(bytes->data(), bytes->size()) : "E01";
    }

    std::string writeMemory(std::string_view args)
    {
        const size_t colon = args.find(':');
        if (colon == std::string_view::npos) return "E01";
        const auto range = addressAndLength(args.substr(0, colon));
        const std::optional<std::vector<uint8_t>> bytes = fromHex(args.substr(colon + 1));
        if (!range || !bytes || bytes->size() != range->second) return "E01";
        return machine_.debugWrite(range->first, *bytes) ? "OK" : "E01";
    }

    // Z0/Z1 breakpoints, Z2 write watchpoints: "type,addr,kind".
    std::string point(bool insert, std::string_view args)
    {
        if (args.size() < 2 || args[1] != ',') return "E01";
        const char type = args[0];
        const auto range = addressAndLength(
            args.substr(2, args.find(';') == std::string_view::npos ? std::string_view::npos : args.find(';') - 2));
        if (!range) return "E01";
        const auto [address, size] = *range;
        try {
            if (type == '0' || type == '1') {
                if (insert) {
                    machine_.setBreakpoint(address);
                    breakpoints_.push_back(address);
                } else {
                    machine_.clearBreakpoint(address);
                    std::erase(breakpoints_, address);
                }
                return "OK";
            }
            if (type == '2') {
                if (insert) {
                    machine_.setWriteWatch(address, size);
                    watches_.emplace_back(address, size);
                } else {
                    machine_.clearWriteWatch(address, size);
                    std::erase(watches_, std::make_pair(address, size));
                }
                return "OK";
            }
        } catch (const Error&) {
            return "E01";
        }
        return "";  // read and access watchpoints: not supported
    }

    // Continue or step; returns when the core halts again (or the run ends).
    std::optional<Outcome> resume(bool singleStep)
    {
        if (error_) {
            connection_.send("X" + std::string(stopReply(SIGNAL_SEGV)).substr(1));
            return Outcome::Ended;
        }
        try {
            // The first instruction on its own, so that a breakpoint where the core
            // stands does not stop it at once.
            StopReason reason = runner_.step(continueAtDelay_);
            if (!singleStep && reason == StopReason::Break &&
                machine_.debugStop().kind == Machine::DebugStop::Kind::Step)
                reason = StopReason::Limit;  // stepped off: run on
            while (!singleStep && reason == StopReason::Limit) {
                if (!connection_.receive(0)) return Outcome::Dropped;
                if (interrupted()) {
                    return halted(SIGNAL_INT, "");
                }
                if (runner_.interruptionAsked()) return endInterrupted();
                turnAwayOthers_();
                reason = runner_.runFor(RUN_SLICE_CYCLES, continueAtDelay_);
            }
            if (reason == StopReason::Delay) {
                connection_.send("W00");  // the run has done what it was asked to
                return Outcome::Ended;
            }
            const Machine::DebugStop& stop = machine_.debugStop();
            switch (stop.kind) {
            case Machine::DebugStop::Kind::Breakpoint: return halted(SIGNAL_TRAP, "swbreak:;");
            case Machine::DebugStop::Kind::Watchpoint: {
                char text[32];
                std::snprintf(text, sizeof text, "watch:%x;", stop.address);
                return halted(SIGNAL_TRAP, text);
            }
            default: return halted(SIGNAL_TRAP, "");
            }
        } catch (const Error& e) {
            error_ = std::current_exception();
            connection_.send("O" + toHex(std::string(e.what()) + "\n"));
            return halted(SIGNAL_SEGV, "");
        }
    }

    std::optional<Outcome> halted(int signal, const std::string& extra)
    {
        lastSignal_ = signal;
        return reply(stopReply(signal, extra));
    }

    // The process was asked to stop: the debugger is told that the run ended.
    Outcome endInterrupted()
    {
        connection_.send("X" + std::string(stopReply(SIGNAL_TERM)).substr(1));
        return Outcome::Interrupted;
    }

    // A Ctrl-C among what came in while the core ran.
    bool interrupted()
    {
        bool seen = false;
        while (std::optional<std::string> packet = connection_.next())
            seen = seen || *packet == std::string(1, INTERRUPT);
        return seen;
    }

    Runner& runner_;
    Machine& machine_;
    std::ostream& log_;
    Connection connection_;
    const ContinueAtDelay& continueAtDelay_;
    const std::function<void()>& whileHalted_;
    const std::function<void()>& turnAwayOthers_;
    std::vector<uint32_t> breakpoints_;
    std::vector<std::pair<uint32_t, uint32_t>> watches_;
    std::set<uint32_t> unmodelledNoted_;  // words of peripherals read as 0, named once
    int lastSignal_ = SIGNAL_TRAP;
    std::exception_ptr error_;
};

}  // namespace

SessionEnd serve(Runner& runner, int fd, std::ostream& log, const ContinueAtDelay& continueAtDelay,
                 const std::function<void()>& whileHalted, const std::function<void()>& turnAwayOthers)
{
    Session session(runner, fd, log, continueAtDelay, whileHalted, turnAwayOthers);
    const Outcome outcome = session.serve();
    return {outcome, session.error()};
}

}  // namespace emu::gdb
