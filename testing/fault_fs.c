/* A FUSE file system for tests: it shows the files of SOURCE at MOUNTPOINT
   and puts in the faults that its mount options ask for.

       fault_fs [-o OPTIONS] SOURCE MOUNTPOINT

   It returns once the mount is ready (the daemon goes on in the background),
   serves one request at a time, and goes with `umount MOUNTPOINT` or
   `fusermount3 -u MOUNTPOINT`. It always mounts with allow_other and
   default_permissions, so that a test run as another user (nobody) meets the
   usual permission checks, and with no attribute or name caching, so that a
   change made underneath shows at once. Files and directories made through
   it belong to the caller. Other -o options go to FUSE.

   The faults, all off by default, and what the calling program sees (each
   checked with a probe on Linux 6.18; testing/fault_fs_test.cpp keeps
   checking them):
   - read_error_from=N: a read that reaches a byte at N or beyond (within the
     file's real size) fails with EIO; a read of bytes below N alone works.
     Through the page cache the kernel asks for a readahead batch, which
     fails, then page by page: read(2) returns the whole pages below N (a
     short count), then EIO; a mapping reads them and gets SIGBUS from the
     page that holds byte N on. With direct_io a read(2) that reaches N
     fails whole with EIO.
   - read_error_page=N: the same for the one bad page [N, N+4096) (N a
     multiple of 4096): read(2) returns the pages before it, then EIO, and
     reads after it work; a mapping reads the pages around it and gets
     SIGBUS on it. With direct_io a read(2) that overlaps it fails whole.
   - direct_io: every open bypasses the page cache, so reads and writes
     reach the daemon as the caller asks for them, and mmap with MAP_SHARED
     fails with ENODEV (a private mapping still works).
   - size_lies: stat and fstat say st_size 0 for regular files, while reads
     give the whole content, as /proc and some network file systems do. It
     turns on direct_io, since the page cache would end reads at that size.
   - flush_error: flush fails, so every close(2) of a file fails with EIO
     (the descriptor is closed all the same).
   - fsync_error: fsync and fdatasync of a file fail with EIO. (A
     directory's fsync succeeds: the file system has no fsyncdir, which the
     kernel then takes as success.)
   - write_error: every write(2) fails with EIO.
   - setattr_enosys: chmod, chown and utimens fail, and chmod(2), fchmod(2),
     chown(2), utimensat(2) and futimens(2) return ENOSYS; truncation still
     works. The kernel passes ENOSYS from a setattr through each time.
   - truncate_same_size_eperm: truncate(2) or ftruncate(2) to the size the
     file already has fails with EPERM, as a FUSE FAT file system does;
     other sizes work. An open with O_TRUNC reaches the file system as an
     open flag, not a truncate, and works.
   - no_noreplace: renameat2(2) with any flag (RENAME_NOREPLACE,
     RENAME_EXCHANGE) fails with EINVAL; rename(2) works.
   - no_link: link(2) fails with EPERM.
   - name_max=N: statfs says f_namemax N, and a name whose last component is
     longer than N bytes fails with ENAMETOOLONG wherever it reaches the
     file system: stat, open (with or without O_CREAT), mkdir, symlink, and
     the new name of rename and link.
   O_TMPFILE gives EOPNOTSUPP: there is no tmpfile operation. */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#define PAGE 4096

struct options {
    long long read_error_from;
    long long read_error_page;
    int direct_io;
    int size_lies;
    int flush_error;
    int fsync_error;
    int write_error;
    int setattr_enosys;
    int truncate_same_size_eperm;
    int no_noreplace;
    int no_link;
    long name_max;
};

static struct options faults = {.read_error_from = -1, .read_error_page = -1, .name_max = -1};
static char source[PATH_MAX];

#define FAULT(name, field, value) {name, offsetof(struct options, field), value}
static const struct fuse_opt fault_options[] = {
    FAULT("read_error_from=%lld", read_error_from, 0),
    FAULT("read_error_page=%lld", read_error_page, 0),
    FAULT("direct_io", direct_io, 1),
    FAULT("size_lies", size_lies, 1),
    FAULT("flush_error", flush_error, 1),
    FAULT("fsync_error", fsync_error, 1),
    FAULT("write_error", write_error, 1),
    FAULT("setattr_enosys", setattr_enosys, 1),
    FAULT("truncate_same_size_eperm", truncate_same_size_eperm, 1),
    FAULT("no_noreplace", no_noreplace, 1),
    FAULT("no_link", no_link, 1),
    FAULT("name_max=%ld", name_max, 0),
    FUSE_OPT_END,
};

/* The path underneath for a path of the mount, or NULL when it does not
   fit. */
static const char* real_path(const char* path, char* buffer)
{
    const int length = snprintf(buffer, PATH_MAX, "%s%s", source, path);
    return length >= 0 && length < PATH_MAX ? buffer : NULL;
}

#define REAL(path, buffer)                                                                                             \
    char buffer[PATH_MAX];                                                                                             \
    if (real_path(path, buffer) == NULL)                                                                               \
        return -ENAMETOOLONG;

static int result(int status)
{
    return status < 0 ? -errno : 0;
}

static int name_too_long(const char* path)
{
    if (faults.name_max < 0)
        return 0;
    const char* slash = strrchr(path, '/');
    const char* name = slash != NULL ? slash + 1 : path;
    return strlen(name) > (size_t)faults.name_max;
}

/* New objects belong to whoever asked for them, not to the daemon. */
static void give_to_caller(const char* real)
{
    const struct fuse_context* context = fuse_get_context();
    if (lchown(real, context->uid, context->gid) != 0)
        perror("fault_fs: chown");
}

static void* fault_init(struct fuse_conn_info* connection, struct fuse_config* config)
{
    (void)connection;
    config->use_ino = 1;
    /* Calls on an open file use its descriptor, so an unlinked open file
       needs no hidden name and no path. */
    config->hard_remove = 1;
    config->nullpath_ok = 1;
    return NULL;
}

static int fault_getattr(const char* path, struct stat* status, struct fuse_file_info* fi)
{
    int done;
    if (fi != NULL) {
        done = fstat((int)fi->fh, status);
    } else {
        if (name_too_long(path))
            return -ENAMETOOLONG;
        REAL(path, real);
        done = lstat(real, status);
    }
    if (done != 0)
        return -errno;
    if (faults.size_lies && S_ISREG(status->st_mode))
        status->st_size = 0;
    return 0;
}

static int fault_opendir(const char* path, struct fuse_file_info* fi)
{
    REAL(path, real);
    DIR* directory = opendir(real);
    if (directory == NULL)
        return -errno;
    fi->fh = (uint64_t)(uintptr_t)directory;
    return 0;
}

/* The whole directory at each call: FUSE keeps it and hands it out in
   pieces. */
static int fault_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                         enum fuse_readdir_flags flags)
{
    (void)path;
    (void)offset;
    (void)flags;
    DIR* directory = (DIR*)(uintptr_t)fi->fh;
    rewinddir(directory);
    const struct dirent* entry;
    while ((entry = readdir(directory)) != NULL)
        if (fill(buffer, entry->d_name, NULL, 0, 0) != 0)
            break;
    return 0;
}

static int fault_releasedir(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    closedir((DIR*)(uintptr_t)fi->fh);
    return 0;
}

static void set_caching(struct fuse_file_info* fi)
{
    if (faults.direct_io || faults.size_lies)
        fi->direct_io = 1;
}

static int fault_open(const char* path, struct fuse_file_info* fi)
{
    REAL(path, real);
    const int fd = open(real, fi->flags & ~O_CREAT);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    set_caching(fi);
    return 0;
}

static int fault_create(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    if (name_too_long(path))
        return -ENAMETOOLONG;
    REAL(path, real);
    const int fd = open(real, fi->flags | O_CREAT, mode);
    if (fd < 0)
        return -errno;
    give_to_caller(real);
    fi->fh = (uint64_t)fd;
    set_caching(fi);
    return 0;
}

/* Whether [offset, offset + size) of the file, cut at its real end, meets
   a bad byte. */
static int meets_bad_bytes(int fd, size_t size, off_t offset)
{
    if (faults.read_error_from < 0 && faults.read_error_page < 0)
        return 0;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    long long end = (long long)offset + (long long)size;
    if (end > status.st_size)
        end = status.st_size;
    if (end <= offset)
        return 0;
    if (faults.read_error_from >= 0 && end > faults.read_error_from)
        return 1;
    return faults.read_error_page >= 0 && offset < faults.read_error_page + PAGE && end > faults.read_error_page;
}

static int fault_read(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info* fi)
{
    (void)path;
    if (meets_bad_bytes((int)fi->fh, size, offset))
        return -EIO;
    const ssize_t done = pread((int)fi->fh, buffer, size, offset);
    return done < 0 ? -errno : (int)done;
}

static int fault_write(const char* path, const char* buffer, size_t size, off_t offset, struct fuse_file_info* fi)
{
    (void)path;
    if (faults.write_error)
        return -EIO;
    const ssize_t done = pwrite((int)fi->fh, buffer, size, offset);
    return done < 0 ? -errno : (int)done;
}

static int fault_flush(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    (void)fi;
    /* Never ENOSYS here: the kernel would take it as success from then on. */
    return faults.flush_error ? -EIO : 0;
}

static int fault_release(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    close((int)fi->fh);
    return 0;
}

static int fault_fsync(const char* path, int data_only, struct fuse_file_info* fi)
{
    (void)path;
    if (faults.fsync_error)
        return -EIO;
    return result(data_only ? fdatasync((int)fi->fh) : fsync((int)fi->fh));
}

static int fault_truncate(const char* path, off_t size, struct fuse_file_info* fi)
{
    char buffer[PATH_MAX];
    const char* real = fi == NULL ? real_path(path, buffer) : NULL;
    if (fi == NULL && real == NULL)
        return -ENAMETOOLONG;
    if (faults.truncate_same_size_eperm) {
        struct stat status;
        const int done = fi != NULL ? fstat((int)fi->fh, &status) : stat(real, &status);
        if (done == 0 && status.st_size == size)
            return -EPERM;
    }
    return result(fi != NULL ? ftruncate((int)fi->fh, size) : truncate(real, size));
}

static int fault_mkdir(const char* path, mode_t mode)
{
    if (name_too_long(path))
        return -ENAMETOOLONG;
    REAL(path, real);
    if (mkdir(real, mode) != 0)
        return -errno;
    give_to_caller(real);
    return 0;
}

static int fault_rmdir(const char* path)
{
    REAL(path, real);
    return result(rmdir(real));
}

static int fault_unlink(const char* path)
{
    REAL(path, real);
    return result(unlink(real));
}

static int fault_rename(const char* from, const char* to, unsigned int flags)
{
    if (flags != 0 && faults.no_noreplace)
        return -EINVAL;
    if (name_too_long(to))
        return -ENAMETOOLONG;
    REAL(from, real_from);
    REAL(to, real_to);
    return result(renameat2(AT_FDCWD, real_from, AT_FDCWD, real_to, flags));
}

static int fault_link(const char* from, const char* to)
{
    if (faults.no_link)
        return -EPERM;
    if (name_too_long(to))
        return -ENAMETOOLONG;
    REAL(from, real_from);
    REAL(to, real_to);
    return result(link(real_from, real_to));
}

static int fault_symlink(const char* target, const char* path)
{
    if (name_too_long(path))
        return -ENAMETOOLONG;
    REAL(path, real);
    if (symlink(target, real) != 0)
        return -errno;
    give_to_caller(real);
    return 0;
}

static int fault_readlink(const char* path, char* buffer, size_t size)
{
    REAL(path, real);
    const ssize_t length = readlink(real, buffer, size - 1);
    if (length < 0)
        return -errno;
    buffer[length] = '\0';
    return 0;
}

static int fault_chmod(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    if (faults.setattr_enosys)
        return -ENOSYS;
    if (fi != NULL)
        return result(fchmod((int)fi->fh, mode));
    REAL(path, real);
    return result(chmod(real, mode));
}

static int fault_chown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi)
{
    if (faults.setattr_enosys)
        return -ENOSYS;
    if (fi != NULL)
        return result(fchown((int)fi->fh, uid, gid));
    REAL(path, real);
    return result(lchown(real, uid, gid));
}

static int fault_utimens(const char* path, const struct timespec times[2], struct fuse_file_info* fi)
{
    if (faults.setattr_enosys)
        return -ENOSYS;
    if (fi != NULL)
        return result(futimens((int)fi->fh, times));
    REAL(path, real);
    return result(utimensat(AT_FDCWD, real, times, AT_SYMLINK_NOFOLLOW));
}

static int fault_statfs(const char* path, struct statvfs* status)
{
    REAL(path, real);
    if (statvfs(real, status) != 0)
        return -errno;
    if (faults.name_max >= 0)
        status->f_namemax = (unsigned long)faults.name_max;
    return 0;
}

static int fault_setxattr(const char* path, const char* name, const char* value, size_t size, int flags)
{
    REAL(path, real);
    return result(lsetxattr(real, name, value, size, flags));
}

static int fault_getxattr(const char* path, const char* name, char* value, size_t size)
{
    REAL(path, real);
    const ssize_t length = lgetxattr(real, name, value, size);
    return length < 0 ? -errno : (int)length;
}

static int fault_listxattr(const char* path, char* list, size_t size)
{
    REAL(path, real);
    const ssize_t length = llistxattr(real, list, size);
    return length < 0 ? -errno : (int)length;
}

static int fault_removexattr(const char* path, const char* name)
{
    REAL(path, real);
    return result(lremovexattr(real, name));
}

static int fault_access(const char* path, int mask)
{
    REAL(path, real);
    return result(access(real, mask));
}

static const struct fuse_operations operations = {
    .init = fault_init,
    .getattr = fault_getattr,
    .opendir = fault_opendir,
    .readdir = fault_readdir,
    .releasedir = fault_releasedir,
    .open = fault_open,
    .create = fault_create,
    .read = fault_read,
    .write = fault_write,
    .flush = fault_flush,
    .release = fault_release,
    .fsync = fault_fsync,
    .truncate = fault_truncate,
    .mkdir = fault_mkdir,
    .rmdir = fault_rmdir,
    .unlink = fault_unlink,
    .rename = fault_rename,
    .link = fault_link,
    .symlink = fault_symlink,
    .readlink = fault_readlink,
    .chmod = fault_chmod,
    .chown = fault_chown,
    .utimens = fault_utimens,
    .statfs = fault_statfs,
    .setxattr = fault_setxattr,
    .getxattr = fault_getxattr,
    .listxattr = fault_listxattr,
    .removexattr = fault_removexattr,
    .access = fault_access,
};

/* Takes the first non-option argument as SOURCE and leaves the mount point
   to FUSE. */
static int take_source(void* data, const char* argument, int key, struct fuse_args* args)
{
    (void)data;
    (void)args;
    if (key != FUSE_OPT_KEY_NONOPT || source[0] != '\0')
        return 1;
    if (realpath(argument, source) == NULL) {
        fprintf(stderr, "fault_fs: %s: %s\n", argument, strerror(errno));
        return -1;
    }
    return 0;
}

int main(int argc, char* argv[])
{
    /* The defaults come before the caller's options, so that theirs win. */
    struct fuse_args args = FUSE_ARGS_INIT(0, NULL);
    if (fuse_opt_add_arg(&args, argv[0]) != 0 || fuse_opt_add_arg(&args, "-s") != 0 ||
        fuse_opt_add_arg(&args, "-oallow_other,default_permissions,entry_timeout=0,attr_timeout=0,"
                                "negative_timeout=0") != 0)
        return 1;
    for (int i = 1; i < argc; i++)
        if (fuse_opt_add_arg(&args, argv[i]) != 0)
            return 1;
    if (fuse_opt_parse(&args, &faults, fault_options, take_source) != 0)
        return 1;
    if (source[0] == '\0') {
        fprintf(stderr, "usage: fault_fs [-o options] source mountpoint\n");
        return 1;
    }
    /* Modes arrive with the caller's umask already applied. */
    umask(0);
    const int status = fuse_main(args.argc, args.argv, &operations, NULL);
    fuse_opt_free_args(&args);
    return status;
}
