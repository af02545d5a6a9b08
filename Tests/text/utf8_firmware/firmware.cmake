# The UTF-8 firmware: the host configuration builds its viewer, the firmware
# configuration its ARM binary (next to oled-demo.elf), which the host tests run in the
# emulator. Its font comes from GNU Unifont (xfonts-unifont).
set(oled_unifont /usr/share/fonts/X11/misc/unifont.pcf.gz)
if(NOT EXISTS ${oled_unifont})
  message(WARNING "${oled_unifont} not found: no UTF-8 test firmware (scripts/bootstrap installs xfonts-unifont)")
  return()
endif()
oled_add_font(Font_Unifont ${oled_unifont} RANGES U+0020-U+007E U+00A0-U+00FF U+0370-U+03FF)
oled_add_firmware(utf8-text SOURCES ${CMAKE_CURRENT_LIST_DIR}/main.cpp FONTS Font_Unifont)
