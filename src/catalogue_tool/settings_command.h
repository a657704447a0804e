// "melorica-catalogue settings": data/config.csv printed in UTF-8, and
// "settings set NAME VALUE" writing one setting (run in the venue folder).
#pragma once

// argv[1] is "settings". Status 0 when all went well, 1 when the checker finds a
// problem in the file or refuses the value (nothing written then), 2 when it cannot
// run (no file, a bad command line, a failed write).
int runSettingsCommand(int argc, char** argv);
