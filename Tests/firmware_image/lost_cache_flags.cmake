# A firmware build tree whose cache lost the per-configuration flags (as one configured
# once before the cross compiler was installed does) still compiles every source of
# the image with the target's code generation, -Os included.
#   cmake -DSOURCE_DIR=<repository> -DBINARY_DIR=<scratch tree> -P lost_cache_flags.cmake
file(REMOVE_RECURSE ${BINARY_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G Ninja
          --toolchain ${SOURCE_DIR}/cmake/arm-none-eabi.cmake
          -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_C_FLAGS_MINSIZEREL= -DCMAKE_CXX_FLAGS_MINSIZEREL=
          -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
  RESULT_VARIABLE configured OUTPUT_QUIET)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring the firmware tree failed")
endif()
file(READ ${BINARY_DIR}/compile_commands.json commands)
string(JSON count LENGTH "${commands}")
if(count EQUAL 0)
  message(FATAL_ERROR "no compile commands")
endif()
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON command GET "${commands}" ${i} command)
  string(JSON file GET "${commands}" ${i} file)
  foreach(flag -Os -mcpu=cortex-m4 -mfloat-abi=hard -mfpu=fpv4-sp-d16 -ffunction-sections -fdata-sections)
    if(NOT command MATCHES " ${flag}( |$)")
      message(FATAL_ERROR "${file} compiles without ${flag}: ${command}")
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE ${BINARY_DIR})
message(STATUS "${count} sources, every one with the target's flags")
