# A Debian package of everything `cmake --install` puts in place: the library, the headers, the
# command and its manual page, the CMake and pkg-config files and the Python module.
#   cmake --preset package && cmake --build --preset package && cpack --preset package
# The package installs under the prefix the build was configured with (/usr for the package
# preset); its shared-library dependencies are computed by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talvorn)
set(CPACK_PACKAGE_VENDOR "TALVORN")
set(CPACK_PACKAGE_CONTACT "TALVORN developers <talvorn@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fox and geese engine on the 33-square cross board")
set(CPACK_PACKAGE_DESCRIPTION "TALVORN plays fox and geese: a shared library with C entries, \
a C++ API with the game's rules, notation and records, the talvorn command and a Python module.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The library's own shlibs file, so that packages built against it depend on it, and the ldconfig
# trigger that comes with it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
if(TARGET talvorn_python)
  # The module is built for one Python ABI: the interpreter it was compiled against.
  string(REPLACE "." ";" _talvorn_python_parts ${TALVORN_PYTHON_VERSION})
  list(GET _talvorn_python_parts 0 _talvorn_python_major)
  list(GET _talvorn_python_parts 1 _talvorn_python_minor)
  math(EXPR _talvorn_python_next "${_talvorn_python_minor} + 1")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "python3 (>= ${TALVORN_PYTHON_VERSION}~), python3 (<< ${_talvorn_python_major}.${_talvorn_python_next})")
endif()
include(CPack)
