#pragma once

// What the files of the Linux move share; only they include it.
// move_linux.cpp: the move, and the rename that never replaces;
// move_across_linux.cpp: the copy to another file system, with its data
// (move_data_linux.cpp), its attributes (move_attributes_linux.cpp) and the
// file it builds (move_temporary_linux.cpp); move_signals_linux.cpp: the
// signals held back while steps must be taken together.

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace move_detail {

// Closes a descriptor when the step that opened it ends, however it ends.
struct open_file {
    int fd = -1;
    open_file() = default;
    explicit open_file(int descriptor) : fd(descriptor) {}
    open_file(const open_file&) = delete;
    open_file& operator=(const open_file&) = delete;
    ~open_file()
    {
        if (fd >= 0)
            close(fd);
    }
};

// move_signals_linux.cpp

// The signals whose default action ends the process; SIGKILL and SIGSTOP
// cannot be caught, and SIGXFSZ is ignored for the copy (see copy_across).
void fatal_signals(sigset_t* set);

// Holds back the signals of fatal_signals() while it lives, so that none can
// come between steps that must be taken together; one that comes meanwhile
// takes effect when it goes.
struct fatal_signals_held {
    sigset_t before;
    fatal_signals_held();
    fatal_signals_held(const fatal_signals_held&) = delete;
    fatal_signals_held& operator=(const fatal_signals_held&) = delete;
    ~fatal_signals_held();
};

// move_linux.cpp

bool same_file(const struct stat& a, const struct stat& b);

// Removes name from dir only while it is still the file `file`: what
// another program has put there since is left alone. What remains open is
// the time between the two calls.
void remove_if_same(int dir, const char* name, const struct stat& file, int flags);

// Renames within one file system, failing with EEXIST instead of replacing.
// Where the file system cannot rename without replacing, a non-directory is
// hard-linked to the new name (which fails on an existing name just as
// atomically) and then unlinked from the old one, or, where it makes no
// hard links either, renamed onto a claim. A directory first claims the new
// name with mkdir, which fails on an existing name, and is then renamed
// onto its own claim, the one thing a rename may replace: an empty
// directory. A claim that is left over is removed only while it is still an
// empty directory.
int rename_no_replace(int from_dir, const char* from, int to_dir, const char* to);

// move_across_linux.cpp

// Moves a regular file to another file system by a copy that is complete and
// on disk before it appears under its new name, and before the source goes.
// The source's name is removed only while it still holds the file copied.
//
// A writer may go on appending to the source meanwhile, as to a live log:
// the copy is taken to the source's end as it goes, checked for what was
// appended once more before the old name is removed, and then given what
// was appended up to the removal, through the descriptor still open. A
// source written anywhere but at its end, or cut short, up to the last
// check is refused (EBUSY): any failure up to the removal leaves the source
// as it is and nothing at the new name. One written so after the last
// check, in the moment before the removal, is reported with EBUSY too, the
// file then at its new name as it was at that check.
int copy_across(const char* from, const char* to);

// move_data_linux.cpp

// Whether a failed call means only "not here": the kernel or the file
// system does not offer it, so that another way may be taken.
bool unsupported(int error);

// Copies by reads and writes what the source holds past *offset: up to the
// size it has now, where that says more than was copied; else to where
// reads find the end, a block at a time, until the size says more (a size
// that says less than the file holds, as in /proc, is never believed). A
// writer that appends faster than the copy goes cannot keep it going: what
// comes past the size read here is left to the next call.
int copy_to_end(int source, int target, off_t* offset);

// Copies the data of the source from 0 to its end, leaving holes as holes:
// up to the size it has now, only the extents SEEK_DATA finds are copied;
// past it, whatever reads find, so that a file that grows meanwhile, or
// whose size says less than it holds (as /proc and some network file
// systems do), is copied to its real end. Puts in *copied where the copy
// ends, which is also the copy's size.
int copy_data(int source, int target, off_t* copied);

// Whether the source still holds all that was copied of it: a file cut short
// meanwhile (by a truncate, or by a log rotation that truncates in place)
// makes the copy a file that never was (EBUSY). A read is asked, not the
// size, which may say less than the file holds.
int check_not_cut(int source, off_t copied);

// Sets the copy's size where it differs, which makes a hole at the end.
int set_copy_size(int target, off_t size);

// Compares the first `copied` bytes of the source and of the copy, skipping
// where both have holes: a difference, or a source that ends before them,
// gives EBUSY. Returns 0 or the error number.
int compare_copy(int source, int target, off_t copied);

// move_attributes_linux.cpp

// The extended attribute that holds a file's access ACL.
inline constexpr char access_acl[] = "system.posix_acl_access";

bool same_time(const struct timespec& a, const struct timespec& b);

// Whether two readings of a file show no change between them: the same
// size, modification time and change time.
inline bool same_change(const struct stat& a, const struct stat& b)
{
    return a.st_size == b.st_size && same_time(a.st_mtim, b.st_mtim) && same_time(a.st_ctim, b.st_ctim);
}

// Gives the copy the attributes the source has now (owner where allowed,
// mode, ACLs, file capabilities, other extended attributes, times),
// removing those the source no longer has, and setting only what differs;
// *changed is set when anything was. Attributes that a file system keeps
// for itself (/etc/xattr.conf's "skip" list, with XFS's built in) are never
// copied. It runs after every write into the copy: the owner's appends
// clear the source's set-id bits and capabilities and move its modification
// time on, and a write into the copy would leave the copy with the time of
// that write. The access time is the one from `before`, the source as it
// was before the move. A file removed from a FUSE file system may have no
// attributes left: then they stay as they were.
int match_attributes(int source, int target, const struct stat& before, bool* changed);

// The extended attribute that holds a file's capabilities.
inline constexpr char file_capabilities[] = "security.capability";

// What the kernel takes from a file when it is written: its set-id bits
// and its capabilities. Kept before a write into the copy that may have to
// be undone, and given back once it is.
struct write_privileges {
    mode_t mode = 0;
    char capability[64];
    ssize_t capability_size = -1;
};
void keep_write_privileges(int fd, write_privileges* kept);
void restore_write_privileges(int fd, const write_privileges& kept);

// move_temporary_linux.cpp

// The copy being built: an unnamed file in the destination's directory,
// given its name only when complete; or, where the file system has none, a
// named one, removed on failure and on a signal that ends the run.
// Its identity (device and inode) is taken when it is created: some FUSE
// file systems let the descriptor of a file go stale once the name it was
// opened by is gone.
struct copy_file {
    open_file file;
    bool named = false;
    int dir = -1;
    struct stat identity = {};
};

// Creates the copy open to its owner alone: a default ACL of the
// destination's directory would otherwise open it to others while it is
// written, and stay. The copy gets the source's permissions and ACL at the
// end.
int create_copy(int dir, mode_t mode, copy_file* copy);

// Gives the complete copy its name, failing on an existing one, and for a
// named copy on a temporary's name that is no longer the copy (EEXIST).
// Called with the fatal signals held, so that a named copy is at its name
// or still at its own when one takes effect.
int name_copy(copy_file& copy, const char* base);

// Opens a named copy again by its new name where its descriptor went stale
// as the temporary's name went (FUSE's hard_remove, where a rename is made
// as a link and an unlink), checking that the name is still the copy.
// Returns 0 or the error number (EEXIST for another file at the name).
int reopen_named(copy_file& copy, const char* base);

// Removes a copy that failed before it had its name, while its temporary's
// name is still the copy; an unnamed one goes when its descriptor is
// closed.
void discard_copy(copy_file& copy);

// Whether the copy's new name is still the copy: others who may write to
// the directory can rename it away and put their own file there. Returns 0,
// EEXIST for another file, or the error of looking it up.
int check_named(const copy_file& copy, const char* base);

// Removes the copy's name again after a failure once it had one, while the
// name is still the copy.
void unname_copy(const copy_file& copy, const char* base);

} // namespace move_detail
