# The firmware for the STM32F405.
add_library(oled_core OBJECT
  ${CMAKE_SOURCE_DIR}/Core/Src/OLED.cpp
  ${CMAKE_SOURCE_DIR}/Core/Src/OLED_fonts.cpp
  ${CMAKE_SOURCE_DIR}/Core/Src/OLED_trig.cpp
  ${CMAKE_SOURCE_DIR}/Core/Src/main.cpp
  ${CMAKE_SOURCE_DIR}/Core/Src/stm32f4xx_hal_msp.cpp
  ${CMAKE_SOURCE_DIR}/Core/Src/stm32f4xx_it.cpp)
target_include_directories(oled_core PUBLIC ${OLED_CORE_INC})
