# Builds tests/consumer against the staging folder, finding zuvaimg by MODE
# (find_package or pkg-config), and runs it on the samples against the build
# tree program's files.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

file(REMOVE_RECURSE ${BINARY})
file(MAKE_DIRECTORY ${BINARY}/expected)
convert_checked(${REFERENCE} ${BINARY}/expected/vga.bmp ${SAMPLES}/chart_vga.raw 0 0 0 1)
convert_checked(${REFERENCE} ${BINARY}/expected/library.bmp ${SAMPLES}/chart_library.raw 125952 1 1 0)

if(MODE STREQUAL "pkg-config")
  set(ENV{PKG_CONFIG_PATH} ${STAGE}/${LIBDIR}/pkgconfig)
  set(ENV{PKG_CONFIG_LIBDIR} ${STAGE}/${LIBDIR}/pkgconfig)
  set(options -DUSE_PKG_CONFIG=ON)
else()
  set(options -DCMAKE_PREFIX_PATH=${STAGE} -DUSE_PKG_CONFIG=OFF)
endif()
run_checked(${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
            -DCMAKE_BUILD_TYPE=Release -DEXPECTED_PREFIX=${STAGE} ${options})
run_checked(${CMAKE_COMMAND} --build ${BINARY})
run_checked(${BINARY}/consumer ${SAMPLES}/chart_vga.raw ${BINARY}/expected/vga.bmp
            ${SAMPLES}/chart_library.raw ${BINARY}/expected/library.bmp)

# libzuvaimg away from its installation finds no colour library, though the
# working folder and the loader's search path both hold one: a copy of it alone
# in a folder comes first on LD_LIBRARY_PATH, and the run starts in a folder
# holding libhuemill.so.
set(lonely ${BINARY}/lonely)
set(work ${BINARY}/work)
file(MAKE_DIRECTORY ${lonely} ${work})
file(COPY_FILE ${STAGE}/${LIBDIR}/libzuvaimg.so.1 ${lonely}/libzuvaimg.so.1)
file(COPY_FILE ${STAGE}/${PRIVATE_LIBDIR}/libhuemill.so ${work}/libhuemill.so)
set(ENV{LD_LIBRARY_PATH} "${lonely}:${work}:.")
execute_process(COMMAND ${BINARY}/consumer ${SAMPLES}/chart_vga.raw ${BINARY}/expected/vga.bmp
                        ${SAMPLES}/chart_library.raw ${BINARY}/expected/library.bmp
                WORKING_DIRECTORY ${work} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
unset(ENV{LD_LIBRARY_PATH})
if(NOT status EQUAL 1 OR NOT out MATCHES "vga ok, library differs" OR NOT err MATCHES "colour library not found")
  message(FATAL_ERROR "libzuvaimg alone should develop VGA frames only (status ${status}): ${out}${err}")
endif()
