# 32-bit Windows with Debian's mingw-w64, tests under Wine.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TALVORN_MINGW_TRIPLE i686-w64-mingw32)
set(TALVORN_WINE wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
