# talvorn/version.h, generated from the project version so that the number is written once, in
# the top-level project() call.
set(TALVORN_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/generated/include)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in
  ${TALVORN_GENERATED_INCLUDE_DIR}/talvorn/version.h @ONLY)

add_library(talvorn_version INTERFACE)
target_include_directories(talvorn_version INTERFACE
  $<BUILD_INTERFACE:${TALVORN_GENERATED_INCLUDE_DIR}>)
target_link_libraries(talvorn_engine PUBLIC $<BUILD_INTERFACE:talvorn_version>)
target_link_libraries(talvorn PUBLIC $<BUILD_INTERFACE:talvorn_version>)
