# The Debian package: `cpack -G DEB` in the build folder makes
# zuvaimg_<version>_<arch>.deb from the install rules, installed under /usr,
# with its Depends worked out by dpkg-shlibdeps and its manual pages compressed.

set(CPACK_PACKAGE_NAME zuvaimg)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "zuvaimg developers")
set(CPACK_PACKAGE_CONTACT "zuvaimg developers <zuvaimg@localhost>")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "develops raw digital still camera frames into BMP pictures")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "zuvaimg develops the raw frames of a digital still camera into 24-bit BMP\n"
  "files: VGA Bayer mosaics through its own colour pipeline, library frames\n"
  "through the bundled colour library. The package holds the zuvaimg program,\n"
  "the shared library libzuvaimg with its C++20 header, CMake package and\n"
  "pkg-config file, and the manual pages.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Programs in the package that link libzuvaimg find it in the package itself.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/compress_man_pages.cmake)
# Only what the install rules name; no test programs or build tools.
set(CPACK_STRIP_FILES ON)
include(CPack)
