# The Linux programs for 32-bit Arm, hard float (arm-linux-gnueabihf).
set(target_triplet arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(target_qemu arm)
# The Debian package's architecture.
set(target_deb_architecture armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux_cross.cmake)
