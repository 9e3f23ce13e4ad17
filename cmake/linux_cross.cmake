# Cross-builds the Linux programs with one of Debian's cross compilers: the
# file that includes this one sets target_triplet (the compiler's prefix,
# e.g. aarch64-linux-gnu), CMAKE_SYSTEM_PROCESSOR and target_qemu (the name
# after qemu-, e.g. aarch64), or leaves target_qemu empty for a target this
# machine runs natively (32-bit x86). Tests run under qemu-user (package
# qemu-user), with the target's libraries from the cross compiler's own tree,
# or natively;
# the end-to-end suites run natively against the programs (see
# cmake/end_to_end.cmake).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${target_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${target_triplet}-g++)
set(target_root /usr/${target_triplet})
set(CMAKE_FIND_ROOT_PATH ${target_root})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config must not offer the machine's own libraries (libfuse3) for
# this target.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${target_triplet}/pkgconfig:${target_root}/lib/pkgconfig)
# A target that this machine's kernel runs (32-bit x86) runs there, with the
# machine's own libraries of that architecture (libc6:i386 and the like).
if(target_qemu)
  find_program(QEMU_${target_qemu} qemu-${target_qemu} REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_${target_qemu}} -L ${target_root})
endif()
