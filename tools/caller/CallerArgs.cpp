/*
 * Turns command-line words into a map from option name to its values, checking each word against
 * the options the subcommand knows. Parse stops at the first bad word and leaves the reason in
 * m_error; values stored before it remain until the next Parse clears them.
 */
#include "tools/caller/CallerArgs.h"

bool CCallerArgs::Parse(const std::vector<std::string>& words, const std::vector<CALLEROPTION>& known) {
    m_values.clear();
    m_error.clear();
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w.size() < 3 || w.compare(0, 2, "--") != 0) {
            m_error = "unexpected argument '" + w + "'";
            return false;
        }
        std::string name = w.substr(2);
        std::string value;
        bool hasValue = false;
        // The first equals sign divides the word, so "--name=a=b" gives the value "a=b".
        if (const size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            hasValue = true;
        }
        const CALLEROPTION* opt = nullptr;
        for (const CALLEROPTION& k : known)
            if (name == k.name) opt = &k;
        if (!opt) {
            m_error = "unknown option '--" + name + "'";
            return false;
        }
        if (opt->takesValue && !hasValue) {
            if (i + 1 >= words.size()) {
                m_error = "option '--" + name + "' needs a value";
                return false;
            }
            // The next word is taken whatever it looks like, even with leading dashes, so a value
            // such as "-5,0,10,20" works.
            value = words[++i];
        } else if (!opt->takesValue && hasValue) {
            m_error = "option '--" + name + "' takes no value";
            return false;
        }
        auto& slot = m_values[name];
        if (!slot.empty() && !opt->repeatable) {
            m_error = "option '--" + name + "' given twice";
            return false;
        }
        // A bare flag stores an empty string. Every entry therefore holds at least one value,
        // which Has, the repeat check and the front() in Get rely on.
        slot.push_back(value);
    }
    return true;
}

bool CCallerArgs::Has(const std::string& name) const { return m_values.count(name) != 0; }

std::string CCallerArgs::Get(const std::string& name, const std::string& def) const {
    const auto it = m_values.find(name);
    return it == m_values.end() ? def : it->second.front();
}

std::vector<std::string> CCallerArgs::GetAll(const std::string& name) const {
    const auto it = m_values.find(name);
    return it == m_values.end() ? std::vector<std::string>() : it->second;
}
