# Makes the Debian package with CPack, checks its listing and fields, unpacks
# it into a scratch folder and converts the samples with the unpacked program.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

file(REMOVE_RECURSE ${OUT})
run_checked(cpack -G DEB --config ${BUILD}/CPackConfig.cmake -B ${OUT})
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
file(STRINGS ${BUILD}/CPackConfig.cmake version_line REGEX "^set\\(CPACK_PACKAGE_VERSION ")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" version "${version_line}")
set(deb ${OUT}/zuvaimg_${version}_${arch}.deb)
if(NOT EXISTS ${deb})
  file(GLOB made ${OUT}/*.deb)
  message(FATAL_ERROR "no ${deb}; made: ${made}")
endif()

execute_process(COMMAND dpkg-deb -c ${deb} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -c failed")
endif()
message(STATUS "${listing}")
foreach(file IN ITEMS
    ./usr/${BINDIR}/zuvaimg
    ./usr/${BINDIR}/zuvaimg-batch
    ./usr/${LIBDIR}/libzuvaimg.so.1
    ./usr/${LIBDIR}/libzuvaimg.so
    ./usr/${PRIVATE_LIBDIR}/libhuemill.so
    ./usr/${INCLUDEDIR}/zuvaimg/zuvaimg.h
    ./usr/${LIBDIR}/cmake/zuvaimg/zuvaimgConfig.cmake
    ./usr/${LIBDIR}/pkgconfig/zuvaimg.pc
    ./usr/${MANDIR}/man1/zuvaimg.1.gz
    ./usr/${MANDIR}/man1/zuvaimg-batch.1.gz
    ./usr/${DOCDIR}/copyright
    ./usr/${DATADIR}/bash-completion/completions/zuvaimg-batch)
  string(FIND "${listing}" " ${file}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${file} missing from the package")
  endif()
endforeach()
if(listing MATCHES "/man1/[^\n]*\\.1\n")
  message(FATAL_ERROR "a manual page left uncompressed")
endif()

foreach(field Package Version Architecture Maintainer Section Description Depends)
  execute_process(COMMAND dpkg-deb -f ${deb} ${field} OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(value STREQUAL "")
    message(FATAL_ERROR "field ${field} empty")
  endif()
  message(STATUS "${field}: ${value}")
endforeach()
execute_process(COMMAND dpkg-deb -f ${deb} Depends OUTPUT_VARIABLE depends)
if(NOT depends MATCHES "libc6 \\(>= " OR NOT depends MATCHES "libstdc\\+\\+6 \\(>= " OR NOT depends MATCHES "libdeflate")
  message(FATAL_ERROR "Depends lacks the versioned C and C++ libraries or libdeflate (zuvaimg-batch's PNG): ${depends}")
endif()

# The manual page inside is compressed without a name or time stamp, so the
# package has the same bytes whenever it is made.
set(root ${OUT}/root)
run_checked(dpkg-deb -x ${deb} ${root})
run_checked(gzip -t ${root}/usr/${MANDIR}/man1/zuvaimg.1.gz)
file(READ ${root}/usr/${MANDIR}/man1/zuvaimg.1.gz gz_header LIMIT 8 HEX)
if(NOT gz_header STREQUAL "1f8b080000000000")
  message(FATAL_ERROR "manual page not compressed with gzip -n: header ${gz_header}")
endif()
convert_samples(${root}/usr/${BINDIR}/zuvaimg ${OUT}/samples)
convert_samples_batch(${root}/usr/${BINDIR}/zuvaimg-batch ${OUT}/samples-batch)
