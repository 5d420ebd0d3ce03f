# Helpers of the install tests: run a command and stop on failure, run a
# conversion, and convert the bundled samples with a given program (zuvaimg or
# zuvaimg-batch), checking each against the build tree's zuvaimg.

function(run_checked)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(JOIN " " line ${ARGN})
    message(FATAL_ERROR "failed (${status}): ${line}\n${out}\n${err}")
  endif()
endfunction()

# Runs a zuvaimg program, which exits with status 1 after a conversion.
function(convert_checked)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 1)
    string(JOIN " " line ${ARGN})
    message(FATAL_ERROR "exit status ${status}, not 1: ${line}")
  endif()
endfunction()

# Converts both samples, both sizes, with `exe` from the folder `work` (which is
# made afresh); each must exit with status 1 and write the bytes the build tree's
# program writes.
function(convert_samples exe work)
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work})
  set(cases "chart_vga.raw 0 0 0 1" "chart_vga_half.raw 0 0 1 1"
            "chart_library.raw 125952 1 0 0" "chart_library.raw 125952 1 1 0")
  set(index 0)
  foreach(case IN LISTS cases)
    separate_arguments(fields UNIX_COMMAND "${case}")
    list(POP_FRONT fields sample)
    foreach(program IN ITEMS ${exe} ${REFERENCE})
      if(program STREQUAL exe)
        set(out ${work}/${index}.bmp)
      else()
        set(out ${work}/${index}.expected.bmp)
      endif()
      execute_process(COMMAND ${program} ${out} ${SAMPLES}/${sample} ${fields} WORKING_DIRECTORY ${work}
                      RESULT_VARIABLE status)
      if(NOT status EQUAL 1)
        message(FATAL_ERROR "${program} ${case}: exit status ${status}, not 1")
      endif()
    endforeach()
    file(SHA256 ${work}/${index}.bmp got)
    file(SHA256 ${work}/${index}.expected.bmp expected)
    if(NOT got STREQUAL expected)
      message(FATAL_ERROR "${exe} ${case}: output differs from the build tree's")
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
endfunction()

# Converts the three samples in one run of the zuvaimg-batch program `batch`,
# from the folder `work` (made afresh): it must exit with status 0 and write the
# bytes the build tree's zuvaimg writes for each.
function(convert_samples_batch batch work)
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work}/out)
  execute_process(COMMAND ${batch} -o ${work}/out ${SAMPLES}/chart_vga.raw ${SAMPLES}/chart_vga_half.raw
                          ${SAMPLES}/chart_library.raw
                  WORKING_DIRECTORY ${work} RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${batch}: exit status ${status}, not 0\n${err}")
  endif()
  set(cases "chart_vga 0 0 0 1" "chart_vga_half 0 0 1 1" "chart_library 125952 1 0 0")
  foreach(case IN LISTS cases)
    separate_arguments(fields UNIX_COMMAND "${case}")
    list(POP_FRONT fields stem)
    execute_process(COMMAND ${REFERENCE} ${work}/${stem}.expected.bmp ${SAMPLES}/${stem}.raw ${fields}
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 1)
      message(FATAL_ERROR "${REFERENCE} ${case}: exit status ${status}, not 1")
    endif()
    file(SHA256 ${work}/out/${stem}.bmp got)
    file(SHA256 ${work}/${stem}.expected.bmp expected)
    if(NOT got STREQUAL expected)
      message(FATAL_ERROR "${batch}: ${stem}.bmp differs from the build tree's zuvaimg output")
    endif()
  endforeach()
endfunction()
