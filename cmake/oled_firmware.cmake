# Firmware built on the display library and this board's support code, the demo's and
# a user's alike:
#
#   oled_add_firmware(NAME SOURCES files... [CONFIG KEY=VALUE...] [FONTS font...])
#     host compiler:            NAME-sim, the viewer running NAME's host build
#     arm-none-eabi toolchain:  NAME (NAME.elf, NAME.bin, NAME.hex, NAME.map), a size report
#                               after every link, and NAME-flash for a board on an ST-LINK
#
#   oled_add_screen_test(TEST FIRMWARE NAME [ARGS viewer options...] EXPECT F:FILE.png...)
#     runs NAME-sim headless up to the last frame named and checks the glass at each
#     frame F against FILE.png (relative to the calling folder), in a folder of its own
#     under screen-tests/ of the build, where a mismatch leaves its diff pictures; with
#     OLED_FIRMWARE_BINARY_DIR set, the same check on the ARM binary NAME.elf found there
#     (test TEST_arm).
#
# The user's sources and the library are compiled together with the CONFIG entries as
# compile definitions, so every OLED_conf.h setting can be set there. The folders of the
# user's sources come first on the include path: an OLED_conf.h or main.h of their own
# takes the place of the board's. FONTS names fonts made by oled_add_font
# (cmake/oled_font.cmake): each is built in, its header NAME.h on the include path.

set(OLED_FIRMWARE_BINARY_DIR "" CACHE PATH
    "Folder where the firmware (arm-none-eabi) configuration puts NAME.elf: screen tests run the ARM binary too")

# Our own warnings, for the demo and our code; a user's firmware keeps its own.
set(OLED_WARNINGS -Wall -Wextra -Wpedantic -Wconversion -Wshadow -Wdouble-promotion -Werror CACHE INTERNAL "")

# The project's files that a firmware is built from, set in the caller's scope: these
# functions run in the folder of whoever calls them, which may be above this project.
macro(_oled_file_lists)
  cmake_path(SET _OLED_ROOT NORMALIZE "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/..")

  # The library's modules.
  set(_OLED_LIBRARY_SOURCES Core/Src/OLED.cpp Core/Src/OLED_fonts.cpp Core/Src/OLED_trig.cpp Core/Src/OLED_utf8.cpp)
  # Board support that the host build needs as well: the platform layer's call-backs
  # (the I2C pin set-up) and the exception handlers (the tick).
  set(_OLED_BOARD_SOURCES Core/Board/Src/stm32f4xx_hal_msp.cpp Core/Board/Src/stm32f4xx_it.cpp)
  # The chip's start-up, system set-up and C library hooks: firmware build only.
  set(_OLED_SYSTEM_SOURCES
    Core/Board/Startup/startup_stm32f405vgtx.cpp
    Core/Board/Src/system_stm32f4xx.cpp
    Core/Board/Src/syscalls.cpp
    Core/Board/Src/sysmem.cpp)
  # The register-level platform layer.
  set(_OLED_PLATFORM_SOURCES
    Drivers/HAL/Target/stm32f4xx_hal.cpp
    Drivers/HAL/Target/stm32f4xx_hal_cortex.cpp
    Drivers/HAL/Target/stm32f4xx_hal_gpio.cpp
    Drivers/HAL/Target/stm32f4xx_hal_i2c.cpp
    Drivers/HAL/Target/stm32f4xx_hal_pwr.cpp
    Drivers/HAL/Target/stm32f4xx_hal_rcc.cpp
    Drivers/HAL/Target/memset.cpp)
endmacro()

# Paths under the project's root.
function(_oled_paths out)
  list(TRANSFORM ARGN PREPEND ${_OLED_ROOT}/ OUTPUT_VARIABLE paths)
  set(${out} ${paths} PARENT_SCOPE)
endfunction()

function(oled_add_firmware name)
  _oled_file_lists()
  cmake_parse_arguments(PARSE_ARGV 1 arg "_DEMO" "" "SOURCES;CONFIG;FONTS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "oled_add_firmware(${name}): unexpected arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "oled_add_firmware(${name}): no SOURCES")
  endif()

  # The user's folders before the board's and the library's.
  set(sources)
  set(include_dirs)
  if(NOT arg__DEMO)
    set(include_dirs ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  foreach(source IN LISTS arg_SOURCES)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE path)
    cmake_path(GET path PARENT_PATH dir)
    list(APPEND sources ${path})
    list(PREPEND include_dirs ${dir})
  endforeach()
  set(font_targets)
  foreach(font IN LISTS arg_FONTS)
    get_property(font_source GLOBAL PROPERTY _OLED_FONT_SOURCE_${font})
    if(NOT font_source)
      message(FATAL_ERROR "oled_add_firmware(${name}): FONTS ${font} is no font of oled_add_font")
    endif()
    cmake_path(GET font_source PARENT_PATH dir)
    list(APPEND sources ${font_source})
    list(APPEND include_dirs ${dir})
    list(APPEND font_targets oled_font_${font})
  endforeach()
  list(REMOVE_DUPLICATES include_dirs)
  _oled_paths(oled_include_dirs Core/Board/Inc Core/Inc Drivers/HAL/Inc Drivers/Chip)
  list(APPEND include_dirs ${oled_include_dirs})
  _oled_paths(trig_source Core/Src/OLED_trig.cpp)
  # The arc's float-pair arithmetic needs every product and sum rounded as written: no
  # contraction into fused multiply-adds, whatever the target.
  set_source_files_properties(${trig_source} PROPERTIES COMPILE_OPTIONS -ffp-contract=off)

  if(CMAKE_CROSSCOMPILING AND NOT EMSCRIPTEN)
    _oled_add_chip_firmware(${name} "${sources}" "${include_dirs}" "${arg_CONFIG}" ${arg__DEMO} ${font_targets})
  else()
    _oled_add_host_firmware(${name} "${sources}" "${include_dirs}" "${arg_CONFIG}" ${arg__DEMO} ${font_targets})
  endif()
endfunction()

# The host build: the firmware's sources with its main renamed, so that the board
# runner (Runner/) runs it on the simulated board, and the viewer on it. The built-in
# fonts come from oled_fonts, which the viewer's labels use too; the targets after the
# arguments make the firmware's own fonts.
function(_oled_add_host_firmware name sources include_dirs config demo)
  if(demo)
    set(library oled_firmware)
    set(viewer oled-sim)
    set(identity runner_identity_demo)
  else()
    set(library ${name}_host)
    set(viewer ${name}-sim)
    set(identity runner_identity_generic)
  endif()
  _oled_paths(library_sources Core/Src/OLED.cpp Core/Src/OLED_trig.cpp Core/Src/OLED_utf8.cpp ${_OLED_BOARD_SOURCES})
  _oled_paths(viewer_main Apps/oled-sim/src/main.cpp)

  # An object library: the platform layer calls back into it and it calls the layer,
  # a cycle that static archives resolve only by luck of the link order.
  add_library(${library} OBJECT ${sources} ${library_sources})
  target_include_directories(${library} PUBLIC ${include_dirs})
  target_compile_definitions(${library} PRIVATE main=firmware_main ${config})
  target_compile_features(${library} PUBLIC cxx_std_20)
  target_link_libraries(${library} PUBLIC oled_fonts)
  if(ARGN)
    add_dependencies(${library} ${ARGN})
  endif()

  # The viewer, where it is built (a WebAssembly build has none).
  if(NOT TARGET oled_sim_session)
    return()
  endif()
  add_executable(${viewer} ${viewer_main})
  target_link_libraries(${viewer} PRIVATE oled_sim_session ${identity} hal_sim ${library})
  if(demo)
    # Where scripts/demo and the README find the demo's viewer.
    set_target_properties(${viewer} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/Apps/oled-sim)
  endif()
  set_property(GLOBAL PROPERTY _OLED_VIEWER_OF_${name} ${viewer})
  if(demo)
    set_property(GLOBAL PROPERTY _OLED_ELF_OF_${name} ${OLED_FIRMWARE_ELF})
  elseif(OLED_FIRMWARE_BINARY_DIR)
    set_property(GLOBAL PROPERTY _OLED_ELF_OF_${name} ${OLED_FIRMWARE_BINARY_DIR}/${name}.elf)
  endif()
endfunction()

# The image for the STM32F405: library, board support, start-up and the register-level
# platform layer with the user's sources, linked by our script; the targets after the
# arguments make the firmware's own fonts.
function(_oled_add_chip_firmware name sources include_dirs config demo)
  # The library first, then the firmware's own sources: the layout of the demo's image.
  _oled_paths(library_sources ${_OLED_LIBRARY_SOURCES})
  _oled_paths(board_sources ${_OLED_BOARD_SOURCES} ${_OLED_SYSTEM_SOURCES} ${_OLED_PLATFORM_SOURCES})
  _oled_paths(platform_dir Drivers/HAL/Target)
  set(linker_script ${platform_dir}/STM32F405VGTX_FLASH.ld)
  set(elf ${name}.elf)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)

  add_executable(${name} ${library_sources} ${sources} ${board_sources})
  if(ARGN)
    add_dependencies(${name} ${ARGN})
  endif()
  # Linked by the C driver: the firmware needs no C++ library (no exceptions, RTTI or
  # allocation), and Debian ships none for newlib-nano.
  set_target_properties(${name} PROPERTIES
    OUTPUT_NAME ${name} SUFFIX .elf LINKER_LANGUAGE C LINK_DEPENDS ${linker_script})
  target_include_directories(${name} PRIVATE ${include_dirs} ${platform_dir})
  target_compile_definitions(${name} PRIVATE STM32F405xx ${config})
  target_compile_features(${name} PRIVATE cxx_std_20)
  # The code generation the image is measured with, set on the target itself: cache
  # entries such as CMAKE_CXX_FLAGS_MINSIZEREL can be lost (a build tree configured once
  # before the cross compiler was installed keeps them empty for good), and the
  # toolchain's defaults are only where try_compile needs them. -g adds DWARF to the
  # ELF and changes no instruction.
  separate_arguments(cpu_options UNIX_COMMAND "${OLED_CPU_FLAGS}")
  target_compile_options(${name} PRIVATE
    ${cpu_options} -Os -g -ffunction-sections -fdata-sections
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit>)
  if(demo)
    target_compile_options(${name} PRIVATE ${OLED_WARNINGS})
  endif()
  # newlib-nano's specs may be named only once on the link line.
  if(NOT CMAKE_EXE_LINKER_FLAGS MATCHES "nano\\.specs")
    target_link_options(${name} PRIVATE --specs=nano.specs)
  endif()
  target_link_options(${name} PRIVATE
    ${cpu_options} -nostartfiles -Wl,--gc-sections
    -T${linker_script}
    -Wl,-Map=${map},--cref
    -Wl,--orphan-handling=error
    -Wl,--fatal-warnings)

  # The demo's image is held to its budgets; any other gets the report alone.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(budget_option)
  if(NOT demo)
    set(budget_option --no-budget)
  endif()
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary ${elf} ${name}.bin
    COMMAND ${CMAKE_OBJCOPY} -O ihex ${elf} ${name}.hex
    COMMAND ${Python3_EXECUTABLE} ${_OLED_ROOT}/Tools/size-report/size_report.py
            --map ${map} --elf ${elf} ${budget_option}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    BYPRODUCTS ${name}.bin ${name}.hex ${map}
    VERBATIM)

  # Writing a board: openocd with an ST-LINK, or st-flash; never part of the build.
  set(flash ${name}-flash)
  if(demo)
    set(flash flash)
  endif()
  find_program(OLED_OPENOCD openocd)
  find_program(OLED_ST_FLASH st-flash)
  if(OLED_OPENOCD)
    add_custom_target(${flash}
      COMMAND ${OLED_OPENOCD} -f interface/stlink.cfg -f target/stm32f4x.cfg
              -c "program ${elf} verify reset exit"
      DEPENDS ${name}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      USES_TERMINAL VERBATIM)
  elseif(OLED_ST_FLASH)
    add_custom_target(${flash}
      COMMAND ${OLED_ST_FLASH} --reset write ${name}.bin 0x08000000
      DEPENDS ${name}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      USES_TERMINAL VERBATIM)
  else()
    add_custom_target(${flash}
      COMMAND ${CMAKE_COMMAND} -E echo "${flash}: install openocd or stlink-tools (st-flash) and configure again"
      COMMAND ${CMAKE_COMMAND} -E false
      VERBATIM)
  endif()
endfunction()

function(oled_add_screen_test test_name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FIRMWARE" "ARGS;EXPECT")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_FIRMWARE OR NOT arg_EXPECT)
    message(FATAL_ERROR "oled_add_screen_test(${test_name} FIRMWARE target [ARGS ...] EXPECT F:FILE ...)")
  endif()
  if(CMAKE_CROSSCOMPILING)
    return()  # the host configuration runs the checks, of the ARM binary as well
  endif()
  get_property(viewer GLOBAL PROPERTY _OLED_VIEWER_OF_${arg_FIRMWARE})
  get_property(elf GLOBAL PROPERTY _OLED_ELF_OF_${arg_FIRMWARE})
  if(NOT viewer)
    message(FATAL_ERROR "oled_add_screen_test(${test_name}): ${arg_FIRMWARE} is no oled_add_firmware target")
  endif()

  # The run lasts up to the last frame checked; the pictures are named from here.
  set(frames 0)
  set(expect_options)
  foreach(entry IN LISTS arg_EXPECT)
    if(NOT entry MATCHES "^([1-9][0-9]*):(.+)$")
      message(FATAL_ERROR "oled_add_screen_test(${test_name}): EXPECT ${entry} is not F:FILE")
    endif()
    set(frame ${CMAKE_MATCH_1})
    cmake_path(ABSOLUTE_PATH CMAKE_MATCH_2 BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE picture)
    list(APPEND expect_options --expect ${frame}:${picture})
    if(frame GREATER frames)
      set(frames ${frame})
    endif()
  endforeach()

  # Each check in a folder of its own: a mismatch leaves its diff pictures there.
  set(run_options --headless --quiet --frames ${frames} ${arg_ARGS} ${expect_options})
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/screen-tests/${test_name})
  file(MAKE_DIRECTORY ${folder})
  add_test(NAME ${test_name} COMMAND ${viewer} ${run_options} WORKING_DIRECTORY ${folder})
  if(elf)
    file(MAKE_DIRECTORY ${folder}_arm)
    add_test(NAME ${test_name}_arm COMMAND ${viewer} --firmware ${elf} ${run_options} WORKING_DIRECTORY ${folder}_arm)
  endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/oled_font.cmake)
