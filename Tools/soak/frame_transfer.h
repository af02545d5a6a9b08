// The driver's frame transfer as the bus log shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "sim/i2c_bus.h"
#include "sim/image.h"

namespace soak {

// Transactions of one whole frame: per page three addressing commands and the data.
constexpr size_t frameTransfers = 32;

// A write to the panel that every byte of was acknowledged.
bool toPanel(const sim::BusTransaction& t);
// A write to the panel of that one command byte.
bool isCommand(const sim::BusTransaction& t, uint8_t command);

// The 32 transactions of a frame from `at` on: per page its three addressing
// commands, then its 128 bytes of display data. Moves `at` past them.
std::optional<sim::Image> readFrame(std::span<const sim::BusTransaction> log, size_t& at);

// Where the glass does not show the frame sent (inverted when `inverse`), as a
// failure line; nothing when it does.
std::optional<std::string> glassDiffers(const sim::Image& glass, const sim::Image& sent, bool inverse);

}  // namespace soak
