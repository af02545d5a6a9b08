// Runs of bytes handed to a panel at once (writeRun) against the same bytes one by one
// (write): the same RAM, glass, settings, address pointer, protocol errors and notices
// on every panel type, for streams that mix every addressing mode, windows, remaps,
// single-byte control, commands cut short, data in the wrong places and power cuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "sim/oled_panel.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sim::OledPanel;
using sim::PanelType;

// A transaction's bytes after the address; an empty one cuts the panel's power and
// the next one brings it back.
using Stream = std::vector<Bytes>;

// The settings the bytes can change, and the address pointer.
std::vector<int> settings(const OledPanel& p)
{
    return {p.pagePointer(),  p.columnPointer(), static_cast<int>(p.addressingMode()),
            p.segmentRemap(), p.scrolling(),     p.displayOn(),
            p.contrast(),     p.powered()};
}

// Feeds the stream byte by byte, or in runs of random lengths from `split`; returns
// the acknowledged counts of every transaction.
std::vector<size_t> feed(OledPanel& panel, const Stream& stream, std::mt19937* split)
{
    std::vector<size_t> acked;
    for (const Bytes& t : stream) {
        if (t.empty()) {
            panel.setPowered(!panel.powered());
            continue;
        }
        panel.start();
        size_t count = 0;
        for (size_t i = 0; i < t.size();) {
            const size_t n = split == nullptr ? 1 : std::min(t.size() - i, size_t{1} + (*split)() % 150);
            count += split == nullptr ? (panel.write(t[i]) ? 1 : 0)
                                      : panel.writeRun(std::span<const uint8_t>(t).subspan(i, n));
            i += n;
        }
        panel.stop();
        acked.push_back(count);
    }
    return acked;
}

void expectRunsAsBytes(const PanelType& type, const Stream& stream, uint32_t seed)
{
    OledPanel oneByOne(type), inRuns(type);
    std::mt19937 split(seed);
    const std::vector<size_t> plainAcks = feed(oneByOne, stream, nullptr);
    EXPECT_EQ(feed(inRuns, stream, &split), plainAcks);
    EXPECT_TRUE(std::ranges::equal(inRuns.ram(), oneByOne.ram()));
    EXPECT_TRUE(inRuns.glass() == oneByOne.glass());
    EXPECT_EQ(inRuns.protocolErrors(), oneByOne.protocolErrors());
    EXPECT_EQ(inRuns.notices(), oneByOne.notices());
    EXPECT_EQ(settings(inRuns), settings(oneByOne));
}

Bytes data(uint8_t control, size_t count, uint8_t first = 1)
{
    Bytes bytes{control};
    for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(first + i));
    return bytes;
}

struct Case {
    const char* what;
    Stream stream;
};

const Case cases[] = {
    {"page mode, a page and more from column 5: wraps to the start column",
     {{0x00, 0x20, 0x02, 0xB3, 0x05, 0x10}, data(0x40, 300)}},
    {"horizontal mode in a window: wraps to the window's next page and back to its first",
     {{0x00, 0x20, 0x00, 0x21, 16, 18, 0x22, 2, 3}, data(0x40, 20)}},
    {"horizontal mode, the pointer right of the window", {{0x00, 0x20, 0x00, 0x21, 16, 18, 0x0F, 0x17}, data(0x40, 9)}},
    {"horizontal mode, the pointer left of the window", {{0x00, 0x20, 0x00, 0x21, 16, 18, 0x05, 0x10}, data(0x40, 30)}},
    {"the whole RAM twice over in horizontal mode", {{0x00, 0x20, 0x00}, data(0x40, 2100)}},
    {"vertical mode", {{0x00, 0x20, 0x01, 0x21, 0, 1, 0x22, 0, 2}, data(0x40, 10)}},
    {"segment remap while writing, then back", {{0x00, 0xA1}, data(0x40, 140), {0x00, 0xA0}, data(0x40, 50, 7)}},
    {"data while a command waits for its argument", {{0x00, 0x81}, data(0x40, 5), {0x00, 0x21, 3}, data(0x40, 5)}},
    {"data while scrolling", {{0x00, 0x2F}, data(0x40, 5), {0x00, 0x2E}, data(0x40, 5)}},
    {"single bytes, data and commands in turn", {{0xC0, 0x11, 0xC0, 0x22, 0x80, 0xAF, 0x40, 0x33, 0x44}}},
    {"a control byte with stray bits", {data(0x41, 4), data(0x3F, 4)}},
    {"SH1106 columns: to 131 and past it", {{0x00, 0x18, 0x00}, data(0x40, 10), {0x00, 0x18, 0x0F}, data(0x40, 4)}},
    {"power cut between transactions and back", {data(0x40, 20), {}, data(0x40, 20), {}, data(0x40, 20)}},
};

TEST(PanelRuns, EdgeCasesMatchByteByByteOnEveryPanel)
{
    uint32_t seed = 1;
    for (const Case& c : cases)
        for (const PanelType& type : PanelType::all()) {
            SCOPED_TRACE(std::string(c.what) + " on " + type.name());
            expectRunsAsBytes(type, c.stream, seed++);
        }
}

// Random transactions: commands with arguments (some cut short), long data, single
// bytes with random control bytes, now and then a power cut.
Stream randomStream(std::mt19937& random)
{
    const auto pick = [&](uint32_t n) { return static_cast<uint8_t>(random() % n); };
    const Bytes menu[] = {{0x20, 0}, {0x20, 1}, {0x20, 2}, {0x21, 0, 127}, {0x22, 0, 7}, {0xA0}, {0xA1}, {0x2E}};
    Stream stream;
    for (int t = 0; t < 60; ++t) {
        Bytes bytes;
        switch (pick(5)) {
        case 0:
            bytes.push_back(0x00);
            for (int n = 1 + pick(6); n > 0; --n) {
                const uint8_t kind = pick(8);
                if (kind < 4) {
                    const Bytes& command = menu[pick(std::size(menu))];
                    bytes.insert(bytes.end(), command.begin(), command.end());
                } else if (kind == 4) {  // a window, any bounds
                    bytes.insert(bytes.end(), {static_cast<uint8_t>(0x21 + pick(2)), pick(140), pick(140)});
                } else if (kind == 5) {  // the page-mode pointer, SH1106 columns included
                    bytes.insert(bytes.end(), {static_cast<uint8_t>(0xB0 + pick(8)), pick(16),
                                               static_cast<uint8_t>(0x10 + pick(9))});
                } else {
                    bytes.push_back(static_cast<uint8_t>(random()));
                }
            }
            if (pick(4) == 0) bytes.pop_back();  // an argument cut short, or a command less
            break;
        case 1:
        case 2: bytes = data(0x40, 1 + random() % 400, pick(255)); break;
        case 3:
            for (int n = 1 + pick(6); n > 0; --n) bytes.insert(bytes.end(), {pick(255), pick(255)});
            break;
        default:
            if (pick(5) == 0) bytes.clear();
            else bytes = data(static_cast<uint8_t>(0x80 | pick(255)), 3);
        }
        stream.push_back(bytes);
    }
    return stream;
}

TEST(PanelRuns, RandomStreamsMatchByteByByteOnEveryPanel)
{
    std::mt19937 random(21);
    for (int s = 0; s < 40; ++s) {
        const Stream stream = randomStream(random);
        for (const PanelType& type : PanelType::all()) {
            SCOPED_TRACE("stream " + std::to_string(s) + " on " + type.name());
            expectRunsAsBytes(type, stream, static_cast<uint32_t>(s));
        }
    }
}

}  // namespace
