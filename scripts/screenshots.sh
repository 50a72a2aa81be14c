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

# Live view on a private X server (the children embed themselves into real X11 windows): the
# main window with both views playing the simulator's video, and with every stream stopped.
if command -v Xvfb >/dev/null && cmake --build "$build" --target LiveViewEndToEnd_test >/dev/null; then
    KYL_LIVEVIEW_SHOTS="$PWD/$build/screenshots" KYLMA_DEBUG=0 \
        "$build/tests/endtoend/LiveViewEndToEnd_test" --gtest_filter='*TreeCamerasOpenInTurnAndPlay' >/dev/null &&
        echo "Live view: $PWD/$build/screenshots/liveview-playing.png, liveview-nosignal.png"
fi

# A live-view child's words in English and Japanese: the empty view's hint, and tiles that say
# why they show no picture (a refused log-in, a recorder nobody answers for, a silent camera).
if command -v Xvfb >/dev/null && cmake --build "$build" --target LiveViewWordsEndToEnd_test >/dev/null; then
    KYL_LIVEVIEW_WORDS_SHOTS="$PWD/$build/screenshots" KYLMA_DEBUG=0 \
        "$build/tests/endtoend/LiveViewWordsEndToEnd_test" >/dev/null &&
        echo "Live-view words: $PWD/$build/screenshots/liveview-hint-en.png, -ja, liveview-nosignal-en.png, -ja"
fi

# Both live views playing recorders that speak RTSP/H.264.
if command -v Xvfb >/dev/null && cmake --build "$build" --target RtspEndToEnd_test >/dev/null; then
    KYL_LIVEVIEW_SHOTS="$PWD/$build/screenshots" KYLMA_DEBUG=0 \
        "$build/tests/rtsp/RtspEndToEnd_test" >/dev/null &&
        echo "Live view over RTSP: $PWD/$build/screenshots/liveview-rtsp-playing.png"
fi

# The device tree's red count of the doors in alarm under a collapsed branch.
if cmake --build "$build" --target HostList_test >/dev/null; then
    KYL_TREE_SHOTS="$PWD/$build/screenshots" QT_QPA_PLATFORM=offscreen KYLMA_DEBUG=0 XDG_RUNTIME_DIR="$runtime" \
        "$build/tests/devicetree/ui/HostList_test" aCollapsedBranchCarriesTheRedCountOfItsDoorsInAlarm >/dev/null &&
        echo "Device tree: $PWD/$build/screenshots/device-tree-hidden-alarms.png"
fi
# Doors in alarm and the collapsed counts in the colours of their priorities.
if cmake --build "$build" --target HostList_test >/dev/null; then
    KYL_TREE_SHOTS="$PWD/$build/screenshots" QT_QPA_PLATFORM=offscreen KYLMA_DEBUG=0 XDG_RUNTIME_DIR="$runtime" \
        "$build/tests/devicetree/ui/HostList_test" theCountAndTheDoorTakeTheColourOfTheMostUrgentAlarm >/dev/null &&
        echo "Device tree priorities: $PWD/$build/screenshots/device-tree-alarm-priorities.png"
fi
