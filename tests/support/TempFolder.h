#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>
#include <sys/stat.h>

// A folder of the test's own under /tmp, removed with everything in it when the test ends, even
// when an assertion ends it early. Open to every user, so that a test running a step as another
// user reaches its files.
class TTempFolder
{
public:
    explicit TTempFolder(const std::string &Prefix = "project1")
    {
        std::string pattern = "/tmp/" + Prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
            chmod(path_.c_str(), 0755);
        }
    }
    ~TTempFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TTempFolder(const TTempFolder &) = delete;
    TTempFolder &operator=(const TTempFolder &) = delete;

    // Empty when the folder could not be made.
    const std::string &Path() const { return path_; }
    std::string Path(const std::string &Name) const { return path_ + "/" + Name; }

    // A file of these bytes, with this mode; the name may carry a format directive, which must
    // stay data.
    std::string File(const std::string &Name, const std::string &Bytes, mode_t Mode = 0644) const
    {
        std::string path = Path(Name);
        std::ofstream(path, std::ios::binary) << Bytes;
        chmod(path.c_str(), Mode);
        return path;
    }

private:
    std::string path_;
};
