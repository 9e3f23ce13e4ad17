# The Linux programs for 32-bit x86 (i686-linux-gnu).
set(target_triplet i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(target_qemu )
# The Debian package's architecture.
set(target_deb_architecture i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux_cross.cmake)
