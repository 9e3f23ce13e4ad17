#pragma once

#include <string>

// A FUSE file system for one test over a fresh directory, mounted on another
// fresh directory, unmounted and removed when the object goes: bindfs, or
// the fault-injecting testing/fault_fs.c. It needs root, /dev/fuse and the
// program: mounted() says whether it worked, so that a test can skip. Both
// directories belong to root with mode 0700; a test that runs a program as
// another user opens up the one underneath.
class fuse_mount {
public:
    // bindfs with the given command-line options.
    explicit fuse_mount(const std::string& bindfs_options);
    // fault_fs with the given mount options (comma-separated, as after -o;
    // may be empty), such as "read_error_page=8192,direct_io".
    static fuse_mount fault_fs(const std::string& options);
    ~fuse_mount();
    fuse_mount(const fuse_mount&) = delete;
    fuse_mount& operator=(const fuse_mount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& path() const { return mount_point_; }
    // The directory underneath, as the kernel sees it without FUSE.
    const std::string& underneath() const { return source_; }
    std::string operator/(const std::string& name) const { return mount_point_ + "/" + name; }

private:
    // Runs `program arguments SOURCE MOUNTPOINT`, which must return once the
    // mount is ready.
    fuse_mount(const char* program, const std::string& arguments);

    std::string source_;
    std::string mount_point_;
    bool mounted_ = false;
};
