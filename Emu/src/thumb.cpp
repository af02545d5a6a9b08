#include "thumb.h"

#include <bit>

namespace emu::thumb {

namespace {

bool isCoprocessor(uint16_t first, uint16_t second)
{
    // 111x 11xx xxxx xxxx with coprocessor 10 or 11: the FPU's instructions.
    return (first & 0xEC00U) == 0xEC00U && ((second >> 9) & 7U) == 5U;
}

bool writes16(uint16_t hw)
{
    const unsigned op7 = hw >> 9;
    if (op7 == 0x28 || op7 == 0x29 || op7 == 0x2A) return true;  // STR, STRH, STRB (register)
    switch (hw & 0xF800U) {
    case 0x6000:  // STR (immediate)
    case 0x7000:  // STRB (immediate)
    case 0x8000:  // STRH (immediate)
    case 0x9000:  // STR (SP-relative)
    case 0xC000:  // STM
        return true;
    default: return (hw & 0xFE00U) == 0xB400U;  // PUSH
    }
}

bool writes32(uint16_t first, uint16_t second)
{
    if ((first & 0xFE10U) == 0xF800U) return true;  // STR, STRB, STRH (all forms)
    if ((first & 0xFE10U) == 0xE800U) return true;  // STM, STMDB, STRD, STREX
    return isCoprocessor(first, second) && (first & 0xFE10U) == 0xEC00U && (first & 0xFF80U) != 0xEC00U;  // VSTR, VSTM
}

// A spill slot: a store at SP plus a small offset that leaves SP as it is.
bool writesStackSlot16(uint16_t hw) { return (hw & 0xF800U) == 0x9000U && (hw & 0xFFU) * 4U < 256U; }

bool writesStackSlot32(uint16_t first, uint16_t second)
{
    if ((first & 0xFU) != 13) return false;
    if ((first & 0xFE10U) == 0xF800U) {
        if ((first & 0x80U) != 0) return (second & 0xFFFU) < 256U;              // imm12
        return (second & 0x0F00U) == 0x0E00U || (second & 0x0F00U) == 0x0C00U;  // P=1 W=0, imm8
    }
    return first == 0xE9CDU && (second & 0xFFU) * 4U < 256U;  // STRD [SP, #imm], no write-back
}

MemoryRange range(uint32_t address, uint32_t bytes, bool write) { return {address, address + bytes, write}; }

uint32_t align4(uint32_t pc) { return (pc + 4U) & ~3U; }

std::optional<MemoryRange> access16(uint16_t hw, uint32_t pc, const std::array<uint32_t, 16>& r)
{
    const unsigned rn = (hw >> 3) & 7U;
    const uint32_t imm5 = (hw >> 6) & 0x1FU;
    if ((hw & 0xF000U) == 0x5000U) {  // register offset
        static constexpr uint32_t sizes[8] = {4, 2, 1, 1, 4, 2, 1, 2};
        static constexpr bool stores[8] = {true, true, true, false, false, false, false, false};
        const unsigned op = (hw >> 9) & 7U;
        return range(r[rn] + r[(hw >> 6) & 7U], sizes[op], stores[op]);
    }
    switch (hw & 0xF000U) {
    case 0x6000: return range(r[rn] + imm5 * 4U, 4, (hw & 0x0800U) == 0);
    case 0x7000: return range(r[rn] + imm5, 1, (hw & 0x0800U) == 0);
    case 0x8000: return range(r[rn] + imm5 * 2U, 2, (hw & 0x0800U) == 0);
    case 0x9000: return range(r[13] + (hw & 0xFFU) * 4U, 4, (hw & 0x0800U) == 0);
    case 0xC000: {
        const uint32_t n = static_cast<uint32_t>(std::popcount(hw & 0xFFU));
        return range(r[(hw >> 8) & 7U], 4 * n, (hw & 0x0800U) == 0);
    }
    default: break;
    }
    if ((hw & 0xF800U) == 0x4800U) return range(align4(pc) + (hw & 0xFFU) * 4U, 4, false);  // LDR (literal)
    if ((hw & 0xF600U) == 0xB400U) {                                                        // PUSH, POP
        const uint32_t n = static_cast<uint32_t>(std::popcount(hw & 0x1FFU));
        const bool push = (hw & 0x0800U) == 0;
        return push ? range(r[13] - 4 * n, 4 * n, true) : range(r[13], 4 * n, false);
    }
    return std::nullopt;
}

std::optional<MemoryRange> access32(uint16_t first, uint16_t second, uint32_t pc, const std::array<uint32_t, 16>& r)
{
    const unsigned rn = first & 0xFU;
    const uint32_t base = rn == 15 ? align4(pc) : r[rn];
    const bool load = (first & 0x10U) != 0;
    if ((first & 0xFE00U) == 0xF800U) {  // single loads and stores
        const uint32_t size = 1U << ((first >> 5) & 3U);
        if (rn == 15) {
            const uint32_t imm = second & 0xFFFU;
            return range((first & 0x80U) != 0 ? base + imm : base - imm, size, false);
        }
        if ((first & 0x80U) != 0) return range(base + (second & 0xFFFU), size, !load);
        if ((second & 0x0800U) != 0) {  // imm8 with P, U, W
            const uint32_t imm = second & 0xFFU;
            const bool index = (second & 0x0400U) != 0;
            const bool add = (second & 0x0200U) != 0;
            return range(index ? (add ? base + imm : base - imm) : base, size, !load);
        }
        if ((second & 0x0FC0U) == 0) return range(base + (r[second & 0xFU] << ((second >> 4) & 3U)), size, !load);
        return std::nullopt;
    }
    if ((first & 0xFE40U) == 0xE800U) {  // LDM, STM
        const uint32_t n = static_cast<uint32_t>(std::popcount(second));
        const bool decrement = ((first >> 7) & 3U) == 2U;
        return decrement ? range(base - 4 * n, 4 * n, !load) : range(base, 4 * n, !load);
    }
    if ((first & 0xFE40U) == 0xE840U) {  // dual, exclusive, table branch
        const bool index = (first & 0x0100U) != 0;
        const bool writeback = (first & 0x0020U) != 0;
        if (!index && !writeback) {
            if ((first & 0x0080U) == 0) return range(base + (second & 0xFFU) * 4U, 4, !load);  // LDREX, STREX
            switch ((second >> 4) & 0xFU) {
            case 0: return range(base + r[second & 0xFU], 1, false);      // TBB
            case 1: return range(base + 2 * r[second & 0xFU], 2, false);  // TBH
            case 4: return range(base, 1, !load);                         // LDREXB, STREXB
            case 5: return range(base, 2, !load);                         // LDREXH, STREXH
            default: return std::nullopt;
            }
        }
        const uint32_t imm = (second & 0xFFU) * 4U;
        const bool add = (first & 0x0080U) != 0;
        return range(index ? (add ? base + imm : base - imm) : base, 8, !load);  // LDRD, STRD
    }
    if (isCoprocessor(first, second) && (first & 0xFE00U) == 0xEC00U && (first & 0xFF80U) != 0xEC00U) {
        const uint32_t imm = (second & 0xFFU) * 4U;
        const bool index = (first & 0x0100U) != 0;
        const bool add = (first & 0x0080U) != 0;
        const bool writeback = (first & 0x0020U) != 0;
        if (index && !writeback)  // VLDR, VSTR
            return range(add ? base + imm : base - imm, (second & 0x0100U) != 0 ? 8 : 4, !load);
        return add ? range(base, imm, !load) : range(base - imm, imm, !load);  // VLDM, VSTM
    }
    return std::nullopt;
}

}  // namespace

BlockTraits analyse(std::span<const uint16_t> code)
{
    BlockTraits traits;
    for (size_t i = 0; i < code.size();) {
        const uint16_t first = code[i];
        ++traits.instructions;
        if (length(first) == 2) {
            if (writesStackSlot16(first)) traits.writesStack = true;
            else traits.writesMemory = traits.writesMemory || writes16(first);
            i += 1;
            continue;
        }
        const uint16_t second = i + 1 < code.size() ? code[i + 1] : 0;
        if (writesStackSlot32(first, second)) traits.writesStack = true;
        else traits.writesMemory = traits.writesMemory || writes32(first, second);
        traits.usesFpu = traits.usesFpu || isCoprocessor(first, second);
        i += 2;
    }
    return traits;
}

bool isFpu(uint16_t first, uint16_t second) { return length(first) == 4 && isCoprocessor(first, second); }

bool needsAlignedWords(uint16_t first, uint16_t second)
{
    if (length(first) == 2) return (first & 0xF000U) == 0xC000U;  // LDM, STM (PUSH and POP are SP-based)
    if ((first & 0xFU) == 13 || (first & 0xFU) == 15) return false;
    if ((first & 0xFE40U) == 0xE800U) return true;  // LDM, STM
    if ((first & 0xFE40U) == 0xE840U) {             // dual, exclusive, table branch
        const bool dual = (first & 0x0120U) != 0;
        const bool wordExclusive = (first & 0x0080U) == 0;
        return dual || wordExclusive;
    }
    return isCoprocessor(first, second) && (first & 0xFE00U) == 0xEC00U && (first & 0xFF80U) != 0xEC00U;
}

std::optional<MemoryRange> dataAccess(uint16_t first, uint16_t second, uint32_t pc,
                                      const std::array<uint32_t, 16>& regs)
{
    return length(first) == 2 ? access16(first, pc, regs) : access32(first, second, pc, regs);
}

}  // namespace emu::thumb
