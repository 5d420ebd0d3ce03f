# Converts the bundled sample frame and checks the converter's success status (1).
execute_process(COMMAND ${EXE} ${OUT} ${IN} 0 0 0 1 RESULT_VARIABLE status)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "zuvaimg failed on ${IN} (status ${status})")
endif()
message(STATUS "zuvaimg wrote ${OUT}")
