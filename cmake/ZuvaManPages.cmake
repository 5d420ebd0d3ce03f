# Manual pages: zuva_install_man(<page>...) installs each roff page (named
# <name>.<section>, relative to the calling folder) into share/man/man<section>
# and adds the test man_lint.<name>.<section>, which mandoc -Tlint passes only
# without a single message. The Debian packages compress the installed pages.

find_program(ZUVA_MANDOC mandoc)

function(zuva_install_man)
  foreach(page IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH page BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE source)
    cmake_path(GET source EXTENSION LAST_ONLY extension)
    string(SUBSTRING "${extension}" 1 -1 section)
    if(NOT section MATCHES "^[1-9]$")
      message(FATAL_ERROR "zuva_install_man: ${page} does not end in a section number")
    endif()
    install(FILES ${source} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
    cmake_path(GET source FILENAME name)
    if(ZUVA_MANDOC)
      add_test(NAME man_lint.${name} COMMAND ${ZUVA_MANDOC} -Tlint -W all ${source})
    else()
      add_test(NAME man_lint.${name} COMMAND ${CMAKE_COMMAND} -E echo "mandoc not found: tools/install_deps.sh installs it")
      set_tests_properties(man_lint.${name} PROPERTIES WILL_FAIL ON)
    endif()
  endforeach()
endfunction()
