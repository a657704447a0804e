// What a sound track calls itself: the name a venue reads when V moves to it.
#pragma once

#include <string>
#include <string_view>

#include "common/plain_types.h"

struct AVStream;

// The stream's own title ("オフボーカル", "Instrumental"), else its language ("jpn"),
// as the file's metadata gives them in UTF-8; "" when it gives neither (the language
// "und", undetermined, counts as none).
std::string soundTrackTitle(const AVStream* st);

// A track's UTF-8 title as the screens draw it (SoundChoice::title): CP932, what it
// cannot hold a "?", a control character a space, cut at a whole character to fit out.
void soundTitleAsCp932(std::string_view utf8, char (&out)[kSoundTitleSize]);
