#!/bin/sh
# Renders every window of the UI kit in every state into build/screenshots/*.png and the
# contact sheet build/screenshots/index.png, building what is needed first.
set -eu
cd "$(dirname "$0")/.."
build=build
if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
targets=kyl-screenshots
# The shipped style is rendered by its own target when the tree has it.
if cmake --build "$build" --target help 2>/dev/null | grep -q '^kylstyle1\b\|^kylstyle1:'; then
    targets="$targets kylstyle1"
fi
cmake --build "$build" --target $targets
mkdir -p "$build/screenshots"
runtime=$(mktemp -d)
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
QT_QPA_PLATFORM=offscreen KYLMA_DEBUG=0 XDG_RUNTIME_DIR="$runtime" \
    "$build/tools/screenshots/kyl-screenshots" "$PWD/$build/app/KylMgrAssistant/Style1/" "$PWD/$build/screenshots"
echo "Screenshots: $PWD/$build/screenshots/index.png"
