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
