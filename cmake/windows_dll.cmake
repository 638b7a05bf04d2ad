# TALVORN.DLL: the module definition file names the module and gives the three entries their
# ordinals; it alone decides the exports. The runtime is linked in, so the DLL needs nothing but
# system DLLs.
set(TALVORN_DLL_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
target_sources(talvorn PRIVATE ${PROJECT_SOURCE_DIR}/src/engine/talvorn.def)
set_target_properties(talvorn PROPERTIES
  OUTPUT_NAME TALVORN
  PREFIX ""
  SUFFIX ".DLL"
  RUNTIME_OUTPUT_DIRECTORY ${TALVORN_DLL_DIRECTORY})
target_link_options(talvorn PRIVATE -static -static-libgcc -static-libstdc++)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # The definition file names the entries undecorated; the linker binds them to their __stdcall
  # symbols (name@bytes) without a warning for each.
  target_link_options(talvorn PRIVATE -Wl,--enable-stdcall-fixup)
  # A 32-bit host may call with a stack aligned to 4 bytes only; code that keeps SSE values on the
  # stack realigns it itself.
  target_compile_options(talvorn_options INTERFACE -mstackrealign)
endif()
