# The WebAssembly build (cmake/toolchains/wasm.cmake): what the browser's engine is made of.
#
# Emscripten's sysroot holds no fmt or JSON package. Both are used as headers alone, so the host's
# copies serve: only their own directories go on the include path, never the host's /usr/include,
# and find_package() meets them through its redirects.
set(wasm_include ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${wasm_include})
foreach(header fmt/core.h nlohmann/json.hpp)
  get_filename_component(folder ${header} DIRECTORY)
  find_path(TALVORN_HOST_${folder} ${header} PATHS /usr/include /usr/local/include
            NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  file(CREATE_LINK ${TALVORN_HOST_${folder}}/${folder} ${wasm_include}/${folder} SYMBOLIC)
endforeach()
file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/fmt-config.cmake "
if(NOT TARGET fmt::fmt)
  add_library(fmt::fmt INTERFACE IMPORTED)
  set_target_properties(fmt::fmt PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${wasm_include}
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${wasm_include}
    INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
endif()
")
file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/nlohmann_json-config.cmake "
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${wasm_include}
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${wasm_include})
endif()
")
file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/nlohmann_json-config-version.cmake
  "set(PACKAGE_VERSION 3)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")

add_library(talvorn_version INTERFACE)
set(TALVORN_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/generated/include)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in
  ${TALVORN_GENERATED_INCLUDE_DIR}/talvorn/version.h @ONLY)
target_include_directories(talvorn_version INTERFACE ${TALVORN_GENERATED_INCLUDE_DIR})
target_link_libraries(talvorn_engine PUBLIC talvorn_version)

add_subdirectory(src/game)
# Perfect play as the requests read it: the lookups and the choice among equal moves, without the
# table files (apps/wasm says why), the solver or its checker, which build tables and are used by
# the command alone.
add_library(talvorn_solve STATIC
  src/solve/play.cpp
  src/solve/tables.cpp
  apps/wasm/no_table_files.cpp
)
target_include_directories(talvorn_solve PRIVATE ${PROJECT_SOURCE_DIR}/src/solve)
target_link_libraries(talvorn_solve PUBLIC talvorn::game PRIVATE talvorn_options)
add_library(talvorn::solve ALIAS talvorn_solve)
add_subdirectory(src/requests)
add_subdirectory(apps/wasm)

if(TALVORN_BUILD_TESTS)
  enable_testing()
  add_subdirectory(tests/vectors)
  # The replay reads the vector files through Node's own file system.
  target_link_options(talvorn_run_vectors PRIVATE -sNODERAWFS=1)
endif()

if(TALVORN_BUILD_TESTS)
  # The module's entry answers as the line protocol does.
  add_test(NAME wasm.answers
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${PROJECT_SOURCE_DIR}/tests/wasm/answers_test.mjs
            $<TARGET_FILE:talvorn_wasm>)
endif()
