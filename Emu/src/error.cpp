#include "emu/error.h"

#include <cstdio>

namespace emu {

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

}  // namespace emu
