#include "webclient/WebClient.h"

// Interface first; the transfer logic follows.
CWebClient::CWebClient() = default;
CWebClient::~CWebClient() = default;
bool CWebClient::Connect(const std::string&, uint16_t) { return false; }
void CWebClient::Disconnect() {}
bool CWebClient::IsConnected() { return false; }
std::string CWebClient::GetHostName() { return {}; }
WEBREQUEST* CWebClient::Send(const std::string&, int& result, void*) { result = kResultFail; return nullptr; }
int CWebClient::Recv(WEBREQUEST*) { return kResultNone; }
bool CWebClient::SendRequest(const std::string&, void*) { return false; }
void CWebClient::SetReceiveTimeoutMs(unsigned ms) { m_receiveTimeoutMs = ms; }
unsigned CWebClient::GetReceiveTimeoutMs() const { return m_receiveTimeoutMs; }
size_t CWebClient::GetRecvBufferCapacity() { return m_capacity; }
void CWebClient::OnRecvData(const char*, size_t, const std::string&, void*) {}
void CWebClient::OnRecvError(int, const std::string&, void*) {}
void CWebClient::CloseRequestHandle(WEBREQUEST*) {}
bool CWebClient::AppendToBuffer(const char*, size_t, size_t&) { return false; }
bool CWebClient::WaitTransferAndRegister(WEBREQUEST*, int&) { return false; }
