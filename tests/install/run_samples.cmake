# The installed programs convert the bundled samples as the build tree's zuvaimg
# does, running from a folder of their own (libzuvaimg and the colour library
# found relative to themselves).
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
convert_samples(${EXE} ${WORK})
convert_samples_batch(${BATCH} ${WORK}-batch)
