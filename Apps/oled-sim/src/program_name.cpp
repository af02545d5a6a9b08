#include "program_name.h"

#include <filesystem>

namespace oled_sim {

namespace {

std::string& name()
{
    static std::string program = "oled-sim";
    return program;
}

}  // namespace

void setProgramName(const char* argv0)
{
    if (argv0 == nullptr) return;
    const std::string last = std::filesystem::path(argv0).filename().string();
    if (!last.empty()) name() = last;
}

const std::string& programName() { return name(); }

}  // namespace oled_sim
