// Memory-mapped I/O: routes the core's accesses to the blocks of the chip's table to
// their rows. An access within one 32-bit register becomes a read of that register,
// or a write of it under a mask of the byte lanes written; one that straddles two
// registers, that the row's clock gate refuses, or that a model refuses, ends the run
// with a message that names the register and the instruction.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "chip.h"
#include "emu/peripheral.h"

namespace emu {

class MmioDispatch {
public:
    // What an access needs of the machine around it.
    class Host {
    public:
        // An error already ended the run: accesses do nothing.
        virtual bool failed() const = 0;
        // Before an access: false when an error already ended the run (the access does
        // nothing); else brings the models up to the core's time.
        virtual bool beginAccess() = 0;
        // After an access, which may have moved the models' time or their next events.
        virtual void afterRead() = 0;
        virtual void afterWrite(const Peripheral& model, uint32_t offset) = 0;
        // Ends the run with `message`.
        virtual void fail(const std::string& message) = 0;
        // Which instruction made the access, e.g. "the instruction at 0x08000120 in f".
        virtual std::string accessor(uint32_t address, uint32_t size, bool write) const = 0;

    protected:
        ~Host() = default;
    };

    explicit MmioDispatch(Host& host) : host_(host) {}
    MmioDispatch(const MmioDispatch&) = delete;
    MmioDispatch& operator=(const MmioDispatch&) = delete;

    // Maps the row's model over its block in the engine's address space.
    void map(uc_engine* uc, Chip::Row& row);
    // The bit-band alias at `aliasBase` of the `targetSize` bytes of peripheral space
    // from `targetBase`: each word of the alias stands for one bit of a register. A read
    // reads the register; a write reads it, changes the bit and writes the word back, as
    // the chip's bus does. Registers no model is mapped at are refused as elsewhere.
    void mapBitBand(uc_engine* uc, uint32_t aliasBase, uint32_t targetBase, uint32_t targetSize);

    // The register that holds `address` as its model shows it (no side effects);
    // nothing when no model is mapped there.
    std::optional<uint32_t> peek(uint32_t address) const;
    // The same for a debugger, which may read any word: one the model does not hold
    // reads as 0, and `unmodelled` gets the name of the model.
    std::optional<uint32_t> debugPeek(uint32_t address, const char*& unmodelled) const;

private:
    struct Range {
        MmioDispatch* dispatch;
        Chip::Row* row;
    };

    struct BitBand {
        MmioDispatch* dispatch;
        uint32_t aliasBase;
        uint32_t targetBase;
        uint32_t targetSize;
    };
    // The register a word of a bit-band alias stands for, and its bit in the register.
    struct BandedBit {
        const Range* range;
        uint32_t offset;  // of the register in its range
        uint32_t bit;
    };
    std::optional<BandedBit> bandedBit(const BitBand& band, uint32_t aliasOffset, unsigned size, bool write);
    static uint64_t bitBandRead(uc_engine* uc, uint64_t offset, unsigned size, void* band);
    static void bitBandWrite(uc_engine* uc, uint64_t offset, unsigned size, uint64_t value, void* band);

    static uint64_t read(uc_engine* uc, uint64_t offset, unsigned size, void* range);
    static void write(uc_engine* uc, uint64_t offset, unsigned size, uint64_t value, void* range);
    std::string describe(const Range& range, uint32_t offset, unsigned size, bool write, const std::string& why) const;

    Host& host_;
    std::deque<Range> ranges_;  // a deque: the engine keeps pointers to its elements
    std::deque<BitBand> bitBands_;
};

}  // namespace emu
