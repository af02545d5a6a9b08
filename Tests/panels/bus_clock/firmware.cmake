# The bus clock firmware at 100 and 400 kHz: the host configuration builds the
# viewers, the firmware configuration the ARM binaries (next to oled-demo.elf) that
# the host tests run in the emulator.
foreach(hz 100000 400000)
  oled_add_firmware(bus-clock-${hz} SOURCES ${CMAKE_CURRENT_LIST_DIR}/main.cpp CONFIG BUS_CLOCK_HZ=${hz})
endforeach()
