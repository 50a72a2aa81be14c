#pragma once
// Texts that many tree nodes share, each held once: a thousand sites name their devices from
// the same few words ("Door 1", "Exit Button  [Normal]"), and a copy per node cost the window
// more memory than the nodes themselves. A held text keeps its address until its last holder
// lets it go. Plain C++; one thread owns a pool.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

class CTreeTextPool {
public:
    CTreeTextPool() = default;
    CTreeTextPool(const CTreeTextPool&) = delete;
    CTreeTextPool& operator=(const CTreeTextPool&) = delete;
    // A move keeps every held text where it is.
    CTreeTextPool(CTreeTextPool&&) = default;
    CTreeTextPool& operator=(CTreeTextPool&&) = default;

    // The pooled copy of text, held once more. The empty text is never pooled: its address is
    // the same for every caller and Release ignores it.
    const std::string* Hold(std::string_view text);
    // The empty text, as Hold gives it.
    static const std::string* Empty();
    // Lets one hold of a text from Hold go; the last one frees it. Null is ignored.
    void Release(const std::string* text);
    // Distinct texts held now.
    size_t Size() const { return m_texts.size(); }

private:
    struct ENTRY {
        std::string text;
        mutable uint32_t holds = 0;
    };
    struct HASH {
        using is_transparent = void;
        size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
        size_t operator()(const ENTRY& e) const noexcept { return (*this)(std::string_view(e.text)); }
    };
    struct EQUAL {
        using is_transparent = void;
        static std::string_view View(std::string_view s) { return s; }
        static std::string_view View(const ENTRY& e) { return e.text; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const noexcept {
            return View(a) == View(b);
        }
    };

    std::unordered_set<ENTRY, HASH, EQUAL> m_texts;
};
