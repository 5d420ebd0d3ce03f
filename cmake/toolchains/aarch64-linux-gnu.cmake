# Cross build for 64-bit ARM (little-endian) with Debian's cross compiler,
# tests run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZUVA_CROSS_TRIPLET aarch64-linux-gnu)
set(ZUVA_CROSS_QEMU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
