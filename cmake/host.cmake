# The display library compiled for the host with the board's settings, for the tests and
# tools that draw with it; a firmware's host build compiles its own (oled_add_firmware).

# The fonts alone: the viewer draws its labels in the 7 x 10 font, and every host build
# of a firmware takes its fonts from here.
add_library(oled_fonts STATIC ${OLED_SOURCE_DIR}/Core/Src/OLED_fonts.cpp)
target_include_directories(oled_fonts PUBLIC ${OLED_CORE_INC})

# Display driver, figures and text.
add_library(oled_core STATIC ${OLED_SOURCE_DIR}/Core/Src/OLED.cpp ${OLED_SOURCE_DIR}/Core/Src/OLED_trig.cpp
  ${OLED_SOURCE_DIR}/Core/Src/OLED_utf8.cpp)
target_link_libraries(oled_core PUBLIC oled_fonts)
# The arc's float-pair arithmetic needs every product and sum rounded as written: no
# contraction into fused multiply-adds, whatever -march.
set_source_files_properties(${OLED_SOURCE_DIR}/Core/Src/OLED_trig.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
# A user's project builds them only for a firmware of theirs.
if(NOT PROJECT_IS_TOP_LEVEL)
  set_target_properties(oled_fonts oled_core PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
