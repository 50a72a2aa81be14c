#pragma once
// Texts of the language file "KylMgrAssistant.xml", the language chosen from the system
// locale (or the machine-wide brand file) and the UI font that goes with that language.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pugi {
class xml_document;
}

// A font as the windows will build it: plain values, no toolkit types.
struct KYLFONTDESC {
    std::string faceName;  // UTF-8
    int height = -12;      // character height 12 pixels
    int weight = 500;
    int charSet = 1;  // 1 = default, 128 = Shift-JIS, 134 = GB2312
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int pitchAndFamily = 0x32;  // modern family, variable pitch
};

// One extra language declared by the "IDS_NEW_LANGUAGE" element of the file.
struct KYLNEWLANGUAGE {
    std::string name;  // at most 15 characters
    int primaryId = 0;
    int subId = 0;         // 0 = any sub-language
    std::string xmlId;     // language code, at most 5 characters
    std::string fontFace;  // at most 15 characters
    bool rightToLeft = false;
};

// Loads the language file once; lookups are safe from any thread.
class CLanguage {
public:
    static constexpr int kUnknownLanguage = -1;
    static constexpr size_t kMaxNewLanguages = 40;

    // Language from the system locale, brand file in the system settings folder.
    CLanguage();
    // Language from a Windows language id; brand file "VIDOZUVAZ.INI" in systemSettingsFolder
    // (a folder path ending in "/").
    CLanguage(uint16_t langId, const std::string& systemSettingsFolder);
    ~CLanguage();
    CLanguage(const CLanguage&) = delete;
    CLanguage& operator=(const CLanguage&) = delete;

    // True once a file has loaded (a second call keeps the first file). False when the file
    // is missing or does not parse.
    bool Load(const std::string& path);
    bool IsLoaded() const;

    // Text of key in the current language, else its English text, else "".
    std::string GetString(const std::string& key) const;

    bool IsRightToLeft() const;
    bool IsUnknownLanguage() const;
    // Row of the known-language table the system language fell on; kUnknownLanguage if none.
    int GetSystemLanguageIndex() const;
    std::string GetSystemLanguageCode() const;
    // Code whose texts GetString returns ("EN" until a load chooses otherwise).
    std::string GetLanguageCode() const;
    // The language's UI font; "Arial" when none was built for the language.
    KYLFONTDESC GetFont() const;
    std::vector<KYLNEWLANGUAGE> GetNewLanguages() const;

    // Font the table gives for a language code.
    static KYLFONTDESC FontForCode(const std::string& code);

private:
    void ChooseSystemLanguage(uint16_t langId);
    void ReadNewLanguages();
    void ApplyBrandFile();

    const std::string m_brandFile;  // set at construction, read-only afterwards
    uint16_t m_systemLangId = 0;    // set at construction, read-only afterwards

    // Everything below is written by Load (once, before other threads use the object) and
    // read by lookups; m_lock guards it all the same.
    mutable std::mutex m_lock;
    int m_systemIndex = kUnknownLanguage;
    std::string m_systemCode = "EN";
    bool m_unknown = true;
    std::vector<KYLNEWLANGUAGE> m_newLanguages;
    std::unique_ptr<pugi::xml_document> m_doc;
    bool m_loaded = false;
    bool m_hasFont = false;
    mutable KYLFONTDESC m_font;
    mutable bool m_fontMade = false;
    std::string m_code = "EN";
    bool m_rightToLeft = false;
};

// The process-wide language object. Start-up installs it after a successful Load; that
// also copies its right-to-left flag and its "AFX_IDS_APP_TITLE" text into the
// process-wide values below. nullptr removes it and resets those values.
void SetAppLanguage(std::shared_ptr<CLanguage> language);
std::shared_ptr<CLanguage> GetAppLanguage();

// Text of key in the process-wide language; "??" when no language object is installed,
// "" when the key is missing (callers then show their own English text).
std::string GetLanguageString(const std::string& key);

bool IsAppRightToLeft();
std::string GetAppTitle();
