#pragma once

#include <cstddef>
#include <string>

// A tmpfs of a few KiB mounted on a fresh directory for one test, or a file
// system of another type made in an image file and loop-mounted, unmounted
// and removed when the object goes. Mounting needs root (and, for a loop
// mount, the type's mkfs and the kernel's support): mounted() says whether
// it worked, so that a test can skip.
class small_file_system {
public:
    explicit small_file_system(std::size_t kib, bool read_only = false);
    // type is what mkfs and mount call it ("xfs", "btrfs", "ext4").
    small_file_system(const char* type, std::size_t mib);
    ~small_file_system();
    small_file_system(const small_file_system&) = delete;
    small_file_system& operator=(const small_file_system&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    std::string image_;
    bool mounted_ = false;
};
