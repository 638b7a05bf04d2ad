# 32-bit x86 defaults to the x87 unit, which keeps intermediates in 80-bit registers and rounds
# them to float or double only when they are spilled: a value can be rounded twice, and whether it
# is depends on register pressure. SSE2 computes float in float and double in double, as x86-64
# and AArch64 do, so every target gets the same bits. (The x87 build exists only to compare.)
# WebAssembly, which emscripten calls x86, rounds every float and double operation to its width by
# definition and has no fused multiply-add.
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86|X86)$"
   AND NOT EMSCRIPTEN)
  if(TALVORN_X87_MATH)
    target_compile_options(talvorn_options INTERFACE -mfpmath=387)
  else()
    target_compile_options(talvorn_options INTERFACE -msse2 -mfpmath=sse)
  endif()
endif()
