# Compiles the driver for a controller it does not know: the build must stop, with the
# message that names the controllers it knows as its only error.
#   cmake -DCXX=... -DSOURCE=OLED.cpp -DINCLUDES=a;b -DCONTROLLER=... -P unknown_controller.cmake
set(flags -std=c++20 -fsyntax-only -DSTM32F405xx -DOLED_CONTROLLER=${CONTROLLER})
foreach(folder IN LISTS INCLUDES)
  list(APPEND flags -I${folder})
endforeach()
execute_process(COMMAND ${CXX} ${flags} ${SOURCE} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(result EQUAL 0)
  message(FATAL_ERROR "the driver compiled with OLED_CONTROLLER=${CONTROLLER}")
endif()
string(REGEX MATCHALL "error:" errors "${out}")
list(LENGTH errors count)
if(NOT out MATCHES "error: #error \"OLED_CONTROLLER is OLED_SSD1306 or OLED_SH1106\"" OR NOT count EQUAL 1)
  message(FATAL_ERROR "OLED_CONTROLLER=${CONTROLLER}: ${count} errors, not the one naming the controllers:\n${out}")
endif()
