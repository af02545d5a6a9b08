// Just enough of the Thumb-2 instruction encoding for the rig: instruction lengths
// (to count the instructions of a translated block), which instructions write memory
// or use the FPU (to tell a harmless wait loop from one that does work), and the
// address range a load or store touches (to name the instruction behind a fault,
// since the CPU emulator reports only the start of the block).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace emu::thumb {

// 2 or 4, from the first halfword.
inline unsigned length(uint16_t first) { return (first >> 11) >= 0x1D ? 4U : 2U; }

// The hint instructions of sleep and events.
constexpr uint16_t WFI = 0xBF30, WFE = 0xBF20, SEV = 0xBF40;

// WFI or WFE: the core sleeps after it.
inline bool sleeps(uint16_t first) { return first == WFI || first == WFE; }

// An instruction of the FPU (coprocessors 10 and 11), from its two halfwords.
bool isFpu(uint16_t first, uint16_t second);

struct BlockTraits {
    uint32_t instructions = 0;
    bool writesMemory = false;  // stores other than those below
    bool writesStack = false;   // stores at [SP + offset], offset below 256, SP unchanged
    bool usesFpu = false;
};

// The block's code, as halfwords from its first instruction.
BlockTraits analyse(std::span<const uint16_t> code);

struct MemoryRange {
    uint32_t first = 0;  // lowest byte address
    uint32_t end = 0;    // one past the highest
    bool write = false;
};

// What the instruction at `pc` accesses with the registers r0..r15 as they are now;
// nothing for instructions that do not access data memory.
std::optional<MemoryRange> dataAccess(uint16_t first, uint16_t second, uint32_t pc,
                                      const std::array<uint32_t, 16>& regs);

// Loads and stores of several words (LDM, STM, LDRD, STRD, LDREX, STREX and the FPU's
// VLDR, VSTR, VLDM, VSTM) that the core faults when their address is not word-aligned,
// whatever CCR.UNALIGN_TRP says. Those based on SP or the PC are left out: SP is always
// aligned, and a literal's address is the PC aligned to a word plus a multiple of 4.
bool needsAlignedWords(uint16_t first, uint16_t second);

// The base register of a load or store that needsAlignedWords() names; their address
// is the register's value plus a multiple of 4.
inline unsigned baseRegister(uint16_t first) { return length(first) == 2 ? (first >> 8) & 7U : first & 0xFU; }

}  // namespace emu::thumb
