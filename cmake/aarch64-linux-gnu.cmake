# The Linux programs for 64-bit Arm (aarch64-linux-gnu).
set(target_triplet aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(target_qemu aarch64)
# The Debian package's architecture.
set(target_deb_architecture arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux_cross.cmake)
