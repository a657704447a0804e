/*
 * Loads a zip archive into memory and unpacks one .cdg and its matching sound from it.
 * readArchiveFile fills a byte buffer from disk, and takeZipSong opens such a buffer through
 * libzip, sorts the members by name, settles on one pair, checks both and only then decompresses
 * them. Failures come back as text that reads on from the archive's name ("it is ..."), and an
 * empty string means success.
 */
#include "media/song_zip.h"

#include "media/media_demux.h"
#include "media/media_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace {

// The archive is read in pieces this big, so an abort is seen between them.
constexpr size_t kReadPieceBytes = 1024 * 1024;

// zip_discard closes the archive without writing anything back. The overloads let one deleter
// serve both handle types.
struct ZipDeleter {
    void operator()(zip_t* z) const { zip_discard(z); }
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDeleter>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipDeleter>;

struct Member {
    zip_uint64_t index = 0;
    std::string name;
    zip_stat_t st{};
};

// Why a member cannot be read, "" when it can.
std::string memberRefusal(const Member& m, int64_t maxBytes) {
    if (m.st.encryption_method != ZIP_EM_NONE) return "the member " + m.name + " is encrypted";
    if (m.st.comp_method != ZIP_CM_STORE && m.st.comp_method != ZIP_CM_DEFLATE) {
        return "the member " + m.name + " is compressed by a method other than stored or deflated";
    }
    // Tested before readMember sizes its buffer from the same field, so the limit also bounds the
    // allocation. A member of exactly maxBytes passes.
    if (m.st.size > static_cast<zip_uint64_t>(maxBytes)) {
        return "the member " + m.name + " is larger than " + std::to_string(maxBytes / (1024 * 1024)) +
               " MB uncompressed";
    }
    return std::string();
}

std::string readMember(zip_t* z, const Member& m, std::vector<uint8_t>& out) {
    ZipFilePtr f(zip_fopen_index(z, m.index, 0));
    if (!f) return "the member " + m.name + " cannot be opened: " + zip_strerror(z);
    out.resize(m.st.size);
    zip_uint64_t got = 0;
    // zip_fread may return less than asked, so reading goes on until the stated size is reached.
    // An end or an error stops it early: a member stated as 10 bytes that yields 7 leaves got at 7
    // and is reported as damaged below.
    while (got < m.st.size) {
        const zip_int64_t n = zip_fread(f.get(), out.data() + got, m.st.size - got);
        if (n <= 0) break;
        got += static_cast<zip_uint64_t>(n);
    }
    // One byte more must not come: the member is exactly as long as its header says.
    uint8_t extra = 0;
    // Comparing with 0 also catches -1, an error libzip finds only at the end of the data.
    if (got != m.st.size || zip_fread(f.get(), &extra, 1) != 0) {
        out.clear();
        return "the member " + m.name + " is damaged";
    }
    return std::string();
}

// Of several sound files, the one named as the .cdg.
const Member* chooseSound(const std::vector<Member>& sounds, const std::string& graphicsName) {
    // A lone sound file is taken whatever its name.
    if (sounds.size() == 1) return &sounds[0];
    // Only the extension is cut, so folders count: "disc/Song.cdg" matches "disc/SONG.mp3" but not
    // "Song.mp3".
    const std::string stem = graphicsName.substr(0, graphicsName.rfind('.'));
    const Member* chosen = nullptr;
    for (const Member& s : sounds) {
        const std::string soundStem = s.name.substr(0, s.name.rfind('.'));
        if (soundStem.size() == stem.size() && strncasecmp(soundStem.c_str(), stem.c_str(), stem.size()) == 0) {
            // Two matches, such as Song.mp3 and Song.ogg, are ambiguous and give null, just as no
            // match does.
            if (chosen) return nullptr;
            chosen = &s;
        }
    }
    return chosen;
}

}  // namespace

std::string takeZipSong(const uint8_t* archive, size_t size, ZipSong& song, int64_t maxMemberBytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It stays the caller's and must remain valid until
    // z is closed on return.
    zip_source_t* source = zip_source_buffer_create(archive, size, 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return "it cannot be read (out of memory)";
    }
    ZipPtr z(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!z) {
        // The archive takes over the source only when opening succeeds; after a failure it must be
        // freed here.
        zip_source_free(source);
        const std::string why = std::string("it is not a zip archive or it is damaged (") + zip_error_strerror(&error) + ")";
        zip_error_fini(&error);
        return why;
    }
    zip_error_fini(&error);

    std::vector<Member> graphics;
    std::vector<Member> sounds;
    const zip_int64_t count = zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < count; i++) {
        Member m;
        m.index = static_cast<zip_uint64_t>(i);
        // libzip marks the fields it filled in `valid`; the name and size are relied on below, so
        // a member lacking either fails the whole archive.
        if (zip_stat_index(z.get(), m.index, 0, &m.st) != 0 || !(m.st.valid & ZIP_STAT_NAME) ||
            !(m.st.valid & ZIP_STAT_SIZE)) {
            return "it is damaged (a member cannot be read)";
        }
        m.name = m.st.name;
        if (!m.name.empty() && m.name.back() == '/') continue;  // a folder
        if (isCdgName(m.name)) graphics.push_back(m);
        else if (isCdgSoundName(m.name)) sounds.push_back(m);
    }
    if (graphics.empty()) return "it holds no .cdg file";
    if (graphics.size() > 1) return "it holds more than one .cdg file";
    if (sounds.empty()) return "it holds no sound file (mp3, ogg, wav, flac or m4a)";
    const Member* sound = chooseSound(sounds, graphics[0].name);
    if (!sound) return "it holds several sound files and none is named as its .cdg";

    // Both members are checked before either is decompressed, so an unusable sound is refused
    // before the graphics are unpacked.
    for (const Member* m : {static_cast<const Member*>(&graphics[0]), sound}) {
        const std::string why = memberRefusal(*m, maxMemberBytes);
        if (!why.empty()) return why;
    }
    std::string why = readMember(z.get(), graphics[0], song.graphics);
    if (why.empty()) why = readMember(z.get(), *sound, song.sound);
    // A failure in either member empties both buffers, so the caller never gets half a song. The
    // names are set only after both reads succeed.
    if (!why.empty()) {
        song.graphics.clear();
        song.sound.clear();
        return why;
    }
    song.graphicsName = graphics[0].name;
    song.soundName = sound->name;
    return std::string();
}

std::string readArchiveFile(const std::string& path, IoGuard& guard, std::vector<uint8_t>& bytes) {
    int fd = -1;
    {
        BusyMark busy(guard);  // an open or a read that hangs counts as a stall
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) return "it cannot be opened";
    struct stat st {};
    std::string why;
    // Asking the open descriptor rather than the path makes sure that the file checked is the one
    // read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
    } else if (st.st_size > kMaxZipArchiveBytes) {
        why = "it is larger than " + std::to_string(kMaxZipArchiveBytes / (1024 * 1024)) + " MB";
    } else {
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < bytes.size()) {
            // Checked before each piece: a file of 2.5 MB takes at least three reads, with a
            // chance to give up ahead of each.
            if (guard.abort.load() || ioStalled(guard)) {
                why = "its read was given up";
                break;
            }
            ssize_t n = 0;
            {
                BusyMark busy(guard);
                n = ::read(fd, bytes.data() + got, std::min(kReadPieceBytes, bytes.size() - got));
            }
            // A read interrupted by a signal has moved no bytes; it is tried again after another
            // look at the abort flag.
            if (n < 0 && errno == EINTR) continue;
            // 0 here means the file has become shorter than fstat said, as the loop ends by itself
            // once the buffer is full.
            if (n <= 0) {
                why = "it cannot be read to its end";
                break;
            }
            got += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    if (!why.empty()) bytes.clear();
    return why;
}
