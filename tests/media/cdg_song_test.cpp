// CD+G songs in the engine alone: what a catalogue path names, the zip refusals (each
// archive written by libzip here, some then damaged byte by byte), the probe's length
// and pictures, the loudness measured on the sound.
#include "media/cdg_song.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/loudness.h"
#include "media/media_demux.h"
#include "media/media_log.h"
#include "media/song_zip.h"
#include "media/video_probe.h"
#include "support/cdg_songs.h"
#include "support/many_members_zip.h"

namespace {

namespace fs = std::filesystem;
using namespace cdg_songs;

// The engine's log lines, kept while a test runs.
std::mutex logMutex;
std::vector<std::string> logLines;
void keepLine(LogLevel, const char* line) {
    std::lock_guard<std::mutex> lock(logMutex);
    logLines.emplace_back(line);
}
// A line holding both parts.
bool logged(const std::string& part, const std::string& other) {
    std::lock_guard<std::mutex> lock(logMutex);
    for (const std::string& l : logLines) {
        if (l.find(part) != std::string::npos && l.find(other) != std::string::npos) return true;
    }
    return false;
}

class CdgSongEngine : public ::testing::Test {
protected:
    void SetUp() override {
        setMediaLogSink(&keepLine);
        std::lock_guard<std::mutex> lock(logMutex);
        logLines.clear();
    }
    void TearDown() override { setMediaLogSink(nullptr); }
};

void touch(const fs::path& p) {
    std::ofstream(p, std::ios::binary) << "x";
}

TEST_F(CdgSongEngine, WhatACataloguePathNames) {
    const fs::path d = dir() / "names";
    fs::remove_all(d);
    fs::create_directories(d);
    for (const char* f :
         {"a.cdg", "a.MP3", "b.Mp3", "b.CdG", "c.mp3", "d.cdg", "e.cdg", "e.ogg", "e.mp3", "f.wav"}) {
        touch(d / f);
    }
    struct Case {
        const char* name;
        SongFileKind kind;
        const char* graphics;
        const char* sound;
    };
    const Case cases[] = {
        {"a.cdg", SongFileKind::CdgPair, "a.cdg", "a.MP3"},  // its sound in another letter case
        {"b.Mp3", SongFileKind::CdgPair, "b.CdG", "b.Mp3"},  // named by the sound
        {"c.mp3", SongFileKind::Plain, "", ""},              // sound alone: plays as it stands
        {"d.cdg", SongFileKind::CdgPair, "d.cdg", ""},       // graphics without sound
        {"e.cdg", SongFileKind::CdgPair, "e.cdg", "e.mp3"},  // mp3 before ogg
        {"f.wav", SongFileKind::Plain, "", ""},
        {"g.ZIP", SongFileKind::CdgZip, "", ""},  // a zip, whatever it holds
        {"h.mp4", SongFileKind::Plain, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SongFiles got = songFilesAt((d / c.name).string());
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.graphics, *c.graphics ? (d / c.graphics).string() : "");
        EXPECT_EQ(got.sound, *c.sound ? (d / c.sound).string() : "");
    }
}

// A .cdg by the sound file's name counts only when it is a regular file (links
// followed): anything else by that name is passed over, found by stat alone (a FIFO is
// never opened), and the sound plays by itself.
TEST_F(CdgSongEngine, OnlyARegularCdgBesideASoundFileMakesAPair) {
    const fs::path d = dir() / "beside";
    fs::remove_all(d);
    fs::create_directories(d);
    touch(d / "real.cdg");
    fs::create_symlink(d / "nowhere.cdg", d / "dangling.cdg");
    fs::create_directory(d / "folder.cdg");
    ASSERT_EQ(::mkfifo((d / "fifo.cdg").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((d / "upper.CDG").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", d / "device.cdg");
    fs::create_symlink(d / "real.cdg", d / "linked.cdg");
    struct Case {
        const char* sound;
        SongFileKind kind;
        const char* passedOver;  // the name passed over; "" for none
        const char* reason;
    };
    const Case cases[] = {
        {"dangling.mp3", SongFileKind::Plain, "dangling.cdg", "it is a symbolic link to nothing"},
        {"folder.mp3", SongFileKind::Plain, "folder.cdg", "it is a directory"},
        {"fifo.mp3", SongFileKind::Plain, "fifo.cdg", "it is a FIFO"},
        {"upper.mp3", SongFileKind::Plain, "upper.CDG", "it is a FIFO"},  // found by listing the folder
        {"device.mp3", SongFileKind::Plain, "device.cdg", "it is a device"},
        {"linked.mp3", SongFileKind::CdgPair, "", ""},  // a link to a regular .cdg is one
        {"real.mp3", SongFileKind::CdgPair, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sound);
        fs::copy_file(sound(), d / c.sound);
        const SongFiles got = songFilesAt((d / c.sound).string());
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.passedOverGraphics, *c.passedOver ? (d / c.passedOver).string() : "");
        if (*c.passedOver) {
            EXPECT_EQ(notRegularFileReason(got.passedOverGraphics), c.reason);
            // The player opens it as sound alone: no picture, its sound decodes.
            const VideoFacts facts = probeVideo((d / c.sound).c_str());
            EXPECT_TRUE(facts.opened);
            EXPECT_FALSE(facts.hasPictureStream);
            EXPECT_TRUE(facts.soundDecoded);
            EXPECT_GT(facts.length100ns, 0);
        }
    }

    // A .cdg's sound is looked for the same way: a FIFO .mp3 gives way to the .ogg.
    ASSERT_EQ(::mkfifo((d / "real.mp3.tmp").c_str(), 0600), 0);
    fs::rename(d / "real.mp3.tmp", d / "real.mp3");
    touch(d / "real.ogg");
    EXPECT_EQ(songFilesAt((d / "real.cdg").string()).sound, (d / "real.ogg").string());
}

// Sets the compression method of every member, in its local and its central header.
void setMethod(std::vector<uint8_t>& zip, uint16_t method) {
    for (size_t i = 0; i + 12 < zip.size(); i++) {
        if (zip[i] != 'P' || zip[i + 1] != 'K') continue;
        size_t at = 0;
        if (zip[i + 2] == 3 && zip[i + 3] == 4) at = i + 8;
        if (zip[i + 2] == 1 && zip[i + 3] == 2) at = i + 10;
        if (at) {
            zip[at] = static_cast<uint8_t>(method & 0xff);
            zip[at + 1] = static_cast<uint8_t>(method >> 8);
        }
    }
}

struct Refusal {
    const char* name;
    std::vector<ZipMember> members;
    void (*damage)(std::vector<uint8_t>&);
    const char* reason;  // a part of the log line and of the checker's reason
};

TEST_F(CdgSongEngine, EachUnusableZipIsRefusedWithItsReason) {
    const std::vector<uint8_t> cdg = graphics().bytes();
    const std::vector<uint8_t> mp3 = readFileBytes<uint8_t>(sound());
    ASSERT_FALSE(mp3.empty());
    const std::vector<Refusal> cases = {
        {"Deflate64",
         {{"a.cdg", cdg, ZIP_CM_STORE}, {"a.mp3", mp3, ZIP_CM_STORE}},
         [](std::vector<uint8_t>& z) { setMethod(z, 9); },
         "method other than stored or deflated"},
        {"Encrypted",
         {{"a.cdg", cdg, ZIP_CM_DEFLATE, "secret"}, {"a.mp3", mp3}},
         nullptr,
         "a.cdg is encrypted"},
        {"NoGraphics", {{"a.mp3", mp3}, {"a.txt", {'x'}}}, nullptr, "no .cdg file"},
        {"TwoGraphics", {{"a.cdg", cdg}, {"b.CDG", cdg}, {"a.mp3", mp3}}, nullptr, "more than one .cdg"},
        {"NoSound", {{"a.cdg", cdg}, {"a.txt", {'x'}}}, nullptr, "no sound file"},
        {"TwoSoundsNeitherNamedAsTheGraphics",
         {{"a.cdg", cdg}, {"b.mp3", mp3}, {"c.ogg", mp3}},
         nullptr,
         "several sound files"},
        // A zip bomb: 201 MB of zeros deflate into a few hundred kilobytes.
        {"MemberOver200MB",
         {{"a.cdg", cdg}, {"a.mp3", std::vector<uint8_t>(201u << 20, 0)}},
         nullptr,
         "larger than 200 MB uncompressed"},
        {"DamagedData",
         {{"a.cdg", cdg}, {"a.mp3", mp3, ZIP_CM_STORE}},
         [](std::vector<uint8_t>& z) { z[z.size() / 2] ^= 0x55; },
         "a.mp3 is damaged"},
        {"CutShort",
         {{"a.cdg", cdg}, {"a.mp3", mp3}},
         [](std::vector<uint8_t>& z) { z.resize(z.size() / 2); },
         "not a zip archive or it is damaged"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir() / "refused" / (std::string(c.name) + ".zip");
        fs::create_directories(path.parent_path());
        ASSERT_TRUE(writeZip(path, c.members));
        std::vector<uint8_t> bytes = readFileBytes<uint8_t>(path);
        if (c.damage) {
            c.damage(bytes);
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
        ZipSong song;
        const std::string why = takeZipSong(bytes.data(), bytes.size(), song);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_TRUE(song.graphics.empty() && song.sound.empty());

        // The player's open ends with a log line saying why; the checker gives the same reason.
        IoGuard guard;
        OpenedMedia m;
        EXPECT_FALSE(openMedia(path.c_str(), true, 1, guard, m));
        EXPECT_TRUE(logged(std::string("the zip cannot be used, "), c.reason)) << path;
        EXPECT_NE(cdgSongRefusal(path.string(), guard).find(c.reason), std::string::npos);
        fs::remove(path);
    }
}

// The byte offset of the archive's end-of-central-directory record (its last 22 bytes:
// the archives here have no comment).
size_t endRecordAt(const std::vector<uint8_t>& zip) {
    return zip.size() - 22;
}

struct Crowd {
    const char* name;
    uint64_t empty;  // empty members after the .cdg and the .mp3
    void (*damage)(std::vector<uint8_t>&);
    const char* reason;  // empty: the song plays
};

// A zip of many members is refused from its directory's count before libzip builds an
// entry for any of them, with the count in the reason.
TEST_F(CdgSongEngine, AZipOfTooManyMembersIsRefusedBeforeAnyIsBuilt) {
    const std::vector<many_members_zip::Member> song = {{"a.cdg", graphics().bytes()},
                                                        {"a.mp3", readFileBytes<uint8_t>(sound())}};
    ASSERT_FALSE(song[1].bytes.empty());
    const std::vector<Crowd> cases = {
        {"AtTheLimit", kMaxZipMembers - 2, nullptr, ""},
        {"OneOver", kMaxZipMembers - 1, nullptr,
         "it holds 301 members, more than the 300 a song's zip may hold"},
        // Past 65535 members only the zip64 record holds the count.
        {"Zip64", 70000, nullptr, "it holds 70002 members, more than the 300 a song's zip may hold"},
        // A 16-bit count that wrapped round (as some tools write past 65535) says 2: the
        // directory's own entries are counted.
        {"CountSaysTwo", 400,
         [](std::vector<uint8_t>& z) {
             const size_t end = endRecordAt(z);
             z[end + 8] = z[end + 10] = 2;
             z[end + 9] = z[end + 11] = 0;
         },
         "it holds more than the 300 members a song's zip may hold"},
    };
    for (const Crowd& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir() / "crowded" / (std::string(c.name) + ".zip");
        fs::create_directories(path.parent_path());
        ASSERT_TRUE(many_members_zip::write(path, song, c.empty));
        std::vector<uint8_t> bytes = readFileBytes<uint8_t>(path);
        if (c.damage) {
            c.damage(bytes);
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
        ZipSong taken;
        EXPECT_EQ(takeZipSong(bytes.data(), bytes.size(), taken), c.reason);
        IoGuard guard;
        OpenedMedia m;
        EXPECT_EQ(openMedia(path.c_str(), true, 1, guard, m), !*c.reason);
        if (!*c.reason) {
            EXPECT_EQ(taken.sound, song[1].bytes);
            continue;
        }
        ZipSong fromFile;
        EXPECT_EQ(takeZipSongAt(path, guard, fromFile), c.reason);
        EXPECT_TRUE(fromFile.graphics.empty() && fromFile.sound.empty());
        EXPECT_TRUE(logged("the zip cannot be used, ", c.reason)) << path;
        EXPECT_EQ(cdgSongRefusal(path.string(), guard), std::string("the zip cannot be used: ") + c.reason);
        fs::remove(path);
    }
}

// The open and the loudness meter of one song share its zip: it is read and its members
// taken out once, by whichever asks first, and both read the same bytes.
TEST_F(CdgSongEngine, TheReadersOfOneSongShareItsZip) {
    const std::vector<Song> all = songs();
    ASSERT_FALSE(all.empty());
    const std::string zipped = (dir() / "deflated.ZIP").string();
    SharedZipSong zip;
    std::vector<std::shared_ptr<const ZipSong>> taken(4);
    std::vector<std::thread> readers;
    for (auto& t : taken) {
        readers.emplace_back([&zip, &zipped, &t] {
            IoGuard guard;
            EXPECT_EQ(zip.take(zipped, guard, t), "");
        });
    }
    for (std::thread& r : readers) r.join();
    for (const auto& t : taken) {
        ASSERT_TRUE(t);
        EXPECT_EQ(t.get(), taken[0].get());
    }
    // Opened through the share, the sound and the graphics are read from those bytes.
    IoGuard guard;
    OpenedMedia m;
    ASSERT_TRUE(openMedia(zipped.c_str(), true, 1, guard, m, &zip));
    ASSERT_TRUE(m.memory && m.picture && m.picture->memory);
    EXPECT_EQ(m.memory->bytes.get(), &taken[0]->sound);
    EXPECT_EQ(m.picture->memory->bytes.get(), &taken[0]->graphics);
    const LoudnessFacts own = measureLoudness(zipped.c_str());
    const LoudnessFacts shared = measureLoudness(zipped.c_str(), &zip);
    EXPECT_TRUE(shared.measured);
    EXPECT_DOUBLE_EQ(shared.integratedLufs, own.integratedLufs);

    // A read ended by its reader's release is no answer: the next reader reads the zip itself.
    SharedZipSong fresh;
    IoGuard released;
    released.abort.store(true);
    std::shared_ptr<const ZipSong> none;
    EXPECT_EQ(fresh.take(zipped, released, none), "its read was given up");
    EXPECT_FALSE(none);
    std::shared_ptr<const ZipSong> later;
    EXPECT_EQ(fresh.take(zipped, guard, later), "");
    ASSERT_TRUE(later);
    EXPECT_EQ(later->sound, taken[0]->sound);
    // A refusal is shared as well: the archive is not read again, even when it changed since.
    const fs::path silent = dir() / "shared" / "silent.zip";
    fs::create_directories(silent.parent_path());
    ASSERT_TRUE(writeZip(silent, {{"a.cdg", graphics().bytes()}}));
    SharedZipSong refused;
    std::shared_ptr<const ZipSong> first, second;
    EXPECT_EQ(refused.take(silent, guard, first), "it holds no sound file (mp3, ogg, wav, flac or m4a)");
    fs::copy_file(zipped, silent, fs::copy_options::overwrite_existing);
    EXPECT_EQ(refused.take(silent, guard, second), "it holds no sound file (mp3, ogg, wav, flac or m4a)");
    EXPECT_FALSE(first || second);
}

TEST_F(CdgSongEngine, AGoodZipIsTakenWithItsMembersWhole) {
    const std::vector<uint8_t> cdg = graphics().bytes();
    const std::vector<uint8_t> mp3 = readFileBytes<uint8_t>(sound());
    const fs::path path = dir() / "good-two-sounds.zip";
    // Of two sound files the one named as the graphics is the song's.
    ASSERT_TRUE(writeZip(path, {{"x/Song.cdg", cdg}, {"x/other.ogg", {'o'}}, {"x/SONG.mp3", mp3}}));
    const std::vector<uint8_t> bytes = readFileBytes<uint8_t>(path);
    ZipSong song;
    EXPECT_EQ(takeZipSong(bytes.data(), bytes.size(), song), "");
    EXPECT_EQ(song.graphicsName, "x/Song.cdg");
    EXPECT_EQ(song.soundName, "x/SONG.mp3");
    EXPECT_EQ(song.graphics, cdg);
    EXPECT_EQ(song.sound, mp3);
}

// The probe sees what the player plays: the graphics' pictures, the sound's length.
TEST_F(CdgSongEngine, ProbeGivesTheSoundsLengthAndTheGraphicsPictures) {
    const std::vector<Song> all = songs();
    ASSERT_FALSE(all.empty());
    IoGuard guard;
    OpenedMedia tone;
    ASSERT_TRUE(openMedia(sound().c_str(), true, 1, guard, tone));
    for (const Song& s : all) {
        SCOPED_TRACE(s.name);
        const VideoFacts f = probeVideo(s.path.c_str());
        EXPECT_TRUE(f.opened);
        EXPECT_EQ(f.length100ns, tone.length100ns);
        EXPECT_TRUE(f.hasPictureStream && f.pictureDecoded && f.hasSoundStream && f.soundDecoded);
        EXPECT_EQ(f.width, 300);
        EXPECT_EQ(f.height, 216);
        EXPECT_EQ(cdgSongRefusal(s.path, guard), "");
    }
    const fs::path lone = dir() / "lone-probe" / "Alone.CDG";
    fs::create_directories(lone.parent_path());
    ASSERT_TRUE(graphics().write(lone));
    EXPECT_FALSE(probeVideo(lone.c_str()).opened);
    EXPECT_NE(cdgSongRefusal(lone.string(), guard).find("no sound file"), std::string::npos);
}

TEST_F(CdgSongEngine, LoudnessIsTheSoundsOwn) {
    const std::vector<Song> all = songs();
    ASSERT_FALSE(all.empty());
    const LoudnessFacts tone = measureLoudness(sound().c_str());
    ASSERT_TRUE(tone.measured);
    for (const Song& s : all) {
        SCOPED_TRACE(s.name);
        const LoudnessFacts f = measureLoudness(s.path.c_str());
        EXPECT_TRUE(f.measured);
        EXPECT_DOUBLE_EQ(f.integratedLufs, tone.integratedLufs);
        EXPECT_NEAR(f.seconds, tone.seconds, 0.001);
    }
}

}  // namespace
