/*
 * Builds the byte content that tests feed to the player, and a throwaway folder to put it in.
 * Relative paths resolve against the process's working folder, which TempWorkDir switches, so it
 * must exist before writeFile is called with one.
 */
#include "support/test_files.h"

#include <iconv.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

std::string cp932(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open");
    std::string in = utf8;
    std::string out(in.size() * 2 + 16, '\0');
    char* ip = in.data();
    size_t il = in.size();
    char* op = out.data();
    size_t ol = out.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) throw std::runtime_error("not CP932: " + utf8);
    // iconv lowers ol by the bytes it wrote, so the size less ol is the text's length.
    out.resize(out.size() - ol);
    return out;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

TempWorkDir::TempWorkDir() {
    char tmpl[] = "/tmp/melorica-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
}

TempWorkDir::~TempWorkDir() {
    // Leaves the folder before deleting it; the error_code form keeps a failed removal from
    // throwing out of the destructor.
    std::filesystem::current_path(previous_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string crlf(std::initializer_list<std::string> lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

std::string settingLines(const std::vector<std::string>& values) {
    std::string out;
    for (const std::string& v : values) out += "a,b,c," + v + "\r\n";
    return out;
}

std::string settingsFile(const std::vector<std::string>& values) {
    return "Settings,,,\r\nname,unit,note,value\r\n" + settingLines(values);
}
