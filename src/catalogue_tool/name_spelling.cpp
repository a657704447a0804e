/*
 * Compares a file's UTF-8 name with what is left of it after a trip through code page 932, where a
 * name can fail outright or come back changed. One path explains why a name cannot go into the
 * catalogue, adding a hint when composing it would help. The other starts from catalogue bytes and
 * walks the disk folder by folder, accepting an entry whose spelling key equals that of the wanted
 * name.
 */
#include "catalogue_tool/name_spelling.h"

#include <dirent.h>
#include <sys/stat.h>

#include "catalogue_tool/catalogue_import.h"
#include "text/cp932_text.h"
#include "text/unicode_forms.h"

namespace {

// What the player would look for under a name: composed, then read back from code page
// 932 (so 〜 and ～ are one); the composed name when code page 932 cannot hold it.
std::string spellingKey(const std::string& utf8) {
    const std::string composed = composedForm(utf8);
    std::string cp932, back;
    // The converter returns the byte offset of the first character it cannot hold, and a negative
    // number on success, so 0 is a failure at the first byte.
    if (utf8ToCp932(composed, cp932) >= 0) return composed;
    cp932ToUtf8(cp932, back);
    return back;
}

// An empty folder gives a relative path, and "/" gets no second slash.
std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The entry of folder whose name is spelt as name under spellingKey; empty for none.
std::string entrySpeltAs(const std::string& folder, const std::string& name) {
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return std::string();
    const std::string key = spellingKey(name);
    std::string found;
    while (const dirent* e = ::readdir(d)) {
        const std::string entry = e->d_name;
        if (entry != "." && entry != ".." && spellingKey(entry) == key) {
            found = entry;
            break;
        }
    }
    ::closedir(d);
    return found;
}

}  // namespace

std::string decomposedFormHint(const std::string& utf8, const char* what) {
    const std::string composed = composedForm(utf8);
    if (composed == utf8) return std::string();
    std::string cp932, back;
    // Composing must cure the name completely: a composed form that converts but reads back
    // differently gets no hint.
    if (utf8ToCp932(composed, cp932) >= 0 || (cp932ToUtf8(cp932, back), back != composed))
        return std::string();
    return std::string(" (the ") + what +
           " is in decomposed form (NFD), as a Mac writes names: composed (NFC), \"" + composed +
           "\", code page 932 holds it)";
}

std::string cp932NameTrouble(const std::string& utf8, std::string& cp932) {
    const long bad = utf8ToCp932(utf8, cp932);
    if (bad >= 0) {
        return "the name holds " + nameCharacter(utf8, static_cast<std::size_t>(bad)) +
               ", which code page 932 cannot hold" + decomposedFormHint(utf8);
    }
    // Conversion succeeding is not enough: 〜 (U+301C) converts, yet comes back as ～ (U+FF5E).
    std::string back;
    cp932ToUtf8(cp932, back);
    if (back == utf8) return std::string();
    std::size_t length = 1;
    for (std::size_t at = 0; at < utf8.size(); at += length) {
        const std::string character = nameCharacter(utf8, at, &length);
        std::string one, oneBack;
        utf8ToCp932(utf8.substr(at, length), one);
        cp932ToUtf8(one, oneBack);
        if (oneBack != utf8.substr(at, length)) {
            return "the name holds " + character + ", which code page 932 reads back as " +
                   nameCharacter(oneBack, 0) + ", so the player would look for another name";
        }
    }
    // Reached when each character survives alone but the whole name does not.
    return "the name does not read back the same from code page 932";
}

std::string fileUnderAnotherSpelling(const std::string& cataloguePath) {
    std::string utf8;
    if (cataloguePath.empty() || cp932ToUtf8(cataloguePath, utf8) >= 0) return std::string();
    std::string path = utf8[0] == '/' ? "/" : "";
    bool respelt = false;
    // For "a/b", at goes 0, 2, 4 and the loop ends past the size of 3; empty parts from doubled or
    // trailing slashes are skipped.
    for (std::size_t at = 0; at <= utf8.size();) {
        std::size_t slash = utf8.find('/', at);
        if (slash == std::string::npos) slash = utf8.size();
        const std::string name = utf8.substr(at, slash - at);
        at = slash + 1;
        if (name.empty()) continue;
        struct stat st {};
        // An exact name wins over a respelt one, and lstat accepts a link even if its target is
        // gone.
        if (::lstat(joined(path, name).c_str(), &st) == 0) {
            path = joined(path, name);
            continue;
        }
        const std::string entry = entrySpeltAs(path, name);
        if (entry.empty()) return std::string();
        path = joined(path, entry);
        respelt = true;
    }
    return respelt ? path : std::string();
}
