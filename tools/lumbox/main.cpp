// lumbox: the live-view child of KylMgrAssistant.
//   lumbox /N<index> /H<owner window> /P<parent window> /F<data folder>/
// (each value attached to its switch; the folder is one argument, spaces and all)
#include <signal.h>

#include <QApplication>
#include <cstdio>

#include "abi/lumbox/LumboxCommandLine.h"
#include "abi/lumbox/LumboxConfig.h"
#include "platform/Profile.h"
#include "tools/lumbox/LumboxText.h"
#include "tools/lumbox/LumboxWindow.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    std::string error;
    const auto parsed = lumbox::ParseChildArguments(args, &error);
    if (!parsed) {
        std::fprintf(stderr, "lumbox: %s\n", error.c_str());
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    // Past a file size limit a write fails with EFBIG, reported, rather than ending the child.
    signal(SIGXFSZ, SIG_IGN);
    // The instance's configuration names the host list; the data folder's one by default.
    const std::string config = lumbox::ConfigFilePath(parsed->dataFolder, parsed->index);
    const std::string hostFile =
        kyl::GetProfileString("Host", "file", parsed->dataFolder + lumbox::kHostFileName, config);
    // The program's language file, in the language it chose by the same rules.
    LoadLumboxLanguage(parsed->dataFolder);
    // RTSP over UDP for a network that passes it and keeps packets in order: [Video]
    // RtspTransport=udp in the instance's configuration, else in the program's settings file of
    // the data folder; interleaved in the RTSP connection (tcp) otherwise.
    const std::string transport = kyl::GetProfileString(
        "Video", "RtspTransport",
        kyl::GetProfileString("Video", "RtspTransport", "tcp", parsed->dataFolder + "KylMgrAssistant.ini"),
        config);
    QApplication app(argc, argv);
    CLumboxWindow window(*parsed, hostFile);
    window.SetRtspUdp(transport == "udp" || transport == "UDP");
    if (!window.Start()) return 1;
    return app.exec();
}
