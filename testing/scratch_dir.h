#pragma once

#include <string>

// A fresh, empty directory for one test, removed with everything in it when
// the object goes.
class scratch_dir {
public:
    explicit scratch_dir(const char* parent = nullptr);
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    // The names in the directory, sorted, one per line.
    std::string listing() const;

private:
    std::string path_;
};
