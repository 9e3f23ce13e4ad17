# The Linux programs for IBM Z, big-endian (s390x-linux-gnu).
set(target_triplet s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(target_qemu s390x)
# The Debian package's architecture.
set(target_deb_architecture s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux_cross.cmake)
