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

small_file_system::~small_file_system()
{
    if (mounted_)
        umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty())
        rmdir(path_.c_str());
}
