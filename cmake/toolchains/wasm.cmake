# WebAssembly with Debian's emscripten: its own toolchain file, then what this build needs of it.
# Programs run under Node; Node 18 and later must be kept from its own fetch, which emscripten's
# glue would take for a browser's.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
find_program(TALVORN_NODE NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${TALVORN_NODE};--no-experimental-fetch"
    CACHE STRING "How the build's programs are run" FORCE)
# The request library answers a bad request with an exception; emscripten leaves catching off
# unless told.
set(CMAKE_C_FLAGS_INIT "-fexceptions")
set(CMAKE_CXX_FLAGS_INIT "-fexceptions")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fexceptions -sALLOW_MEMORY_GROWTH=1")
