// What a sound track calls itself: the name a venue reads when V moves to it.
#pragma once

#include <string>

struct AVStream;

// The stream's own title ("オフボーカル", "Instrumental"), else its language ("jpn"),
// as the file's metadata gives them in UTF-8; "" when it gives neither (the language
// "und", undetermined, counts as none).
std::string soundTrackTitle(const AVStream* st);
