// The break music's tracks: the sound files under one folder (bgm/ beside data/ and
// image/), its folders included, and the order they play in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

// The folder the player takes its break music from.
constexpr const char* kBreakMusicFolder = "bgm";
// A venue's folder holds a few hundred tracks; past this many the rest are left out,
// so a runaway folder never fills memory.
constexpr std::size_t kMaxBreakTracks = 100000;

// Whether a file of this name is one the break music plays (mp3, m4a, aac, ogg,
// opus, flac, wav, in any case).
bool isBreakTrackName(const std::string& name);

// Every such file under folder, in name order, folders (also those reached through a
// link) followed once each. Names are the bytes on disk (UTF-8 or code page 932), as
// they are opened. An absent or unreadable folder lists nothing. It reads the disk:
// call it off the frame loop's thread.
std::vector<std::string> listBreakTracks(const char* folder, std::size_t limit = kMaxBreakTracks);

// Shuffled rounds: each of count tracks once, in a new order each round, and never the
// same track twice in a row across rounds (when there are two or more).
class TrackShuffle {
public:
    TrackShuffle(std::size_t count, std::uint32_t seed);
    std::size_t next();

private:
    void shuffleRound();
    std::vector<std::size_t> order_;
    std::size_t at_ = 0;
    std::mt19937 random_;
};
