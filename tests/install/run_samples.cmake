# The installed program converts the bundled samples as the build tree's does,
# running from a folder of its own (the colour library found relative to itself).
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
convert_samples(${EXE} ${WORK})
