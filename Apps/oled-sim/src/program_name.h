// The name the viewer was invoked by: the last part of argv[0] (oled-sim, or hello-sim
// for a user's firmware), which its messages, views and saved pictures carry.
#pragma once

#include <string>

namespace oled_sim {

void setProgramName(const char* argv0);
// "oled-sim" until set.
const std::string& programName();

}  // namespace oled_sim
