/*
 * Makes a uniquely named directory, does file work on names inside it and deletes the tree on
 * destruction. Failures to create it or to write are reported as test failures, while cleanup
 * errors are dropped.
 */
#include "testing/scratch_dir.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

scratch_dir::scratch_dir(const char* parent)
{
    // A null parent means TMPDIR, and an unset or empty TMPDIR means /tmp.
    const char* base = parent != nullptr ? parent : std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/scratch-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
    path_ = pattern;
}

scratch_dir::~scratch_dir()
{
    std::error_code ignored;
    // A test may have taken write permission away; give it back so that all goes.
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        // Symlinks are skipped because permissions() follows them and could change a target
        // outside the tree. The bits are added before increment() descends into the directory.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

void scratch_dir::write(const std::string& name, const std::string& content) const
{
    std::ofstream out(*this / name, std::ios::binary);
    out << content;
    if (!out)
        ADD_FAILURE() << "cannot write " << *this / name;
}

std::string scratch_dir::read(const std::string& name) const
{
    std::ifstream in(*this / name, std::ios::binary);
    // A file that cannot be opened gives a marker such as "<missing a.txt>", which differs from an
    // empty file's "".
    if (!in)
        return "<missing " + name + ">";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool scratch_dir::exists(const std::string& name) const
{
    std::error_code ignored;
    // symlink_status does not follow links, so a dangling link still counts as existing.
    return fs::symlink_status(*this / name, ignored).type() != fs::file_type::not_found;
}

std::string scratch_dir::listing() const
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so sorting keeps the result stable.
    std::sort(names.begin(), names.end());
    std::string result;
    for (const auto& name : names)
        result += name + "\n";
    return result;
}
