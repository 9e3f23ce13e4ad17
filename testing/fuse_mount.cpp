/*
 * Mounts a FUSE file system by running its program through the shell on two fresh directories, and
 * undoes this on destruction; a failed check or command leaves mounted_ false.
 */
#include "testing/fuse_mount.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

std::string fresh_directory(const char* pattern)
{
    std::string path = pattern;
    return mkdtemp(path.data()) != nullptr ? path : std::string();
}

} // namespace

fuse_mount::fuse_mount(const std::string& bindfs_options) : fuse_mount("/usr/bin/bindfs", bindfs_options) {}

fuse_mount fuse_mount::fault_fs(const std::string& options)
{
    // With the copy constructor deleted, this relies on C++17 building the returned object in
    // place.
    return fuse_mount(FAULT_FS_PATH, options.empty() ? std::string() : "-o " + options);
}

fuse_mount::fuse_mount(const char* program, const std::string& arguments)
    : source_(fresh_directory("/tmp/fuse-source-XXXXXX")), mount_point_(fresh_directory("/tmp/fuse-mount-XXXXXX"))
{
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0 || access(program, X_OK) != 0 ||
        source_.empty() || mount_point_.empty())
        return;
    const std::string command =
        std::string(program) + " " + arguments + " " + source_ + " " + mount_point_ + " 2>/dev/null";
    mounted_ = std::system(command.c_str()) == 0;
}

fuse_mount::~fuse_mount()
{
    // The unmount comes before the removal, since remove_all on a live mount would delete through
    // it; a busy mount is detached with -l.
    if (mounted_)
        std::system(("umount " + mount_point_ + " 2>/dev/null || umount -l " + mount_point_).c_str());
    std::error_code ignored;
    for (const std::string& path : {mount_point_, source_})
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
}
