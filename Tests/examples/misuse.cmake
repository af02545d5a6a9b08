# A user's project that misuses oled_add_firmware must stop at configure time with a
# message that names the user's firmware, never a target made inside:
#   cmake -DOLED_DIR=... -DWORK_DIR=... -DGENERATOR=... -P misuse.cmake
# Each case: a name, the lines after add_subdirectory, and what the message must hold.
set(cases
  "twice|oled_add_firmware(clock SOURCES main.cpp)\noled_add_firmware(clock SOURCES main.cpp)|oled_add_firmware\\(clock\\): a firmware named clock is defined already"
  "name_taken|add_custom_target(clock-sim)\noled_add_firmware(clock SOURCES main.cpp)|oled_add_firmware\\(clock\\): the target clock-sim, which the firmware clock makes, exists already")

file(REMOVE_RECURSE ${WORK_DIR})
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 lines)
  list(GET parts 2 wanted)
  string(REPLACE "\\n" "\n" lines "${lines}")
  set(dir ${WORK_DIR}/${name})
  file(WRITE ${dir}/main.cpp "int main(void) { return 0; }\n")
  file(WRITE ${dir}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)\nproject(misuse LANGUAGES C CXX)\n"
                                   "add_subdirectory(${OLED_DIR} oled)\n${lines}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${dir} -B ${dir}/build -G ${GENERATOR}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " err "${err}")  # CMake wraps its messages
  if(result EQUAL 0)
    message(SEND_ERROR "${name}: configured without an error")
  elseif(NOT err MATCHES "${wanted}")
    message(SEND_ERROR "${name}: the message does not say '${wanted}':\n${err}")
  elseif(err MATCHES "clock_host")
    message(SEND_ERROR "${name}: the message names the inner target clock_host:\n${err}")
  else()
    message(STATUS "${name}: refused as wanted")
  endif()
endforeach()
