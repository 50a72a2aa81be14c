#pragma once
// The live-view child's words from the program's language file, read from the data folder it
// is given in the language the program chose by the same rules (the same environment and
// brand file).
#include <QString>
#include <string>

// Loads dataFolder + "KylMgrAssistant.xml" as the process-wide language; false when it cannot
// be read (every text then shows in English).
bool LoadLumboxLanguage(const std::string& dataFolder);
// The text of key in that language; english when the file has none for it.
QString LumboxText(const char* key, const char* english);
