# The Linux programs for 64-bit MIPS, little-endian (mips64el-linux-gnuabi64).
set(target_triplet mips64el-linux-gnuabi64)
set(CMAKE_SYSTEM_PROCESSOR mips64)
set(target_qemu mips64el)
# The Debian package's architecture.
set(target_deb_architecture mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/linux_cross.cmake)
