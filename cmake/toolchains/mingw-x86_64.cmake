# 64-bit Windows with Debian's mingw-w64, tests under Wine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TALVORN_MINGW_TRIPLE x86_64-w64-mingw32)
set(TALVORN_WINE wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
