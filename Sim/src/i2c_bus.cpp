#include "sim/i2c_bus.h"

namespace sim {

void I2cBus::start(uint64_t nowNs)
{
    if (inTransaction_) stop(nowNs);  // repeated START: the previous transaction ends here
    open_ = BusTransaction{};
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
    open_.endNs = nowNs;
    ++transactionCount_;
    log_.push_back(std::move(open_));
    if (listener_) listener_(log_.back());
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
    transactionCount_ = 0;
    log_.clear();
}

}  // namespace sim
