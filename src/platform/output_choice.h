// Which of the sound outputs the system lists the venue's SoundDevice names, kept
// apart from SDL so the rule can be tried on any list of names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The first output whose name holds namePart, ASCII letters compared in either case
// ("hdmi" finds "HDA Intel PCH, HDMI 0"): a venue types the name as it reads it, not
// as the driver spells it. Bytes beyond ASCII (UTF-8) are compared as they are.
// -1 when namePart is empty or no name holds it.
int outputMatching(const std::vector<std::string>& outputs, std::string_view namePart);

// The outputs for the log: "1 \"HDMI 0\", 2 \"Analog Stereo\"", or "none".
std::string outputList(const std::vector<std::string>& outputs);
