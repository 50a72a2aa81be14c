#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the demo need.
# Idempotent: when everything is present it only checks and ends within seconds.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
  # The main window watches its X11 connection, to close the ordinary way when it breaks.
  libxcb1-dev
  libcurl4-openssl-dev curl libjsoncpp-dev libcjson-dev libpugixml-dev libsqlite3-dev
  libturbojpeg0-dev libjpeg-dev libcpp-httplib-dev libssl-dev zlib1g-dev libbrotli-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev qt6-multimedia-dev
  # The simulator's RTSP/H.264 recorders: GStreamer's RTSP server, appsrc and videoconvert
  # (base), rtph264pay (good), x264enc (ugly).
  libgstrtspserver-1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly
  python3 xvfb xauth xdotool imagemagick x11-utils
  postgresql libpq-dev
  # The Debian package: dpkg-shlibdeps, its lintian check, the man page test (man, col) and
  # the package check's file(1).
  dpkg-dev lintian man-db bsdextrautils file
  # The allocator of the program and the monitor (cmake/KylAllocator.cmake).
  libjemalloc-dev
  # Faces for every language of the language file (language/FontSubstitutes.cpp maps the
  # Windows face names onto them): Latin, Cyrillic, Hebrew, Arabic and Persian; Thai;
  # Chinese; Japanese.
  fonts-dejavu-core fonts-tlwg-loma-otf fonts-wqy-microhei fonts-ipafont-gothic
  # promtool lints the metrics text in the tests (kylmgr-monitor --metrics). It comes only
  # with the Prometheus server (about 100 MB); see the end of this script for its service.
  prometheus
  # Alarm transitions go out over MQTT (libmosquitto); the tests start their own broker on
  # loopback and subscribe with the clients.
  mosquitto mosquitto-clients libmosquitto-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=300 update -q
$SUDO apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-install-recommends "${missing[@]}"
# The Prometheus server was wanted here for its promtool only: one this run installed does not
# stay running (it would listen on every interface); one the machine had before is left alone.
if [[ " ${missing[*]} " == *" prometheus "* ]] && [ -d /run/systemd/system ]; then
  $SUDO systemctl disable --now prometheus.service >/dev/null 2>&1 || true
fi
# Likewise the broker: the tests run their own on a free loopback port; one this run installed
# does not stay running on port 1883.
if [[ " ${missing[*]} " == *" mosquitto "* ]] && [ -d /run/systemd/system ]; then
  $SUDO systemctl disable --now mosquitto.service >/dev/null 2>&1 || true
fi
