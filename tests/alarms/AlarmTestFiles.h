/*
 * Gives the alarm tests a temporary folder, a temporary time zone and UTC timestamps; both classes
 * undo their work in the destructor, so a test only has to keep the object in scope.
 */
#pragma once
// A scratch folder per test, and a time zone set for the length of one test.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

namespace kyltest {

class CScratchFolder {
public:
    CScratchFolder() {
        char tmpl[] = "/tmp/kylalarms.XXXXXX";
        // mkdtemp replaces the X's in the array itself, which must therefore be writable. On
        // failure the path stays empty and the destructor removes nothing.
        m_path = ::mkdtemp(tmpl) ? tmpl : "";
    }
    ~CScratchFolder() {
        if (!m_path.empty()) std::system(("rm -rf '" + m_path + "'").c_str());
    }
    const std::string& Path() const { return m_path; }
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string path = m_path + "/" + name;
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

private:
    std::string m_path;
};

// TZ belongs to the whole process, so create this before any local-time call and not while other
// threads use local time.
class CZone {
public:
    explicit CZone(const char* zone) {
        // The old value is copied because setenv may invalidate the pointer from getenv.
        if (const char* old = std::getenv("TZ")) m_old = old, m_had = true;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~CZone() {
        if (m_had)
            ::setenv("TZ", m_old.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string m_old;
    bool m_had = false;
};

// UTC ms of a UTC calendar time.
inline int64_t UtcMs(int year, int month, int day, int hour, int minute, int second = 0) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // timegm ignores TZ, so expected values do not shift under a CZone.
    return static_cast<int64_t>(::timegm(&t)) * 1000;
}

}  // namespace kyltest
