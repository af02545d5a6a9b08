#include "sim/i2c_bus.h"

#include <algorithm>
#include <cstdint>

namespace sim {

void I2cBus::start(uint64_t nowNs)
{
    if (inTransaction_) stop(nowNs);  // repeated START: the previous transaction ends here
    open_ = BusTransaction{};
    if (!spareBytes_.empty()) {
        open_.bytes = std::move(spareBytes_.back());
        spareBytes_.pop_back();
    }
    runEnd_ = 0;
    open_.startNs = nowNs;
    inTransaction_ = true;
    addressPending_ = true;
    nacked_ = false;
    current_ = nullptr;
}

bool I2cBus::write(uint8_t byte, uint64_t /*nowNs*/)
{
    if (!inTransaction_ || nacked_) return false;  // no START, or nobody listens any more
    const size_t byteIndex = addressPending_ ? 0 : open_.bytes.size() + 1;
    const bool injected = injector_.nack && injector_.nack(transactionCount_, byteIndex);

    if (addressPending_) {
        addressPending_ = false;
        open_.address = static_cast<uint8_t>(byte >> 1);
        open_.read = (byte & 1U) != 0;
        const auto device = devices_.find(open_.address);
        open_.addressAcked = !injected && !open_.read && device != devices_.end() && device->second->present();
        if (!open_.addressAcked) {
            nacked_ = true;
            return false;
        }
        current_ = device->second;
        current_->start();
        return true;
    }

    open_.bytes.push_back(byte);
    const bool acked = !injected && current_->write(byte);
    if (!acked) {
        open_.dataNacked = true;
        nacked_ = true;
        runEnd_ = 0;
    }
    return acked;
}

size_t I2cBus::runLength(size_t wanted)
{
    size_t length = 0;
    if (inTransaction_ && !addressPending_ && !nacked_ && current_->takesRuns()) {
        const size_t next = open_.bytes.size() + 1;
        const size_t watched = !injector_.nack         ? SIZE_MAX
                               : injector_.nextWatched ? injector_.nextWatched(transactionCount_, next)
                                                       : next;
        length = watched < next ? 0 : std::min(wanted, watched - next);
    }
    runEnd_ = open_.bytes.size() + length;
    return length;
}

size_t I2cBus::writeRun(std::span<const uint8_t> bytes)
{
    if (bytes.empty()) return 0;
    if (open_.bytes.size() + bytes.size() > runEnd_) {
        for (size_t i = 0; i < bytes.size(); ++i)
            if (!write(bytes[i], 0)) return i;
        return bytes.size();
    }
    open_.bytes.insert(open_.bytes.end(), bytes.begin(), bytes.end());
    const size_t acked = current_->writeRun(bytes);
    if (acked < bytes.size()) {
        open_.bytes.resize(open_.bytes.size() - (bytes.size() - acked - 1));
        open_.dataNacked = true;
        nacked_ = true;
        runEnd_ = 0;
    }
    return acked;
}

void I2cBus::stop(uint64_t nowNs)
{
    if (!inTransaction_) return;
    if (current_ != nullptr) current_->stop();
    current_ = nullptr;
    inTransaction_ = false;
    addressPending_ = false;
    runEnd_ = 0;
    open_.endNs = nowNs;
    ++transactionCount_;
    log_.push_back(std::move(open_));
    if (listener_) listener_(log_.back());
}

void I2cBus::clearLog()
{
    // Their storage serves the transactions to come: no allocation as the bytes arrive.
    constexpr size_t spareKept = 64;
    for (BusTransaction& t : log_) {
        if (spareBytes_.size() == spareKept) break;
        t.bytes.clear();
        spareBytes_.push_back(std::move(t.bytes));
    }
    log_.clear();
}

void I2cBus::reset()
{
    devices_.clear();
    current_ = nullptr;
    inTransaction_ = false;
    addressPending_ = false;
    nacked_ = false;
    busyUntilNs_ = 0;
    injector_ = FaultInjector{};
    open_ = BusTransaction{};
    runEnd_ = 0;
    transactionCount_ = 0;
    log_.clear();
}

}  // namespace sim
