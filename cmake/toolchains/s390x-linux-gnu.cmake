# Cross build for 64-bit IBM Z, a big-endian machine, with Debian's cross
# compiler, tests run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(ZUVA_CROSS_TRIPLET s390x-linux-gnu)
set(ZUVA_CROSS_QEMU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
