# ---- web: the host build of the demo as WebAssembly, for one static page ----
# Debian's emscripten with its prebuilt, frozen library cache: no ports (they would
# download), no SDL, no threads. The page (Web/) is all this configuration builds.

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release)
endif()
add_compile_options(${OLED_WARNINGS})

include(cmake/host.cmake)
foreach(dir Sim Drivers/HAL/Sim Runner)
  add_subdirectory(${dir})
endforeach()
# The demo's host build (oled_firmware); no viewer here.
oled_add_firmware(oled-demo SOURCES Core/Demo/main.cpp _DEMO)
add_subdirectory(Web)
