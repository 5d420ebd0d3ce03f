# Checks that a sample writer still writes the committed sample: runs WRITER
# with OUT (and ARG, if given) and compares OUT with SAMPLE byte for byte.
execute_process(COMMAND ${WRITER} ${OUT} ${ARG} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${WRITER} failed (status ${status})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${SAMPLE} RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "${SAMPLE} is not what ${WRITER} writes: regenerate it and the digests pinned for it")
endif()
