// Only local regular files are opened, by the player and by the checker's probe alike:
// URLs, FFmpeg's pseudo-protocols, playlists that point at the network, FIFOs,
// devices and directories are refused before anything is read, and a listener on
// 127.0.0.1 standing in for the network sees no connection at all. A catalogue path
// (code page 932) opens the file the system names in UTF-8, or the file renamed into
// CP932 bytes when there is none.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/media_path.h"
#include "media/video_probe.h"
#include "platform/log_lines.h"
#include "platform/process_setup.h"
#include "platform/test_media.h"
#include "platform/video_player.h"

namespace fs = std::filesystem;

namespace {

fs::path dir() {
    return testMediaDir("local-files");
}

const char* const kClipArgs =
    "-f lavfi -i color=c=red:s=64x48:r=25:d=1 -f lavfi -i sine=frequency=440:duration=1 -ac 2 "
    "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -f mpegts";

// A TCP listener on 127.0.0.1 that counts the connections it is offered; it lives
// for one test and accepts for no longer than that.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(fd_, 16) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            return;
        }
        port_ = ntohs(a.sin_port);
    }
    ~Listener() {
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }
    // Connections waiting or taken so far.
    int connections() {
        for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0;) {
            ::close(c);
            ++accepted_;
        }
        return accepted_;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    int accepted_ = 0;
};

struct Refused {
    const char* name;
    MediaPathKind kind;  // what the path rule makes of it
    std::string path;
};

std::vector<Refused> refusedPaths(int port, const fs::path& clip) {
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    // A local playlist whose entries are on the network.
    const fs::path m3u8 = dir() / "network.m3u8";
    std::ofstream(m3u8) << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
                        << "#EXTINF:1.0,\n"
                        << url << "/segment0.ts\n#EXTINF:1.0,\n"
                        << url << "/segment1.ts\n"
                        << "#EXT-X-ENDLIST\n";
    const fs::path ffconcat = dir() / "network.ffconcat";
    std::ofstream(ffconcat) << "ffconcat version 1.0\nfile " << url << "/one.mp4\n";
    const fs::path fifo = dir() / "fifo.mp4";
    if (!fs::exists(fifo)) ::mkfifo(fifo.c_str(), 0600);
    fs::create_directories(dir() / "folder.mp4");
    return {
        {"Http", MediaPathKind::Protocol, url + "/one.mp4"},
        {"Https", MediaPathKind::Protocol, "https://127.0.0.1:" + std::to_string(port) + "/one.mp4"},
        {"Rtmp", MediaPathKind::Protocol, "rtmp://127.0.0.1:" + std::to_string(port) + "/live"},
        {"Ftp", MediaPathKind::Protocol, "ftp://127.0.0.1:" + std::to_string(port) + "/one.mp4"},
        {"Pipe", MediaPathKind::Protocol, "pipe:0"},
        {"Concat", MediaPathKind::Protocol, "concat:" + clip.string() + "|" + clip.string()},
        {"Subfile", MediaPathKind::Protocol, "subfile,,start,0,end,0,,:" + clip.string()},
        {"Data", MediaPathKind::Protocol, "data:video/mp2t;base64,AAAA"},
        {"FileProtocolItself", MediaPathKind::Protocol, "file:" + clip.string()},
        {"PlaylistToTheNetwork", MediaPathKind::RegularFile, m3u8.string()},
        {"ConcatListToTheNetwork", MediaPathKind::RegularFile, ffconcat.string()},
        {"Fifo", MediaPathKind::Fifo, fifo.string()},
        {"Directory", MediaPathKind::Directory, (dir() / "folder.mp4").string()},
        {"DeviceZero", MediaPathKind::Device, "/dev/zero"},
    };
}

class LocalFilesOnly : public ::testing::Test {
protected:
    void SetUp() override {
        setUpPlatformProcess();  // the engine's lines in the platform's log, as in the player
        clip_ = dir() / "clip.ts";
        ASSERT_TRUE(makeClip(clip_, kClipArgs)) << "ffmpeg could not make " << clip_;
        ASSERT_GT(listener_.port(), 0) << "no listener on 127.0.0.1";
    }
    fs::path clip_;
    Listener listener_;
};

TEST(MediaPathRule, AColonBeforeTheFirstSlashNamesAProtocol) {
    const struct {
        const char* path;
        bool protocol;
    } cases[] = {
        {"http://127.0.0.1/a.mp4", true},
        {"pipe:0", true},
        {"concat:a.mp4|b.mp4", true},
        {"subfile,,start,0,end,9,,:a.mp4", true},
        {"a:b.mp4", true},
        {"file:a.mp4", true},
        {"video/a:b.mp4", false},
        {"/x/a:b.mp4", false},
        {"video/a.mp4", false},
        {"a.mp4", false},
        {"./a:b.mp4", false},
    };
    for (const auto& c : cases) EXPECT_EQ(namesProtocol(c.path), c.protocol) << c.path;
}

// Every refused path is refused at once (a FIFO without a writer would block an
// open for ever; the guard thread below opens its other end after 5 s so a broken
// rule fails here instead of hanging), by the player and by the probe, and nothing
// reaches the listener.
TEST_F(LocalFilesOnly, RefusedAtOnceByPlayerAndProbeAndNothingReachesTheNetwork) {
    const std::vector<Refused> cases = refusedPaths(listener_.port(), clip_);
    const fs::path fifo = dir() / "fifo.mp4";
    std::atomic<bool> done{false};
    std::thread guard([&] {
        for (int i = 0; i < 500 && !done.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (int i = 0; i < 100 && !done.load(); ++i) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classifyMediaPath(c.path.c_str()), c.kind);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(VideoPlayer::open(c.path.c_str(), nullptr), nullptr) << c.path;
        EXPECT_FALSE(probeVideo(c.path.c_str()).opened) << c.path;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 3.0) << "not refused at once";
    }
    done.store(true);
    guard.join();
    EXPECT_EQ(listener_.connections(), 0) << "a refused path reached 127.0.0.1:" << listener_.port();
}

// The rule does not refuse what it should open: a regular file whose name has a
// colon after a slash, and a symbolic link to a regular file.
TEST_F(LocalFilesOnly, RegularFilesWithColonsAndLinksToThemOpen) {
    const fs::path colon = dir() / "a:b.ts";
    const fs::path link = dir() / "link.ts";
    fs::copy_file(clip_, colon, fs::copy_options::overwrite_existing);
    fs::remove(link);
    fs::create_symlink(clip_, link);
    for (const fs::path& p : {clip_, colon, link}) {
        SCOPED_TRACE(p.string());
        EXPECT_EQ(classifyMediaPath(p.c_str()), MediaPathKind::RegularFile);
        EXPECT_NE(VideoPlayer::open(p.c_str(), nullptr), nullptr);
        EXPECT_TRUE(probeVideo(p.c_str()).opened);
    }
}

// Plays v from its start until it reports its end (or gives up after limit loops).
int playToTheEnd(VideoPlayer& v, int limit = 1000) {
    v.play();
    v.advance();
    int s = v.status();
    for (int i = 0; s == 1 && i < limit; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        v.advance();
        s = v.status();
    }
    return s;
}

// The catalogue's path is CP932 bytes; the file is named in UTF-8 (as this system
// names files), or renamed into CP932 bytes; the player and the probe take the
// catalogue's path as it is. A FIFO by the UTF-8 name is refused by the rule, not
// passed over for a file by the CP932 bytes.
TEST_F(LocalFilesOnly, CataloguePathsInCp932OpenFilesNamedInUtf8OrInCp932Bytes) {
    const fs::path names = dir() / "names";
    fs::remove_all(names);
    fs::create_directories(names);
    const std::string base = names.string() + "/";
    const struct {
        const char* what;
        std::string catalogue;  // as the row holds it
        std::string onDisk;     // the clip's name
        std::string fifo;       // a FIFO made by this name too, when given
        bool plays;
    } cases[] = {
        {"kanji named in UTF-8", base + "\x90\x56\x82\xB5\x82\xA2\x8B\xC8.ts", base + "新しい曲.ts", "",
         true},
        {"half-width katakana named in UTF-8", base + "\xB1\xB2.ts", base + "ｱｲ.ts", "", true},
        {"renamed into CP932 bytes", base + "\x8C\xC3\x82\xA2\x8B\xC8.ts",
         base + "\x8C\xC3\x82\xA2\x8B\xC8.ts", "", true},
        {"a FIFO by the UTF-8 name", base + "\x8A\xC7.ts", base + "\x8A\xC7.ts", base + "管.ts", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::copy_file(clip_, c.onDisk);
        if (!c.fifo.empty()) {
            ASSERT_EQ(::mkfifo(c.fifo.c_str(), 0600), 0);
        }
        const std::string opened = mediaPathToOpen(c.catalogue.c_str());
        EXPECT_EQ(opened, c.fifo.empty() ? c.onDisk : c.fifo);
        EXPECT_EQ(probeVideo(c.catalogue.c_str()).opened, c.plays);
        auto v = VideoPlayer::open(c.catalogue.c_str(), nullptr);
        if (!c.plays) {
            EXPECT_EQ(classifyMediaPath(opened.c_str()), MediaPathKind::Fifo);
            EXPECT_EQ(v, nullptr);
            continue;
        }
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(playToTheEnd(*v), 0) << "not played to its end";
        EXPECT_NEAR(v->positionMs(), v->length100ns() / 10000, 200);
    }
    // A path that is pure ASCII, or not CP932 text, is opened as it stands.
    for (const std::string& plain : {clip_.string(), base + "\xFF\xFF.ts"}) {
        EXPECT_EQ(mediaPathToOpen(plain.c_str()), plain);
    }
}

// Counts the readers of a FIFO while it lives: a writer's non-blocking open succeeds
// only while something has the FIFO open for reading (or waits in open for a
// writer), and that open lets a waiting reader go, so nothing stays blocked.
class FifoReaders {
public:
    explicit FifoReaders(const fs::path& fifo) : fifo_(fifo) {
        if (!fs::exists(fifo_)) ::mkfifo(fifo_.c_str(), 0600);
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    ++readers_;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~FifoReaders() {
        stop_.store(true);
        thread_.join();
    }
    int seen() const { return readers_.load(); }

private:
    fs::path fifo_;
    std::atomic<bool> stop_{false};
    std::atomic<int> readers_{0};
    std::thread thread_;
};

// Local playlists whose entries are not local regular files: a FIFO (an open of it
// would block for ever), a device (a link named like a segment to /dev/zero) and a
// URL. The player (opened at once and in the background) and the probe refuse each,
// nothing ever opens the FIFO, and nothing reaches the network. An HLS playlist's
// entries go through the local-file rule, which logs the entry it refused; an ffconcat
// list opens its entries where the rule cannot see them, so it is refused as a whole,
// even one whose entries are regular files.
TEST_F(LocalFilesOnly, PlaylistEntriesThatAreNotLocalFilesAreNeverOpened) {
    const fs::path fifo = dir() / "entry-fifo.ts";
    const fs::path zero = dir() / "zero.ts";
    fs::remove(zero);
    fs::create_symlink("/dev/zero", zero);
    const std::string url = "http://127.0.0.1:" + std::to_string(listener_.port()) + "/seg.ts";
    auto m3u8 = [](const std::string& name, const std::string& entry) {
        const fs::path p = dir() / name;
        std::ofstream(p) << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
                         << "#EXTINF:1.0,\n"
                         << entry << "\n#EXT-X-ENDLIST\n";
        return p.string();
    };
    auto ffconcat = [](const std::string& name, const std::vector<std::string>& entries) {
        const fs::path p = dir() / name;
        std::ofstream out(p);
        out << "ffconcat version 1.0\n";
        for (const std::string& e : entries) out << "file '" << e << "'\n";
        return p.string();
    };
    const std::string concatRefusal = "it is a concat list, whose entries FFmpeg opens unchecked: ";
    const struct {
        const char* name;
        std::string path;
        std::string logged;  // the log line that names the refusal
    } cases[] = {
        {"m3u8 entry is a FIFO", m3u8("fifo.m3u8", "entry-fifo.ts"), "it is a FIFO: " + fifo.string()},
        {"m3u8 entry is a device", m3u8("device.m3u8", "zero.ts"), "it is a device: " + zero.string()},
        {"m3u8 entry is a URL", m3u8("url.m3u8", url),
         "it names a URL or a protocol, not a local file: " + url},
        {"ffconcat entry is a FIFO", ffconcat("fifo.ffconcat", {"entry-fifo.ts"}), concatRefusal},
        {"ffconcat entry is a device", ffconcat("device.ffconcat", {"zero.ts"}), concatRefusal},
        {"ffconcat entry is a URL", ffconcat("url.ffconcat", {url}), concatRefusal},
        {"ffconcat of regular files", ffconcat("local.ffconcat", {"clip.ts", "clip.ts"}), concatRefusal},
    };
    FifoReaders readers(fifo);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogLines log;
        EXPECT_EQ(VideoPlayer::open(c.path.c_str(), nullptr), nullptr);
        EXPECT_FALSE(probeVideo(c.path.c_str()).opened);
        auto v = VideoPlayer::openInBackground(c.path.c_str(), nullptr);
        ASSERT_NE(v, nullptr);
        for (int i = 0; i < 2000 && v->status() == kVideoOpening; ++i) {
            v->advance();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(v->status(), -1) << "the background open did not fail";
        EXPECT_TRUE(log.contains(c.logged)) << "no line with \"" << c.logged << "\" in:\n" << log.all();
    }
    EXPECT_EQ(readers.seen(), 0) << "an entry that is a FIFO was opened";
    EXPECT_EQ(listener_.connections(), 0) << "an entry reached 127.0.0.1:" << listener_.port();
}

}  // namespace
