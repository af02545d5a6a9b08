// The transport of the GDB remote protocol: one debugger's TCP stream. Packets in
// ("$payload#checksum"), acknowledged or refused by their checksums, escapes undone,
// and Ctrl-C between them; packets out, escaped and summed. Also the hexadecimal
// encoding that the protocol's payloads use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace emu::gdb {

// The longest packet taken; GDB is told the size it may send.
constexpr size_t MAX_PACKET = 16384;
constexpr const char* PACKET_SIZE_HEX = "4000";
// Ctrl-C: a byte of its own between packets, handed on as a payload of its own.
constexpr char INTERRUPT = 0x03;

std::string toHex(const uint8_t* bytes, size_t size);
std::string toHex(const std::string& text);
std::optional<std::vector<uint8_t>> fromHex(std::string_view text);
// A hexadecimal number of at most 16 digits.
std::optional<uint64_t> number(std::string_view text);

class Connection {
public:
    // Takes over the connected socket.
    explicit Connection(int fd);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool open() const { return open_; }

    // Takes in what has arrived, waiting at most `timeoutMs`. False once the peer has gone.
    bool receive(int timeoutMs);
    // The next whole packet's payload ("\x03" for an interrupt), acknowledged.
    std::optional<std::string> next();
    void send(const std::string& payload);
    // After QStartNoAckMode: no acknowledgements either way.
    void stopAcking() { noAck_ = true; }

private:
    static std::string unescape(const std::string& body);
    void sendRaw(const std::string& bytes);

    int fd_;
    std::string input_;
    bool open_ = true;
    bool noAck_ = false;
};

}  // namespace emu::gdb
