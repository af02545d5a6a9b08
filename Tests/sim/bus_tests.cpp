// The I2C bus: acknowledges, injected faults, the busy line, the log and wire time.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "sim/i2c_bus.h"

namespace {

// Records what reaches it and acknowledges everything.
struct Listener : sim::I2cDevice {
    std::vector<uint8_t> received;
    int starts = 0, stops = 0;
    void start() override { ++starts; }
    bool write(uint8_t byte) override
    {
        received.push_back(byte);
        return true;
    }
    void stop() override { ++stops; }
};

// GoogleTest builds a new fixture for each test, so log indexes, the device's counts and the clock
// start from zero every time.
class Bus : public ::testing::Test {
protected:
    sim::I2cBus bus;
    Listener device;
    uint64_t now = 0;

    void SetUp() override { bus.attach(0x3C, device); }

    // START, the bytes (address byte first), STOP; returns the acknowledges.
    std::vector<bool> transfer(std::initializer_list<uint8_t> bytes)
    {
        // Sending goes on after a refused byte, so the result has one entry per byte and shows
        // what the bus answers once a transaction has failed.
        std::vector<bool> acks;
        bus.start(now);
        for (uint8_t b : bytes) {
            now += 1000;
            acks.push_back(bus.write(b, now));
        }
        now += 1000;
        bus.stop(now);
        return acks;
    }
};

TEST_F(Bus, DeliversToTheAddressedDeviceAndLogsTheTransaction)
{
    std::vector<uint64_t> heard;
    bus.setListener([&](const sim::BusTransaction& t) { heard.push_back(t.endNs); });
    now = 500;
    // 0x78 is the address 0x3C shifted left by one, with the low bit 0 for a write. From 500,
    // three bytes and the STOP add 1000 each, hence the end time 4500.
    EXPECT_EQ(transfer({0x78, 0x00, 0xAF}), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(device.received, (std::vector<uint8_t>{0x00, 0xAF}));
    EXPECT_EQ(device.starts, 1);
    EXPECT_EQ(device.stops, 1);
    ASSERT_EQ(bus.log().size(), 1u);
    const auto& t = bus.log()[0];
    EXPECT_EQ(t.address, 0x3C);
    EXPECT_FALSE(t.read);
    EXPECT_TRUE(t.allAcked());
    EXPECT_EQ(t.bytes, (std::vector<uint8_t>{0x00, 0xAF}));
    EXPECT_EQ(t.startNs, 500u);
    EXPECT_EQ(t.endNs, 4500u);
    EXPECT_EQ(heard, (std::vector<uint64_t>{4500}));
}

TEST_F(Bus, NobodyAnswersAnAbsentAddressOrARead)
{
    // 0x7A addresses 0x3D, where nothing is attached; 0x79 is 0x3C with the read bit set. The byte
    // after a refused address is refused too, and the log keeps the failed transaction without it.
    EXPECT_EQ(transfer({0x7A, 0x00}), (std::vector<bool>{false, false}));
    EXPECT_EQ(transfer({0x79, 0x00}), (std::vector<bool>{false, false}));  // read from the panel
    bus.detach(0x3C);
    EXPECT_EQ(transfer({0x78, 0x00}), (std::vector<bool>{false, false}));
    EXPECT_TRUE(device.received.empty());
    ASSERT_EQ(bus.log().size(), 3u);
    for (const auto& t : bus.log()) {
        EXPECT_FALSE(t.addressAcked);
        EXPECT_TRUE(t.bytes.empty());
        EXPECT_FALSE(t.allAcked());
    }
}

TEST_F(Bus, InjectedNackStopsTheTransactionAtThatByte)
{
    // Second transaction, second data byte.
    bus.setFaultInjector({[](size_t transaction, size_t byteIndex) { return transaction == 1 && byteIndex == 2; }});
    // Takes transaction index 0, so the fault lands in the next transfer. Byte index 0 is the
    // address byte, which makes index 2 there 0x02; 0x03 is refused as well although the injector
    // doesn't name it.
    transfer({0x78, 0x40, 0x01});
    EXPECT_EQ(transfer({0x78, 0x40, 0x02, 0x03}), (std::vector<bool>{true, true, false, false}));
    // The refused 0x02 does not reach the device, yet the log entry includes it and leaves out
    // 0x03.
    EXPECT_EQ(device.received, (std::vector<uint8_t>{0x40, 0x01, 0x40}));
    const auto& t = bus.log()[1];
    EXPECT_TRUE(t.addressAcked);
    EXPECT_TRUE(t.dataNacked);
    EXPECT_FALSE(t.allAcked());
    EXPECT_EQ(t.bytes, (std::vector<uint8_t>{0x40, 0x02}));

    bus.setFaultInjector({[](size_t, size_t byteIndex) { return byteIndex == 0; }});
    EXPECT_EQ(transfer({0x78, 0x40}), (std::vector<bool>{false, false}));
    EXPECT_FALSE(bus.log()[2].addressAcked);
}

TEST_F(Bus, RepeatedStartEndsThePreviousTransaction)
{
    bus.start(0);
    bus.write(0x78, 10);
    bus.write(0x00, 20);
    // A START while a transaction is open closes it at its own time, 30, and stops the device, so
    // two stop calls arrive though the test sends one STOP.
    bus.start(30);
    bus.write(0x78, 40);
    bus.stop(50);
    ASSERT_EQ(bus.log().size(), 2u);
    EXPECT_EQ(bus.log()[0].endNs, 30u);
    EXPECT_EQ(bus.log()[1].startNs, 30u);
    EXPECT_EQ(device.stops, 2);
}

TEST_F(Bus, BusyWhileHeldOrInATransaction)
{
    EXPECT_FALSE(bus.busy(0));
    // The end of a hold is exclusive: busy at 999, free at 1000. A hold until UINT64_MAX counts as
    // stuck.
    bus.holdBusy(1000);
    EXPECT_TRUE(bus.busy(999));
    EXPECT_TRUE(bus.held(999));
    EXPECT_FALSE(bus.busy(1000));
    EXPECT_FALSE(bus.stuck());

    bus.start(2000);
    EXPECT_TRUE(bus.busy(2000));
    EXPECT_FALSE(bus.held(2000));  // the master's own transaction holds nothing against it
    bus.stop(3000);
    EXPECT_FALSE(bus.busy(3000));

    bus.holdBusy(UINT64_MAX);
    EXPECT_TRUE(bus.stuck());
    EXPECT_TRUE(bus.busy(UINT64_MAX - 1));
    bus.releaseBusy();
    EXPECT_FALSE(bus.busy(4000));
}

// Writes depend on the bytes alone; refuses 0xEE.
struct RunTaker : Listener {
    bool takesRuns() const override { return true; }
    // The base call comes first so that a refused 0xEE is still recorded and takes part in the
    // comparison of received bytes.
    bool write(uint8_t byte) override { return Listener::write(byte) && byte != 0xEE; }
};

// The bytes after the address: as runs where the bus grants them, one by one
// elsewhere, up to the first not acknowledged. Returns how many were acknowledged.
size_t sendInRuns(sim::I2cBus& bus, std::span<const uint8_t> bytes)
{
    size_t acked = 0;
    while (acked < bytes.size()) {
        const size_t run = bus.runLength(bytes.size() - acked);
        const size_t sent = run == 0 ? (bus.write(bytes[acked], 0) ? 1 : 0) : bus.writeRun(bytes.subspan(acked, run));
        acked += sent;
        // Fewer than asked means a refusal. The max covers the single write: with run 0 and
        // nothing acknowledged, 0 < 0 would be false and the loop would offer the same byte
        // forever.
        if (sent < std::max<size_t>(run, 1)) break;
    }
    return acked;
}

TEST(BusRuns, EndAsTheSameBytesOneByOne)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t refused;             // the data byte the injector refuses, 0: none
        bool watches;               // the injector names the bytes it watches
        bool runs;                  // the device takes runs
        // Index 0 is in each list because the address byte goes out through write before the runs
        // begin. With refused = 3 and watching on, bytes 1 and 2 pass unasked and 3 is asked
        // about.
        std::vector<size_t> asked;  // the bytes the injector is asked about in runs
    };
    const std::vector<uint8_t> bytes{0x40, 1, 2, 3, 4, 5, 6};
    const Case cases[] = {
        {"all acknowledged", bytes, 0, true, true, {0}},
        {"the device refuses a byte inside a run", {0x40, 1, 0xEE, 3}, 0, true, true, {0}},
        {"the injector refuses a byte it watches", bytes, 3, true, true, {0, 3}},
        {"an injector that names none is asked about every byte", bytes, 3, false, true, {0, 1, 2, 3}},
        {"a device that takes no runs", bytes, 5, true, false, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<size_t> asked;
        RunTaker takers[2];  // [0] one by one, [1] in runs
        Listener others[2];
        sim::I2cBus buses[2];
        size_t acked[2] = {};
        for (size_t inRuns = 0; inRuns < 2; ++inRuns) {
            sim::I2cBus& bus = buses[inRuns];
            bus.attach(0x3C, c.runs ? static_cast<sim::I2cDevice&>(takers[inRuns]) : others[inRuns]);
            const auto nack = [&asked, &c, inRuns](size_t, size_t byteIndex) {
                if (inRuns == 1) asked.push_back(byteIndex);
                return c.refused != 0 && byteIndex == c.refused;
            };
            // The watched index if it is at or after from, else SIZE_MAX: with refused = 3, from 1
            // gives 3 and from 4 gives SIZE_MAX.
            const auto watched = [&c](size_t, size_t from) { return c.refused >= from ? c.refused : SIZE_MAX; };
            bus.setFaultInjector(c.watches ? sim::FaultInjector(nack, watched) : sim::FaultInjector(nack));
            bus.start(0);
            bus.write(0x78, 0);
            const std::span<const uint8_t> data(c.bytes);
            // Both ways leave the refused byte out of the count: in the 0xEE case 0x40 and 1 are
            // acknowledged, so both give 2.
            if (inRuns == 1) acked[1] = sendInRuns(bus, data);
            while (inRuns == 0 && acked[0] < data.size() && bus.write(data[acked[0]], 0)) ++acked[0];
            bus.stop(10);
        }
        EXPECT_EQ(acked[1], acked[0]);
        const auto received = [&](size_t i) { return c.runs ? takers[i].received : others[i].received; };
        EXPECT_EQ(received(1), received(0));
        EXPECT_EQ(buses[1].log().back().bytes, buses[0].log().back().bytes);
        EXPECT_EQ(buses[1].log().back().dataNacked, buses[0].log().back().dataNacked);
        EXPECT_EQ(asked, c.asked);
    }
}

TEST(BusWireTime, NineBitTimesPerByteAndOneEachForStartAndStop)
{
    // A bit time is 1e9 ns divided by the clock rate. Three bytes take 3 * 9 + 2 = 29 bit times,
    // 290000 ns; 130 bytes take 1172, or 11720000 ns. The frame is then 24 * 290000 + 8 * 11720000
    // = 100720000 ns.
    EXPECT_EQ(sim::I2cBus::bitTimeNs(100000), 10000u);
    EXPECT_EQ(sim::I2cBus::byteTimeNs(100000), 90000u);
    EXPECT_EQ(sim::I2cBus::bitTimeNs(400000), 2500u);
    // A command write: address, control byte, command.
    EXPECT_EQ(sim::I2cBus::transactionTimeNs(100000, 3), 290000u);
    // One full frame: 24 command writes and 8 page writes of 130 bytes, just over 100 ms.
    EXPECT_EQ(24 * sim::I2cBus::transactionTimeNs(100000, 3) + 8 * sim::I2cBus::transactionTimeNs(100000, 130),
              100720000u);
}

TEST_F(Bus, ResetLeavesABareIdleBus)
{
    // Leaves an endless hold and an attached device for reset to clear; afterwards a device has to
    // be attached again.
    bus.holdBusy(UINT64_MAX);
    transfer({0x78, 0x00});
    bus.reset();
    EXPECT_FALSE(bus.busy(0));
    EXPECT_TRUE(bus.log().empty());
    EXPECT_FALSE(bus.attached(0x3C));
}

}  // namespace
