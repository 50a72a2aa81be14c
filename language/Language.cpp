/*
 * Chooses the interface language and looks up its texts in an XML file. The constructor picks a
 * code, font and direction from the system's language id; Load may replace them, first from
 * languages declared in the XML file and then from the brand file, which has the last word.
 * GetString finds texts by key and code, with English as the fallback. One CLanguage is shared by
 * the whole program through SetAppLanguage, which should get it after Load, since title and
 * direction are copied at that moment.
 */
#include "language/Language.h"

#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <pugixml.hpp>

#include "platform/DebugLog.h"
#include "platform/Profile.h"
#include "platform/SysInfo.h"

namespace {

// An entry's position in the table is the number GetSystemLanguageIndex returns, so inserting or
// reordering entries changes those numbers.
struct KnownLanguage {
    uint16_t primaryId;
    const char* code;
    bool rightToLeft;
};

// Chinese (0x04) is decided apart from this table: its sub-language picks the script.
constexpr KnownLanguage kKnownLanguages[] = {
    {0x01, "ARB", true},  {0x05, "CZH", false}, {0x1B, "CZH", false}, {0x06, "DAN", false},
    {0x07, "GEM", false}, {0x0A, "SPN", false}, {0x0C, "FRA", false}, {0x0D, "HEB", true},
    {0x0E, "HUN", false}, {0x10, "ITA", false}, {0x11, "JPN", false}, {0x12, "EN", false},
    {0x13, "NLD", false}, {0x15, "POL", false}, {0x16, "PTU", false}, {0x19, "RUS", false},
    {0x1A, "SRL", false}, {0x1E, "TAI", false}, {0x29, "PRS", true},
};
// Chinese takes the number after the last entry: the 19 entries use 0 to 18, so it gets 19.
constexpr int kChineseIndex = static_cast<int>(std::size(kKnownLanguages));

constexpr const char* kBrandFileName = "VIDOZUVAZ.INI";
constexpr const char* kNoOverride = "NONE";

// First UTF-8 characters of s, at most maxChars of them.
std::string CutChars(const std::string& s, size_t maxChars) {
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut never
        // splits one. With a limit of 2, a text of a two-byte, a one-byte and a two-byte character
        // is cut after 3 bytes.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (chars == maxChars) return s.substr(0, i);
            ++chars;
        }
    }
    return s;
}

// Returns the first match in file order, or a null node. A null parent has no children, so lookups
// can be chained without checking each step.
pugi::xml_node ChildElement(pugi::xml_node parent, const char* name) {
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0) return n;
    }
    return {};
}

// Walks without recursion: a file nested a million levels deep must not exhaust the stack.
void AppendText(pugi::xml_node top, std::string& out) {
    pugi::xml_node n = top.first_child();
    while (n) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) out += n.value();
        // Goes down first; the loop below climbs until a node has a next sibling. For an element
        // holding x, a child with y, and then z, the result is xyz.
        if (n.type() == pugi::node_element && n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n && n != top && !n.next_sibling()) n = n.parent();
        // Back at the top, the whole subtree has been read; going on would run into the siblings
        // of top.
        if (!n || n == top) break;
        n = n.next_sibling();
    }
}

// An element's text as the DOM gives it: every text below it, outer white space dropped.
std::string ElementText(pugi::xml_node node) {
    std::string text;
    AppendText(node, text);
    const char* ws = " \t\r\n";
    const size_t first = text.find_first_not_of(ws);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(ws) - first + 1);
}

// A missing element or a text that is not a number gives 0. Only decimal is read, so 0x29 also
// gives 0.
int ElementInt(pugi::xml_node node) {
    return static_cast<int>(std::strtol(ElementText(node).c_str(), nullptr, 10));
}

}  // namespace

CLanguage::CLanguage() : CLanguage(kyl::GetSystemDefaultLangID(), kyl::GetSystemSettingsFolder()) {}

// The brand file's path is a plain concatenation, so the folder must end with a separator. Font
// and code are usable even if Load is never called or fails.
CLanguage::CLanguage(uint16_t langId, const std::string& systemSettingsFolder)
    : m_brandFile(systemSettingsFolder + kBrandFileName),
      m_systemLangId(langId),
      m_doc(std::make_unique<pugi::xml_document>()) {
    ChooseSystemLanguage(langId);
    m_font = FontForCode(m_systemCode);
    m_hasFont = true;
}

CLanguage::~CLanguage() = default;

void CLanguage::ChooseSystemLanguage(uint16_t langId) {
    const uint16_t primary = kyl::PRIMARYLANGID(langId);
    m_unknown = false;
    m_rightToLeft = false;
    if (primary == 0x04) {
        m_systemIndex = kChineseIndex;
        const uint16_t sub = kyl::SUBLANGID(langId);
        // The sub-language sits above the low 10 bits. 0x0804 has 2 and gives SC, 0x0404 has 1 and
        // gives TC. 0x1404 lies beyond the range and gets English texts, though the index stays
        // Chinese and the language does not count as unknown.
        if (langId < 0x0400 || langId > 0x13FF)
            m_systemCode = "EN";
        else
            m_systemCode = (sub == 2 || sub == 4) ? "SC" : "TC";
        return;
    }
    for (size_t i = 0; i < std::size(kKnownLanguages); ++i) {
        if (kKnownLanguages[i].primaryId == primary) {
            m_systemIndex = static_cast<int>(i);
            m_systemCode = kKnownLanguages[i].code;
            m_rightToLeft = kKnownLanguages[i].rightToLeft;
            return;
        }
    }
    m_systemIndex = kUnknownLanguage;
    m_systemCode = "EN";
    // This mark is what lets Load look through the languages declared in the XML file.
    m_unknown = true;
}

// Fields not set here keep the defaults of KYLFONTDESC. Any code without a branch, including one
// from the brand file, gets Arial.
KYLFONTDESC CLanguage::FontForCode(const std::string& code) {
    KYLFONTDESC font;
    if (code == "SC") {
        font.faceName = "\xE5\xAE\x8B\xE4\xBD\x93";  // SimSun
        font.charSet = 134;
    } else if (code == "TC") {
        font.faceName = "\xE6\x96\xB0\xE7\xB4\xB0\xE6\x98\x8E\xE9\xAB\x94";  // PMingLiU
    } else if (code == "JPN") {
        font.faceName = "MS UI Gothic";
        font.charSet = 128;
        font.weight = 300;
    } else if (code == "TAI") {
        font.faceName = "Tahoma";
    } else {
        font.faceName = "Arial";
    }
    return font;
}

bool CLanguage::Load(const std::string& path) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Once a file is loaded, later calls succeed without looking at their path; after a failure
    // Load can be called again.
    if (m_loaded) return true;
    if (!m_doc) return false;

    // Only a regular file: the parser sizes its buffer from the file length, which a
    // folder or a device reports as nonsense.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        KYL_ERR("Failed to load(%s) : %s\n", path.c_str(), "File was not found");
        return false;
    }
    const pugi::xml_parse_result result = m_doc->load_file(path.c_str());
    if (!result || !m_doc->document_element()) {
        const char* reason = result ? "no root element" : result.description();
        KYL_ERR("Failed to load(%s) : %s\n", path.c_str(), reason);
        // Removes whatever was parsed before the error.
        m_doc->reset();
        return false;
    }

    ReadNewLanguages();
    // The system's own row wins; extra languages only fill in for languages we do not know.
    m_code = m_systemCode;
    if (m_unknown && !m_newLanguages.empty()) {
        const uint16_t primary = kyl::PRIMARYLANGID(m_systemLangId);
        const uint16_t sub = kyl::SUBLANGID(m_systemLangId);
        m_code = "EN";
        for (const KYLNEWLANGUAGE& lang : m_newLanguages) {
            // A sub-language of 0 matches every variant, and the first match wins, so an entry for
            // one variant must stand before a general one of the same primary language.
            if (lang.primaryId == primary && (lang.subId == 0 || lang.subId == sub)) {
                m_code = lang.xmlId;
                m_rightToLeft = lang.rightToLeft;
                KYLFONTDESC font;
                font.faceName = lang.fontFace;
                m_font = font;
                // A declared font without a face name counts as none built.
                m_hasFont = !font.faceName.empty();
                m_fontMade = false;
                break;
            }
        }
    }
    m_loaded = true;
    // Runs last so that the brand file overrides both the system's language and a declared one.
    ApplyBrandFile();
    return true;
}

void CLanguage::ReadNewLanguages() {
    m_newLanguages.clear();
    const pugi::xml_node decl = ChildElement(m_doc->document_element(), "IDS_NEW_LANGUAGE");
    if (!decl) return;
    char name[32];
    for (size_t i = 1; i <= kMaxNewLanguages; ++i) {
        std::snprintf(name, sizeof name, "LAN_NAME_%zu", i);
        const pugi::xml_node nameNode = ChildElement(decl, name);
        // Numbering must start at 1 and have no gaps: without LAN_NAME_2, a LAN_NAME_3 is never
        // read.
        if (!nameNode) break;
        KYLNEWLANGUAGE lang;
        lang.name = CutChars(ElementText(nameNode), 15);
        std::snprintf(name, sizeof name, "LAN_OS_PRIID_%zu", i);
        lang.primaryId = ElementInt(ChildElement(decl, name));
        std::snprintf(name, sizeof name, "LAN_OS_SUBID_%zu", i);
        lang.subId = ElementInt(ChildElement(decl, name));
        std::snprintf(name, sizeof name, "LAN_XMLID_%zu", i);
        lang.xmlId = CutChars(ElementText(ChildElement(decl, name)), 5);
        std::snprintf(name, sizeof name, "LAN_FONT_%zu", i);
        lang.fontFace = CutChars(ElementText(ChildElement(decl, name)), 15);
        std::snprintf(name, sizeof name, "LAN_RIGHTLEFT_%zu", i);
        lang.rightToLeft = ElementInt(ChildElement(decl, name)) != 0;
        m_newLanguages.push_back(std::move(lang));
    }
}

void CLanguage::ApplyBrandFile() {
    // A missing or unreadable brand file reads as the default, which means no override.
    char lang[128];
    kyl::GetPrivateProfileString("General", "Lang", kNoOverride, lang, sizeof lang, m_brandFile.c_str());
    if (std::strcmp(lang, kNoOverride) == 0) return;
    m_code = lang;
    // The font follows from the code alone, so a font declared for that language in the XML file
    // is not used here.
    m_font = FontForCode(m_code);
    m_hasFont = true;
    m_fontMade = false;
    // Direction is replaced along with the code: without this entry the layout runs left to right,
    // even on a right-to-left system.
    m_rightToLeft = kyl::GetPrivateProfileInt("General", "LangRightToLeft", 0, m_brandFile.c_str()) != 0;
}

bool CLanguage::IsLoaded() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_loaded;
}

std::string CLanguage::GetString(const std::string& key) const {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_loaded) return {};
    const pugi::xml_node entry = ChildElement(m_doc->document_element(), key.c_str());
    if (!entry) return {};
    if (const pugi::xml_node local = ChildElement(entry, m_code.c_str())) {
        std::string text = ElementText(local);
        // A text that is missing, empty or only white space falls through to the English one. An
        // unknown key gives an empty string.
        if (!text.empty()) return text;
    }
    return ElementText(ChildElement(entry, "EN"));
}

bool CLanguage::IsRightToLeft() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_rightToLeft;
}

bool CLanguage::IsUnknownLanguage() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_unknown;
}

int CLanguage::GetSystemLanguageIndex() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_systemIndex;
}

std::string CLanguage::GetSystemLanguageCode() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_systemCode;
}

std::string CLanguage::GetLanguageCode() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_code;
}

KYLFONTDESC CLanguage::GetFont() const {
    std::lock_guard<std::mutex> guard(m_lock);
    // Builds the English font on the first call when the chosen language declared none. This
    // changes members in a const method, which is why it has to happen under the lock.
    if (!m_hasFont && !m_fontMade) {
        m_font = FontForCode("EN");
        m_fontMade = true;
    }
    return m_font;
}

std::vector<KYLNEWLANGUAGE> CLanguage::GetNewLanguages() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_newLanguages;
}

namespace {

// Title and direction are copies made by SetAppLanguage; loading the language object afterwards
// does not update them.
struct AppLanguageState {
    std::mutex lock;
    std::shared_ptr<CLanguage> language;  // guarded by lock
    bool rightToLeft = false;             // guarded by lock
    std::string title;                    // guarded by lock
};

AppLanguageState& AppState() {
    // Created on first use, so it is ready even for calls made while other static objects are
    // being built.
    static AppLanguageState state;
    return state;
}

}  // namespace

void SetAppLanguage(std::shared_ptr<CLanguage> language) {
    bool rightToLeft = false;
    std::string title;
    // The language is queried before the state's lock is taken, so its own lock is never requested
    // while that one is held. A null or unloaded language gives an empty title and left-to-right
    // layout.
    if (language && language->IsLoaded()) {
        rightToLeft = language->IsRightToLeft();
        title = language->GetString("AFX_IDS_APP_TITLE");
    }
    AppLanguageState& state = AppState();
    std::shared_ptr<CLanguage> old;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        old = std::move(state.language);
        state.language = std::move(language);
        state.rightToLeft = rightToLeft;
        state.title = std::move(title);
    }
    // The old object goes outside the lock, in case its last user is this thread.
}

std::shared_ptr<CLanguage> GetAppLanguage() {
    AppLanguageState& state = AppState();
    std::lock_guard<std::mutex> guard(state.lock);
    // The returned copy keeps the object alive for the caller, even if SetAppLanguage replaces it
    // meanwhile.
    return state.language;
}

std::string GetLanguageString(const std::string& key) {
    const std::shared_ptr<CLanguage> language = GetAppLanguage();
    // The question marks mean that no language was set at all; a language that is set but lacks
    // the key gives an empty string.
    if (!language) return "??";
    return language->GetString(key);
}

bool IsAppRightToLeft() {
    AppLanguageState& state = AppState();
    std::lock_guard<std::mutex> guard(state.lock);
    // Answers from the stored copy, so it needs neither the language object nor its lock.
    return state.rightToLeft;
}

std::string GetAppTitle() {
    AppLanguageState& state = AppState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.title;
}
