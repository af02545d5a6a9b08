# oled-sim's --expect and --record, run in WORK: GENERIC is the viewer on a firmware
# other than the demo (generic_firmware/main.cpp), DEMO the demo's viewer, ELF the
# demo's ARM binary, GENERIC_ELF the other firmware's.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# Runs the viewer with ARGN in WORK; sets status and err.
function(view program)
  execute_process(COMMAND ${program} --headless --quiet ${ARGN} WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(status "${status}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect_status want what)
  if(NOT status STREQUAL "${want}")
    message(FATAL_ERROR "${what}: exit status ${status}, wanted ${want}; stderr:\n${err}")
  endif()
endfunction()

# HMI_BTN_1 pressed in frame 2, HMI_SW_1 on in frames 3 and 4: each shows a block.
set(run --frames 5 --press HMI_BTN_1@2 --hold HMI_SW_1@3-4)
view(${GENERIC} ${run} --expect 1:blank.png --expect 2:button.png --expect 4:switch.png --record)
expect_status(0 "recording")
foreach(picture blank button switch)
  if(NOT EXISTS ${WORK}/${picture}.png)
    message(FATAL_ERROR "--record wrote no ${picture}.png")
  endif()
endforeach()

view(${GENERIC} ${run} --expect 1:blank.png --expect 2:button.png --expect 4:switch.png)
expect_status(0 "the same run checked")
if(NOT err STREQUAL "")
  message(FATAL_ERROR "a passing check says something:\n${err}")
endif()

# The switch not turned on: frames 3 and 4 differ by its block's outline (36 pixels);
# the picture expected in frame 1 is not that of frame 5.
view(${GENERIC} --frames 5 --press HMI_BTN_1@2 --expect 4:switch.png --expect 5:blank.png --expect 2:button.png)
expect_status(1 "a mismatch")
string(REGEX MATCHALL "[^\n]*\n" lines "${err}")
list(LENGTH lines count)
if(NOT count EQUAL 2 OR NOT err MATCHES "frame 4: 36 pixels differ from switch.png"
   OR NOT err MATCHES "frame 5: 4 pixels differ from blank.png")
  message(FATAL_ERROR "one line per differing frame, with the count, wanted; got:\n${err}")
endif()
foreach(diff switch.diff.png blank.diff.png)
  if(NOT EXISTS ${WORK}/${diff})
    message(FATAL_ERROR "no ${diff} in the current folder")
  endif()
endforeach()
if(EXISTS ${WORK}/button.diff.png)
  message(FATAL_ERROR "a diff picture for a frame that matched")
endif()

# One picture checked at two frames that both differ: a diff picture for each frame.
file(REMOVE ${WORK}/switch.diff.png ${WORK}/blank.diff.png)
view(${GENERIC} --frames 5 --expect 3:switch.png --expect 4:switch.png)
expect_status(1 "one picture at two frames")
foreach(diff switch.frame3.diff.png switch.frame4.diff.png)
  if(NOT EXISTS ${WORK}/${diff})
    message(FATAL_ERROR "no ${diff}: each frame's diff picture wanted; stderr:\n${err}")
  endif()
endforeach()
if(EXISTS ${WORK}/switch.diff.png)
  message(FATAL_ERROR "a diff picture of both frames' under one name")
endif()

# The diff picture cannot be written (its name leads into a folder that is not there):
# the mismatch is said first, then why there is no picture.
file(CREATE_LINK no-such-folder/switch.png ${WORK}/switch.diff.png SYMBOLIC)
view(${GENERIC} --frames 4 --expect 4:switch.png)
expect_status(1 "a mismatch whose diff picture cannot be written")
if(NOT err MATCHES "^[a-z-]+: frame 4: 36 pixels differ from switch.png \\(switch.diff.png\\)\n[a-z-]+: cannot write [^\n]*switch[^\n]*: No such file or directory\n$")
  message(FATAL_ERROR "the mismatch, then the write failure, wanted; got:\n${err}")
endif()
file(REMOVE ${WORK}/switch.diff.png)

# The ARM binary of the same firmware: the same pictures, frame 1 the update in OLED_Init.
view(${DEMO} --firmware ${GENERIC_ELF} ${run} --expect 1:blank.png --expect 2:button.png --expect 4:switch.png)
expect_status(0 "the firmware's ARM binary checked against its host build")
view(${DEMO} --firmware ${GENERIC_ELF} --frames 4 --expect 4:switch.png)
expect_status(1 "the ARM binary without the switch")

# The panel not acknowledging in frame 3: the glass still shows frame 2's bar.
view(${GENERIC} --frames 3 --expect 3:blank.png --nack 3)
expect_status(1 "a frame with the panel not acknowledging")
if(NOT err MATCHES "frame 3: 1 pixel differs from blank.png")
  message(FATAL_ERROR "the faulted frame, wanted frame 2's picture; got:\n${err}")
endif()
# A frame after the run's last is a bad argument.
view(${GENERIC} --frames 3 --expect 4:blank.png)
expect_status(2 "a frame after the last")

# A firmware that waits for a key between its updates: the press ends frame 2; a
# headless run without a further press gives up after 10 s of simulated time without
# a frame.
view(${WAITING} --frames 2 --press HMI_BTN_1@2)
expect_status(0 "a press that ends a frame")
view(${WAITING} --frames 3 --press HMI_BTN_1@2)
expect_status(1 "a frame that never ends")
if(NOT err MATCHES "no frame for 10 s of simulated time")
  message(FATAL_ERROR "a frame that never ends, wanted where it stood; got:\n${err}")
endif()

# Screens have names in the demo alone.
foreach(program ${GENERIC} "${DEMO};--firmware;${GENERIC_ELF}")
  view(${program} --list-screens)
  expect_status(2 "--list-screens on another firmware")
  view(${program} --frames 2 --screen fonts)
  expect_status(2 "--screen on another firmware")
endforeach()

# The demo's ARM binary shows what its host build shows.
if(EXISTS "${ELF}")
  view(${DEMO} --frames 6 --press next@2,inverse@4 --expect 6:demo.png --record)
  expect_status(0 "recording the demo")
  view(${DEMO} --firmware ${ELF} --frames 6 --press next@2,inverse@4 --expect 6:demo.png)
  expect_status(0 "the ARM binary checked against the host build")
  view(${DEMO} --firmware ${ELF} --frames 6 --press next@2 --expect 6:demo.png)
  expect_status(1 "the ARM binary without the inverse press")
endif()
