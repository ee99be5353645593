# 32-bit x86 on an x86-64 Debian host, with the 32-bit libraries
# (libc6-dev-i386, lib32stdc++-12-dev) but without gcc-multilib, which
# conflicts with the cross compilers: the kernel's asm headers are reached
# after every other include directory instead of through its link. The
# binaries run natively.
set(QUORVEL_M32_FLAGS "-m32 -idirafter /usr/include/x86_64-linux-gnu")
set(CMAKE_C_FLAGS_INIT "${QUORVEL_M32_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${QUORVEL_M32_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
