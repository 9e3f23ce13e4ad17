#pragma once

#include <string>

// A FUSE file system for one test: bindfs with the given options over a
// fresh directory, mounted on another fresh directory, unmounted and removed
// when the object goes. It needs root and bindfs: mounted() says whether it
// worked, so that a test can skip.
class fuse_mount {
public:
    explicit fuse_mount(const std::string& options);
    ~fuse_mount();
    fuse_mount(const fuse_mount&) = delete;
    fuse_mount& operator=(const fuse_mount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& path() const { return mount_point_; }
    // The directory underneath, as the kernel sees it without FUSE.
    const std::string& underneath() const { return source_; }
    std::string operator/(const std::string& name) const { return mount_point_ + "/" + name; }

private:
    std::string source_;
    std::string mount_point_;
    bool mounted_ = false;
};
