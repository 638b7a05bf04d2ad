# Four Debian packages, one per install component, as Debian splits a library:
#   libtalvorn0      the shared library with the C entries
#   libtalvorn-dev   headers, static libraries, CMake package and pkg-config file
#   talvorn          the command, its manual page and the documentation
#   python3-talvorn  the Python module
#   cmake --workflow --preset package      (build/package/*.deb)
# The packages install under the prefix the build was configured with (/usr for the package
# preset); their shared-library dependencies are computed by dpkg-shlibdeps. Two builds of the
# same sources give the same bytes: the package preset fixes SOURCE_DATE_EPOCH, maps the build
# path out of the objects and compresses with gzip -n.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME talvorn)
set(CPACK_PACKAGE_VENDOR "The TALVORN developers")
set(TALVORN_PACKAGE_MAINTAINER "The TALVORN developers <developers@talvorn.invalid>" CACHE STRING
  "The Maintainer field of the Debian packages")
set(CPACK_PACKAGE_CONTACT "${TALVORN_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fox and geese engine on the 33-square cross board")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_COMPONENTS_ALL lib dev command)
if(TARGET talvorn_python)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} _upper)
  set(CPACK_DEBIAN_${_upper}_PACKAGE_NAME ${TALVORN_DEBIAN_NAME_${component}})
  set(CPACK_DEBIAN_${_upper}_FILE_NAME DEB-DEFAULT)
endforeach()

# The long descriptions are wrapped by hand: a control file's lines stay under 80 columns.
set(_talvorn_about "TALVORN plays fox and geese on the 33-square cross board: one fox against
thirteen geese. Every result is exact and reproducible, the same moves, scores
and evaluation counts on every machine.")

set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_LIB_DESCRIPTION "fox and geese engine - shared library
${_talvorn_about}
.
This package holds the shared library, whose C entries (WHERESHOULDMOVE,
LIBMAIN, WEP) a host program calls for the engine's move.")
# The library's own shlibs file, so that packages built against it depend on it, and the ldconfig
# trigger that comes with it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/ldconfig-trigger.cmake)

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION "fox and geese engine - development files
${_talvorn_about}
.
This package holds the headers of the C entries and of the C++ API, the
static libraries of the engine, the game layer and perfect play, the CMake
package (find_package(talvorn)) and the pkg-config file.")
# The archives' own libraries are linked by whoever links them.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "${TALVORN_DEBIAN_NAME_lib} (= ${PROJECT_VERSION}), zlib1g-dev, libzstd-dev, libfmt-dev, pkgconf")

# Not "games": Debian keeps games in /usr/games, and the command is also an engine's tool (moves,
# matches, a server, the tables), in /usr/bin.
set(CPACK_DEBIAN_COMMAND_PACKAGE_SECTION misc)
set(CPACK_COMPONENT_COMMAND_DESCRIPTION "fox and geese engine - the talvorn command
${_talvorn_about}
.
The talvorn command plays a game against the engine in the terminal, asks it
for moves, runs engine matches, serves a page to play in the browser and
builds the perfect-play tables.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "fox and geese engine - Python 3 module
${_talvorn_about}
.
This package holds the Python 3 module talvorn: the engine, games under the
host's rules, game records and perfect play.")
if(TARGET talvorn_python)
  # The module is built for one Python ABI: the interpreter it was compiled against.
  string(REPLACE "." ";" _talvorn_python_parts ${TALVORN_PYTHON_VERSION})
  list(GET _talvorn_python_parts 0 _talvorn_python_major)
  list(GET _talvorn_python_parts 1 _talvorn_python_minor)
  math(EXPR _talvorn_python_next "${_talvorn_python_minor} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${TALVORN_PYTHON_VERSION}~), python3 (<< ${_talvorn_python_major}.${_talvorn_python_next})")
endif()
include(CPack)
