# Runs the layer check over a small tree with known faults and checks that it fails, naming each
# faulty include with its rule and none of the allowed ones.
#   cmake -DCHECK=<CheckLayers.cmake> -DFIXTURE=<tree> -P RunLayerCheck.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${FIXTURE} -P ${CHECK} RESULT_VARIABLE rc OUTPUT_VARIABLE out
  ERROR_VARIABLE out)
# The message wraps long lines; compare it as one line.
string(REGEX REPLACE "[ \t\r\n]+" " " out "${out}")
set(problems "")
if(rc EQUAL 0)
  list(APPEND problems "the check passed a tree with faults")
endif()
set(expected
  "modules/demo/Demo.cpp: a module includes only abi/, platform/, alarms/, mqtt/, video/ and its own folder modules/demo/: #include \"liveview/LumboxMgr.h\""
  "modules/demo/Demo.cpp: a module includes only abi/, platform/, alarms/, mqtt/, video/ and its own folder modules/demo/: #include \"modules/other/Other.h\""
  "tools/lumbox/main.cpp: the live-view child includes only abi/, platform/, video/, language/ and its own folder tools/lumbox/: #include \"session/HostSession.h\""
  "tools/lumbox/main.cpp: the live-view child includes only abi/, platform/, video/, language/ and its own folder tools/lumbox/: #include \"tools/caller/Caller.h\""
  "abi/demo/Demo.h: 'abi' includes from 'webclient', a floor above it: #include \"webclient/WebClient.h\""
  "video/Demo.cpp: 'video' includes from 'session', a floor above it: #include \"session/HostSession.h\""
  "devicetree/DeviceStatus.cpp: Qt header in a core library (only ui/ rooms and uikit/ include Qt): #include <QString>"
  "devicetree/DeviceStatus.cpp: a core folder includes window code (a ui/ room or uikit/): #include \"devicetree/ui/HostList.h\""
  "devicetree/DeviceStatus.cpp: a core folder includes window code (a ui/ room or uikit/): #include \"uikit/SkinButton.h\""
  "remotelog/RemoteLog.cpp: 'remotelog' includes from 'liveview', a floor above it: #include \"liveview/LumboxMgr.h\""
  "playback/PlaybackCore.cpp: 'playback' includes from 'app', which only app/, tools/, tests/, bench/ and fuzz/ include: #include \"app/FolderSet.h\"")
foreach(line ${expected})
  string(FIND "${out}" "${line}" at)
  if(at EQUAL -1)
    list(APPEND problems "missing: ${line}")
  endif()
endforeach()
foreach(allowed "abi/demo/Demo.h\"" "alarms/AlarmKind.h" "mqtt/MqttSettings.h" "platform/Guid.h" "video/Demo.h"
    "language/Language.h" "tools/lumbox/Window.h" "modules/demo/Demo.h" "<QWidget>" "<QPushButton>" "<QListView>"
    "<QDialog>" "devicetree/DeviceNodes.h" "remotelog/RemoteLog.h" "webclient/LogRecords.h" "app/CallerMessage.h"
    "playback/ui/Playback.h" "remotelog/ui/RemoteLogPanel.h" "app/ui/MainDlg.h")
  string(FIND "${out}" "#include \"${allowed}" at)
  string(FIND "${out}" "#include ${allowed}" at2)
  if(NOT at EQUAL -1 OR NOT at2 EQUAL -1)
    list(APPEND problems "reported an allowed include: ${allowed}")
  endif()
endforeach()
if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "${text}\nOutput: ${out}")
endif()
