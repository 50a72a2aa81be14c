/*
 * Collects the shot functions in a map while static objects are initialised, then runs them one
 * after another on a single shared context. Each Save on that context either appends a result or
 * raises the failure count, so one bad picture does not stop the run.
 */
#include "tools/screenshots/ShotRegistry.h"

#include <QApplication>
#include <QDir>
#include <map>

namespace {

// The map is a local static, created on first use, because registrations come from static
// initialisers in several source files whose relative order is not fixed.
std::map<std::string, ShotFunction>& Registry() {
    static std::map<std::string, ShotFunction> registry;
    return registry;
}

}  // namespace

// A second registration under the same name replaces the first. The return value exists so that a
// static constant can make the call.
bool RegisterShots(const char* name, ShotFunction fn) {
    Registry()[name] = fn;
    return true;
}

void SHOTCONTEXT::Save(const QString& name, const QString& caption, QWidget& widget) {
    if (!widget.isVisible()) widget.show();
    // Lets the widget lay itself out and handle pending events before it is grabbed.
    QApplication::processEvents();
    Save(name, caption, widget.grab().toImage());
}

void SHOTCONTEXT::Save(const QString& name, const QString& caption, const QImage& image) {
    const QString file = name + ".png";
    if (image.isNull() || !image.save(QDir(outDir).filePath(file), "PNG")) {
        ++failures;
        return;
    }
    results.push_back(SHOTRESULT{file, caption, image});
}

int RunAllShots(SHOTCONTEXT& ctx) {
    for (const auto& [name, fn] : Registry()) fn(ctx);
    return static_cast<int>(ctx.results.size());
}
