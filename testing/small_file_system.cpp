/*
 * Mounts a size-limited tmpfs or a loop-mounted image on a fresh directory; a failed step leaves
 * mounted_ false, and the destructor undoes what was recorded.
 */
#include "testing/small_file_system.h"

#include <cstdlib>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

small_file_system::small_file_system(std::size_t kib, bool read_only)
{
    char pattern[] = "/tmp/small-fs-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return;
    path_ = pattern;
    const std::string options = "size=" + std::to_string(kib) + "k,mode=0777";
    mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", read_only ? MS_RDONLY : 0, options.c_str()) == 0;
}

small_file_system::small_file_system(const char* type, std::size_t mib)
{
    char pattern[] = "/tmp/loop-fs-XXXXXX";
    if (geteuid() != 0 || mkdtemp(pattern) == nullptr)
        return;
    path_ = pattern;
    // The image lies beside the mount point, since rmdir needs that directory empty.
    image_ = path_ + ".img";
    const std::string mkfs = std::string("/usr/sbin/mkfs.") + type;
    if (access(mkfs.c_str(), X_OK) != 0)
        return;
    // chmod runs after the mount so that it opens up the new file system's root, not the directory
    // it covers.
    const std::string command = "truncate -s " + std::to_string(mib) + "M " + image_ + " && " + mkfs + " -q " +
                                image_ + " >/dev/null 2>&1 && mount -o loop -t " + type + " " + image_ + " " + path_ +
                                " 2>/dev/null && chmod 0777 " + path_;
    mounted_ = std::system(command.c_str()) == 0;
}

small_file_system::~small_file_system()
{
    // MNT_DETACH takes the mount off the path even while files are open, so rmdir can follow.
    if (mounted_)
        umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty())
        rmdir(path_.c_str());
    if (!image_.empty())
        unlink(image_.c_str());
}
