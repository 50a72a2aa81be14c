#pragma once
// What the fault switches do to a reply or a connection.
#include <httplib.h>

#include <string>

namespace kylsim {

// Sends a TCP reset on the accepted connection between these two loopback ports, found
// among the process's sockets; the HTTP library's next write on it then fails.
bool ResetConnection(int localPort, int remotePort);

// Shuts down every accepted connection on this local port (the listening socket is
// left alone); their threads then see the end of the stream and leave.
void ShutdownConnections(int localPort);

// A body that starts like the JSON reply and then stops being JSON.
std::string MalformJson(const std::string& json);
// The same reply with every integer member except `success` and `errcode` written as a
// string and every string member or array element written as a number.
std::string WrongTypes(const std::string& json);
// Announces the whole body but sends only its first half, then drops the connection.
void SetCutBody(httplib::Response& res, std::string body, const char* contentType);

}  // namespace kylsim
