#pragma once
// Options of one kylma-caller subcommand: "--name value", "--name=value" or a bare flag.
#include <map>
#include <string>
#include <vector>

struct CALLEROPTION {
    const char* name;  // without the leading "--"
    bool takesValue;
    bool repeatable;
};

class CCallerArgs {
public:
    // False with Error() on an unknown option, a missing value, a repeat of a single
    // option or a stray positional word.
    bool Parse(const std::vector<std::string>& words, const std::vector<CALLEROPTION>& known);
    bool Has(const std::string& name) const;
    // The value of a single option, def when absent.
    std::string Get(const std::string& name, const std::string& def = "") const;
    // Every value of a repeatable option, in command-line order.
    std::vector<std::string> GetAll(const std::string& name) const;
    const std::string& Error() const { return m_error; }

private:
    std::map<std::string, std::vector<std::string>> m_values;
    std::string m_error;
};
