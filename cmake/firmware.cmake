# The firmware for the STM32F405: oled-demo.elf with its .bin, .hex and map, a size
# report after every link, and a `flash` target for a board on an ST-LINK.

# The firmware's own modules. A new module of Core/Src goes here.
set(OLED_FIRMWARE_SOURCES
  Core/Src/OLED.cpp
  Core/Src/OLED_fonts.cpp
  Core/Src/OLED_trig.cpp
  Core/Src/main.cpp
  Core/Src/stm32f4xx_hal_msp.cpp
  Core/Src/stm32f4xx_it.cpp)

# The chip's start-up, system set-up and C library hooks: firmware build only.
set(OLED_SYSTEM_SOURCES
  Core/Startup/startup_stm32f405vgtx.cpp
  Core/Src/system_stm32f4xx.cpp
  Core/Src/syscalls.cpp
  Core/Src/sysmem.cpp)

# The register-level platform layer.
set(OLED_PLATFORM_DIR ${CMAKE_SOURCE_DIR}/Drivers/HAL/Target)
set(OLED_PLATFORM_SOURCES
  ${OLED_PLATFORM_DIR}/stm32f4xx_hal.cpp
  ${OLED_PLATFORM_DIR}/stm32f4xx_hal_cortex.cpp
  ${OLED_PLATFORM_DIR}/stm32f4xx_hal_gpio.cpp
  ${OLED_PLATFORM_DIR}/stm32f4xx_hal_i2c.cpp
  ${OLED_PLATFORM_DIR}/stm32f4xx_hal_pwr.cpp
  ${OLED_PLATFORM_DIR}/stm32f4xx_hal_rcc.cpp
  ${OLED_PLATFORM_DIR}/memset.cpp)

set(OLED_LINKER_SCRIPT ${OLED_PLATFORM_DIR}/STM32F405VGTX_FLASH.ld)
set(OLED_ELF oled-demo.elf)
set(OLED_MAP ${CMAKE_CURRENT_BINARY_DIR}/oled-demo.map)

add_executable(oled-demo ${OLED_FIRMWARE_SOURCES} ${OLED_SYSTEM_SOURCES} ${OLED_PLATFORM_SOURCES})
# The arc's float-pair arithmetic needs every product and sum rounded as written.
set_source_files_properties(Core/Src/OLED_trig.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
# Linked by the C driver: the firmware needs no C++ library (no exceptions, RTTI or
# allocation), and Debian ships none for newlib-nano.
set_target_properties(oled-demo PROPERTIES
  OUTPUT_NAME oled-demo SUFFIX .elf LINKER_LANGUAGE C LINK_DEPENDS ${OLED_LINKER_SCRIPT})
target_include_directories(oled-demo PRIVATE ${OLED_CORE_INC} ${OLED_PLATFORM_DIR})
target_compile_definitions(oled-demo PRIVATE STM32F405xx)
# The code generation the image is measured with, set on the target itself: cache
# entries such as CMAKE_CXX_FLAGS_MINSIZEREL can be lost (a build tree configured once
# before the cross compiler was installed keeps them empty for good), and the
# toolchain's defaults are only where try_compile needs them.
separate_arguments(OLED_TARGET_CPU_OPTIONS UNIX_COMMAND "${OLED_CPU_FLAGS}")
target_compile_options(oled-demo PRIVATE
  ${OLED_TARGET_CPU_OPTIONS} -Os -ffunction-sections -fdata-sections -Wall -Wextra -Wpedantic -Wconversion -Wshadow -Wdouble-promotion -Werror
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit>)
# newlib-nano's specs may be named only once on the link line.
if(NOT CMAKE_EXE_LINKER_FLAGS MATCHES "nano\\.specs")
  target_link_options(oled-demo PRIVATE --specs=nano.specs)
endif()
target_link_options(oled-demo PRIVATE
  ${OLED_TARGET_CPU_OPTIONS} -nostartfiles -Wl,--gc-sections
  -T${OLED_LINKER_SCRIPT}
  -Wl,-Map=${OLED_MAP},--cref
  -Wl,--orphan-handling=error
  -Wl,--fatal-warnings)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(TARGET oled-demo POST_BUILD
  COMMAND ${CMAKE_OBJCOPY} -O binary ${OLED_ELF} oled-demo.bin
  COMMAND ${CMAKE_OBJCOPY} -O ihex ${OLED_ELF} oled-demo.hex
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/Tools/size-report/size_report.py
          --map ${OLED_MAP} --elf ${OLED_ELF}
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  BYPRODUCTS oled-demo.bin oled-demo.hex ${OLED_MAP}
  VERBATIM)

# Writing a board: openocd with an ST-LINK, or st-flash; never part of the build.
find_program(OLED_OPENOCD openocd)
find_program(OLED_ST_FLASH st-flash)
if(OLED_OPENOCD)
  add_custom_target(flash
    COMMAND ${OLED_OPENOCD} -f interface/stlink.cfg -f target/stm32f4x.cfg
            -c "program ${OLED_ELF} verify reset exit"
    DEPENDS oled-demo
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    USES_TERMINAL VERBATIM)
elseif(OLED_ST_FLASH)
  add_custom_target(flash
    COMMAND ${OLED_ST_FLASH} --reset write oled-demo.bin 0x08000000
    DEPENDS oled-demo
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    USES_TERMINAL VERBATIM)
else()
  add_custom_target(flash
    COMMAND ${CMAKE_COMMAND} -E echo "flash: install openocd or stlink-tools (st-flash) and configure again"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()
