# Builds an example firmware out of tree and runs its screen tests:
#   cmake -DEXAMPLE_DIR=... -DOLED_DIR=... -DWORK_DIR=... -DFIRMWARE=NAME
#         -DGENERATOR=... -DCTEST=... -DHOST_CXX=... -DHOST_C=... [-DLAUNCHER=ccache] [-DTOOLCHAIN=...]
#         -P build_example.cmake
# Each step as a user types it; the build folders start empty and stay for a look.

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}): ${ARGN}")
  endif()
endfunction()

set(launcher)
if(LAUNCHER)
  set(launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER} -DCMAKE_C_COMPILER_LAUNCHER=${LAUNCHER})
endif()
file(REMOVE_RECURSE ${WORK_DIR})

# The ARM binary first: the host configuration's screen tests run it as well.
set(arm_dir)
if(TOOLCHAIN)
  set(arm_dir ${WORK_DIR}/build-arm)
  run("configuring for the chip" ${CMAKE_COMMAND} -S ${EXAMPLE_DIR} -B ${arm_dir} -G ${GENERATOR}
      --toolchain ${TOOLCHAIN} -DOLED_DIR=${OLED_DIR} ${launcher})
  run("building for the chip" ${CMAKE_COMMAND} --build ${arm_dir})
  foreach(output ${FIRMWARE}.elf ${FIRMWARE}.bin ${FIRMWARE}.map)
    if(NOT EXISTS ${arm_dir}/${output})
      message(FATAL_ERROR "the firmware build made no ${output}")
    endif()
  endforeach()
endif()

set(host_dir ${WORK_DIR}/build)
run("configuring for the host" ${CMAKE_COMMAND} -S ${EXAMPLE_DIR} -B ${host_dir} -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${HOST_CXX} -DCMAKE_C_COMPILER=${HOST_C} -DOLED_DIR=${OLED_DIR}
    -DOLED_FIRMWARE_BINARY_DIR=${arm_dir} ${launcher})
# Everything the example's build builds: its viewer and what that needs, nothing more.
run("building for the host" ${CMAKE_COMMAND} --build ${host_dir})
file(GLOB_RECURSE test_programs LIST_DIRECTORIES false ${host_dir}/*_tests)
if(test_programs)
  message(FATAL_ERROR "the example's build built this project's tests: ${test_programs}")
endif()

run("the screen tests" ${CTEST} --test-dir ${host_dir} --output-on-failure)
