#include "mmio_dispatch.h"

#include <cstdio>

#include "emu/error.h"

namespace emu {

namespace {
constexpr uint32_t REGISTER_BYTES = 4;
constexpr uint32_t BYTE_IN_REGISTER = REGISTER_BYTES - 1;  // low address bits: the byte lane

bool straddles(uint32_t offset, unsigned size) { return (offset & BYTE_IN_REGISTER) + size > REGISTER_BYTES; }
uint32_t registerOffset(uint32_t offset) { return offset & ~BYTE_IN_REGISTER; }
uint32_t laneShift(uint32_t offset) { return 8 * (offset & BYTE_IN_REGISTER); }
uint32_t sizeMask(unsigned size) { return size == REGISTER_BYTES ? 0xFFFFFFFFU : (1U << (8 * size)) - 1U; }
constexpr const char* STRADDLES = "an access that straddles two registers";
}  // namespace

void MmioDispatch::map(uc_engine* uc, Chip::Row& row)
{
    ranges_.push_back(Range{this, &row});
    const uc_err err = uc_mmio_map(uc, row.at.base, row.at.size, &MmioDispatch::read, &ranges_.back(),
                                   &MmioDispatch::write, &ranges_.back());
    if (err != UC_ERR_OK) throw Error(std::string("CPU emulator: map a peripheral: ") + uc_strerror(err));
}

void MmioDispatch::mapBitBand(uc_engine* uc, uint32_t aliasBase, uint32_t targetBase, uint32_t targetSize)
{
    constexpr uint32_t ALIAS_BYTES_PER_BYTE = 8 * REGISTER_BYTES;
    bitBands_.push_back(BitBand{this, aliasBase, targetBase, targetSize});
    const uc_err err = uc_mmio_map(uc, aliasBase, targetSize * ALIAS_BYTES_PER_BYTE, &MmioDispatch::bitBandRead,
                                   &bitBands_.back(), &MmioDispatch::bitBandWrite, &bitBands_.back());
    if (err != UC_ERR_OK) throw Error(std::string("CPU emulator: map a bit-band alias: ") + uc_strerror(err));
}

std::optional<MmioDispatch::BandedBit> MmioDispatch::bandedBit(const BitBand& band, uint32_t aliasOffset, unsigned size,
                                                               bool write)
{
    const uint32_t word = aliasOffset / REGISTER_BYTES;
    const uint32_t target = band.targetBase + word / 8;
    for (const Range& r : ranges_)
        if (r.row->holds(target))
            return BandedBit{&r, registerOffset(target - r.row->at.base),
                             laneShift(target - r.row->at.base) + word % 8};
    if (!host_.failed())
        host_.fail("bit-band alias at " + hex(band.aliasBase + aliasOffset) + " of " + hex(target) + ", " +
                   (write ? "written" : "read") + " (" + std::to_string(size) + " bytes) by " +
                   host_.accessor(band.aliasBase + aliasOffset, size, write) + ": no model of a peripheral there");
    return std::nullopt;
}

uint64_t MmioDispatch::bitBandRead(uc_engine*, uint64_t offset, unsigned size, void* band)
{
    const BitBand& b = *static_cast<BitBand*>(band);
    MmioDispatch& d = *b.dispatch;
    const std::optional<BandedBit> at = d.bandedBit(b, static_cast<uint32_t>(offset), size, false);
    if (!at || !d.host_.beginAccess()) return 0;
    try {
        const uint32_t word = at->range->row->read(at->offset);
        d.host_.afterRead();
        return (word >> at->bit) & 1U;
    } catch (const std::exception& e) {
        d.host_.fail(d.describe(*at->range, at->offset, REGISTER_BYTES, false, e.what()));
        return 0;
    }
}

void MmioDispatch::bitBandWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* band)
{
    const BitBand& b = *static_cast<BitBand*>(band);
    MmioDispatch& d = *b.dispatch;
    const std::optional<BandedBit> at = d.bandedBit(b, static_cast<uint32_t>(offset), size, true);
    if (!at || !d.host_.beginAccess()) return;
    try {
        Chip::Row& row = *at->range->row;
        const uint32_t word = row.read(at->offset);
        const uint32_t mask = 1U << at->bit;
        row.write(at->offset, (value & 1U) != 0 ? word | mask : word & ~mask, 0xFFFFFFFFU);
        d.host_.afterWrite(*row.model, at->offset);
    } catch (const std::exception& e) {
        d.host_.fail(d.describe(*at->range, at->offset, REGISTER_BYTES, true, e.what()));
    }
}

std::optional<uint32_t> MmioDispatch::peek(uint32_t address) const
{
    for (const Range& r : ranges_)
        if (r.row->holds(address)) return r.row->model->peek(registerOffset(address - r.row->at.base));
    return std::nullopt;
}

std::optional<uint32_t> MmioDispatch::debugPeek(uint32_t address, const char*& unmodelled) const
{
    for (const Range& r : ranges_) {
        if (!r.row->holds(address)) continue;
        try {
            return r.row->model->peek(registerOffset(address - r.row->at.base));
        } catch (const RegisterFault&) {
            unmodelled = r.row->model->name();
            return 0;
        }
    }
    for (const BitBand& b : bitBands_) {
        if (address < b.aliasBase) continue;
        const uint32_t word = (address - b.aliasBase) / REGISTER_BYTES;
        const uint32_t target = b.targetBase + word / 8;
        if (target - b.targetBase >= b.targetSize) continue;
        const std::optional<uint32_t> value = debugPeek(target, unmodelled);
        if (!value) {  // the alias of a peripheral that no model stands for
            unmodelled = "peripheral bit-band alias";
            return 0;
        }
        return (*value >> (laneShift(target) + word % 8)) & 1U;
    }
    return std::nullopt;
}

uint64_t MmioDispatch::read(uc_engine*, uint64_t offset, unsigned size, void* range)
{
    const Range& r = *static_cast<Range*>(range);
    Host& host = r.dispatch->host_;
    const auto at = static_cast<uint32_t>(offset);
    if (straddles(at, size)) {
        if (!host.failed()) host.fail(r.dispatch->describe(r, at, size, false, STRADDLES));
        return 0;
    }
    if (!host.beginAccess()) return 0;
    try {
        const uint32_t word = r.row->read(registerOffset(at));
        host.afterRead();
        return (word >> laneShift(at)) & sizeMask(size);
    } catch (const std::exception& e) {
        host.fail(r.dispatch->describe(r, at, size, false, e.what()));
        return 0;
    }
}

void MmioDispatch::write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* range)
{
    const Range& r = *static_cast<Range*>(range);
    Host& host = r.dispatch->host_;
    const auto at = static_cast<uint32_t>(offset);
    if (straddles(at, size)) {
        if (!host.failed()) host.fail(r.dispatch->describe(r, at, size, true, STRADDLES));
        return;
    }
    if (!host.beginAccess()) return;
    try {
        const uint32_t shift = laneShift(at);
        r.row->write(registerOffset(at), static_cast<uint32_t>(value) << shift, sizeMask(size) << shift);
        host.afterWrite(*r.row->model, registerOffset(at));
    } catch (const std::exception& e) {
        host.fail(r.dispatch->describe(r, at, size, true, e.what()));
    }
}

std::string MmioDispatch::describe(const Range& range, uint32_t offset, unsigned size, bool write,
                                   const std::string& why) const
{
    const uint32_t address = range.row->at.base + offset;
    char offsetText[16];
    std::snprintf(offsetText, sizeof offsetText, "0x%X", registerOffset(offset));
    return std::string(range.row->model->name()) + " register at " + hex(address) + " (offset " + offsetText + "), " +
           (write ? "written" : "read") + " (" + std::to_string(size) + " bytes) by " +
           host_.accessor(address, size, write) + ": " + why;
}

}  // namespace emu
