# Installs the build into a fresh staging folder and checks the layout.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

file(REMOVE_RECURSE ${STAGE})
run_checked(${CMAKE_COMMAND} --install ${BUILD} --prefix ${STAGE})

set(expected
  ${BINDIR}/zuvaimg
  ${BINDIR}/zuvaimg-batch
  ${LIBDIR}/libzuvaimg.so.1
  ${LIBDIR}/libzuvaimg.so
  ${PRIVATE_LIBDIR}/libhuemill.so
  ${INCLUDEDIR}/zuvaimg/zuvaimg.h
  ${LIBDIR}/cmake/zuvaimg/zuvaimgConfig.cmake
  ${LIBDIR}/cmake/zuvaimg/zuvaimgConfigVersion.cmake
  ${LIBDIR}/cmake/zuvaimg/zuvaimgTargets.cmake
  ${LIBDIR}/pkgconfig/zuvaimg.pc
  ${MANDIR}/man1/zuvaimg.1
  ${MANDIR}/man1/zuvaimg-batch.1
  ${DOCDIR}/copyright
  ${DATADIR}/bash-completion/completions/zuvaimg-batch
  ${DATADIR}/zsh/vendor-completions/_zuvaimg-batch)
foreach(file IN LISTS expected)
  if(NOT EXISTS ${STAGE}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
if(NOT IS_SYMLINK ${STAGE}/${LIBDIR}/libzuvaimg.so)
  message(FATAL_ERROR "the development link libzuvaimg.so is no link")
endif()
# The colour library is private: nothing of it in the public library folder.
if(EXISTS ${STAGE}/${LIBDIR}/libhuemill.so)
  message(FATAL_ERROR "libhuemill.so installed in the public library folder")
endif()
# The licence is installed and named in the metadata a user's build reads.
file(READ ${STAGE}/${LIBDIR}/pkgconfig/zuvaimg.pc pc)
file(READ ${STAGE}/${LIBDIR}/cmake/zuvaimg/zuvaimgConfig.cmake config)
file(READ ${STAGE}/${DOCDIR}/copyright copyright)
if(NOT pc MATCHES "\nLicense: MIT\n" OR NOT config MATCHES "MIT licence" OR NOT copyright MATCHES "^MIT License\n")
  message(FATAL_ERROR "the licence is missing from zuvaimg.pc, zuvaimgConfig.cmake or ${DOCDIR}/copyright")
endif()
