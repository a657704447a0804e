// The singer's key in semitones (0 the original): chosen with the song in the number
// entry, carried with it through the reservation slots, and moved while it plays.
#pragma once

constexpr int kSoundKeyLowest = -6;
constexpr int kSoundKeyHighest = 6;

// The key one press of Up (+1) or Down (-1) leaves, held within ♭6 .. ♯6.
int steppedKey(int key, int step);

// The key mark ("♯2", "♭1", "原曲" for 0) and the key's line ("キー ♯2", "キー 原曲"),
// as CP932 into out.
void formatKeyMark(int key, char* out, int size);
void formatKeyText(int key, char* out, int size);
