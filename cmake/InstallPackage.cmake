# The Debian package, made by `cpack -G DEB` in the build directory from the install rules
# (cmake/Install.cmake) with /usr as prefix: tsdlx_<version>_<arch>.deb.
set(CPACK_PACKAGE_NAME tsdlx)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "TSDLXENG developers")
set(CPACK_PACKAGE_CONTACT "TSDLXENG developers <tsdlx@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "read-only library engine for DLX time-series databases, with tools and Python package")
set(CPACK_PACKAGE_DESCRIPTION
  "The TSDLXENG engine module with the DLX API library, the tsdlx and dlxdb commands, the Python package tsdlx, manual pages, bash completion, documents and the sample library.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3, python3-numpy, python3-pandas")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-matplotlib")
# The C and C++ runtime libraries the programs need, worked out from the binaries by
# dpkg-shlibdeps (dpkg-dev), or named without versions where it is missing.
find_program(TSDLX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TSDLX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/standin/dlxapi")
else()
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libc6, libgcc-s1, libstdc++6")
endif()
# One package with every component, the CMake package's headers and library included.
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
