# The Linux programs for 64-bit RISC-V (riscv64-linux-gnu).
set(target_triplet riscv64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(target_qemu riscv64)
# The Debian package's architecture.
set(target_deb_architecture riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux_cross.cmake)
