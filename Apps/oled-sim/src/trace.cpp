#include "trace.h"

#include <iostream>
#include <stdexcept>

#include "output_file.h"

namespace oled_sim {

namespace {

void appendHex(std::string& out, uint8_t byte)
{
    constexpr const char* digits = "0123456789abcdef";
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

}  // namespace

std::string traceLine(const sim::BusTransaction& transaction)
{
    std::string line = std::to_string(transaction.startNs / 1000) + " i2c ";
    appendHex(line, transaction.address);
    line += transaction.allAcked() ? " ack" : " nack";
    line.reserve(line.size() + 3 * transaction.bytes.size());
    for (const uint8_t byte : transaction.bytes) {
        line += ' ';
        appendHex(line, byte);
    }
    return line;
}

std::string traceLine(const sim::PinEvent& event)
{
    if (event.kind != sim::PinEvent::Kind::Level) {
        return {};
    }
    return std::to_string(event.timeNs / 1000) + " pin " + event.port + std::to_string(event.pin) +
           (event.level ? " 1" : " 0");
}

LineFile::LineFile(const std::filesystem::path& path) : path_(path), out_(&std::cout)
{
    if (path == "-") {
        path_ = "standard output";
        return;
    }
    // A file is written under a temporary name; the terminal (the only other place the
    // command line lets through) as it goes.
    if (mayHoldOutput(path)) {
        output_ = std::make_unique<OutputFile>(path);
    }
    file_.open(output_ ? output_->temporary() : path);
    if (!file_) {
        throw std::runtime_error("cannot write " + path.string());
    }
    out_ = &file_;
}

LineFile::~LineFile() = default;

void LineFile::write(const std::string& line)
{
    if (!line.empty()) {
        *out_ << line << '\n';
    }
}

void LineFile::finish()
{
    if (file_.is_open()) {
        file_.close();
    } else {
        out_->flush();
    }
    if (out_->fail()) {
        throw std::runtime_error("cannot write " + path_.string());
    }
    if (output_) {
        output_->commit();
    }
}

}  // namespace oled_sim
