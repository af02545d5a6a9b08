#include "emu/gdb_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "machine.h"

namespace emu {

namespace {

// How often a halted core looks at the connection (and lets the view draw).
constexpr int HALTED_POLL_MS = 20;
// Simulated time a running core goes between looks at the connection (10 ms).
constexpr uint64_t RUN_SLICE_CYCLES = 160'000;
// The longest packet taken; GDB is told the size it may send.
constexpr size_t MAX_PACKET = 16384;
constexpr const char* PACKET_SIZE_HEX = "4000";
constexpr char INTERRUPT = 0x03;
constexpr int SIGNAL_INT = 2, SIGNAL_TRAP = 5, SIGNAL_SEGV = 11;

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

constexpr char HEX_DIGITS[] = "0123456789abcdef";

std::string toHex(const uint8_t* bytes, size_t size)
{
    std::string text;
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        text += HEX_DIGITS[bytes[i] >> 4];
        text += HEX_DIGITS[bytes[i] & 0xF];
    }
    return text;
}

std::string toHex(const std::string& text) { return toHex(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::vector<uint8_t>> fromHex(std::string_view text)
{
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> bytes(text.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = hexDigit(text[2 * i]), low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return bytes;
}

// A hexadecimal number of at most 16 digits.
std::optional<uint64_t> number(std::string_view text)
{
    if (text.empty() || text.size() > 16) return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        const int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        value = value << 4 | static_cast<uint64_t>(d);
    }
    return value;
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

// The byte stream of one debugger: packets in, with their checksums and acks, and
// Ctrl-C; packets out.
class Connection {
public:
    explicit Connection(int fd) : fd_(fd) {}
    ~Connection() { ::close(fd_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int fd() const { return fd_; }
    bool open() const { return open_; }

    // Takes in what has arrived, waiting at most `timeoutMs`. False once the peer has gone.
    bool receive(int timeoutMs)
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return open_;
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
            open_ = false;
            return false;
        }
        input_.append(buffer, static_cast<size_t>(n));
        return true;
    }

    // The next whole packet's payload ("\x03" for an interrupt), acknowledged.
    std::optional<std::string> next()
    {
        while (!input_.empty()) {
            const char c = input_.front();
            if (c == INTERRUPT) {
                input_.erase(0, 1);
                return std::string(1, INTERRUPT);
            }
            if (c != '$') {  // acks, and noise between packets
                input_.erase(0, 1);
                continue;
            }
            const size_t hash = input_.find('#');
            if (hash == std::string::npos || input_.size() < hash + 3) {
                if (input_.size() > MAX_PACKET + 4) {  // too long to be a packet: drop it
                    input_.clear();
                    sendRaw("-");
                }
                return std::nullopt;
            }
            const std::string body = input_.substr(1, hash - 1);
            const std::optional<uint64_t> sum = number(std::string_view(input_).substr(hash + 1, 2));
            input_.erase(0, hash + 3);
            unsigned computed = 0;
            for (const char b : body) computed += static_cast<uint8_t>(b);
            if (!sum || *sum != (computed & 0xFFU)) {
                if (!noAck_) sendRaw("-");
                continue;
            }
            if (!noAck_) sendRaw("+");
            return unescape(body);
        }
        return std::nullopt;
    }

    void send(const std::string& payload)
    {
        unsigned sum = 0;
        std::string packet = "$";
        for (const char c : payload) {
            if (c == '$' || c == '#' || c == '}' || c == '*') {
                packet += '}';
                packet += static_cast<char>(c ^ 0x20);
                sum += '}' + static_cast<uint8_t>(c ^ 0x20);
            } else {
                packet += c;
                sum += static_cast<uint8_t>(c);
            }
        }
        char tail[4];
        std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFFU);
        sendRaw(packet + tail);
    }

    void stopAcking() { noAck_ = true; }

private:
    static std::string unescape(const std::string& body)
    {
        std::string text;
        for (size_t i = 0; i < body.size(); ++i) {
            if (body[i] == '}' && i + 1 < body.size()) text += static_cast<char>(body[++i] ^ 0x20);
            else text += body[i];
        }
        return text;
    }

    void sendRaw(const std::string& bytes)
    {
        size_t sent = 0;
        while (open_ && sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                open_ = false;
                return;
            }
            sent += static_cast<size_t>(n);
        }
    }

    int fd_;
    std::string input_;
    bool open_ = true;
    bool noAck_ = false;
};

}  // namespace

// One debugger's time with the core, from its connection to its detach.
class GdbServer::Session {
public:
    enum class Outcome { Detached, Dropped, Killed, Ended };

    Session(GdbServer& server, int fd, const std::function<bool(const sim::DelayInfo&)>& continueAtDelay,
            const std::function<void()>& whileHalted)
        : server_(server),
          machine_(server.runner_.machine()),
          connection_(fd),
          continueAtDelay_(continueAtDelay),
          whileHalted_(whileHalted)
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
            turnAwayOthers();
            if (!connection_.receive(HALTED_POLL_MS)) return Outcome::Dropped;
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
        case 'D': reply("OK"); return Outcome::Detached;
        case 'k': return Outcome::Killed;
        case 'H': return reply("OK");
        case 'q':
        case 'Q': return reply(query(packet));
        default: return reply("");  // not supported: GDB falls back or says so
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
                   ";qXfer:features:read+;swbreak+;hwbreak+;QStartNoAckMode+";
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
                server_.log_ << "gdb: " << peripheral << " has no model of the word at " << hex(word)
                             << ": it reads as 0" << std::endl;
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
            StopReason reason = server_.runner_.step(continueAtDelay_);
            if (!singleStep && reason == StopReason::Break &&
                machine_.debugStop().kind == Machine::DebugStop::Kind::Step)
                reason = StopReason::Limit;  // stepped off: run on
            while (!singleStep && reason == StopReason::Limit) {
                if (!connection_.receive(0)) return Outcome::Dropped;
                if (interrupted()) {
                    return halted(SIGNAL_INT, "");
                }
                turnAwayOthers();
                reason = server_.runner_.runFor(RUN_SLICE_CYCLES, continueAtDelay_);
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

    // A Ctrl-C among what came in while the core ran.
    bool interrupted()
    {
        bool seen = false;
        while (std::optional<std::string> packet = connection_.next())
            seen = seen || *packet == std::string(1, INTERRUPT);
        return seen;
    }

    // One debugger at a time: a second connection is closed at once.
    void turnAwayOthers()
    {
        pollfd p{server_.listener_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return;
        const int other = ::accept(server_.listener_, nullptr, nullptr);
        if (other < 0) return;
        ::close(other);
        server_.log_ << "gdb: a second debugger connected and was turned away (one at a time)" << std::endl;
    }

    GdbServer& server_;
    Machine& machine_;
    Connection connection_;
    const std::function<bool(const sim::DelayInfo&)>& continueAtDelay_;
    const std::function<void()>& whileHalted_;
    std::vector<uint32_t> breakpoints_;
    std::vector<std::pair<uint32_t, uint32_t>> watches_;
    std::set<uint32_t> unmodelledNoted_;  // words of peripherals read as 0, named once
    int lastSignal_ = SIGNAL_TRAP;
    std::exception_ptr error_;
};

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
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, HALTED_POLL_MS) > 0) fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        else if (whileHalted) whileHalted();
    }
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    log_ << "gdb: debugger connected" << std::endl;

    Machine& machine = runner_.machine();
    machine.setDebugging(true);
    Session::Outcome outcome;
    std::exception_ptr error;
    {
        Session session(*this, fd, continueAtDelay, whileHalted);
        outcome = session.serve();
        error = session.error();
    }
    machine.setDebugging(false);
    ::close(listener_);
    listener_ = -1;
    if (error) std::rethrow_exception(error);
    switch (outcome) {
    case Session::Outcome::Killed: log_ << "gdb: the debugger ended the run" << std::endl; return;
    case Session::Outcome::Ended: return;
    case Session::Outcome::Dropped:
        log_ << "gdb: the debugger's connection dropped; the run goes on" << std::endl;
        break;
    case Session::Outcome::Detached: log_ << "gdb: debugger detached; the run goes on" << std::endl; break;
    }
    runner_.run(continueAtDelay);
}

}  // namespace emu
