# Language level, warnings and floating-point rules, carried by interface
# targets so that only the project's own targets see them.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

add_library(quorvel_warnings INTERFACE)
if(MSVC)
    target_compile_options(quorvel_warnings INTERFACE /W4 /WX)
else()
    target_compile_options(quorvel_warnings INTERFACE
        -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Werror)
    # clang warns of a constant that nothing uses; gcc only when asked, so
    # that both compilers refuse the same code.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(quorvel_warnings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wunused-const-variable=1>)
    endif()
endif()

# The signal arithmetic must give the same bits on every compiler and
# processor: no contraction into fused multiply-adds, no fast-math, and on
# 32-bit x86 SSE2 doubles instead of the x87's extended precision.
# Emscripten's toolchain names x86 as its processor, but WebAssembly has
# IEEE doubles of its own and no SSE flags to take.
add_library(quorvel_arithmetic INTERFACE)
if(NOT MSVC)
    target_compile_options(quorvel_arithmetic INTERFACE -ffp-contract=off -fno-fast-math)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86|x86_64|AMD64)$" AND NOT EMSCRIPTEN)
        target_compile_options(quorvel_arithmetic INTERFACE -msse2 -mfpmath=sse)
    endif()
endif()
