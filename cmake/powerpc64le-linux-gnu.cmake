# The Linux programs for 64-bit POWER, little-endian (powerpc64le-linux-gnu).
set(target_triplet powerpc64le-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(target_qemu ppc64le)
# The Debian package's architecture.
set(target_deb_architecture ppc64el)
include(${CMAKE_CURRENT_LIST_DIR}/linux_cross.cmake)
