# Cross-builds the Linux programs for 64-bit Arm with Debian's
# g++-aarch64-linux-gnu. Tests run under qemu-user (package qemu-user), with
# the target's libraries from the cross compiler's own tree; the end-to-end
# suites run natively against the programs (see cmake/end_to_end.cmake).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(target_prefix aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${target_prefix}-gcc)
set(CMAKE_CXX_COMPILER ${target_prefix}-g++)
set(target_root /usr/${target_prefix})
set(CMAKE_FIND_ROOT_PATH ${target_root})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config must not offer the machine's own libraries (libfuse3) for
# this target.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${target_prefix}/pkgconfig:${target_root}/lib/pkgconfig)
find_program(QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_AARCH64} -L ${target_root})
