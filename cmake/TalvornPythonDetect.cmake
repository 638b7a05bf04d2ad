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
# A sanitized module would need the sanitizer runtime loaded into the interpreter first, so
# sanitized builds leave it out; so do cross builds and engine-only builds, which have no game
# layer.
if(Python_FOUND AND pybind11_FOUND AND NOT TALVORN_SANITIZE AND NOT CMAKE_CROSSCOMPILING
   AND NOT TALVORN_ENGINE_ONLY)
  set(TALVORN_PYTHON_DEFAULT ON)
else()
  set(TALVORN_PYTHON_DEFAULT OFF)
endif()
