/*
 * Installs the language file as the application's language and looks texts up in it for Qt.
 */
#include "tools/lumbox/LumboxText.h"

#include "language/Language.h"
#include "platform/DebugLog.h"

bool LoadLumboxLanguage(const std::string& dataFolder) {
    const std::string path = dataFolder + "KylMgrAssistant.xml";
    auto language = std::make_shared<CLanguage>();
    if (!language->Load(path)) {
        KYL_LOG("Lumbox: language file %s not read; texts in English", path.c_str());
        return false;
    }
    SetAppLanguage(std::move(language));
    return true;
}

QString LumboxText(const char* key, const char* english) {
    if (!GetAppLanguage()) return QString::fromUtf8(english);
    const std::string text = GetLanguageString(key);
    // An empty string counts as a missing text, so a label falls back to English rather than
    // showing blank.
    return QString::fromUtf8(text.empty() ? english : text.c_str());
}
