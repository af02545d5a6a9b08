# Runs REFERENCE on the default panel and VIEWER on PANEL with the same RUN_ARGS, and
# checks that the last glass is the same picture (EXPECT same) or not (EXPECT differs).
# With PICTURE (F:FILE) in place of REFERENCE: the glass on PANEL shows that picture at
# frame F (same), or a picture of its size with other pixels (differs).
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
separate_arguments(run_args UNIX_COMMAND "${RUN_ARGS}")
if(PICTURE)
  execute_process(COMMAND ${VIEWER} --panel ${PANEL} --headless --quiet ${run_args} --expect ${PICTURE}
                  WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(EXPECT STREQUAL "same" AND NOT result EQUAL 0)
    message(FATAL_ERROR "the glass on ${PANEL} is not ${PICTURE} (${result}): ${output}")
  elseif(EXPECT STREQUAL "differs" AND NOT output MATCHES "pixels? differs? from")
    message(FATAL_ERROR "the glass on ${PANEL} is not ${PICTURE} with other pixels (${result}): ${output}")
  endif()
  return()
endif()
foreach(run IN ITEMS reference panel)
  if(run STREQUAL "reference")
    set(command ${REFERENCE})
  else()
    set(command ${VIEWER} --panel ${PANEL})
  endif()
  execute_process(COMMAND ${command} --headless --quiet ${run_args} --png ${WORK_DIR}/${run}.png
                  RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${run} run failed (${result}): ${errors}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/reference.png ${WORK_DIR}/panel.png
                RESULT_VARIABLE differs)
if(EXPECT STREQUAL "same" AND differs)
  message(FATAL_ERROR "the glass on ${PANEL} differs from the default build's on the default panel "
                      "(${WORK_DIR}/panel.png, ${WORK_DIR}/reference.png)")
elseif(EXPECT STREQUAL "differs" AND NOT differs)
  message(FATAL_ERROR "the glass on ${PANEL} is the default build's picture, though set up for another panel")
endif()
