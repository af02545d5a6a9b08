#include "gdb_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace emu::gdb {

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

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

Connection::Connection(int fd) : fd_(fd) {}

Connection::~Connection() { ::close(fd_); }

bool Connection::receive(int timeoutMs)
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

std::optional<std::string> Connection::next()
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

void Connection::send(const std::string& payload)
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

std::string Connection::unescape(const std::string& body)
{
    std::string text;
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '}' && i + 1 < body.size()) text += static_cast<char>(body[++i] ^ 0x20);
        else text += body[i];
    }
    return text;
}

void Connection::sendRaw(const std::string& bytes)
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

}  // namespace emu::gdb
