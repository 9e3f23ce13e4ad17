#pragma once

#include <cstddef>
#include <string>

// A tmpfs of a few KiB mounted on a fresh directory for one test, unmounted
// and removed when the object goes. Mounting needs root: mounted() says
// whether it worked, so that a test can skip.
class small_file_system {
public:
    explicit small_file_system(std::size_t kib, bool read_only = false);
    ~small_file_system();
    small_file_system(const small_file_system&) = delete;
    small_file_system& operator=(const small_file_system&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    bool mounted_ = false;
};
