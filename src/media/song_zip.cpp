#include "media/song_zip.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "media/io_guard.h"
#include "media/media_path.h"

namespace {

// The archive is read in pieces this big, so an abort is seen between them.
constexpr size_t kReadPieceBytes = 1024 * 1024;

// The records at the end of a zip that say where its central directory is and how many
// members it lists. libzip builds an entry for every member before anyone can ask how
// many there are, so the count is read here, from the same records it reads.
constexpr size_t kEndRecordBytes = 22;       // "PK\5\6" ... comment length
constexpr size_t kMaxCommentBytes = 0xFFFF;  // the archive's comment after it
constexpr size_t kZip64LocatorBytes = 20;    // "PK\6\7", just before the end record
constexpr size_t kZip64EndRecordBytes = 56;  // "PK\6\6", where the locator says
constexpr size_t kDirectoryEntryBytes = 46;  // "PK\1\2" and its fixed fields, then its names
constexpr uint32_t kEndRecordMagic = 0x06054b50;
constexpr uint32_t kZip64LocatorMagic = 0x07064b50;
constexpr uint32_t kZip64EndRecordMagic = 0x06064b50;
constexpr uint32_t kDirectoryEntryMagic = 0x02014b50;
// A 16-bit count of this value says the zip64 record holds the real one.
constexpr uint16_t kZip64Count = 0xFFFF;

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t* p) {
    return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16;
}
uint64_t le64(const uint8_t* p) {
    return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32;
}

// A central directory as an end record names it.
struct Directory {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t listed = 0;  // the member count it declares
};

// The directory named by the end record at tail[at] (tail holds the archive's last bytes,
// from tailAt on); false when libzip would not take this record as the archive's end.
bool directoryOf(const std::vector<uint8_t>& tail, uint64_t tailAt, size_t at, uint64_t size,
                 const ArchiveReader& read, Directory& d) {
    const uint8_t* r = tail.data() + at;
    const uint64_t recordAt = tailAt + at;
    uint64_t endsBy = recordAt;  // the directory lies before the record that names it
    if (at >= kZip64LocatorBytes && le32(r - kZip64LocatorBytes) == kZip64LocatorMagic) {
        // libzip then reads the zip64 record the locator points at, and only that.
        const uint64_t zip64At = le64(r - kZip64LocatorBytes + 8);
        uint8_t z[kZip64EndRecordBytes];
        if (zip64At > size || size - zip64At < kZip64EndRecordBytes ||
            zip64At + kZip64EndRecordBytes > recordAt - kZip64LocatorBytes || !read(zip64At, sizeof z, z) ||
            le32(z) != kZip64EndRecordMagic) {
            return false;
        }
        d.listed = std::max(le64(z + 24), le64(z + 32));
        d.size = le64(z + 40);
        d.offset = le64(z + 48);
        endsBy = zip64At;
        for (const uint16_t count : {le16(r + 8), le16(r + 10)}) {
            if (count != kZip64Count) d.listed = std::max<uint64_t>(d.listed, count);
        }
    } else {
        d.listed = std::max(le16(r + 8), le16(r + 10));
        d.size = le32(r + 12);
        d.offset = le32(r + 16);
    }
    if (d.offset > endsBy || d.size > endsBy - d.offset) return false;
    uint8_t magic[4];
    return d.listed == 0 || (read(d.offset, sizeof magic, magic) && le32(magic) == kDirectoryEntryMagic);
}

std::string tooManyMembers(uint64_t listed, int64_t maxMembers) {
    const std::string most = std::to_string(maxMembers);
    if (listed == 0) return "it holds more than the " + most + " members a song's zip may hold";
    return "it holds " + std::to_string(listed) + " members, more than the " + most +
           " a song's zip may hold";
}

// Walks the directory's entries, at most maxMembers + 1 of them: what it declares may be
// less than it holds (libzip reads on past a 16-bit count that wrapped round).
bool directoryHoldsMore(const Directory& d, const ArchiveReader& read, int64_t maxMembers) {
    uint64_t at = d.offset;
    const uint64_t end = d.offset + d.size;
    for (int64_t entries = 0; end - at >= kDirectoryEntryBytes; entries++) {
        uint8_t e[kDirectoryEntryBytes];
        if (!read(at, sizeof e, e) || le32(e) != kDirectoryEntryMagic) return false;
        if (entries == maxMembers) return true;  // this one is one too many
        at += kDirectoryEntryBytes + le16(e + 28) + le16(e + 30) + le16(e + 32);
        if (at > end) return false;
    }
    return false;
}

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
    if (sounds.size() == 1) return &sounds[0];
    const std::string stem = graphicsName.substr(0, graphicsName.rfind('.'));
    const Member* chosen = nullptr;
    for (const Member& s : sounds) {
        const std::string soundStem = s.name.substr(0, s.name.rfind('.'));
        if (soundStem.size() == stem.size() &&
            strncasecmp(soundStem.c_str(), stem.c_str(), stem.size()) == 0) {
            if (chosen) return nullptr;
            chosen = &s;
        }
    }
    return chosen;
}

// The archive as libzip reads it from its file: a piece at a time at given offsets, each
// read under the guard, so an abort or a stalled storage ends it between pieces.
struct GuardedFile {
    int fd = -1;
    uint64_t size = 0;
    IoGuard& guard;
    uint64_t pos = 0;     // libzip's place in it
    std::string failure;  // why a read failed, once one has
    zip_error_t error{};

    GuardedFile(int file, uint64_t bytes, IoGuard& g) : fd(file), size(bytes), guard(g) {
        zip_error_init(&error);
    }
    ~GuardedFile() { zip_error_fini(&error); }
    GuardedFile(const GuardedFile&) = delete;
    GuardedFile& operator=(const GuardedFile&) = delete;

    bool read(uint64_t offset, size_t n, uint8_t* out) {
        if (offset > size || n > size - offset) return false;
        for (size_t got = 0; got < n;) {
            if (guard.abort.load() || ioStalled(guard)) {
                failure = "its read was given up";
                return false;
            }
            ssize_t r = 0;
            {
                BusyMark busy(guard);
                r = ::pread(fd, out + got, std::min(kReadPieceBytes, n - got),
                            static_cast<off_t>(offset + got));
            }
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                failure = "it cannot be read to its end";
                return false;
            }
            got += static_cast<size_t>(r);
        }
        return true;
    }
    ArchiveReader reader() {
        return [this](uint64_t offset, size_t n, uint8_t* out) { return read(offset, n, out); };
    }
};

// libzip's source over a GuardedFile: only what libzip asks for is read, and the two
// members are inflated straight into their own buffers; the archive is never held whole.
zip_int64_t guardedFileSource(void* state, void* data, zip_uint64_t len, zip_source_cmd_t command) {
    GuardedFile& f = *static_cast<GuardedFile*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            f.pos = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const uint64_t n = std::min<uint64_t>(len, f.size - std::min(f.pos, f.size));
            if (!f.read(f.pos, static_cast<size_t>(n), static_cast<uint8_t*>(data))) {
                zip_error_set(&f.error, ZIP_ER_READ, EIO);
                return -1;
            }
            f.pos += n;
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &f.error);
            if (!st) return -1;
            zip_stat_init(st);
            st->size = f.size;
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(*st);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&f.error, data, len);
        case ZIP_SOURCE_FREE:
            return 0;  // the GuardedFile is its owner's
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t to = zip_source_seek_compute_offset(f.pos, f.size, data, len, &f.error);
            if (to < 0) return -1;
            f.pos = static_cast<uint64_t>(to);
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return static_cast<zip_int64_t>(f.pos);
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                                  ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
        default:
            zip_error_set(&f.error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

// The song taken out of the archive libzip reads from source (which this frees), as
// takeZipSong describes.
std::string takeFromSource(zip_source_t* source, ZipSong& song, int64_t maxMemberBytes) {
    zip_error_t error;
    zip_error_init(&error);
    ZipPtr z(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!z) {
        zip_source_free(source);
        const std::string why =
            std::string("it is not a zip archive or it is damaged (") + zip_error_strerror(&error) + ")";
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
        if (zip_stat_index(z.get(), m.index, 0, &m.st) != 0 || !(m.st.valid & ZIP_STAT_NAME) ||
            !(m.st.valid & ZIP_STAT_SIZE)) {
            return "it is damaged (a member cannot be read)";
        }
        m.name = m.st.name;
        if (!m.name.empty() && m.name.back() == '/') continue;  // a folder
        if (isCdgName(m.name))
            graphics.push_back(m);
        else if (isCdgSoundName(m.name))
            sounds.push_back(m);
    }
    if (graphics.empty()) return "it holds no .cdg file";
    if (graphics.size() > 1) return "it holds more than one .cdg file";
    if (sounds.empty()) return "it holds no sound file (mp3, ogg, wav, flac or m4a)";
    const Member* sound = chooseSound(sounds, graphics[0].name);
    if (!sound) return "it holds several sound files and none is named as its .cdg";

    for (const Member* m : {static_cast<const Member*>(&graphics[0]), sound}) {
        const std::string why = memberRefusal(*m, maxMemberBytes);
        if (!why.empty()) return why;
    }
    std::string why = readMember(z.get(), graphics[0], song.graphics);
    if (why.empty()) why = readMember(z.get(), *sound, song.sound);
    if (!why.empty()) {
        song.graphics.clear();
        song.sound.clear();
        return why;
    }
    song.graphicsName = graphics[0].name;
    song.soundName = sound->name;
    return std::string();
}

}  // namespace

std::string zipMemberCountRefusal(uint64_t size, const ArchiveReader& read, int64_t maxMembers) {
    const uint64_t tailBytes =
        std::min<uint64_t>(size, kZip64LocatorBytes + kEndRecordBytes + kMaxCommentBytes);
    if (tailBytes < kEndRecordBytes) return std::string();
    std::vector<uint8_t> tail(tailBytes);
    const uint64_t tailAt = size - tailBytes;
    if (!read(tailAt, tail.size(), tail.data())) return std::string();
    // Every end record libzip may take is judged: it tries each one in the tail.
    for (size_t at = 0; at + kEndRecordBytes <= tail.size(); at++) {
        if (tail[at] != 'P' || le32(&tail[at]) != kEndRecordMagic) continue;
        Directory d;
        if (!directoryOf(tail, tailAt, at, size, read, d)) continue;
        if (d.listed > static_cast<uint64_t>(maxMembers)) return tooManyMembers(d.listed, maxMembers);
        if (directoryHoldsMore(d, read, maxMembers)) return tooManyMembers(0, maxMembers);
    }
    return std::string();
}

std::string takeZipSong(const uint8_t* archive, size_t size, ZipSong& song, int64_t maxMemberBytes) {
    const std::string tooMany =
        zipMemberCountRefusal(size, [archive, size](uint64_t offset, size_t n, uint8_t* out) {
            if (offset > size || n > size - offset) return false;
            std::memcpy(out, archive + offset, n);
            return true;
        });
    if (!tooMany.empty()) return tooMany;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(archive, size, 0, &error);
    zip_error_fini(&error);
    if (!source) return "it cannot be read (out of memory)";
    return takeFromSource(source, song, maxMemberBytes);
}

std::string takeZipSongAt(const std::string& path, IoGuard& guard, ZipSong& song) {
    const MediaPathKind kind = classifyMediaPath(path.c_str());
    if (kind != MediaPathKind::RegularFile) return mediaPathRefusal(kind);
    int fd = -1;
    {
        BusyMark busy(guard);  // an open that hangs counts as a stall
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) return "it cannot be opened";
    struct stat st {};
    std::string why;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
    } else if (st.st_size > kMaxZipArchiveBytes) {
        why = "it is larger than " + std::to_string(kMaxZipArchiveBytes / (1024 * 1024)) + " MB";
    } else {
        GuardedFile file(fd, static_cast<uint64_t>(st.st_size), guard);
        // A zip of too many members is refused from its last bytes and its directory.
        why = zipMemberCountRefusal(file.size, file.reader());
        if (why.empty() && file.failure.empty()) {
            zip_error_t error;
            zip_error_init(&error);
            zip_source_t* source = zip_source_function_create(&guardedFileSource, &file, &error);
            zip_error_fini(&error);
            why = source ? takeFromSource(source, song, kMaxZipMemberBytes)
                         : "it cannot be read (out of memory)";
        }
        // A read that failed or was given up says so, rather than what libzip made of it.
        if (!file.failure.empty()) {
            why = file.failure;
            song.graphics.clear();
            song.sound.clear();
        }
    }
    ::close(fd);
    return why;
}

std::string SharedZipSong::take(const std::string& path, IoGuard& guard,
                                std::shared_ptr<const ZipSong>& song) {
    // How often a waiting reader looks at its own guard.
    constexpr std::chrono::milliseconds kWaitSlice(20);
    std::unique_lock<std::mutex> lock(mutex_);
    while (taking_ && !taken_) {
        if (guard.abort.load()) return "its read was given up";
        changed_.wait_for(lock, kWaitSlice);
    }
    if (taken_) {
        song = song_;
        return why_;
    }
    taking_ = true;
    lock.unlock();
    auto fresh = std::make_shared<ZipSong>();
    const std::string why = takeZipSongAt(path, guard, *fresh);
    lock.lock();
    taking_ = false;
    if (!guard.abort.load()) {
        taken_ = true;
        why_ = why;
        if (why.empty()) song_ = fresh;
    }
    changed_.notify_all();
    if (why.empty()) song = std::move(fresh);
    return why;
}
