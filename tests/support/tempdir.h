/*
 * Makes a unique folder under the system temp directory with mkdtemp, names files inside it, and
 * removes the folder with its contents on destruction; if mkdtemp fails, path stays empty, so File
 * answers the bare name and nothing is removed.
 */
#pragma once
// A fresh temporary folder for one test, removed with everything in it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class tempdir {
public:
    tempdir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data())) path = made;
    }
    ~tempdir() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    // Not copyable, so that two objects never remove the same folder.
    tempdir(const tempdir&) = delete;
    tempdir& operator=(const tempdir&) = delete;

    std::string File(const std::string& name) const { return (path / name).string(); }

    // A file that cannot be opened reads as an empty string.
    static std::string ReadAll(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void WriteAll(const std::string& file, const std::string& bytes) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    std::filesystem::path path;
};
