// Checks of the linked firmware image: what the chip finds at reset (vector table),
// where the linker put code, data, stack and heap, and that the glyph tables are in
// flash. The image is the ELF that the firmware preset builds.
#include <gelf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <regex>
#include <string>

#include "elf_image.h"

namespace {

using firmware_image::ElfImage;
using firmware_image::Section;
using firmware_image::Symbol;

constexpr uint32_t FLASH_START = 0x08000000;
constexpr uint32_t FLASH_END = FLASH_START + 1024 * 1024;
constexpr uint32_t SRAM_START = 0x20000000;
constexpr uint32_t SRAM_END = SRAM_START + 128 * 1024;
constexpr uint32_t CCM_START = 0x10000000;
constexpr uint32_t CCM_END = CCM_START + 64 * 1024;

bool in_flash(uint32_t address) { return address >= FLASH_START && address < FLASH_END; }
bool in_sram(uint32_t address) { return address >= SRAM_START && address < SRAM_END; }

class FirmwareImage : public testing::Test {
protected:
    static void SetUpTestSuite() { image_ = std::make_unique<ElfImage>(OLED_FIRMWARE_ELF); }
    static void TearDownTestSuite() { image_.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(image_->error().empty())
            << "firmware image not readable at '" << OLED_FIRMWARE_ELF << "': " << image_->error()
            << "\nBuild it first: cmake --preset firmware && cmake --build --preset firmware"
               " (scripts/test does this)";
    }

    static const ElfImage& image() { return *image_; }

    static uint32_t symbol_value(const std::string& name)
    {
        const auto symbol = image_->symbol(name);
        EXPECT_TRUE(symbol.has_value()) << "no symbol " << name;
        return symbol ? symbol->value : 0;
    }

private:
    static inline std::unique_ptr<ElfImage> image_;
};

TEST_F(FirmwareImage, IsAHardFloatArmImageEnteredAtResetHandler)
{
    EXPECT_EQ(image().machine(), EM_ARM);
    EXPECT_NE(image().flags() & EF_ARM_ABI_FLOAT_HARD, 0u) << "built without the hard-float ABI";
    EXPECT_EQ(image().entry(), symbol_value("Reset_Handler"));
}

// The 98 words the core and the NVIC read: "" marks a word that must be 0.
constexpr std::array<const char*, 16> SYSTEM_VECTORS = {"_estack",
                                                        "Reset_Handler",
                                                        "NMI_Handler",
                                                        "HardFault_Handler",
                                                        "MemManage_Handler",
                                                        "BusFault_Handler",
                                                        "UsageFault_Handler",
                                                        "",
                                                        "",
                                                        "",
                                                        "",
                                                        "SVC_Handler",
                                                        "DebugMon_Handler",
                                                        "",
                                                        "PendSV_Handler",
                                                        "SysTick_Handler"};
constexpr std::array<unsigned, 4> MISSING_INTERRUPTS = {61, 62, 78, 79};

TEST_F(FirmwareImage, VectorTableIsFirstInFlashWithEveryEntryInPlace)
{
    const Section* table = image().section(".isr_vector");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->address, FLASH_START);
    EXPECT_EQ(table->size, 98u * 4u);
    for (const Section& s : image().sections()) {
        if (&s != table && (s.flags & SHF_ALLOC) != 0 && in_flash(s.address) && s.size != 0) {
            EXPECT_GE(s.address, table->address + table->size) << s.name << " overlaps the vector table";
        }
    }

    for (unsigned entry = 0; entry < 98; entry++) {
        std::string name = "Default_Handler";
        if (entry < SYSTEM_VECTORS.size()) {
            name = SYSTEM_VECTORS[entry];
        } else if (std::find(MISSING_INTERRUPTS.begin(), MISSING_INTERRUPTS.end(), entry - 16) !=
                   MISSING_INTERRUPTS.end()) {
            name = "";
        }
        const auto word = image().word(FLASH_START + 4 * entry);
        ASSERT_TRUE(word.has_value()) << "entry " << entry;
        if (name.empty()) {
            EXPECT_EQ(*word, 0u) << "entry " << entry << " must be 0";
            continue;
        }
        EXPECT_EQ(*word, symbol_value(name)) << "entry " << entry << " must hold " << name;
        if (entry != 0) {
            EXPECT_EQ(*word & 1u, 1u) << "entry " << entry << " (" << name << ") lacks the Thumb bit";
            EXPECT_TRUE(in_flash(*word)) << "entry " << entry << " points outside flash";
        }
    }
    EXPECT_EQ(symbol_value("_estack"), SRAM_END);
}

TEST_F(FirmwareImage, PeripheralHandlersAreDefaultHandlerUnlessDefined)
{
    // The named interrupt handlers are weak: without a definition they are Default_Handler.
    EXPECT_EQ(symbol_value("WWDG_IRQHandler"), symbol_value("Default_Handler"));
    EXPECT_EQ(symbol_value("I2C1_EV_IRQHandler"), symbol_value("Default_Handler"));
    EXPECT_EQ(symbol_value("FPU_IRQHandler"), symbol_value("Default_Handler"));
    EXPECT_NE(symbol_value("HardFault_Handler"), symbol_value("Default_Handler"));
}

TEST_F(FirmwareImage, DataBssHeapAndStackFollowEachOtherInSram)
{
    const uint32_t sidata = symbol_value("_sidata");
    const uint32_t sdata = symbol_value("_sdata");
    const uint32_t edata = symbol_value("_edata");
    const uint32_t sbss = symbol_value("_sbss");
    const uint32_t ebss = symbol_value("_ebss");
    const uint32_t heap = symbol_value("end");
    const uint32_t heap_size = symbol_value("_Min_Heap_Size");
    const uint32_t stack_size = symbol_value("_Min_Stack_Size");
    const uint32_t stack_top = symbol_value("_estack");

    EXPECT_EQ(heap_size, 0x200u);
    EXPECT_EQ(stack_size, 0x400u);
    EXPECT_EQ(sdata, SRAM_START) << "initialised data starts SRAM";
    EXPECT_TRUE(in_flash(sidata)) << "the initial values are stored in flash";
    EXPECT_LE(sdata, edata);
    EXPECT_LE(edata, sbss);
    EXPECT_LE(sbss, ebss);
    EXPECT_LE(ebss, heap);
    EXPECT_LE(uint64_t{heap} + heap_size + stack_size, stack_top) << "heap and stack reservation overlaps";
    for (uint32_t boundary : {sidata, sdata, edata, sbss, ebss}) {
        EXPECT_EQ(boundary % 4, 0u) << "reset code copies and clears whole words";
    }

    const Section* data = image().section(".data");
    const Section* bss = image().section(".bss");
    ASSERT_NE(data, nullptr);
    ASSERT_NE(bss, nullptr);
    EXPECT_EQ(data->address, sdata);
    EXPECT_EQ(data->size, edata - sdata);
    EXPECT_EQ(bss->address, sbss);
    EXPECT_EQ(bss->size, ebss - sbss);

    // The loader writes .data's contents to _sidata, where the reset code copies from.
    bool data_loaded_at_sidata = data->size == 0;
    for (const auto& segment : image().segments()) {
        if (segment.type == PT_LOAD && segment.virtual_address == sdata && segment.memory_size != 0) {
            data_loaded_at_sidata = segment.physical_address == sidata;
        }
    }
    EXPECT_TRUE(data_loaded_at_sidata);
}

TEST_F(FirmwareImage, NothingLandsInCoreCoupledRamOrOutsideFlashAndSram)
{
    for (const Section& s : image().sections()) {
        if ((s.flags & SHF_ALLOC) == 0 || s.size == 0) {
            continue;
        }
        EXPECT_FALSE(s.address < CCM_END && s.address + s.size > CCM_START) << s.name << " is in CCM RAM";
        EXPECT_TRUE((in_flash(s.address) && s.address + s.size <= FLASH_END) ||
                    (in_sram(s.address) && s.address + s.size <= SRAM_END))
            << s.name << " at 0x" << std::hex << s.address << " is outside flash and SRAM";
    }
    for (const auto& segment : image().segments()) {
        if (segment.type == PT_LOAD && segment.memory_size != 0) {
            EXPECT_FALSE(segment.physical_address < CCM_END && segment.physical_address >= CCM_START);
            EXPECT_FALSE(segment.virtual_address < CCM_END && segment.virtual_address >= CCM_START);
        }
    }
}

// The debugger's view of the image (DWARF: types, arguments, source lines) lives in
// sections that are never loaded, so the bytes written to flash are those of a build
// without it.
TEST_F(FirmwareImage, CarriesDebugInformationOutsideTheLoadedImage)
{
    for (const char* name : {".debug_info", ".debug_line", ".debug_abbrev"}) {
        const Section* section = image().section(name);
        ASSERT_NE(section, nullptr) << "no " << name;
        EXPECT_GT(section->size, 0U) << name;
    }
    for (const Section& s : image().sections()) {
        if (s.name.rfind(".debug", 0) == 0) {
            EXPECT_EQ(s.flags & SHF_ALLOC, 0U) << s.name << " would be loaded";
        }
    }
}

struct FontCase {
    const char* table;
    const char* font;
    uint8_t width;
    uint8_t height;
};

constexpr std::array<FontCase, 4> FONTS = {{
    {"Font6x8", "Font_6x8", 6, 8},
    {"Font7x10", "Font_7x10", 7, 10},
    {"Font11x18", "Font_11x18", 11, 18},
    {"Font16x26", "Font_16x26", 16, 26},
}};

TEST_F(FirmwareImage, GlyphTablesAreReadOnlyDataInFlash)
{
    for (const FontCase& font : FONTS) {
        SCOPED_TRACE(font.table);
        const auto table = image().symbol_containing(font.table);
        ASSERT_TRUE(table.has_value()) << "glyph table not linked";
        EXPECT_TRUE(in_flash(table->value));
        EXPECT_EQ(table->size, 95u * font.height * 2u) << "95 glyphs of FontHeight 16-bit rows";

        // The FontDef names its size and points at the table (read from its initial value).
        const auto def = image().symbol(font.font);
        ASSERT_TRUE(def.has_value());
        const auto bytes = image().read(def->value, 8);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ((*bytes)[0], font.width);
        EXPECT_EQ((*bytes)[1], font.height);
        EXPECT_EQ(image().word(def->value + 4), table->value);
    }
}

TEST_F(FirmwareImage, LinksNoFormattedOutputStreamsOrAllocator)
{
    for (const char* name : {"printf", "_vfprintf_r", "_svfprintf_r", "puts", "__sinit", "malloc", "_malloc_r", "rand",
                             "__cxa_pure_virtual", "abort"}) {
        EXPECT_FALSE(image().symbol(name).has_value()) << name << " is linked";
    }
}

TEST_F(FirmwareImage, HoldsNoDoublePrecisionArithmetic)
{
    // The chip's floating-point unit is single precision: any double operation would pull in
    // libgcc's software routines (__aeabi_dmul, __aeabi_f2d, __aeabi_d2iz, __muldf3,
    // __extendsfdf2, __floatsidf, ...), and the C library's sin and cos are double too.
    const std::regex double_routine(
        "__aeabi_(d.*|cd.*|f2d|u?i2d|u?l2d)|__[a-z]*(df(sf)?[0-9]|[sdt]idf|dfs?[sdt]i)|sin|cos");
    for (const std::string& name : image().symbol_names()) {
        EXPECT_FALSE(std::regex_match(name, double_routine)) << name << " is linked";
    }
}

}  // namespace
