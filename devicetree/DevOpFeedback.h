#pragma once
// What the operator is told about a door, lane or output command, worked out without a
// window: the server's reason for a refusal in the operator's language, the short line that
// confirms a command carried out, which commands ask first (they open a door or a barrier)
// and the question they ask. The panel beside the tree only shows these lines.
#include <optional>
#include <string>

#include "devicetree/DeviceOpMenu.h"
#include "devicetree/DeviceStatus.h"
#include "webclient/KylMgrDevOpClientCallback.h"

// The tree text of a node (kind, device id, sub id); "" when there is none.
using DEVOPTREETEXTFN = std::function<std::string(int kind, int deviceId, int subId)>;

// Why an operation was not carried out, in the operator's language: a known error code of
// the server as a plain text, another one as "error N" with the server's own words, the
// transport's failure, or that nothing could be sent. "" for an accepted operation.
std::string DevOpReasonText(const KYLDEVOPRESULT& result, const KYLTEXTFN& text);

// Commands that open a door or a lane's barrier: door unlock and force unlock (one door, a
// controller's doors or every door of the server) and the lane's unlock.
bool DevOpOpensDoor(const DEVOPREQUEST& request);
// Whether a request asks the operator first: only one that opens, and only with the setting.
bool DevOpNeedsConfirmation(const DEVOPREQUEST& request, bool confirmOpenSetting);
// [Operations] ConfirmOpen of the settings file; off when the file or the key is missing.
bool ReadConfirmOpenSetting(const std::string& settingsPath);

// The device a request names, as the operator knows it: "Door 2 of Site 12" (its tree name
// without the state in brackets, its fallback name when the tree has none).
std::string DevOpTargetText(const std::string& hostName, const DEVOPREQUEST& request,
                            const DEVOPTREETEXTFN& treeText, const KYLTEXTFN& text);

// The question asked before a command that opens: 'Send "Unlock Door" to Door 2 of Site 12?'.
std::string DevOpConfirmQuestion(const std::string& hostName, const DEVOPREQUEST& request,
                                 const DEVOPTREETEXTFN& treeText, const KYLTEXTFN& text);

// One operation's end for the operator and the audit. A success is a short line
// ("Door 2 of Site 12: opened") and no entry (the menu wrote the operator's action); a failure
// names the server with its address, the device, the operation and the reason, and is
// audited as a four-part entry: the failure text, then the device and the operation.
struct DEVOPFEEDBACK {
    bool ok = false;
    std::string notice;
    std::optional<DEVOPRECORD> record;
};
DEVOPFEEDBACK DescribeDevOpResult(const std::string& hostName, const std::string& hostAddress,
                                  const DEVOPREQUEST& request, const KYLDEVOPRESULT& result,
                                  const DEVOPTREETEXTFN& treeText, const KYLTEXTFN& text,
                                  const kyl::GUID& user);
