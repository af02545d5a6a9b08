# The firmware's own sources, compiled for the host.

# Display driver, figures, text and fonts: the reusable graphics library.
add_library(oled_core STATIC
  ${CMAKE_SOURCE_DIR}/Core/Src/OLED.cpp
  ${CMAKE_SOURCE_DIR}/Core/Src/OLED_fonts.cpp
  ${CMAKE_SOURCE_DIR}/Core/Src/OLED_trig.cpp)
target_include_directories(oled_core PUBLIC ${OLED_CORE_INC})
# The arc's float-pair arithmetic needs every product and sum rounded as written: no
# contraction into fused multiply-adds, whatever -march.
set_source_files_properties(${CMAKE_SOURCE_DIR}/Core/Src/OLED_trig.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)

# The application: start-up, screens and frame loop. Its main is renamed so that the
# board runner (Board/, board/host_run.h) can run it on the simulated board.
add_library(oled_firmware STATIC
  ${CMAKE_SOURCE_DIR}/Core/Src/main.cpp
  ${CMAKE_SOURCE_DIR}/Core/Src/stm32f4xx_hal_msp.cpp
  ${CMAKE_SOURCE_DIR}/Core/Src/stm32f4xx_it.cpp)
target_compile_definitions(oled_firmware PRIVATE main=firmware_main)
target_link_libraries(oled_firmware PUBLIC oled_core)
