# Looks for what the Python module needs, to decide whether it is built by default.
#
# Debian's own interpreter is the one the module is for (its dist-packages, its python3-pytest),
# so it is preferred over any other python3 on PATH; set Python_EXECUTABLE to choose another.
# Finding Python before pybind11 makes pybind11 use this interpreter too.
if(NOT DEFINED Python_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python_EXECUTABLE /usr/bin/python3)
endif()
if(NOT CMAKE_CROSSCOMPILING)
  find_package(Python 3 QUIET COMPONENTS Interpreter Development.Module)
endif()
if(Python_FOUND)
  find_package(pybind11 CONFIG QUIET)
endif()
# A sanitized module needs the sanitizer runtimes loaded into the interpreter first; its tests
# preload GCC's (tests/python), so with another compiler a sanitized build leaves it out. Cross
# builds and engine-only builds, which have no game layer, leave it out too.
if(Python_FOUND AND pybind11_FOUND AND NOT CMAKE_CROSSCOMPILING AND NOT TALVORN_ENGINE_ONLY
   AND (NOT TALVORN_SANITIZE OR CMAKE_CXX_COMPILER_ID STREQUAL "GNU"))
  set(TALVORN_PYTHON_DEFAULT ON)
else()
  set(TALVORN_PYTHON_DEFAULT OFF)
endif()
