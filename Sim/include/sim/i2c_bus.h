// The I2C bus of the simulated board, at byte level: the master (the host platform
// layer or the emulator's I2C1 model) drives START, bytes and STOP and advances the
// clock by the wire time itself; the bus delivers bytes to the device at the address,
// decides the acknowledges, injects faults and logs every transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <utility>
#include <vector>

namespace sim {

class I2cDevice {
public:
    virtual ~I2cDevice() = default;
    // Whether the device answers its address at all (false: unpowered, for instance).
    virtual bool present() const { return true; }
    // A START addressed to this device (write direction).
    virtual void start() = 0;
    // One byte after the address; returns the acknowledge.
    virtual bool write(uint8_t byte) = 0;
    // Whether what write() does depends on the bytes alone: it reads no clock and
    // changes nothing on the bus (holds no line). Only such a device is passed runs of
    // bytes with the time moved once for the whole run.
    virtual bool takesRuns() const { return false; }
    // Bytes after the address in one go: the same as write() for each in turn, up to
    // the first one not acknowledged, which is the last taken. Returns how many were
    // acknowledged (bytes.size(): all). A device may take runs faster than this.
    virtual size_t writeRun(std::span<const uint8_t> bytes)
    {
        for (size_t i = 0; i < bytes.size(); ++i)
            if (!write(bytes[i])) return i;
        return bytes.size();
    }
    // STOP, or a repeated START, ending the transaction.
    virtual void stop() = 0;
};

struct BusTransaction {
    uint64_t startNs = 0;
    uint64_t endNs = 0;
    uint8_t address = 0;  // 7-bit
    bool read = false;
    bool addressAcked = false;
    std::vector<uint8_t> bytes;  // bytes after the address, up to and including a not-acknowledged one
    bool dataNacked = false;     // the last of `bytes` was not acknowledged
    bool allAcked() const { return addressAcked && !dataNacked; }
};

// Why a byte gets no acknowledge, decided before it reaches the device.
struct FaultInjector {
    using Nack = std::function<bool(size_t transaction, size_t byteIndex)>;
    using NextWatched = std::function<size_t(size_t transaction, size_t byteIndex)>;
    FaultInjector() = default;
    FaultInjector(Nack nackFunction, NextWatched nextWatchedFunction = {})
        : nack(std::move(nackFunction)), nextWatched(std::move(nextWatchedFunction))
    {
    }

    // transaction: how many transactions were logged before this one since reset
    // (its index in the log unless the log was cleared); byteIndex 0 = address byte,
    // 1.. = data bytes.
    // Return true to not-acknowledge that byte.
    Nack nack;
    // Optional, for masters that pass runs of data bytes at once: the first byte index
    // at or after `byteIndex` in `transaction` that nack() must be asked about, at its
    // own time on the wire (SIZE_MAX: none); the bytes before it are not asked about.
    // Without it every byte is.
    NextWatched nextWatched;
};

class I2cBus {
public:
    // Wire time at clockHz: 9 bit times per byte (8 data bits and the acknowledge);
    // START and STOP one bit time each.
    static uint64_t bitTimeNs(uint32_t clockHz) { return 1000000000ULL / clockHz; }
    static uint64_t byteTimeNs(uint32_t clockHz) { return 9 * bitTimeNs(clockHz); }
    // A whole transaction of `bytes` bytes, the address byte included.
    static uint64_t transactionTimeNs(uint32_t clockHz, size_t bytes)
    {
        return 2 * bitTimeNs(clockHz) + bytes * byteTimeNs(clockHz);
    }

    void attach(uint8_t address7, I2cDevice& device) { devices_[address7] = &device; }
    void detach(uint8_t address7) { devices_.erase(address7); }
    bool attached(uint8_t address7) const { return devices_.count(address7) != 0; }

    // Line state: a device (or a fault) holding SDA/SCL low keeps the bus busy.
    bool busy(uint64_t nowNs) const { return inTransaction_ || nowNs < busyUntilNs_; }
    void holdBusy(uint64_t untilNs) { busyUntilNs_ = untilNs; }  // UINT64_MAX: stuck for good
    void releaseBusy() { busyUntilNs_ = 0; }
    bool stuck() const { return busyUntilNs_ == UINT64_MAX; }
    // Someone else holds a line low (a hold or a stuck bus), so the master cannot
    // clock its next bit; unlike busy(), not set by the master's own transaction.
    bool held(uint64_t nowNs) const { return nowNs < busyUntilNs_; }
    uint64_t heldUntilNs() const { return busyUntilNs_; }

    void setFaultInjector(FaultInjector injector) { injector_ = std::move(injector); }

    // Master side. The first byte after start() is the address byte (7-bit address
    // and R/W bit). write() returns the acknowledge. stop() ends the transaction and
    // logs it; a start() inside a transaction ends the previous one first. After a
    // byte that was not acknowledged, further bytes reach no device and are not
    // acknowledged. A read address (R/W = 1) is not acknowledged: no device here sends.
    void start(uint64_t nowNs);
    bool write(uint8_t byte, uint64_t nowNs);
    void stop(uint64_t nowNs);
    // Runs of data bytes, for a master that lets nothing else happen while a run
    // passes (no clock alarm, no hold). runLength() grants the run: how many of the
    // next `wanted` data bytes of the open transaction may go as one, none before the
    // address byte, after a byte not acknowledged or to a device that takes no runs,
    // and none from the next byte the fault injector watches on (which then goes by
    // write() at its own time). writeRun() sends granted bytes, in one or more pieces:
    // the same as write() for each in turn; it returns how many were acknowledged,
    // the first not acknowledged one being the last sent. Bytes beyond the grant go
    // one by one.
    size_t runLength(size_t wanted);
    size_t writeRun(std::span<const uint8_t> bytes);

    const std::vector<BusTransaction>& log() const { return log_; }
    void clearLog();
    // Called with every finished transaction (the viewer's trace).
    void setListener(std::function<void(const BusTransaction&)> listener) { listener_ = std::move(listener); }

    // Idle bus as built: no devices, no faults, no hold, empty log (the listener stays).
    void reset();

private:
    std::map<uint8_t, I2cDevice*> devices_;
    I2cDevice* current_ = nullptr;
    bool inTransaction_ = false;
    bool addressPending_ = false;
    bool nacked_ = false;
    uint64_t busyUntilNs_ = 0;
    FaultInjector injector_;
    BusTransaction open_;
    size_t runEnd_ = 0;                             // runs may fill the open transaction's bytes up to here
    std::vector<std::vector<uint8_t>> spareBytes_;  // storage of cleared transactions, for the next
    size_t transactionCount_ = 0;
    std::vector<BusTransaction> log_;
    std::function<void(const BusTransaction&)> listener_;
};

}  // namespace sim
