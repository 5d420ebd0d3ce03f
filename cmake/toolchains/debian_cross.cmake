# Shared part of the cross toolchains: Debian's cross compiler for
# ZUVA_CROSS_TRIPLET, the target's libraries unpacked from Debian's packages into
# a root of their own (tools/install_deps.sh), and qemu-user to run the results.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${ZUVA_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZUVA_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ZUVA_CROSS_TRIPLET})

# The root holds the target's C library, libstdc++, libpng, zlib, libdeflate,
# MPFR and GMP, as the packages lay them out.
set(ZUVA_CROSS_ROOT /opt/zuvaimg-cross/${ZUVA_CROSS_TRIPLET})
if(NOT EXISTS ${ZUVA_CROSS_ROOT}/usr/include/png.h)
  message(FATAL_ERROR "no target libraries in ${ZUVA_CROSS_ROOT}: run tools/install_deps.sh")
endif()
set(CMAKE_FIND_ROOT_PATH ${ZUVA_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Headers that differ between architectures (GMP's) sit in a folder of the triplet.
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${ZUVA_CROSS_ROOT}/usr/include/${ZUVA_CROSS_TRIPLET})
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${ZUVA_CROSS_ROOT}/usr/include/${ZUVA_CROSS_TRIPLET})
set(ENV{PKG_CONFIG_LIBDIR} ${ZUVA_CROSS_ROOT}/usr/lib/${ZUVA_CROSS_TRIPLET}/pkgconfig:${ZUVA_CROSS_ROOT}/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${ZUVA_CROSS_ROOT})

# The libraries' own dependencies (zlib under libpng, GMP under MPFR) are found
# in the root at link time.
set(link_dirs "${ZUVA_CROSS_ROOT}/usr/lib/${ZUVA_CROSS_TRIPLET}:${ZUVA_CROSS_ROOT}/lib/${ZUVA_CROSS_TRIPLET}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${link_dirs}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath-link,${link_dirs}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${link_dirs}")

# Tests run under qemu-user with the root as the target's file system root for
# the dynamic loader. A program a test starts is run by the kernel's binfmt
# handler for the target, which reads the root from QEMU_LD_PREFIX: the test
# program is given it, and the test presets set it for the tests that start
# from a host program (Python's, CMake's).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${ZUVA_CROSS_QEMU}-static -L ${ZUVA_CROSS_ROOT} -E
                                  QEMU_LD_PREFIX=${ZUVA_CROSS_ROOT})
