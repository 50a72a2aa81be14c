#pragma once
// What the status words of a snapshot mean for the operator: door flags, alarm badges and
// tooltip lines, the bracket text behind a device's name and its connection image. Pure
// functions; language texts come through a look-up that answers "" for a missing key.
#include <functional>
#include <string>
#include <vector>

#include "devicetree/TreeEdits.h"

using KYLTEXTFN = std::function<std::string(const std::string& key)>;

// Tree images (TreeImgList.bmp) the status rules use.
inline constexpr int kImgControllerUp = 17;
inline constexpr int kImgControllerDown = 18;
inline constexpr int kImgDoor = 19;
inline constexpr int kImgDoorAlarm = 20;
inline constexpr int kImgDoorOpen = 21;
inline constexpr int kImgLprUp = 23;
inline constexpr int kImgLprDown = 24;
inline constexpr int kImgIoBoxUp = 8;
inline constexpr int kImgIoBoxDown = 9;
inline constexpr int kImgPointEnabled = 13;
inline constexpr int kImgPointDisabled = 14;
inline constexpr int kImgPointActive = 15;

// All flags clear, then each listed word sets its flag; other words are ignored.
DOORFLAGS DoorFlagsFromWords(const std::vector<std::string>& words);
// Any of the eight alarm flags (access denied and open are not alarms).
bool DoorInAlarm(const DOORFLAGS& flags);
// Badge indexes (AlarmList.bmp) of the set alarm flags, in flag order.
std::vector<int> DoorBadges(const DOORFLAGS& flags);
// One "--> <text>" line per set alarm flag, "\r\n" between lines; "" without alarms.
std::string DoorTooltip(const DOORFLAGS& flags, const KYLTEXTFN& text);
// The tooltip text of alarm flag `flag` (0 alarm ... 7 urgent code), or its English fallback;
// "" for any other number.
std::string DoorAlarmFlagText(int flag, const KYLTEXTFN& text);

// The status word whose language text goes in brackets behind the name; "" for none.
// The key to look the text up under may differ from the word (see StatusTextKey).
std::string ControllerStatusWord(const std::vector<std::string>& words);
std::string LprStatusWord(const std::vector<std::string>& words);
std::string IoBoxStatusWord(const std::vector<std::string>& words);
// The language key of a status word: an IO box's misspelt "DUPPLICATE_CONNECTION" is shown
// with the text of "DUPLICATE_CONNECTION".
std::string StatusTextKey(const std::string& word);

// "%s  [%s]" with the name and the text of key; the plain name when key is empty.
std::string DeviceLabel(const std::string& name, const std::string& key, const KYLTEXTFN& text);

// A tree label as it is drawn: the name and the bracketed status each in a first-strong
// isolate (U+2068 ... U+2069), so a name in another script than the window's (an Arabic door
// name in a German window, a Latin plate in a Hebrew one) keeps its own order and neither
// its digits nor its punctuation trade places with the status. Only for drawing: the label
// itself, which notices and the operator-action log carry, stays as it is.
std::string DisplayLabel(const std::string& label);

// The connection image after the words are scanned; current when no word matches.
// Controllers: the first matching word decides. LPR units and IO boxes: the last one shows.
int ControllerConnImage(const std::vector<std::string>& words, int current);
int LprConnImage(const std::vector<std::string>& words, int current);
int IoBoxConnImage(const std::vector<std::string>& words, int current);
// IO inputs and outputs: "ENABLE" 13, "DISABLE" 14, "ACTIVE" 15 (which ends the scan).
int IoPointImage(const std::vector<std::string>& words, int current);

// Formats a language text that carries one "%d" (or one "%s") without handing it to printf:
// the first such specifier takes the value, "%%" becomes "%", anything else stays as written.
// A text without a specifier is returned as it is.
std::string FormatTextInt(const std::string& format, long long value);
std::string FormatTextString(const std::string& format, const std::string& value);

// The red count a collapsed branch carries for the doors in alarm below it, so no alarm hides
// behind a collapsed host, category or controller: "" when the branch is open or holds none.
std::string HiddenAlarmBadge(bool expanded, int doorsInAlarm);
