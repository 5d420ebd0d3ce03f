# A program that includes the installed header in C++17 mode fails to compile
# with the header's own message, naming C++20, first of its errors.
foreach(name STAGE INCLUDEDIR SOURCE CXX)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "give -D${name}=")
  endif()
endforeach()
execute_process(COMMAND ${CXX} -std=c++17 -fsyntax-only -I${STAGE}/${INCLUDEDIR} ${SOURCE}/consumer.cpp
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "a C++17 compile of consumer.cpp succeeded")
endif()
if(NOT err MATCHES "zuvaimg/zuvaimg.h needs C\\+\\+20 with std::span: compile with -std=c\\+\\+20")
  message(FATAL_ERROR "a C++17 compile failed without the header's message:\n${err}")
endif()
# It is the first error, before the ones std::span's absence brings.
string(REGEX MATCH "error:[^\n]*" first "${err}")
if(NOT first MATCHES "needs C\\+\\+20")
  message(FATAL_ERROR "a C++17 compile's first error is not the header's message:\n${err}")
endif()
