// The trace of a run: every bus transaction and output pin change, one per line, in
// time order, times in simulated microseconds since reset:
//   <us> i2c <address, 2 hex digits> <ack|nack> <bytes, 2 hex digits each>
//   <us> pin <port letter><pin number> <0|1>
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>

#include "sim/gpio.h"
#include "sim/i2c_bus.h"

namespace oled_sim {

std::string traceLine(const sim::BusTransaction& transaction);
std::string traceLine(const sim::PinEvent& event);  // empty for configuration changes

class OutputFile;

// A text output file written line by line; "-" is standard output. A file gets its
// name once finished: a run that stops without leaves none.
class LineFile {
public:
    // Throws std::runtime_error when the file cannot be opened.
    explicit LineFile(const std::filesystem::path& path);
    ~LineFile();
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;

    // Empty lines are left out.
    void write(const std::string& line);
    // Flushes and closes; throws when something could not be written.
    void finish();

private:
    std::filesystem::path path_;
    std::unique_ptr<OutputFile> output_;
    std::ofstream file_;
    std::ostream* out_;
};

}  // namespace oled_sim
