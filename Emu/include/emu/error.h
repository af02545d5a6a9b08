// Why a run of the firmware cannot go on: a bad ELF, an access to memory or to a
// register that nothing models, a state of the core that the rig does not model.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace emu {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "0x08001234"
std::string hex(uint32_t value);

}  // namespace emu
